#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBrushMask.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStroke.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStrokeSmart.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Foundation/CFPropertyList.h"
#include "Tests/Support/FilterTest.h"

#include <QDataStream>
#include <QDir>
#include <QImage>
#include <QMatrix4x4>

namespace {

StrokeElement element(float x, float y, float inner, float outer, float opacity = 1, int32_t modifiers = 0)
{
    return {.center = {x, y}, .innerRadius = inner, .outerRadius = outer, .opacity = opacity, .modifiers = modifiers};
}

/// A wavy stroke across the table's test bounds.
void drawWave(KXCoreFilterRadialGradientStroke& stroke)
{
    for (int i = 0; i <= 12; ++i)
        stroke.addToStroke(element(45 + 7.0f * i, 10 + 18 * std::sin(i * 0.7f), 2, 9, 1 - 0.04f * i));
    stroke.addToStroke(element(60, 40, 4, 6, 0.8f, StrokeElement::kPlaceExactly));
}

/// A painted stroke of four dabs of a brush image, turned by 30 degrees.
void drawTurnedBrush(KXCoreFilterRadialGradientStroke& stroke)
{
    stroke.setStrokeMode(kKXCorePaintModePaint);
    stroke.setAngle(30);
    stroke.setBrushImage(makeTestImage({0, 0, 24, 24}, {.planes = 1}).get());
    for (int i = 0; i < 4; ++i)
        stroke.addToStroke(element(20 + 25.0f * i, 20, 10, 10, 1, StrokeElement::kPlaceExactly));
}

const std::vector<CFStringRef> kInertForMasks {kKXRadialGradientStrokeInnerColor,  kKXRadialGradientStrokeOuterColor,
                                               kKXRadialGradientStrokeAngle,       kKXRadialGradientStrokeSpacing,
                                               kKXRadialGradientStrokeBrushIsUser, kKXRadialGradientStrokeSize};

/// Half floats on the GPU round each dab's blend; over a dozen overlapping dabs that adds up to a few steps.
const FilterTestOptions kStrokeOptions {.inputs = 0, .tolerance = 0.006f, .inertParams = kInertForMasks};

KXSharedPtrCpp<KXCoreImage> flatMask(_KXRect bounds, float value)
{
    const KXImagePtr pixels = KXImageMake(bounds, 16, 1);
    KXImageFillColor(pixels, {value, value, value, 1}, 0, 0);
    return KXCoreImage::imageFromKXImage(pixels);
}

float valueAt(const KXImagePtr& image, int x, int y)
{
    return KXImageGetPixel(image, x, y).x;
}

KXImagePtr renderStroke(KXCoreFilterRadialGradientStroke& stroke, KXCorePixelJob::RenderMode path)
{
    return renderImage(stroke.outputImage(), path);
}

CFDictionaryPtr throughXML(const CFMutableDictionaryPtr& info)
{
    const CFDataPtr archive = CFPropertyListWrite(info.get(), kCFPropertyListXMLFormat_v1_0);
    return CFDictionaryPtr::retain(CFCast<CFDictionary>(CFPropertyListRead(archive).get()));
}

} // namespace

/// Saves the first channel as a grey picture into the folder that KX_TEST_PICTURES names, if it names one, so that a
/// person can look at it.
void savePicture(const KXImagePtr& image, const char* name)
{
    const QString folder = qEnvironmentVariable("KX_TEST_PICTURES");
    if (folder.isEmpty() || !image)
        return;
    const _KXRect b = KXImageGetBounds(image);
    QImage picture(b.width, b.height, QImage::Format_Grayscale8);
    for (int y = 0; y < b.height; ++y) {
        for (int x = 0; x < b.width; ++x)
            picture.setPixel(x, y,
                             qRgb(0, 0, 0)
                                 | uint(std::clamp(KXImageGetPixel(image, b.x + x, b.y + y).x, 0.0f, 1.0f) * 255)
                                       * 0x010101u);
    }
    picture.save(QDir(folder).filePath(QString(name) + ".png"));
}

