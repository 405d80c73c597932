/*
 * Builds a labelled grid of small pictures, one per filter setting, from a single sample photo. A
 * list of named factories supplies the filters; the test makes each one, attaches the photo,
 * renders it on the CPU or the GPU and paints the result under its name. Helpers convert between
 * Qt images and the pixel buffers the filters use. Besides serving the eye, the test fails when a
 * tile cannot be rendered or hardly differs from the photo. A tile's position in the list also
 * decides its rendering path, so inserting one moves those after it to the other path.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFilmGrain.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterGlow.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterPhoto.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterAdjustShadows.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterAdjustmentLayer.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterBlackAndWhite.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterBlackAndWhiteChannelMixer.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterBlackAndWhiteColorResponse.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterBlackAndWhitePoints.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterChannelMixer.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorBalance.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorCorrection.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorEnhancer.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterCompression.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterContrast.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterDesaturate.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterEditColor.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterExposure.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterGamma.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterLevels.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterMatchColor.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterReplaceColor.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSaturation.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterShadowsAndHilights.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSplitTone.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterTint.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterToneEnhancer.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterWindow.h"
#include "Common/KXCoreImage/GPU/KXGPUTextureDesc.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/RenderTest.h"
#include "Tests/Support/TestSupport.h"

#include <QImage>
#include <QPainter>

#include <functional>

// Renders every filter of the folder on a sample photo, so that a person can look at the sheet: set KX_CONTACT_SHEET
// to the PNG file to write.

namespace {

// One tile: its label and a factory for its filter. An empty factory means the photo is shown
// unfiltered. The factory receives the photo because a filter may have to be prepared from its
// pixels, as colour matching does.
struct Sheet {
    const char* name;
    std::function<KXSharedPtrCpp<KXCoreFilter>(const KXImagePtr& photo)> make;
};

// Wraps a setup function as a factory that ignores the photo. `Filter` has to be named by the
// caller, as it cannot be deduced from a lambda; it also settles what `auto&` means in the setups
// below.
template <class Filter>
Sheet tile(const char* name, std::function<void(Filter&)> setUp)
{
    // The setup is captured by value because the factory is called long after this function has
    // returned. Each call creates a new filter, so no settings carry over.
    return {name, [setUp](const KXImagePtr&) {
                auto filter = KXMakeShared<Filter>();
                setUp(*filter);
                return KXSharedPtrCpp<KXCoreFilter>(std::move(filter));
            }};
}

// Copies a Qt picture into a buffer of four 16-bit channels. Going through RGBA64 keeps that
// depth, and alpha is set to 1 whatever the source holds.
KXImagePtr toImage(const QImage& picture)
{
    const QImage rgba = picture.convertToFormat(QImage::Format_RGBA64);
    const KXImagePtr pixels = KXImageMake({0, 0, rgba.width(), rgba.height()}, 16, 4);
    for (int y = 0; y < rgba.height(); ++y) {
        for (int x = 0; x < rgba.width(); ++x) {
            const QColor c = rgba.pixelColor(x, y);
            KXImageSetPixel(pixels, x, y, {float(c.redF()), float(c.greenF()), float(c.blueF()), 1});
        }
    }
    return pixels;
}

// Turns a rendered buffer into an 8-bit picture for the sheet; alpha is dropped.
QImage toPicture(const __KXImage* pixels)
{
    const _KXRect bounds = KXImageGetBounds(pixels);
    QImage picture(bounds.width, bounds.height, QImage::Format_RGB32);
    for (int y = 0; y < bounds.height; ++y) {
        for (int x = 0; x < bounds.width; ++x) {
            // The buffer's rectangle need not start at 0, so its origin is added when reading,
            // while the picture is always written from its own corner.
            const _KXVec4F c = KXImageGetPixel(pixels, bounds.x + x, bounds.y + y);
            // Filters can push channels outside 0 to 1, which QColor::fromRgbF does not take as
            // ordinary colour values, so they are clamped first.
            picture.setPixelColor(x, y,
                                  QColor::fromRgbF(std::clamp(c.x, 0.0f, 1.0f), std::clamp(c.y, 0.0f, 1.0f),
                                                   std::clamp(c.z, 0.0f, 1.0f)));
        }
    }
    return picture;
}

// Lists the tiles in the order they appear on the sheet. The settings are deliberately strong,
// since the test demands a visible change from every filter.
std::vector<Sheet> sheets()
{
    // Exchanges red and blue and leaves green alone: (0.2, 0.5, 0.9) becomes (0.9, 0.5, 0.2). The
    // matrix is symmetric, so it makes no difference which index stands for the row.
    QMatrix4x4 swap(0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1);
    return {
        {"Input", nullptr},
        tile<KXCoreFilterExposure>("Exposure +1", [](auto& f) { f.setAmount(1); }),
        tile<KXCoreFilterContrast>("Contrast", [](auto& f) { f.setContrast(0.6f), f.setBlackPoint(0.3f); }),
        tile<KXCoreFilterSaturation>("Saturation +0.8", [](auto& f) { f.setAmount(0.8f); }),
        tile<KXCoreFilterVibrance>("Vibrance +1", [](auto& f) { f.setAmount(1); }),
        tile<KXCoreFilterLevels>("Levels", [](auto& f) { f.setBlack(0.1f), f.setMidPt(0.35f), f.setWhite(0.9f); }),
        tile<KXCoreFilterWindow>("Window", [](auto& f) { f.setBlack(0.3f), f.setWhite(0.7f); }),
        tile<KXCoreFilterGamma>("Gamma 2.2", [](auto& f) { f.setGamma(2.2f); }),
        tile<KXCoreFilterInvert>("Invert", [](auto&) {}),
        tile<KXCoreFilterDesaturate>("Desaturate", [](auto& f) { f.setAmount(0.8f); }),
        tile<KXCoreFilterAdjustShadows>("Adjust shadows", [](auto& f) { f.setContrast(1), f.setTonalWidth(0.6f); }),
        tile<KXCoreFilterBlackAndWhitePoints>("Whites and blacks", [](auto& f) { f.setWhites(0.8f); }),
        tile<KXCoreFilterBlackAndWhiteChannelMixer>("B&W mixer", [](auto& f) { f.setFilter(30); }),
        tile<KXCoreFilterBlackAndWhiteColorResponse>("B&W response", [](auto& f) { f.setBlue(-0.6f), f.setRed(0.4f); }),
        tile<KXCoreFilterColorBalance>("Colour balance",
                                       [](auto& f) {
                                           f.setSetting(0, 0, 0.12f), f.setSetting(0, 1, 2), f.setSetting(2, 0, 0.6f),
                                               f.setSetting(2, 1, 2);
                                       }),
        tile<KXCoreFilterChannelMixer>("Channel mixer",
                                       [swap](auto& f) {
                                           // Only the upper left 3 by 3 part is handed over; the
                                           // fourth row and column merely fill up the Qt matrix.
                                           for (int r = 0; r < 3; ++r)
                                               for (int c = 0; c < 3; ++c)
                                                   f.setMixture(r, c, swap(r, c));
                                       }),
        tile<KXCoreFilterTint>("Tint warm", [](auto& f) { f.setTemperature(2), f.setTint(-0.5f); }),
        tile<KXCoreFilterSplitTone>("Split tone", [](auto& f) { f.setHiliteAmount(0.6f), f.setShadowAmount(0.6f); }),
        tile<KXCoreFilterColorEnhancer>("Colour enhancer",
                                        [](auto& f) {
                                            f.setVibrance(0.6f), f.setHue(5, 0.8f), f.setSat(5, 0.5f),
                                                f.setShadows(0.3f), f.setTemp(0.5f);
                                        }),
        tile<KXCoreFilterToneEnhancer>("Tone enhancer",
                                       [](auto& f) {
                                           f.setExposure(0.4f), f.setContrast(0.4f), f.setShadows(0.6f),
                                               f.setCompression(0.5f), f.setNoise(-0.5f);
                                       }),
        tile<KXCoreFilterCompression>("Compression", [](auto& f) { f.setAmount(1.5f); }),
        tile<KXCoreFilterAdjustmentLayer>("Adjustment layer",
                                          [](auto& f) { f.setWarmth(0.6f), f.setGlowAmount(0.5f); }),
        tile<KXCoreFilterBlackAndWhite>(
            "Black and white",
            [](auto& f) { f.setContrast(0.4f), f.setHiliteAmount(0.6f), f.setShadowAmount(0.8f), f.setShadows(0.3f); }),
        tile<KXCoreFilterReplaceColor>(
            "Replace blue",
            [](auto& f) {
                f.setSourceColor({0.2f, 0.45f, 0.85f}), f.setSourceColorRange(0.5f), f.setDestColor({0.9f, 0.3f, 0.6f});
            }),
        tile<KXCoreFilterShadowsAndHilights>("Shadows and highlights",
                                             [](auto& f) { f.setShadowStrength(1), f.setHilightStrength(0.8f); }),
        tile<KXCoreFilterGlow>("Glow", [](auto& f) { f.setAmount(0.8f), f.setRadius(12), f.setWarmth(0.5f); }),
        tile<KXCoreFilterEditColor>("Colour editor", [](auto& f) { f.setHueShift(60), f.setSaturationShift(40); }),
        tile<KXCoreFilterPhoto>(
            "Photo filter", [](auto& f) { f.setGradientType(2), f.setColor1Amount(0.6f), f.setColor2Amount(0.6f); }),
        tile<KXCoreFilterPhoto>("Photo circle", [](auto& f) { f.setGradientType(3), f.setColor1Amount(0.8f); }),
        {"Match colour",
         [](const KXImagePtr& photo) {
             // This filter cannot be set up from constants alone: its data are computed from the
             // photo and a reference, here one flat warm colour of the photo's size.
             auto filter = KXMakeShared<KXCoreFilterMatchColor>();
             const KXImagePtr reference = KXImageMake(KXImageGetBounds(photo), 16, 3);
             KXImageFillColor(reference, {0.7f, 0.5f, 0.3f, 1}, 0, 2);
             // Both variables are outputs of the call below. The dimension belongs to the data, so
             // the two must be passed on together and only after the call.
             CFDataPtr data;
             int dimension = 0;
             KXCoreFilterMatchColor::createMatchColorRestore(photo, reference, data, dimension);
             filter->setColorData(data.get());
             filter->setColorDataDim(dimension);
             filter->setColor(1);
             return KXSharedPtrCpp<KXCoreFilter>(std::move(filter));
         }},
        {"sRGB read as ProPhoto",
         [](const KXImagePtr&) {
             // Needs its own factory because the profiles and the cube have to be built before the
             // filter can use them.
             auto filter = KXMakeShared<KXCoreFilterColorCorrection>();
             const KXColorProfilePtr srgb = KXColorProfileCreateStandard(kKXColorProfileSRGB);
             const KXColorProfilePtr prophoto = KXColorProfileCreateStandard(kKXColorProfileProPhoto);
             filter->setProfile(srgb.get());
             filter->setDestProfile(prophoto.get());
             // Its program draws from the cube, though the CPU converts with the profiles.
             EXPECT_OK(
                 KXColorProfileCreateRGBColorCube4(srgb.get(), prophoto.get(), kKXRenderingIntentRelativeColorimetric));
             // Grid size and cube are both read from the source profile, so the cube has to be
             // created first.
             const int n = KXColorProfileGetGridSize(srgb.get());
             KXCoreImageDesc desc;
             // Pixel format, storage format and size must describe the cube exactly as it lies in
             // memory: three 32-bit floats per point and n points along each axis. A grid of 2
             // would thus hold 8 points, or 24 floats.
             desc.setPixelFormat(KXGPUTextureDesc::pixelFormatFromLayout(32, 3, kKXImageDataTypeFloat));
             desc.setStorageFormat(KXGPUTextureDesc::storageFormatFromLayout(32, 3, kKXImageDataTypeFloat));
             desc.setDataSize({n, n, n});
             desc.setData(KXColorProfileGetColorCube(srgb.get()));
             filter->setColorCubeImage(KXCoreImage::imageFromDesc(&desc).get());
             return KXSharedPtrCpp<KXCoreFilter>(std::move(filter));
         }},
    };
}

} // namespace

using ContactSheet = RenderTest;

TEST_F(ContactSheet, ShowsEveryFilterOnAPhoto)
{
    SKIP_WITHOUT_SAMPLES();
    // The height follows from the photo's proportions. A file that cannot be read gives a null
    // image, which stays null through the scaling and is caught on the next line.
    const QImage photo = QImage(samplePath("photos/landscape_cairn.jpg")).scaledToWidth(240, Qt::SmoothTransformation);
    ASSERT_FALSE(photo.isNull());
    const KXImagePtr pixels = toImage(photo);
    const std::vector<Sheet> tiles = sheets();
    constexpr int kColumns = 6;
    constexpr int kLabel = 14;
    // Rounds up so that a partly filled last row still gets its space: 31 tiles give 36 / 6 = 6
    // rows, 30 give 35 / 6 = 5.
    const int rows = int(tiles.size() + kColumns - 1) / kColumns;
    QImage sheet(kColumns * photo.width(), rows * (photo.height() + kLabel), QImage::Format_RGB32);
    // A new QImage holds undefined pixels, and neither the label strips nor the unused cells of
    // the last row are fully painted later.
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    for (size_t index = 0; index < tiles.size(); ++index) {
        const KXSharedPtrCpp<KXCoreImage> input = KXCoreImage::imageFromKXImage(pixels);
        // A tile without a factory keeps this value and so shows the photo itself.
        KXImagePtr rendered = pixels;
        if (tiles[index].make) {
            const KXSharedPtrCpp<KXCoreFilter> filter = tiles[index].make(pixels);
            filter->setInputImage(input.get());
            // Half the tiles on each path; the colour correction on the CPU, which converts with its profiles.
            const bool cpu = index % 2 || dynamic_cast<KXCoreFilterColorCorrection*>(filter.get());
            // Blurs reach beyond the photo; the sheet shows the photo's own rectangle.
            rendered
                = renderImage(filter->outputImage(), cpu ? kOnCPU : kOnGPU, KXRectToKXRectF(KXImageGetBounds(pixels)));
            // Has to stop the test, since the comparison and the drawing below both need a
            // picture.
            ASSERT_TRUE(rendered) << tiles[index].name;
            // A difference of 0.02 is about 5 of 255 levels, enough to show that the settings took
            // effect. A miss is reported without stopping, so the rest of the sheet is still
            // drawn.
            EXPECT_GT(maxDifference(rendered, pixels), 0.02f) << tiles[index].name;
        }
        // Fills the grid row by row. Index 7 lands in column 1 of row 1, one photo width from the
        // left and one photo height plus label from the top.
        const QPoint corner(int(index % kColumns) * photo.width(), int(index / kColumns) * (photo.height() + kLabel));
        // The label takes the top 14 pixels of the cell, so the picture is moved down by that
        // much.
        painter.drawImage(corner + QPoint(0, kLabel), toPicture(rendered));
        painter.drawText(QRect(corner, QSize(photo.width(), kLabel)), Qt::AlignCenter, tiles[index].name);
    }
    // The painter must let go of the image before it is saved.
    painter.end();
    // Without the variable nothing is written, and the checks in the loop are all that remains. Qt
    // picks the file format from the suffix of the path.
    if (const QString path = qEnvironmentVariable("KX_CONTACT_SHEET"); !path.isEmpty())
        EXPECT_TRUE(sheet.save(path));
}
