/*
 * Copies pixels between QImage and the library's images row by row, converts colours between
 * working and display profiles, and crops images to an aspect ratio. It also prepares images for
 * the blur hash encoder and passes hashes on to the decoder. The Qt side is handled as 32-bit QRgb
 * pixels, so an image must be in such a format before its rows are read. Functions that return a
 * status hand over a new image only when every step before has succeeded; until then a smart
 * pointer owns it.
 */
#include "Common/Utilities/KXQtImageUtils.h"

#include "Common/Utilities/KXDpiUtils.h"
#include "Common/Utilities/blurhash_decode.h"
#include "Platform/Core/KXColor.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Document/KXImageFormat.h"

#include <cmath>

namespace {

constexpr int kBlurHashSourceSize = 256;
constexpr int kBlurHashComponents = 6;
constexpr int kThumbnailLongSide = 160;
constexpr int kThumbnailShortSide = 120;
constexpr double kCropOffsetBias = 0.03;

/// In single precision, truncated. A colour above its alpha is no valid premultiplied pixel, and would not fit a
/// byte: it saturates rather than wrapping round to a dark value.
uint8_t unpremultiplied(int channel, int alpha)
{
    if (alpha == 0)
        return 0;
    // Channel 64 with alpha 128 gives 127.5, truncated to 127; channel 200 with alpha 100 would
    // give 510 and is held at 255.
    const float a = float(alpha) / 255.0f;
    const float c = float(channel) / 255.0f;
    return uint8_t(std::min(int(c * (1.0f / a) * 255.0f), 255));
}

// The row must hold 32-bit pixels, and `samples` must have room for the width times `planes`
// bytes.
void readScanLine(const QImage& image, int y, int planes, uint8_t* samples)
{
    const bool isPremultiplied = image.format() == QImage::Format_ARGB32_Premultiplied;
    for (const QRgb pixel : std::span(reinterpret_cast<const QRgb*>(image.constScanLine(y)), size_t(image.width()))) {
        for (const int channel : {qRed(pixel), qGreen(pixel), qBlue(pixel)}) {
            *samples++ = isPremultiplied ? unpremultiplied(channel, qAlpha(pixel)) : uint8_t(channel);
        }
        if (planes == 4) {
            *samples++ = uint8_t(qAlpha(pixel));
        }
    }
}

/// 8-bit RGB, with straight alpha when there are four planes.
__KXImage* fromScanLines(const QImage& source, int planes)
{
    KXImagePtr result = KXImageMake({0, 0, source.width(), source.height()}, 8, planes);
    // When the image couldn't be created the loop doesn't run, and the null pointer is what the
    // caller gets.
    for (int y = 0; result && y < source.height(); ++y) {
        readScanLine(source, y, result->planes(), result->row(y));
    }
    return result.detach();
}

template <class Sample>
int byteOf(Sample sample)
{
    // Floating-point samples go through the library's conversion. Whole numbers keep their top
    // byte: the 16-bit value 51400 is shifted by 8 and gives 200, and an 8-bit value is shifted by
    // 0.
    if constexpr (std::is_floating_point_v<Sample>) {
        return KXSampleFromFloat<uint8_t>(sample);
    } else {
        return sample >> 8 * (sizeof(Sample) - 1);
    }
}

template <class Sample>
void writeScanLine(const Sample* samples, int planes, int y, QImage& image)
{
    for (QRgb& pixel : std::span(reinterpret_cast<QRgb*>(image.scanLine(y)), size_t(image.width()))) {
        // Without an alpha plane the pixel is made opaque, and samples[3] isn't read, since it
        // would belong to the next pixel.
        pixel
            = qRgba(byteOf(samples[0]), byteOf(samples[1]), byteOf(samples[2]), planes == 4 ? byteOf(samples[3]) : 255);
        samples += planes;
    }
}

QColor converted(const QColor& color, KXColorProfileStandardProfile from, KXColorProfileStandardProfile to)
{
    KXColor result = KXQtImageUtils::createKXColorFromQColor(color);
    // Only red, green and blue take part in the conversion; alpha is carried over as it was.
    KX_LOGGED(KXColorProfileConvertColor(KXColorProfileCreateStandard(from).get(),
                                         KXColorProfileCreateStandard(to).get(), result.red, result.green,
                                         result.blue));
    return KXQtImageUtils::createQColorFromKXColor(result);
}

/// The part of `bounds` that has the aspect ratio `wanted`.
_KXRect cropToAspect(const _KXRect& bounds, float wanted)
{
    // Needs bounds with pixels: a height of 0 would divide by zero, and the clamp below needs
    // `whole` to be at least 1. Just one side is cut. For 160 × 120 and a wanted ratio of 1.5, the
    // width stays and the height becomes 160 / 1.5, rounded to 107.
    const float actual = float(bounds.width) / float(bounds.height);
    const bool cutsWidth = wanted < actual;
    const int whole = cutsWidth ? bounds.width : bounds.height;
    const float exact = cutsWidth ? float(bounds.height) * wanted : float(bounds.width) / wanted;
    const int kept = std::clamp(int(std::lround(exact)), 1, whole);

    // A camera pads a preview along its short side, by about as much as the ratios differ.
    const bool cutsShortSide = cutsWidth == (bounds.height > bounds.width);
    // In the same example the ratios differ by |1.333 + 0.03 - 1.5| = 0.137, and half of that
    // share of 120 rows gives an offset of 8.
    const float padding = float(std::abs(actual + kCropOffsetBias - wanted));
    const double afterPadding = std::round(whole * double(padding) * 0.5);
    // The offset of 8 is used because it is within the 13 rows to be cut. A larger one would push
    // the crop past the edge, so the crop is then centred, as it is when the long side is cut.
    const int offset = cutsShortSide && afterPadding <= whole - kept ? int(afterPadding) : (whole - kept) / 2;
    return cutsWidth ? _KXRect {bounds.x + offset, bounds.y, kept, bounds.height}
                     : _KXRect {bounds.x, bounds.y + offset, bounds.width, kept};
}

} // namespace