INSTANTIATE_FILTER_TESTS(
    Strokes,
    filterCase<KXCoreFilterRadialGradientStroke>(
        "Paint", {{kKXRadialGradientStrokeMode, 1}, {kKXRadialGradientStrokeFlow, 0.7f}}, kStrokeOptions, drawWave),
    filterCase<KXCoreFilterRadialGradientStroke>("EraseHalf",
                                                 {{kKXRadialGradientStrokeOpacity, 0.6f},
                                                  {kKXRadialGradientStrokeFlow, 0.9f}},
                                                 kStrokeOptions, drawWave),
    filterCase<KXCoreFilterRadialGradientStroke>("Colours",
                                                 {{kKXRadialGradientStrokeMode, 2},
                                                  {kKXRadialGradientStrokeInnerColor, _KXVec4F {0.9f, 0.5f, 0.2f, 1}},
                                                  {kKXRadialGradientStrokeOuterColor, _KXVec4F {0.1f, 0.2f, 0.3f, 1}}},
                                                 {.inputs = 0,
                                                  .inertParams
                                                  = {kKXRadialGradientStrokeAngle, kKXRadialGradientStrokeSpacing,
                                                     kKXRadialGradientStrokeBrushIsUser, kKXRadialGradientStrokeSize,
                                                     kKXRadialGradientStrokeOpacity}},
                                                 drawWave),
    filterCase<KXCoreFilterRadialGradientStroke>(
        "TurnedBrushImage", {{kKXRadialGradientStrokeMode, 1}, {kKXRadialGradientStrokeAngle, 30.0f}},
        {.inputs = 0,
         .tolerance = 0.01f,
         .inertParams
         = {kKXRadialGradientStrokeInnerColor, kKXRadialGradientStrokeOuterColor, kKXRadialGradientStrokeSpacing,
            kKXRadialGradientStrokeBrushIsUser, kKXRadialGradientStrokeSize}},
        [](KXCoreFilterRadialGradientStroke& stroke) {
            stroke.setBrushImage(makeTestImage({0, 0, 24, 24}, {.planes = 1}).get());
            for (int i = 0; i < 6; ++i)
                stroke.addToStroke(element(50 + 14.0f * i, 5 + 6.0f * i, 10, 10, 1, StrokeElement::kPlaceExactly));
        }));

using Stroke = RenderTest;

TEST(StrokeElements, InfillLaysDabsEvenlyBetweenElements)
{
    struct Case {
        const char* name;
        float inner;
        float spacing;
        int modifiers;
        int expected;
    };
    const Case cases[] = {
        {"soft brush, automatic spacing of a quarter", 0, 0, 0, 21},
        {"hard brush, five percent", 10, 0, 0, 101},
        {"spacing 0.5 of two thirds of the radii", 0, 0.5f, 0, 15},
        {"placed exactly", 0, 0, StrokeElement::kPlaceExactly, 2},
    };
    for (const Case& c : cases) {
        KXCoreFilterRadialGradientStroke stroke;
        stroke.setSpacing(c.spacing);
        ASSERT_OK(stroke.addToStroke(element(0, 0, c.inner, 10)));
        ASSERT_OK(stroke.addToStroke(element(100, 0, c.inner, 10, 1, c.modifiers)));
        EXPECT_EQ(stroke.elementCount(), c.expected) << c.name;
    }
    KXCoreFilterRadialGradientStroke stroke;
    stroke.addToStroke(element(0, 0, 0, 10));
    stroke.addToStroke(element(100, 0, 0, 10));
    EXPECT_FLOAT_EQ(stroke.elementAt(20).center.x, 100);
    EXPECT_EQ(stroke.elementAt(99), StrokeElement());
    stroke.addToStroke(element(101, 0, 0, 10));
    EXPECT_EQ(stroke.elementCount(), 21) << "less than a step adds nothing";
}

