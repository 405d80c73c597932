/*
 * Turns RGB pixels into a short text of base-83 digits and back into a picture. Encoding sums the
 * pixels, in linear light, against a grid of cosines, then writes a size flag, a shared maximum,
 * the average colour and two digits for each further component. Decoding checks the text, rebuilds
 * the components and sums the same cosines for every pixel. Both directions share the basis, the
 * number format and the quantising constants, so a change to one side must be matched on the
 * other.
 */
#include "Common/Utilities/blurhash_decode.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <span>
#include <string_view>

namespace {

constexpr std::string_view kAlphabet
    = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz#$%*+,-.:;=?@[]^_{|}~";
constexpr int kBase = kAlphabet.size();
constexpr int kMaxComponents = 9;
constexpr int kChannels = 3;

/// The size flag, the maximum, and four digits of the average colour.
constexpr size_t kHeaderLength = 6;
// 83^4 is 47458321, enough for the 2^24 packed colours.
constexpr int kAverageDigits = 4;
// A packed component is below 19^3 = 6859, and two digits reach 83^2 = 6889.
constexpr int kComponentDigits = 2;
constexpr float kMaximumScale = 166;
/// A channel of a component has 19 levels, of which the middle one is zero.
constexpr int kLevels = 19;
constexpr int kZeroLevel = 9;

float linearFromSRGB(int byte)
{
    // Four digits can hold more than 24 bits, so the red part of a decoded average may exceed 255.
    const float value = float(std::min(byte, 255)) / 255;
    return value <= 0.04045f ? value / 12.92f : std::pow((value + 0.055f) / 1.055f, 2.4f);
}

uint8_t sRGBFromLinear(float linear)
{
    // A sum of a few cosines can overshoot the range at either end.
    const float value = std::clamp(linear, 0.0f, 1.0f);
    const float encoded = value < 0.0031308f ? value * 12.92f : 1.055f * std::pow(value, 1 / 2.4f) - 0.055f;
    return uint8_t(encoded * 255 + 0.5f);
}

// The power is taken of the absolute value, since a negative base with a fractional exponent gives
// NaN. Exponent 0.5 packs a detail, with finer steps near zero, and 2 undoes it.
float signedPower(float value, float exponent)
{
    return std::copysign(std::pow(std::abs(value), exponent), value);
}

/// The cosine of each of `count` components at each of `length` positions, position by position.
std::vector<float> cosineBasis(int count, int length)
{
    std::vector<float> basis;
    for (int position = 0; position < length; ++position) {
        for (int component = 0; component < count; ++component) {
            basis.push_back(float(std::cos(std::numbers::pi * component * position / length)));
        }
    }
    return basis;
}

// Works in two passes for each row: the pixels are summed against the horizontal cosines, then the
// few row sums are weighted by the vertical ones. No pixel is thus visited once per component.
// Component `index` lies in column `index % numX` and row `index / numX`.
std::vector<QVector3D> analyse(int numX, int numY, int width, int height, const uint8_t* pixels, uint64_t rowBytes)
{
    std::array<float, 256> linear;
    for (size_t byte = 0; byte < linear.size(); ++byte) {
        linear[byte] = linearFromSRGB(int(byte));
    }
    const std::vector<float> across = cosineBasis(numX, width);
    const std::vector<float> down = cosineBasis(numY, height);

    std::vector<QVector3D> components(numX * numY);
    for (int y = 0; y < height; ++y) {
        std::array<QVector3D, kMaxComponents> rowSums {};
        const uint8_t* pixel = pixels + y * rowBytes;
        for (int x = 0; x < width; ++x, pixel += kChannels) {
            const QVector3D color(linear[pixel[0]], linear[pixel[1]], linear[pixel[2]]);
            for (int i = 0; i < numX; ++i) {
                rowSums[i] += across[x * numX + i] * color;
            }
        }
        for (int index = 0; index < numX * numY; ++index) {
            components[index] += down[y * numY + index / numX] * rowSums[index % numX];
        }
    }
    for (size_t index = 0; index < components.size(); ++index) {
        // The first component's cosines are all 1, so it becomes the plain mean colour. The others
        // carry their factor of 2 here, and `paint` adds none.
        components[index] *= (index == 0 ? 1 : 2) / (float(width) * float(height));
    }
    return components;
}

void paint(std::span<const QVector3D> components, int numX, int numY, __KXImage& image)
{
    const std::vector<float> across = cosineBasis(numX, image.width());
    const std::vector<float> down = cosineBasis(numY, image.height());
    for (int y = 0; y < image.height(); ++y) {
        // Holds the components with this row's vertical cosines already applied, one per column;
        // `numX` must not exceed 9.
        std::array<QVector3D, kMaxComponents> rowComponents {};
        for (int index = 0; index < numX * numY; ++index) {
            rowComponents[index % numX] += down[y * numY + index / numX] * components[index];
        }
        uint8_t* sample = image.row(y);
        for (int x = 0; x < image.width(); ++x) {
            QVector3D color;
            for (int i = 0; i < numX; ++i) {
                color += across[x * numX + i] * rowComponents[i];
            }
            for (int channel = 0; channel < kChannels; ++channel) {
                *sample++ = sRGBFromLinear(color[channel]);
            }
        }
    }
}

// Writes the most significant digit first and moves `text` past the digits: 100 in two digits is 1
// * 83 + 17, or "1H". A value too large for `digits` loses its top.
void writeNumber(int value, int digits, char*& text)
{
    for (int digit = digits - 1; digit >= 0; --digit, value /= kBase) {
        text[digit] = kAlphabet[value % kBase];
    }
    text += digits;
}

/// The digits must be of the alphabet.
int readNumber(std::string_view digits)
{
    int value = 0;
    for (const char digit : digits) {
        value = value * kBase + int(kAlphabet.find(digit));
    }
    return value;
}

int quantisedMaximum(std::span<const QVector3D> details)
{
    float largest = 0;
    for (const QVector3D& detail : details) {
        largest = std::max({largest, std::abs(detail.x()), std::abs(detail.y()), std::abs(detail.z())});
    }
    // Subtracting 0.5 here and adding 1 on reading rounds to the nearest step: 0.3 gives 49.8 -
    // 0.5, so 49, which reads back as 50/166, about 0.301. With no details the result is 0.
    return std::clamp(int(std::floor(largest * kMaximumScale - 0.5f)), 0, kBase - 1);
}

// Packs three levels as one base-19 number. Red at half the maximum gives 15, green at zero 9 and
// blue at minus the maximum 0, so (15 * 19 + 9) * 19 + 0 = 5586. The clamp is needed because the
// stored maximum may be smaller than the detail.
int packDetail(const QVector3D& detail, float maximum)
{
    int packed = 0;
    for (int channel = 0; channel < kChannels; ++channel) {
        const float level = signedPower(detail[channel] / maximum, 0.5f) * kZeroLevel + (kZeroLevel + 0.5f);
        packed = packed * kLevels + std::clamp(int(std::floor(level)), 0, kLevels - 1);
    }
    return packed;
}

QVector3D unpackDetail(int packed, float maximum)
{
    const auto value
        = [maximum](int level) { return signedPower(float(level - kZeroLevel) / kZeroLevel, 2) * maximum; };
    return {value(packed / (kLevels * kLevels)), value(packed / kLevels % kLevels), value(packed % kLevels)};
}

/// The length that the text's size flag asks for; nothing when it has no flag.
std::optional<size_t> completeLength(std::string_view text)
{
    const size_t flag = text.empty() ? std::string_view::npos : kAlphabet.find(text.front());
    if (flag == std::string_view::npos) {
        return std::nullopt;
    }
    // The flag is (numX - 1) + (numY - 1) * 9. For 4 by 3 it is 21, and the length is 6 + 2 * 11 =
    // 28.
    return kHeaderLength + kComponentDigits * ((flag % kMaxComponents + 1) * (flag / kMaxComponents + 1) - 1);
}

} // namespace

