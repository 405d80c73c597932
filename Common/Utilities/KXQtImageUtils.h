#pragma once

#include <QColor>
#include <QImage>
#include <QVector3D>

#include <cstdint>
#include <vector>

struct __KXColorProfile;
struct __KXImage;
struct _KXRect;
struct _KXSize;
struct KXColor;

/// Converts images and colours between Qt and the library. Stateless. The caller releases a returned `__KXImage`.
class KXQtImageUtils {
public:
    KXQtImageUtils() = delete;

    /// 8-bit RGB; with straight alpha if the image has one of the two ARGB32 formats. Null on failure.
    static __KXImage* createKXImageFromQImage(const QImage& image);
    /// ARGB32; null unless the image has three or four planes.
    static QImage createQImageFromKXImage(__KXImage* image);

    static KXColor createKXColorFromQColor(const QColor& color);
    static QColor createQColorFromKXColor(const KXColor& color);
    static QColor displayColorFromWorkingColor(const QColor& color);
    static QColor workingColorFromDisplayColor(const QColor& color);

    /// Crops an image to the aspect ratio of `size`. Where the ratios agree within `tolerance`, a fraction, the result
    /// is another reference to the image itself.
    static int correctAspectRatio(const _KXSize& size, __KXImage* image, float tolerance, __KXImage*& result);

    /// The pixels are taken as sRGB, whatever the profile.
    static int createBlurHash(__KXImage* image, __KXColorProfile* profile, int componentsX, int componentsY,
                              QString& blurHash);
    static int createBlurHashImage(const QString& blurHash, int width, int height, __KXImage*& image);
    static int createBlurHashImageCoefficients(const QString& blurHash, uint8_t& componentsX, uint8_t& componentsY,
                                               std::vector<QVector3D>& components);
    static void estimateBlurHashComponents(const _KXRect& bounds, int& componentsX, int& componentsY);

    /// Whether the image fits in 160 × 120 pixels, either way up.
    static bool isThumbnail(__KXImage* image);
    static int getDevicePixelRatio();

private:
    static __KXImage* fromQImage_ARGB32(QImage image);
    static __KXImage* fromQImage_ARGB32_Premultiplied(QImage image);
    static __KXImage* fromQImage_RGB32(QImage image);
};