TEST(StrokeElements, RefuseToInfillMoreDabsThanAStrokeHolds)
{
    KXCoreFilterRadialGradientStroke stroke;
    ASSERT_OK(stroke.addToStroke(element(0, 0, 0, 0.01f)));
    EXPECT_NE(stroke.addToStroke(element(1e9f, 0, 0, 0.01f)), kKXNoError);
    EXPECT_EQ(stroke.elementCount(), 1);
    // Radii of zero give no step, and so no dabs between.
    ASSERT_OK(stroke.addToStroke(element(0, 0, 0, 0)));
}

TEST(StrokeElements, ReworkTheirDabs)
{
    KXCoreFilterRadialGradientStroke stroke;
    stroke.setSize(10);
    stroke.addToStroke(element(10, 20, 2, 5, 0.5f));
    ASSERT_OK(stroke.applySize(20));
    EXPECT_FLOAT_EQ(stroke.elementAt(0).outerRadius, 10);
    stroke.setSize(0);
    ASSERT_OK(stroke.applySize(0));
    EXPECT_FLOAT_EQ(stroke.elementAt(0).outerRadius, 10) << "both sizes count as 1";
    ASSERT_OK(stroke.moveStroke({4, -2}));
    EXPECT_EQ(stroke.elementAt(0).center, (_KXPointF {14, 18}));
    ASSERT_OK(stroke.containerRectChanged({0, 0, 100, 100}, {0, 0, 200, 300}));
    EXPECT_EQ(stroke.elementAt(0).center, (_KXPointF {28, 54}));
    EXPECT_FLOAT_EQ(stroke.elementAt(0).outerRadius, 20);
    const auto record = stroke.internalElementAt(0);
    ASSERT_TRUE(record);
    EXPECT_FLOAT_EQ((*record)[0], 8);
    EXPECT_FLOAT_EQ((*record)[1], 34);
    EXPECT_FALSE(stroke.internalElementAt(1));
}

TEST(StrokeElements, NameTheProgramByTheBrush)
{
    KXCoreFilterRadialGradientStroke stroke;
    EXPECT_EQ(stroke.name(), "RadialGradientStroke");
    stroke.setBrushImage(flatMask({0, 0, 4, 4}, 1).get());
    EXPECT_EQ(stroke.name(), "RadialGradientStrokeImage");
    KXCoreFilterRadialGradientStrokeSmart smart;
    EXPECT_EQ(smart.name(), "RadialGradientStrokeSmart");
    smart.setBrushImage(flatMask({0, 0, 4, 4}, 1).get());
    EXPECT_EQ(smart.name(), "RadialGradientStrokeSmartImage");
}

TEST(StrokeArchive, WritesTheElementBlobAndReadsItBack)
{
    KXCoreFilterRadialGradientStroke stroke;
    stroke.setStrokeMode(kKXCorePaintModePaint);
    for (int i = 0; i < 3; ++i)
        stroke.addToStroke(element(10.0f * i, 5, 1, 3, 0.5f, StrokeElement::kPlaceExactly));
    CFMutableDictionaryPtr info;
    ASSERT_OK(stroke.createInfo(info));
    const CFDataRef blob = CFCast<CFData>(info->value(kKXRadialGradientStrokeElementData));
    ASSERT_TRUE(blob);
    EXPECT_EQ(blob->length(), 16 + 3 * 44);
    EXPECT_EQ(blob->bytes()[0], 0xDE);

    KXCoreFilterRadialGradientStroke reloaded;
    ASSERT_OK(reloaded.loadInfo(throughXML(info).get()));
    EXPECT_EQ(reloaded.elements(), stroke.elements());
    EXPECT_EQ(reloaded.strokeMode(), kKXCorePaintModePaint);

    KXCoreFilterRadialGradientStroke empty;
    ASSERT_OK(empty.createInfo(info));
    EXPECT_FALSE(info->contains(kKXRadialGradientStrokeElementData));
}

