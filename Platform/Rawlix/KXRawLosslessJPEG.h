#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

/// One tile of a DNG in lossless JPEG (the Huffman process with a predictor), read as LibRaw reads those of DNG tiles:
/// the same tables for the same components, the same predictions, and the decoded samples laid into the tile row after
/// row. Where a stream holds anything that LibRaw would read otherwise (another process, a restart interval, a
/// component sampled apart) or anything damaged (a marker out of place, a code that no table holds, a sample past its
/// bits, data that runs out), it gives false and the caller has LibRaw read the file. A value class; any thread.
struct KXRawLosslessJPEGTile {
    /// Where the tile lies in the sensor, and the sensor's rows of samples that it is written into.
    int left = 0;
    int top = 0;
    int tileWidth = 0;
    int tileHeight = 0;
    int sensorWidth = 0;
    int sensorHeight = 0;
    uint16_t* sensor = nullptr;
    size_t pitch = 0; ///< In samples.
    /// LibRaw's table through which every sample goes (the file's linearisation, else each value itself).
    const uint16_t* curve = nullptr;
    /// The DNG version, as LibRaw keeps it: from 1.1 a code of 16 bits stands for -32768 and has no bits of its own.
    unsigned dngVersion = 0;

    /// Decodes the stream that starts at `offset` into the tile's place.
    bool decode(std::span<const uint8_t> file, uint64_t offset) const;
};