bool encodeBlurHash(int numX, int numY, int width, int height, const uint8_t* pixels, int depth, bool,
                    uint64_t rowBytes, char* text)
{
    if (std::min({numX, numY, width, height}) < 1 || std::max(numX, numY) > kMaxComponents || depth != 8) {
        return false;
    }
    const std::vector<QVector3D> components = analyse(numX, numY, width, height, pixels, rowBytes);
    const QVector3D average = components.front();
    const auto details = std::span(components).subspan(1);
    const int maximum = quantisedMaximum(details);

    writeNumber((numX - 1) + (numY - 1) * kMaxComponents, 1, text);
    writeNumber(maximum, 1, text);
    writeNumber(sRGBFromLinear(average.x()) << 16 | sRGBFromLinear(average.y()) << 8 | sRGBFromLinear(average.z()),
                kAverageDigits, text);
    for (const QVector3D& detail : details) {
        // The details are scaled by the maximum as stored, not as measured, because that is the
        // one the decoder divides out.
        writeNumber(packDetail(detail, float(maximum + 1) / kMaximumScale), kComponentDigits, text);
    }
    *text = '\0';
    return true;
}

int decodeBlurHashImage(const char* text, size_t length, int width, int height, __KXImage*& image)
{
    // Cleared first, so that a bad text leaves no stale pointer with the caller. The text is
    // decoded before the image is created, so there is nothing to release then.
    image = nullptr;
    // Anything after the complete hash is cut off. Without a valid flag the length becomes 0,
    // which the coefficient decoder rejects.
    const size_t usedLength = std::min(length, completeLength({text, length}).value_or(0));
    uint8_t numX = 0;
    uint8_t numY = 0;
    std::vector<QVector3D> components;
    KX_TRY(decodeBlurHashCoefficients(text, usedLength, numX, numY, components));
    KX_TRY(KXImageCreateWithParams2({0, 0, width, height}, 8, kChannels, kKXColorSpaceTypeRGB, 0,
                                    kKXImageDataSourceMemory, &image));
    paint(components, numX, numY, *image);
    return kKXNoError;
}