TEST(StrokeArchive, BoundsTheStoredCountByTheBytesThatFollow)
{
    const auto blobOf = [](int32_t magic, qint64 count, int elements, int extraBytes) {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setFloatingPointPrecision(QDataStream::DoublePrecision);
        stream << qint32(magic) << qint32(1) << count;
        for (int i = 0; i < elements; ++i)
            element(float(i), 0, 1, 2).write(stream);
        bytes.append(QByteArray(extraBytes, '\0'));
        return CFDictionary::make({{kKXRadialGradientStrokeElementData, bytes}});
    };
    KXCoreFilterRadialGradientStroke stroke;
    // A blob that ends early is logged; the load keeps what is there and reports its parameters' result.
    EXPECT_EQ(stroke.loadInfo(blobOf(int32_t(0xDEAD1234u), 1LL << 40, 2, 20).get()), kKXNoError);
    EXPECT_EQ(stroke.elementCount(), 2) << "the elements that are there are kept";
    EXPECT_EQ(stroke.loadInfo(blobOf(int32_t(0xDEAD1234u), -5, 0, 0).get()), kKXNoError);
    EXPECT_EQ(stroke.elementCount(), 0);
    EXPECT_EQ(stroke.loadInfo(blobOf(0x1234, 1, 1, 0).get()), kKXErrBadParam);
    EXPECT_FLOAT_EQ(stroke.flow(), 1) << "missing parameters take their defaults";

    // A blob cut inside its magic reads as a wrong magic; one cut inside its count loads empty.
    const auto cut = [](const CFDictionaryPtr& info, int size) {
        const QByteArray bytes = CFCast<CFData>(info->value(kKXRadialGradientStrokeElementData))->toQByteArray();
        return CFDictionary::make({{kKXRadialGradientStrokeElementData, bytes.left(size)}});
    };
    const auto whole = blobOf(int32_t(0xDEAD1234u), 1, 1, 0);
    ASSERT_OK(stroke.loadInfo(whole.get()));
    EXPECT_EQ(stroke.loadInfo(cut(whole, 3).get()), kKXErrBadParam);
    EXPECT_EQ(stroke.elementCount(), 1) << "a refused blob leaves the stroke as it was";
    EXPECT_EQ(stroke.loadInfo(cut(whole, 12).get()), kKXNoError);
    EXPECT_EQ(stroke.elementCount(), 0);
    // One cut inside its element keeps none of it.
    EXPECT_EQ(stroke.loadInfo(cut(whole, 16 + 20).get()), kKXNoError);
    EXPECT_EQ(stroke.elementCount(), 0);
}

TEST(StrokeArchive, ReadsTheOldElementArray)
{
    const auto entry = CFDictionary::make({{kKXRadialGradientStrokeElementCenter, _KXPointF {3, 4}},
                                           {kKXRadialGradientStrokeElementInnerRadius, 1.0f},
                                           {kKXRadialGradientStrokeElementOuterRadius, 2.0f},
                                           {kKXRadialGradientStrokeOpacity, 0.5f},
                                           {kKXRadialGradientStrokeModifiers, float(0x02000000)}});
    const auto info = CFDictionary::make(
        {{kKXRadialGradientStrokeOpacity, 0.5f}, {kKXRadialGradientStrokeElementArray, CFArray::make({entry, entry})}});
    KXCoreFilterRadialGradientStroke stroke;
    ASSERT_OK(stroke.loadInfo(info.get()));
    ASSERT_EQ(stroke.elementCount(), 2);
    EXPECT_EQ(stroke.elementAt(1), element(3, 4, 1, 2, 0.5f, 0x02000000));
    EXPECT_FALSE(stroke.hasParam(kKXRadialGradientStrokeElementArray));
}

