#pragma once

#include <cstdint>
#include <span>

/// False for a TIFF-based RAW file whose structure contradicts itself in a way that LibRaw would read out of bounds:
/// a colour filter pattern of 36 sites that no 6 by 6 repeat comes before in its directory, or whose sites lie beyond
/// the file's end. LibRaw takes any such pattern for an X-Trans one. Also false for a model's name that runs longer
/// than any camera's (to no zero) in a file that names a Hasselblad camera, which LibRaw's naming of the model
/// overflows. Also false for a file with more directories, or more pointers to them, than any camera's file has.
/// Other files, TIFF or not, pass. It walks the chain of directories and their sub-directories within the bytes,
/// each directory once, in time that grows with the size of the file at most.
bool KXRawTiffStructureIsSound(std::span<const uint8_t> file);