int decodeBlurHashCoefficients(const char* text, size_t length, uint8_t& numX, uint8_t& numY,
                               std::vector<QVector3D>& components)
{
    components.clear();
    // A complete text has an even length, so an odd last character is dropped.
    const std::string_view digits(text, length - length % kComponentDigits);
    const std::optional<size_t> needed = completeLength(digits);
    KX_REQUIRE(needed && digits.size() >= *needed, kKXErrBadData);
    // `readNumber` doesn't check its digits, so this must come before the first call to it.
    KX_REQUIRE(digits.find_first_not_of(kAlphabet) == std::string_view::npos, kKXErrBadData);

    const int flag = readNumber(digits.substr(0, 1));
    numX = uint8_t(flag % kMaxComponents + 1);
    numY = uint8_t(flag / kMaxComponents + 1);
    const float maximum = float(readNumber(digits.substr(1, 1)) + 1) / kMaximumScale;
    const int average = readNumber(digits.substr(2, kAverageDigits));
    components.emplace_back(linearFromSRGB(average >> 16), linearFromSRGB(average >> 8 & 0xff),
                            linearFromSRGB(average & 0xff));
    // Runs to the end of the given text, not to the length in the flag, so a longer text yields
    // more than `numX * numY` components.
    for (size_t at = kHeaderLength; at < digits.size(); at += kComponentDigits) {
        components.push_back(unpackDetail(readNumber(digits.substr(at, kComponentDigits)), maximum));
    }
    return kKXNoError;
}