__KXImage* KXQtImageUtils::createKXImageFromQImage(const QImage& image)
{
    switch (image.format()) {
    case QImage::Format_ARGB32: return fromQImage_ARGB32(image);
    case QImage::Format_ARGB32_Premultiplied: return fromQImage_ARGB32_Premultiplied(image);
    // Other formats lose their alpha here. A null QImage stays null through the conversion and is
    // turned away by the format check in fromQImage_RGB32.
    default: return fromQImage_RGB32(image.convertToFormat(QImage::Format_RGB32));
    }
}

__KXImage* KXQtImageUtils::fromQImage_ARGB32(QImage image)
{
    const int bitPlanes = image.bitPlaneCount();
    // Format_ARGB32 passes on its format alone; the plane count matters only for other formats.
    if ((bitPlanes < 32 || bitPlanes > 39) && image.format() != QImage::Format_ARGB32)
        return nullptr;
    return fromScanLines(image, 4);
}

__KXImage* KXQtImageUtils::fromQImage_ARGB32_Premultiplied(QImage image)
{
    const int bitPlanes = image.bitPlaneCount();
    if ((bitPlanes < 32 || bitPlanes > 39) && image.format() != QImage::Format_ARGB32_Premultiplied)
        return nullptr;
    return fromScanLines(image, 4);
}

__KXImage* KXQtImageUtils::fromQImage_RGB32(QImage image)
{
    if (image.format() != QImage::Format_RGB32)
        return nullptr;
    const int bitPlanes = image.bitPlaneCount();
    if ((bitPlanes < 24 || bitPlanes > 31) && image.format() != QImage::Format_ARGB32)
        return nullptr;
    return fromScanLines(image, 3);
}

QImage KXQtImageUtils::createQImageFromKXImage(__KXImage* image)
{
    const int planes = KXImageGetNumPlanes(image);
    const int depth = KXImageGetDepth(image);
    if ((planes != 3 && planes != 4) || (depth != 8 && depth != 16 && depth != 32)) {
        return {};
    }
    QImage result(image->width(), image->height(), QImage::Format_ARGB32);
    KXVisitSampleType(image->depth(), [&]<class Sample>(Sample) {
        for (int y = 0; y < result.height(); ++y) {
            // Rows are addressed in the image's own coordinates, whose top need not be 0, while
            // QImage counts from 0.
            writeScanLine(image->row<Sample>(image->bounds().y + y), image->planes(), y, result);
        }
    });
    return result;
}

KXColor KXQtImageUtils::createKXColorFromQColor(const QColor& color)
{
    // QColor gives these channels as 0 to 255, so a colour held more finely is reduced to 8 bits.
    return {color.red(), color.green(), color.blue(), color.alpha()};
}

QColor KXQtImageUtils::createQColorFromKXColor(const KXColor& color)
{
    return QColor(color.red, color.green, color.blue, color.alpha);
}

QColor KXQtImageUtils::displayColorFromWorkingColor(const QColor& color)
{
    return converted(color, kKXColorProfileProPhoto22, kKXColorProfileDisplay);
}

QColor KXQtImageUtils::workingColorFromDisplayColor(const QColor& color)
{
    return converted(color, kKXColorProfileDisplay, kKXColorProfileProPhoto22);
}

