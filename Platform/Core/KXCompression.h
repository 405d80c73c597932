#pragma once

#include <cstddef>

struct __KXStream;

// Two lossless codings for pixels and archives. Both decoders are safe on untrusted input, and fail with
// `kKXErrBadData` unless the input gives exactly `length` bytes.

/// The most that run-length coding makes of `length` bytes; never more than twice as many.
size_t KXUtilsRLEBound(size_t length);
/// Codes the bytes as PackBits into `packed`, which has room for `KXUtilsRLEBound`, and returns how many that took.
size_t KXUtilsRLECompress(const void* bytes, size_t length, void* packed);
int KXUtilsRLEDecompress(const void* packed, size_t packedLength, void* bytes, size_t length);

/// Appends the bytes to the stream in the LZW coding of TIFF.
int KXUtilsLZWCompress(const void* bytes, size_t length, __KXStream* stream);
/// The most bytes that `packedLength` bytes of LZW can decode to, for checking a length read from a file before a
/// buffer is sized by it.
uint64_t KXUtilsLZWMostBytes(uint64_t packedLength);
/// Reads at most `packedLength` bytes, and leaves the stream just after the coded ones.
int KXUtilsLZWDecompress(__KXStream* stream, size_t packedLength, void* bytes, size_t length);
