#pragma once

#include <QByteArray>

#include <cstdint>
#include <span>

/// False for a TIFF-based RAW file whose structure contradicts itself in a way that LibRaw would read out of bounds:
/// a colour filter pattern of 36 sites that no 6 by 6 repeat comes before in its directory, or whose sites lie beyond
/// the file's end. LibRaw takes any such pattern for an X-Trans one. Also false for a model's name that runs longer
/// than any camera's (to no zero) in a file that names a Hasselblad camera, which LibRaw's naming of the model
/// overflows. Other files, TIFF or not, pass. It walks the chain of directories and their sub-directories, within the
/// bytes.
bool KXRawTiffStructureIsSound(std::span<const uint8_t> file);

/// The camera's maker and model that a TIFF-based RAW file names first, as LibRaw reads them, with a zero between.
/// Empty for a file that names neither.
QByteArray KXRawTiffCameraName(std::span<const uint8_t> file);