TEST_F(Stroke, TurnsItsBrushImageAlikeOnBothPaths)
{
    KXCoreFilterRadialGradientStroke stroke;
    drawTurnedBrush(stroke);
    const KXImagePtr gpu = renderStroke(stroke, kOnGPU);
    const KXImagePtr cpu = renderStroke(stroke, kOnCPU);
    savePicture(gpu, "brush-gpu");
    savePicture(cpu, "brush-cpu");
    EXPECT_TRUE(picturesMatch(gpu.get(), cpu, 0.01f));
}

// A turned brush stroke keeps its turn when its size, opacity or place changes afterwards: the GPU draws it as the CPU
// and as the stroke reloaded from its archive do.
TEST_F(Stroke, ATurnedBrushStrokeKeepsItsTurnWhenResizedOrMoved)
{
    KXCoreFilterRadialGradientStroke stroke;
    drawTurnedBrush(stroke);
    ASSERT_OK(stroke.applySize(14));
    ASSERT_OK(stroke.applyOpacity(0.8f));
    QMatrix4x4 move;
    move.translate(3, 2);
    ASSERT_OK(stroke.applyTransform(move));
    const KXImagePtr gpu = renderStroke(stroke, kOnGPU);
    const KXImagePtr cpu = renderStroke(stroke, kOnCPU);
    // The last dab's turned side passes within a few thousandths of a pixel of the centre of (148, -111): closer than
    // the GPU places a corner, so whether that pixel is covered depends on the rounding of the tile it is drawn in.
    EXPECT_TRUE(picturesMatch(gpu.get(), cpu, 0.01f, 1e-5f));
}

TEST_F(Stroke, AccumulatesTowardsItsOpacityAndNoFurther)
{
    struct Case {
        const char* name;
        int mode;
        float opacity, flow;
        int dabs;
        float expected;
    };
    const Case cases[] = {
        {"two paint dabs of full strength at half opacity", 1, 0.5f, 1, 2, 0.5f},
        {"one dab at flow 0.5", 1, 0.5f, 0.5f, 1, 0.25f},
        {"two dabs at flow 0.5", 1, 0.5f, 0.5f, 2, 0.375f},
        {"erase at full opacity", 0, 1, 1, 1, 0},
        {"erase at 0.3", 0, 0.3f, 1, 3, 0.7f},
        {"paint at opacity 0", 1, 0, 1, 2, 0},
        {"erase at opacity 0", 0, 0, 1, 2, 1},
    };
    for (const Case& c : cases) {
        KXCoreFilterRadialGradientStroke stroke;
        stroke.setStrokeMode(c.mode);
        stroke.setOpacity(c.opacity);
        stroke.setFlow(c.flow);
        for (int i = 0; i < c.dabs; ++i)
            stroke.addToStroke(element(20, 20, 8, 8, c.opacity, StrokeElement::kPlaceExactly));
        for (const auto path : {kOnCPU, kOnGPU}) {
            const KXImagePtr result = renderStroke(stroke, path);
            ASSERT_TRUE(result) << c.name;
            EXPECT_NEAR(valueAt(result, 20, 20), c.expected, 2e-3) << c.name << (path == kOnCPU ? " CPU" : " GPU");
        }
    }
}

TEST_F(Stroke, HardDabsAreDiscsAndSoftOnesFallOffByTheProfile)
{
    KXCoreFilterRadialGradientStroke hard;
    hard.setStrokeMode(kKXCorePaintModePaint);
    hard.addToStroke(element(20, 20, 6, 6));
    KXCoreFilterRadialGradientStroke soft;
    soft.setStrokeMode(kKXCorePaintModePaint);
    soft.addToStroke(element(20, 20, 0, 10));
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr disc = renderStroke(hard, path);
        EXPECT_NEAR(valueAt(disc, 24, 19), 1, 1e-3);
        EXPECT_NEAR(valueAt(disc, 25, 25), 0, 1e-3) << "a corner of the square, outside the disc";
        const KXImagePtr fall = renderStroke(soft, path);
        // The pixel centre (25.5, 20.5) lies 5.52 from the dab's centre.
        const float d = std::hypot(5.5f, 0.5f) / 10;
        EXPECT_NEAR(valueAt(fall, 25, 20), 1 - KXCoreFilterRadialGradientStroke::BrushProfile(d), 2e-3);
    }
}

