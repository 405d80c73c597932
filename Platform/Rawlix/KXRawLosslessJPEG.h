#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

/// Decodes the lossless JPEG stream (the Huffman process with a predictor) that starts at `offset` as LibRaw reads
/// those of camera files, and hands each of its rows, its samples in the order of the stream, to `row`, which gives
/// false to stop, with the number of its components. `dngVersion` is LibRaw's: from 1.1, and outside DNGs, a code of 16
/// bits stands for -32768 and has no bits of its own. False for a stream that holds anything that LibRaw would read
/// otherwise (another process, a restart interval, a component sampled apart) or anything damaged (a marker out of
/// place, a code that no table holds, a sample past its bits, data that runs out), and where `row` stops. Any thread.
bool KXRawDecodeLosslessJPEG(std::span<const uint8_t> file, uint64_t offset, unsigned dngVersion,
                             const std::function<bool(const uint16_t* values, int count, int components)>& row);

/// One tile of a DNG in lossless JPEG, read as LibRaw reads those of DNG tiles: the decoded samples laid into the tile
/// row after row. Where the stream is not read (see `KXRawDecodeLosslessJPEG`), it gives false and the caller has
/// LibRaw read the file. A value class; any thread.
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
