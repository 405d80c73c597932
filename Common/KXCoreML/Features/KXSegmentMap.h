#pragma once

struct __CFData;
struct __KXStream;

// Segment maps (packed 16-bit, one-plane images of segment values) as compact, self-describing records and back.
// A record starts with an Int32 form tag: 1 LZW over the pixels, 2 a PNG file, 3 run-length pairs under LZW. The
// readers accept all three; `KXSegmentMapCreateCompressedData` writes the run-length form, the one stored everywhere.
// Records are stored data: their layout must not change. The caller owns returned data (one reference); output
// references are cleared on entry and set only on success. Any thread; no shared state.

enum KXSegmentMapForm : int {
    kKXSegmentMapFormLZW = 1,
    kKXSegmentMapFormPNG = 2,
    kKXSegmentMapFormRLE = 3,
};

/// The largest side and pixel count that a reader accepts, so that a damaged record can't ask for huge buffers.
inline constexpr int kKXSegmentMapMaxSide = 1 << 16;
inline constexpr long long kKXSegmentMapMaxPixels = 1LL << 28;

/// The run-length form. `bytesPerPixel` must be 2 and `rowBytes` 2 × width (1004 otherwise).
int KXSegmentMapCreateCompressedData(const unsigned char* pixels, int width, int height, int rowBytes,
                                     int bytesPerPixel, const __CFData*& data);
int KXSegmentMapCreateCompressedDataLZW(const unsigned char* pixels, int width, int height, int rowBytes,
                                        int bytesPerPixel, const __CFData*& data);
int KXSegmentMapCreateCompressedDataPNG(const unsigned char* pixels, int width, int height, int rowBytes,
                                        int bytesPerPixel, const __CFData*& data);
int KXSegmentMapCreateCompressedDataRLE(const unsigned char* pixels, int width, int height, int rowBytes,
                                        int bytesPerPixel, const __CFData*& data);

/// Reads any form: `pixels` gets width × height packed 16-bit values. An unknown tag is 1006.
int KXSegmentMapCreateUncompressedData(const __CFData* record, const __CFData*& pixels, int& width, int& height);
/// Each reads its form from the byte after the tag.
int KXSegmentMapCreateUncompressedDataLZW(__KXStream* stream, const __CFData*& pixels, int& width, int& height);
int KXSegmentMapCreateUncompressedDataPNG(__KXStream* stream, const __CFData*& pixels, int& width, int& height);
int KXSegmentMapCreateUncompressedDataRLE(__KXStream* stream, const __CFData*& pixels, int& width, int& height);