TEST_F(Stroke, DrawsEveryDabOfAStrokeLongerThanSixteenBitIndicesReach)
{
    KXCoreFilterRadialGradientStroke stroke;
    stroke.setStrokeMode(kKXCorePaintModePaint);
    stroke.setFlow(0.0001f);
    for (int i = 0; i < KXCoreFilterRadialGradientStroke::kMaxIndexedDabs; ++i)
        stroke.addToStroke(element(5, 5, 3, 3, 1, StrokeElement::kPlaceExactly));
    stroke.setFlow(1);
    stroke.addToStroke(element(40, 5, 3, 3, 1, StrokeElement::kPlaceExactly));
    const KXImagePtr gpu = renderStroke(stroke, kOnGPU);
    const KXImagePtr cpu = renderStroke(stroke, kOnCPU);
    ASSERT_TRUE(gpu && cpu);
    EXPECT_NEAR(valueAt(gpu, 40, 5), 1, 2e-3) << "the last dab";
    EXPECT_TRUE(picturesMatch(gpu, cpu, 0.01f));
}

using BrushMask = RenderTest;

namespace {

KXCoreFilterBrushMaskParams strokeParams(KXCorePaintMode mode, float opacity = 1)
{
    KXCoreFilterBrushMaskParams params;
    params.paintMode = mode;
    params.opacity = opacity;
    return params;
}

void paintLine(KXCoreFilterBrushMask& mask, KXCorePaintMode mode, float y, float opacity = 1)
{
    ASSERT_OK(mask.beginStroke(strokeParams(mode, opacity)));
    ASSERT_OK(mask.addToStroke(element(5, y, 3, 6, opacity)));
    ASSERT_OK(mask.addToStroke(element(55, y + 10, 3, 6, opacity)));
    ASSERT_OK(mask.endStroke());
}

} // namespace

TEST_F(BrushMask, ComposesPaintAndEraseStrokesOntoItsBase)
{
    KXCoreFilterBrushMask mask;
    EXPECT_FALSE(mask.outputImage()) << "no base mask";
    const auto base = flatMask({0, 0, 64, 48}, 0);
    mask.setMaskImage(base.get());
    EXPECT_EQ(mask.outputImage().get(), base.get());

    paintLine(mask, kKXCorePaintModePaint, 20);
    for (const auto path : {kOnCPU, kOnGPU})
        EXPECT_NEAR(valueAt(renderImage(mask.outputImage(), path), 30, 25), 1, 2e-3);
    paintLine(mask, kKXCorePaintModeErase, 20);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr result = renderImage(mask.outputImage(), path);
        EXPECT_NEAR(valueAt(result, 30, 25), 0, 2e-3);
        EXPECT_NEAR(valueAt(result, 30, 5), 0, 2e-3);
    }
    ASSERT_OK(mask.invertMask());
    EXPECT_NEAR(valueAt(renderImage(mask.outputImage(), kOnCPU), 30, 25), 1, 2e-3)
        << "the erase stroke that was the paint stroke takes nothing from black, and the paint stroke paints";
}

