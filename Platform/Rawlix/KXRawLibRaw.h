#pragma once

#include "Platform/Core/KXGeometry.h"

#include <libraw/libraw.h>

#include <cstdint>
#include <span>

/// LibRaw, with what it reads of a file but keeps to itself. Not to be included by a widely included header.
class KXRawLibRaw : public LibRaw {
public:
    /// The sites that the picture covers, within the area that LibRaw's margins leave (a DNG's active area): a DNG's
    /// default crop of the directory that LibRaw unpacks, where it lies within that area; else the whole area. A DNG
    /// whose pixels are not square, whose crop is given in scaled units, keeps the whole area. Valid after opening.
    _KXRect defaultCrop() const;
    /// The area that LibRaw's margins leave.
    _KXSize visibleSize() const;

    /// Takes what kxrawcheck unpacked of the bytes that this LibRaw has opened (Platform/Rawlix/KXRawUnpacked.h) as
    /// though `unpack` had made it here: the same samples and fields, for reading through this class. False, leaving
    /// it as it was, where the handover is not of this LibRaw, doesn't fit the file's sizes as read here or holds
    /// no samples; then `unpack` is what remains.
    bool adoptUnpacked(std::span<const uint8_t> handover);

private:
    /// What the unpack does once the samples are read into `sensor`: the pitch of the rows, the black levels of the
    /// masked areas, the common part of the channels' black levels moved into the black level, and the records kept
    /// beside the samples.
    void finishUnpack(uint16_t* sensor);
    /// Copies the records beside the samples, as the unpack keeps them, and marks the samples loaded.
    void keepRecords();
    /// Whether the file is identified and not yet unpacked, and LibRaw's unpack would read it with `decoderName`.
    bool unpacksWith(const char* decoderName);
    /// How many bounds of the sensor's masked areas are set: none where it has no masked areas.
    int maskedAreas() const;

public:
    /// Unpacks a DNG whose mosaic lies in tiles of lossless JPEG, the tiles at once on the pool's threads, as LibRaw's
    /// unpack of `file`, the bytes that this LibRaw has opened, would: the same samples and fields. False, leaving it
    /// as it was, for any other file and any tile that the tile reader doesn't take; then `unpack` is what remains.
    bool unpackLosslessDNGTiles(std::span<const uint8_t> file);
    /// As `unpackLosslessDNGTiles`, for a camera's mosaic in one stream of lossless JPEG laid in slices (a CR2's), with
    /// the black levels that the unpack reads from the sensor's masked edges.
    bool unpackLosslessJPEGSlices(std::span<const uint8_t> file);
};
