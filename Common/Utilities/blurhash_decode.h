#pragma once

#include <QVector3D>

#include <cstdint>
#include <vector>

// BlurHash: a picture's few lowest cosine components as a short text, from which a placeholder can be painted.
// Every function may run on any thread.

struct __KXImage;

/// The bytes of the longest text, 9 by 9 components, with its terminator.
inline constexpr size_t kBlurHashBufferSize = 167;

/// Encodes 8-bit RGB pixels, which must have no alpha whatever `hasAlpha` says. False, with `text` untouched, unless
/// there are 1 to 9 components each way, the picture isn't empty and `depth` is 8.
bool encodeBlurHash(int numX, int numY, int width, int height, const uint8_t* pixels, int depth, bool hasAlpha,
                    uint64_t rowBytes, char* text);

// The decoders return `kKXErrBadData` for a text that is too short or holds a foreign character.

/// Paints a new 8-bit RGB image, which the caller releases.
int decodeBlurHashImage(const char* text, size_t length, int width, int height, __KXImage*& image);

/// The components in linear light, row by row, the average colour first.
int decodeBlurHashCoefficients(const char* text, size_t length, uint8_t& numX, uint8_t& numY,
                               std::vector<QVector3D>& components);