TEST_F(BrushMask, ShowsTheOpenStrokeOverTheCacheAndFoldsItIn)
{
    KXCoreFilterBrushMask mask;
    mask.setMaskImage(flatMask({0, 0, 64, 48}, 0).get());
    paintLine(mask, kKXCorePaintModePaint, 10, 0.5f);
    const KXSharedPtrCpp<KXCoreImage> cached = mask.outputImage();
    EXPECT_EQ(mask.cumulativeImage(), cached.get());

    ASSERT_OK(mask.beginStroke(strokeParams(kKXCorePaintModePaint)));
    EXPECT_NE(mask.beginStroke(strokeParams(kKXCorePaintModePaint)), kKXNoError) << "one stroke at a time";
    ASSERT_OK(mask.addToStroke(element(30, 35, 4, 4)));
    const KXImagePtr live = renderImage(mask.outputImage(), kOnCPU);
    EXPECT_NEAR(valueAt(live, 30, 35), 1, 2e-3);
    EXPECT_EQ(mask.cumulativeImage(), cached.get());
    ASSERT_OK(mask.endStroke());
    EXPECT_NE(mask.cumulativeImage(), cached.get());
    EXPECT_TRUE(picturesMatch(renderImage(mask.outputImage(), kOnCPU).get(), live));
    EXPECT_NE(mask.endStroke(), kKXNoError) << "no stroke is open";
    EXPECT_NE(mask.addToStroke(element(1, 1, 1, 1)), kKXNoError);

    // A stroke added from elsewhere joins the composite.
    KXCoreFilterRadialGradientStroke extra;
    extra.setStrokeMode(kKXCorePaintModePaint);
    extra.addToStroke(element(50, 5, 4, 4));
    ASSERT_OK(mask.addStroke(&extra, true));
    EXPECT_NEAR(valueAt(renderImage(mask.outputImage(), kOnCPU), 50, 5), 1, 2e-3);
}

TEST_F(BrushMask, ClearsAnOpenStrokeWithTheRestAndPassesOnItsErrors)
{
    KXCoreFilterBrushMask mask;
    mask.setMaskImage(flatMask({0, 0, 32, 32}, 0).get());
    ASSERT_OK(mask.beginStroke(strokeParams(kKXCorePaintModePaint)));
    ASSERT_OK(mask.addToStroke(element(0, 0, 0, 0.01f)));
    EXPECT_NE(mask.addToStroke(element(1e9f, 0, 0, 0.01f)), kKXNoError);
    ASSERT_OK(mask.clearMask());
    EXPECT_FALSE(mask.isPainting());
    EXPECT_EQ(mask.strokeCount(), 0u);
    EXPECT_NE(mask.endStroke(), kKXNoError);
    ASSERT_OK(mask.beginStroke(strokeParams(kKXCorePaintModeErase)));
    ASSERT_OK(mask.endStroke());
    EXPECT_EQ(mask.lastStroke(), nullptr) << "a stroke without elements doesn't count";
    ASSERT_OK(mask.beginStroke({.smart = true}));
    ASSERT_OK(mask.endStroke());
    EXPECT_EQ(mask.strokeCount(), 2u);
}

TEST_F(BrushMask, RendersByteIdenticalFromItsSavedArchive)
{
    KXCoreFilterBrushMask mask;
    mask.setScaleFactor(0.5f);
    mask.setMaskImage(flatMask({0, 0, 40, 30}, 0.1f).get());
    paintLine(mask, kKXCorePaintModePaint, 10, 0.8f);
    paintLine(mask, kKXCorePaintModeErase, 30, 0.6f);
    paintLine(mask, kKXCorePaintModePaint, 50, 1);

    CFMutableDictionaryPtr info;
    ASSERT_OK(mask.createInfo(info));
    ASSERT_EQ(info->get<CFArrayRef>(kKXBrushMaskStrokeArray)->count(), 3);
    KXCoreFilterBrushMask reopened;
    reopened.setScaleFactor(0.5f);
    ASSERT_OK(reopened.loadInfo(throughXML(info).get()));
    reopened.setMaskImage(flatMask({0, 0, 40, 30}, 0.1f).get());
    ASSERT_EQ(reopened.strokeCount(), 3u);
    for (const auto path : {kOnCPU, kOnGPU}) {
        const KXImagePtr before = renderImage(mask.outputImage(), path);
        const KXImagePtr after = renderImage(reopened.outputImage(), path);
        ASSERT_TRUE(before && after);
        EXPECT_EQ(maxDifference(before.get(), after), 0.0f) << (path == kOnCPU ? "CPU" : "GPU");
    }
}