int KXQtImageUtils::correctAspectRatio(const _KXSize& size, __KXImage* image, float tolerance, __KXImage*& result)
{
    // Stays null on each path that returns an error.
    result = nullptr;
    const _KXRect whole = KXImageGetBounds(image);
    const float wanted = size.height == 0 ? 0 : float(size.width) / float(size.height);
    const float actual = float(whole.width) / float(whole.height);
    // The tolerance is a share of the larger ratio. For 1.5 against 1.333, a difference of 0.167,
    // a tolerance of 0.12 allows 0.18 and keeps the image, while 0.1 allows 0.15 and crops it. A
    // size with a height or width of 0 asks for no ratio and also keeps the image.
    if (wanted <= 0 || std::max(wanted, actual) * tolerance >= std::abs(actual - wanted)) {
        result = KXImageRetain(image);
        return kKXNoError;
    }
    // An image without pixels has nothing to crop: the new image is as empty as it, and its creation answers.
    const _KXRect source = KXRectEmpty(whole) ? whole : cropToAspect(whole, wanted);
    // The cropped image keeps the old top left corner, wherever the crop was taken from. Both
    // rectangles have the same size, so the copy needs no scaling.
    const _KXRect bounds {whole.x, whole.y, source.width, source.height};
    const int planes = image && image->hasAlpha() ? 4 : 3;
    KXImagePtr cropped;
    KX_TRY(KXImageCreateWithParams2(bounds, KXImageGetDepth(image), planes, kKXColorSpaceTypeRGB, planes == 4,
                                    kKXImageDataSourceMemory, cropped.out()));
    KX_TRY(KXImageBlit(image, source, cropped, bounds));
    result = cropped.detach();
    return kKXNoError;
}

int KXQtImageUtils::createBlurHash(__KXImage* image, __KXColorProfile*, int componentsX, int componentsY,
                                   QString& blurHash)
{
    KX_REQUIRE(image, kKXErrBadParam);
    KXImagePtr thumbnail;
    // Limits the work to a small picture, since a blur hash holds only coarse detail.
    KX_TRY(KXImageFormatCreateThumbnailFromImage(image, kBlurHashSourceSize, kBlurHashSourceSize, thumbnail.out()));
    KXImagePtr prepared;
    KX_TRY(KXImageConvertToDepth(thumbnail, 8, prepared.out()));
    if (KXImageGetTransparency(prepared) == 1) {
        KXImagePtr opaque;
        KX_TRY(KXImageCreateCopyRemoveTransparency(prepared, opaque.out()));
        prepared = std::move(opaque);
    }

    if (KXImageGetDataSourceType(prepared) != kKXImageDataSourceMemory)
        return kKXErrBadFormat;
    // The encoder is given tightly defined input: three planes of 8 bits. An image whose
    // transparency is neither 0 nor 1 was not flattened above and ends here.
    if (KXImageGetNumPlanes(prepared) != 3 || KXImageGetDepth(prepared) != 8 || KXImageGetTransparency(prepared) != 0)
        return kKXErrSizeMismatch;
    const auto* pixels = static_cast<const uint8_t*>(KXImageLockBuffer(prepared));
    if (!pixels)
        return kKXNoError;

    char text[kBlurHashBufferSize];
    // The row length is passed separately because it can be more than three bytes per pixel times
    // the width.
    const bool encoded = encodeBlurHash(componentsX, componentsY, KXImageGetWidth(prepared), KXImageGetHeight(prepared),
                                        pixels, 8, false, uint64_t(KXImageGetRowBytes(prepared)), text);
    // Unlocked before the result is checked, because the check returns on failure and would leave
    // the buffer locked.
    KXImageUnlockBuffer(prepared);
    KX_REQUIRE(encoded, kKXErrFailed);
    blurHash = QString::fromLatin1(text);
    return kKXNoError;
}

int KXQtImageUtils::createBlurHashImage(const QString& blurHash, int width, int height, __KXImage*& image)
{
    // The array must outlive the call, as the decoder gets a pointer into it.
    const QByteArray text = blurHash.toLocal8Bit();
    return decodeBlurHashImage(text.constData(), size_t(text.size()), width, height, image);
}

int KXQtImageUtils::createBlurHashImageCoefficients(const QString& blurHash, uint8_t& componentsX, uint8_t& componentsY,
                                                    std::vector<QVector3D>& components)
{
    const QByteArray text = blurHash.toLocal8Bit();
    return decodeBlurHashCoefficients(text.constData(), size_t(text.size()), componentsX, componentsY, components);
}

void KXQtImageUtils::estimateBlurHashComponents(const _KXRect&, int& componentsX, int& componentsY)
{
    // Gives 6 by 6 for any bounds.
    componentsX = kBlurHashComponents;
    componentsY = kBlurHashComponents;
}

bool KXQtImageUtils::isThumbnail(__KXImage* image)
{
    const _KXRect bounds = KXImageGetBounds(image);
    // Comparing the longer and shorter sides makes 120 × 160 pass like 160 × 120, while 130 × 130
    // fails on its shorter side.
    return std::max(bounds.width, bounds.height) <= kThumbnailLongSide
        && std::min(bounds.width, bounds.height) <= kThumbnailShortSide;
}

int KXQtImageUtils::getDevicePixelRatio()
{
    return KXDpiUtils::devicePixelRatio();
}
