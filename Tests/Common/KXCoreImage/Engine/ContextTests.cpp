#include "Common/Config/KXConfig.h"
#include "Common/KXCoreImage/Engine/KXCoreContextStatistics.h"
#include "Common/KXCoreImage/Engine/KXCoreImageDesc.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlit.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterExposure.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUMemoryMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUTextureAtlasManager.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Support/FilterTest.h"

#include "Tests/Common/KXCoreImage/Engine/TestFilters.h"

#include <QPainter>

#include <future>
#include <random>

namespace {

constexpr _KXRect kBounds {-20, 10, 90, 70};
constexpr _KXRectF kExtent = KXRectToKXRectF(kBounds);
/// For a graph of several passes.
constexpr float kTolerance = 4 * kHalfFloatTolerance;

/// Paints a red square at a fixed place in the image.
class Painter final : public KXCoreFilterOf<Painter> {
public:
    static inline const KXFilterDefinition kDefinition {.className = "Painter", .displayName = "Painter"};

    bool useQPainter() const override { return true; }
    void drawQPainter(QPainter& painter, const QRect& rect) const override
    {
        painter.fillRect(QRect(0, 20, 10, 10).translated(-rect.topLeft()), Qt::red);
    }
};

/// A painter with no input, that covers an extent of its own.
class Stamp final : public KXCoreFilterOf<Stamp> {
public:
    static inline const KXFilterDefinition kDefinition {.className = "Stamp", .displayName = "Stamp"};

    bool useQPainter() const override { return true; }
    _KXRectF outputExtent() const override { return kExtent; }
    void drawQPainter(QPainter& painter, const QRect& rect) const override
    {
        painter.fillRect(QRect(0, 20, 10, 10).translated(-rect.topLeft()), Qt::red);
    }
};

/// Copies its first input and hands the pixels of its second to the test; it needs all of the second, or none of it.
class Glance final : public KXCoreFilterOf<Glance> {
public:
    static inline const KXFilterDefinition kDefinition {.className = "Glance", .displayName = "Glance"};

    std::function<void(const __KXImage* second)> onSecond;
    bool needsAllOfTheSecond = false;

    bool hasGPUPath() const override { return false; }
    void copy(const KXCoreFilter* from) override
    {
        const Glance* glance = copyBase(from);
        onSecond = glance->onSecond;
        needsAllOfTheSecond = glance->needsAllOfTheSecond;
    }
    _KXRectF roiForRect(int index, _KXRectF rect) const override
    {
        return index == 1 && needsAllOfTheSecond ? kKXRectFInfinite : rect;
    }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const override
    {
        onSecond(inputPixels(1));
        return KXCoreFilter::applyToCPUImage(destination, rect, nullptr);
    }
};

/// Covers the whole plane, and counts its runs.
class Everywhere final : public KXCoreFilterOf<Everywhere> {
public:
    static inline const KXFilterDefinition kDefinition {.className = "Everywhere", .displayName = "Everywhere"};

    std::function<void()> onRun;

    bool hasGPUPath() const override { return false; }
    bool needsInputImage() const override { return false; }
    _KXRectF outputExtent() const override { return kKXRectFInfinite; }
    void copy(const KXCoreFilter* from) override { onRun = copyBase(from)->onRun; }
    int applyToCPUImage(__KXImage*, _KXRectF, __KXProgress*) const override
    {
        onRun();
        return kKXNoError;
    }
};

class Lookup final : public KXCoreFilterOf<Lookup> {
public:
    static inline const KXFilterDefinition kDefinition {
        .className = "Lookup", .displayName = "Lookup", .fragment = KX_KERNEL(TestLookup_frag)};
};

/// A box blur that calls a function each time its kernel is set up to draw.
class Signal final : public KXCoreFilterOf<Signal> {
public:
    static inline const KXFilterDefinition kDefinition {
        .className = "Signal",
        .displayName = "Signal",
        .params = {intParam(kRadius, "Radius", {.initial = 1, .min = 0, .max = 3, .uniform = "uRadius"})},
        .fragment = KX_KERNEL(TestBox_frag),
    };

    std::function<void()> onDraw;

    void copy(const KXCoreFilter* from) override { onDraw = copyBase(from)->onDraw; }
    _KXRectF roiForRect(int, _KXRectF rect) const override { return KXRectFOutset(rect, float(paramInt(kRadius))); }
    int updateShaderVariables(KXGPUShaderVariables* variables) const override
    {
        if (onDraw)
            onDraw();
        return KXCoreFilter::updateShaderVariables(variables);
    }
};

/// Mixes its inputs as Mix does on the GPU; on the CPU it draws its first input alone and reads nothing of its second,
/// as its `cpuInputCount` says.
class MixOnTheGPU final : public KXCoreFilterOf<MixOnTheGPU> {
public:
    static inline const KXFilterDefinition kDefinition {
        .className = "MixOnTheGPU",
        .displayName = "MixOnTheGPU",
        .params = {floatParam(kAmount, "Amount", {.initial = 0.5, .min = 0, .max = 1, .uniform = "uAmount"}),
                   hiddenParam(kShift, _KXPointF {}, "uShift")},
        .vertex = KX_KERNEL(TwoInputs_vert),
        .fragment = KX_KERNEL(TestMix_frag),
    };
    int cpuInputCount() const override { return 1; }
};

inline Image signalOf(const Image& input, std::function<void()> onDraw)
{
    Signal filter;
    filter.setInputImage(input);
    filter.onDraw = std::move(onDraw);
    return filter.outputImage();
}

/// Sets a value of the bundle "core_context" for as long as it lives.
class ScopedTileSize {
public:
    explicit ScopedTileSize(int size) { set(size); }
    ~ScopedTileSize() { set(0); }

private:
    static void set(int size) { KXConfig::sharedInstance()->setValueInt("core_context", "context_tile_size", size); }
};

/// A graph that can be edited as a stack edits one: what depends on a changed node is made anew, and the rest stays.
class RandomGraph {
public:
    explicit RandomGraph(std::mt19937& random)
        : mRandom(random)
        , mImages {makeTestImage(kBounds), makeTestImage({15, -5, 60, 50}, {.variant = 1}), Ramp().outputImage()}
    {
        mNodes.resize(kNodeCount);
        mImages.resize(kNodeCount);
        for (int index = kSourceCount; index < kNodeCount; ++index)
            edit(index);
    }

    int pick(int low, int high) { return std::uniform_int_distribution(low, high)(mRandom); }
    void editSomewhere() { edit(std::max(pick(kSourceCount, kNodeCount - 1), pick(kSourceCount, kNodeCount - 1))); }
    const Image& pickRoot() { return mImages[pick(0, 4) > 0 ? kNodeCount - 1 : pick(0, kNodeCount - 1)]; }

private:
    static constexpr int kSourceCount = 3;
    static constexpr int kNodeCount = 11;

    struct Node {
        int kind = 0;
        int first = 0;
        int second = 0;
        int strength = 0;
        KXCoreImage::CacheHint hint = KXCoreImage::kCacheHintAuto;
    };

    void edit(int index)
    {
        const int hint = pick(0, 7);
        mNodes[index] = {pick(0, 2), pick(index - 2, index - 1), pick(0, index - 1), pick(1, 3),
                         KXCoreImage::CacheHint(hint <= KXCoreImage::kCacheHintNever ? hint : 0)};
        std::set<int> changed {index};
        for (int above = index; above < kNodeCount && mNodes[above].strength > 0; ++above) {
            if (above == index || changed.contains(mNodes[above].first) || changed.contains(mNodes[above].second)) {
                mImages[above] = build(mNodes[above]);
                mImages[above]->setCacheHint(mNodes[above].hint);
                changed.insert(above);
            }
        }
    }

    Image build(const Node& node) const
    {
        if (node.kind == 0)
            return boxOf(mImages[node.first], node.strength % 2 + 1);
        if (node.kind == 1)
            return mixOf(mImages[node.first], mImages[node.second], 0.2f * float(node.strength),
                         {9.f * node.strength, -4});
        KXCoreFilterExposure exposure;
        exposure.setInputImage(mImages[node.first]);
        exposure.setAmount(0.3f * float(node.strength) - 0.5f);
        return exposure.outputImage();
    }

    std::mt19937& mRandom;
    std::vector<Image> mImages;
    std::vector<Node> mNodes;
};

class ContextTest : public RenderTest {
protected:
    /// A context that draws into `mPixels`.
    KXSharedPtrCpp<KXCoreContext> makeContext(KXCoreFilterPath path)
    {
        auto made = KXMakeShared<KXCoreContext>();
        EXPECT_OK(made->initializeWithKXImage(mPixels));
        made->updateRenderContext(context());
        made->setFilterPathHint(path);
        return made;
    }

    KXSharedPtrCpp<KXGPUTexture> makeTexture(_KXRectF extent)
    {
        KXSharedPtrCpp<KXGPUTexture> texture;
        EXPECT_OK(context()->createTexture({extent, 16, 4}, texture.outRef()));
        return texture;
    }

    KXImagePtr download(KXGPUTexture* texture)
    {
        KXImagePtr pixels;
        EXPECT_OK(context()->downloadTexture(texture, pixels.outRef()));
        return pixels;
    }

    KXImagePtr drawn(_KXRect rect) const
    {
        KXImagePtr part;
        EXPECT_OK(KXImageCreateSubImageFromImage(mPixels, rect, part.out()));
        return part;
    }

    static int start(KXCoreContext& context, const Image& image, _KXRectF rect = kExtent)
    {
        return context.startImageFromRectToRect(image, rect, rect, rect, rect.size());
    }

    /// Renders step by step, and returns the names of the filters that were listed.
    static QStringList passesFor(KXCoreContext& context, const Image& image)
    {
        EXPECT_OK(start(context, image));
        QStringList names;
        for (int index = 0; index < context.currentInstructionCount(); ++index)
            names += context.instructionNameAtIndex(index);
        names.removeAll("Release Instruction");
        EXPECT_OK(context.completeImage());
        return names;
    }

    KXImagePtr mPixels = KXImageMake(KXRectOutset(kBounds, 40), 16, 4);
};

} // namespace

INSTANTIATE_FILTER_TESTS(Engine, filterCase<Box>("Box", {{kRadius, 2}}, {.translucent = true}),
                         filterCase<Mix>("Mix", {{kShift, _KXPointF {-50, 7}}}, {.inputs = 2}),
                         filterCase<Ramp>("Ramp", {}, {.inputs = 0}));

TEST_F(ContextTest, RandomEditsRectanglesAndCancelsEqualAFreshRender)
{
    for (const int seed : {1, 2, 3, 4, 5, 6}) {
        std::mt19937 random(seed);
        RandomGraph graph(random);
        const auto warm = makeContext(seed % 3 ? kKXCoreFilterPathCPU : kKXCoreFilterPathGPU);
        _KXRect rect = kBounds;
        for (int round = 0; round < (seed % 3 ? 150 : 50); ++round) {
            SCOPED_TRACE(KXUtilsFormat("seed %d, round %d", seed, round));
            if (graph.pick(0, 3) > 0)
                graph.editSomewhere();
            if (graph.pick(0, 4) == 0)
                rect = {graph.pick(-40, 50), graph.pick(-10, 60), graph.pick(1, 2) * 25, graph.pick(1, 2) * 20};
            // One context goes back and forth between the paths with what it has cached.
            if (seed == 6 && graph.pick(0, 2) == 0)
                warm->setFilterPathHint(graph.pick(0, 1) ? kKXCoreFilterPathCPU : kKXCoreFilterPathGPU);

            const Image root = graph.pickRoot();
            ASSERT_OK(start(*warm, root, KXRectToKXRectF(rect)));
            if (graph.pick(0, 5) == 0) {
                bool more = true;
                for (int steps = graph.pick(0, 3); steps > 0 && more; --steps)
                    ASSERT_OK(warm->advanceImage(more));
                graph.pick(0, 1) ? warm->cancelImage() : warm->finishImage();
                continue;
            }
            ASSERT_OK(warm->completeImage());
            const KXImagePtr fresh = renderImage(root, kOnCPU, KXRectToKXRectF(rect));
            ASSERT_TRUE(picturesMatch(drawn(rect).get(), fresh, seed % 3 ? 0 : kTolerance));
        }
    }
}

TEST_F(ContextTest, AnEditAtTheTopOfAWarmGraphRunsOnlyThePassesAboveIt)
{
    for (const auto path : {kKXCoreFilterPathCPU, kKXCoreFilterPathGPU}) {
        const Image source = makeTestImage(kBounds);
        const Image below = boxOf(boxOf(boxOf(source)));
        const auto warm = makeContext(path);
        EXPECT_EQ(passesFor(*warm, boxOf(mixOf(below, source, 0.1f))).size(), 5);
        EXPECT_EQ(passesFor(*warm, boxOf(mixOf(below, source, 0.2f))).size(), 5);
        const Image edited = boxOf(mixOf(below, source, 0.3f));
        EXPECT_EQ(passesFor(*warm, edited), (QStringList {"Mix", "Box"}));
        EXPECT_TRUE(picturesMatch(drawn(kBounds).get(), renderImage(edited, kOnCPU).get(), kTolerance));
    }
}

TEST_F(ContextTest, APassThatOnlyAKernelReadsIsSkippedOnTheCPUAndDrawnOnTheGPU)
{
    const Image source = makeTestImage(kBounds);
    const Image blurred = boxOf(boxOf(source));
    const auto mixOnTheGPU = [&](float amount) {
        MixOnTheGPU filter;
        filter.setInputImageAtIndex(0, source);
        filter.setInputImageAtIndex(1, blurred);
        filter.setParam(kAmount, amount);
        return filter.outputImage();
    };
    // The filters that a render runs, one a step.
    const auto stepsOf = [&](KXCoreContext& context, const Image& image) {
        EXPECT_OK(start(context, image));
        int steps = 0;
        for (bool more = true; more; ++steps)
            EXPECT_OK(context.advanceImage(more));
        EXPECT_OK(context.finishImage());
        return steps;
    };
    const auto context = makeContext(kKXCoreFilterPathCPU);
    EXPECT_EQ(stepsOf(*context, mixOnTheGPU(0.3f)), 1);
    EXPECT_TRUE(picturesMatch(drawn(kBounds).get(), renderImage(source, kOnCPU).get()));
    // A change of the mix leaves the blur in place below it: the CPU skips it again, and the same context on the GPU
    // draws it rather than taking it for drawn.
    EXPECT_EQ(stepsOf(*context, mixOnTheGPU(0.6f)), 1);
    context->setFilterPathHint(kKXCoreFilterPathGPU);
    EXPECT_EQ(stepsOf(*context, mixOnTheGPU(0.5f)), 3);
    EXPECT_TRUE(picturesMatch(drawn(kBounds).get(), renderImage(mixOf(source, blurred), kOnGPU).get(), kTolerance));
}

TEST_F(ContextTest, WholeTiledAtlasAndBandedRendersAgree)
{
    const _KXRect bounds {-130, 200, 420, 330};
    const auto makeGraph = [&] {
        const Image source = makeTestImage(bounds, {.translucent = true});
        return boxOf(mixOf(boxOf(source), source, 0.4f, {33, -17}), 2);
    };
    KXImagePtr single;
    ASSERT_OK(KXCoreContext::createKXImageFromRect(makeGraph().get(), KXRectToKXRectF(bounds), kKXCoreFilterPathCPU, 1,
                                                   nullptr, single));
    EXPECT_TRUE(picturesMatch(renderImage(makeGraph(), kOnCPU).get(), single));

    const KXImagePtr whole = renderImage(makeGraph(), kOnGPU);
    EXPECT_TRUE(picturesMatch(whole, single, kTolerance));

    const ScopedTileSize smallTiles(100);
    const int framesBefore = KXCoreContext::currentFrameNumber();
    EXPECT_TRUE(picturesMatch(renderImage(makeGraph(), kOnGPU).get(), whole, kHalfFloatTolerance));
    EXPECT_EQ(KXCoreContext::currentFrameNumber() - framesBefore, 5 * 4);

    const auto texture = makeTexture(KXRectToKXRectF(bounds));
    KXCoreContext previewer;
    ASSERT_OK(previewer.initializeWithTexture(texture));
    previewer.updateRenderContext(context());
    previewer.setName("Previewer");
    ASSERT_OK(previewer.drawImageFromRectToRect(makeGraph().get(), texture->extent(), texture->extent()));
    EXPECT_TRUE(picturesMatch(download(texture).get(), whole, kHalfFloatTolerance));
}

TEST_F(ContextTest, ThePreviewerRendersOnlyTheTilesThatItsAtlasLacks)
{
    const ScopedTileSize oneCell(258);
    const Image image = boxOf(makeTestImage({10, 10, 700, 100}));
    const auto texture = makeTexture(image->extent());
    KXCoreContext previewer;
    ASSERT_OK(previewer.initializeWithTexture(texture));
    previewer.updateRenderContext(context());
    previewer.setName("Previewer 1");
    const auto tilesRendered = [&] {
        const int before = KXCoreContext::currentFrameNumber();
        EXPECT_OK(previewer.drawImageFromRectToRect(image, image->extent(), image->extent()));
        return KXCoreContext::currentFrameNumber() - before;
    };

    bool more = false;
    ASSERT_OK(start(previewer, image, image->extent()));
    ASSERT_OK(previewer.advanceImage(more));
    ASSERT_TRUE(more);
    previewer.cancelImage();
    EXPECT_TRUE(previewer.isImageCanceled());
    EXPECT_EQ(previewer.advanceImage(more), kKXErrCancelled);
    EXPECT_EQ(tilesRendered(), 2);
    EXPECT_EQ(tilesRendered(), 0);

    // Tiles that the atlas drops during a render still reach the picture.
    ASSERT_OK(previewer.replaceDestinationTexture(makeTexture(image->extent()).get()));
    ASSERT_OK(start(previewer, image, image->extent()));
    KXAdopt(KXGPUTextureAtlasManager::shared()->atlasForImageCopy(image))->prune(-1);
    ASSERT_OK(previewer.completeImage());
    EXPECT_TRUE(picturesMatch(download(previewer.destTexture()).get(), renderImage(image, kOnCPU).get(), kTolerance));
    EXPECT_EQ(tilesRendered(), 3);
}

// A preview of a picture wider than the largest texture, shown smaller, renders its tiles within that size.
TEST_F(ContextTest, APreviewOfAPictureWiderThanATextureRendersInTiles)
{
    const int wide = int(KXGPUDeviceMgr::maxTextureSize()) + 600;
    const Image image = boxOf(makeTestImage({0, 0, wide, 8}));
    const auto texture = makeTexture({0, 0, float(wide / 16), 8});
    KXCoreContext previewer;
    ASSERT_OK(previewer.initializeWithTexture(texture));
    previewer.updateRenderContext(context());
    previewer.setName("Previewer 2");
    EXPECT_OK(previewer.drawImageFromRectToRect(image, image->extent(), texture->extent()));
}

// A context that is given no GPU context makes one of its own on the default device, so that a temporary context
// renders on the GPU path too.
TEST_F(ContextTest, ATemporaryContextRendersOnTheGPUWithoutAGivenContext)
{
    const Image image = boxOf(makeTestImage({-4, 6, 40, 30}));
    KXImagePtr drawn;
    ASSERT_OK(KXCoreContext::createKXImageFromRect(image, image->extent(), kKXCoreFilterPathGPU, 1, nullptr, drawn));
    EXPECT_TRUE(picturesMatch(drawn.get(), renderImage(image, kOnCPU).get(), kTolerance));
}

// A dumped picture is rendered and written, and a file that can't be written is reported, not passed off as done.
TEST_F(ContextTest, ADumpedImageIsWrittenOrItsFailureReported)
{
    const QTemporaryDir folder;
    const Image image = boxOf(makeTestImage({0, 0, 8, 8}));
    const QString path = folder.filePath("dump.png");
    ASSERT_OK(KXCoreImageUtils::dumpImageUTF8(image, qUtf8Printable(path)));
    EXPECT_TRUE(QImage(path).size() == QSize(8, 8));

    QFile blocker(folder.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_NE(KXCoreImageUtils::dumpImageUTF8(image, qUtf8Printable(folder.filePath("file/dump.png"))), kKXNoError);
}

// Only a previewer that draws into a texture keeps its tiles in an atlas: one that draws into pixels renders the
// whole picture into them.
TEST_F(ContextTest, APreviewerThatDrawsIntoPixelsRendersThePicture)
{
    const Image image = boxOf(makeTestImage({10, 10, 60, 40}));
    const KXImagePtr pixels = KXImageMake({10, 10, 60, 40}, 16, 4);
    KXCoreContext previewer;
    ASSERT_OK(previewer.initializeWithKXImage(pixels));
    previewer.updateRenderContext(context());
    previewer.setFilterPathHint(kKXCoreFilterPathGPU);
    previewer.setName("Previewer");
    ASSERT_OK(previewer.drawImageFromRectToRect(image, image->extent(), image->extent()));
    EXPECT_FALSE(previewer.isCompositeCachingEnabled());
    EXPECT_TRUE(picturesMatch(pixels.get(), renderImage(image, kOnCPU).get(), kTolerance));
}

TEST_F(ContextTest, ADestinationTextureShowsTheBorderColourAroundAScaledImage)
{
    for (const auto path : {kKXCoreFilterPathCPU, kKXCoreFilterPathGPU}) {
        const Image image = boxOf(makeTestImage({0, 0, 40, 40}), 3);
        const auto texture = makeTexture({100, 100, 120, 120});
        KXCoreContext screen;
        ASSERT_OK(screen.initializeWithTexture(texture));
        screen.setFilterPathHint(path);
        screen.setBorderColor(Qt::blue);
        screen.setJobID(42);
        ASSERT_OK(screen.drawImageFromRectToRect(image, {-10, -10, 60, 60}, texture->extent()));

        const KXImagePtr shown = download(texture);
        EXPECT_EQ(texture->jobID(), 42);
        EXPECT_EQ(KXImageGetPixel(shown, 110, 150), KXVec4FMake(0, 0, 1, 1));
        EXPECT_NEAR(KXImageGetPixel(shown, 141, 131).x, KXImageGetPixel(renderImage(image, kOnCPU).get(), 10, 5).x,
                    0.02);
    }
}

// Pixels drawn into again show the new image alone: where it has no pixels they are transparent, whatever the
// earlier picture left there.
TEST_F(ContextTest, PixelsDrawnIntoAgainKeepNothingOfTheEarlierPicture)
{
    const _KXRect small {0, 20, 30, 20};
    const KXImagePtr expected = KXImageMake(kBounds, 16, 4);
    KXImageFillRect(expected, kBounds, {0, 0, 0, 0});
    ASSERT_OK(KXImageBlit(makeTestPicture(small).get(), small, expected, small));
    const Image earlier = makeTestImage(kBounds);
    const Image later = makeTestImage(small);
    for (const auto path : {kKXCoreFilterPathCPU, kKXCoreFilterPathGPU}) {
        const auto reused = makeContext(path);
        ASSERT_OK(reused->drawImageFromRectToRect(earlier, kExtent, kExtent));
        ASSERT_OK(reused->drawImageFromRectToRect(later, kExtent, kExtent));
        EXPECT_TRUE(picturesMatch(drawn(kBounds).get(), expected, kHalfFloatTolerance)) << path;
    }
}

TEST_F(ContextTest, AFailedPassReportsItsOwnCodeAndLeavesNothingCached)
{
    std::atomic<bool> fails = true;
    const Image image = probeOf(makeTestImage(kBounds), [&](_KXRectF band) {
        if (!fails)
            return kKXNoError;
        return band.y == kExtent.y ? kKXErrGeneric : kKXErrBadData;
    });
    const auto cpu = makeContext(kKXCoreFilterPathCPU);
    EXPECT_THAT(cpu->drawImageFromRectToRect(image, kExtent, kExtent), testing::AnyOf(kKXErrGeneric, kKXErrBadData));
    // A filter that has no kernel fails on the GPU where its pass finds no program to run.
    EXPECT_EQ(makeContext(kKXCoreFilterPathGPU)->drawImageFromRectToRect(image, kExtent, kExtent), kKXErrBadData);

    fails = false;
    ASSERT_OK(cpu->drawImageFromRectToRect(image, kExtent, kExtent));
    EXPECT_TRUE(picturesMatch(drawn(kBounds).get(), makeTestPicture(kBounds).get()));
}

TEST_F(ContextTest, ACancelDuringTheLastPassIsNoSuccess)
{
    const auto progress = KXProgressCreate();
    const Image image = probeOf(makeTestImage(kBounds), [&](_KXRectF) {
        KXProgressSetCancel(progress);
        return kKXNoError;
    });
    KXImagePtr pixels;
    EXPECT_EQ(KXCoreContext::createKXImageFromRect(image, kExtent, kKXCoreFilterPathCPU, 1, progress, pixels),
              kKXErrCancelled);
    EXPECT_FALSE(pixels);
}

// Bands that fail with different codes make the pass fail with one of them, never with a blend of their bits that
// names no failure.
TEST_F(ContextTest, BandsThatFailAnswerWithOneOfTheirCodes)
{
    const Image image = probeOf(makeTestImage(kBounds), [](_KXRectF band) {
        return band.y == kExtent.y ? int(kKXErrNoObject) : int(kKXErrBadData);
    });
    KXImagePtr pixels;
    const int result = KXCoreContext::createKXImageFromRect(image, kExtent, kKXCoreFilterPathCPU, 4, nullptr, pixels);
    EXPECT_TRUE(result == kKXErrNoObject || result == kKXErrBadData) << result;
    EXPECT_FALSE(pixels);
}

// A cancel of the progress during a band of a render into pixels ends it before its next pass, and no band follows.
TEST_F(ContextTest, ACancelDuringABandEndsTheRenderBeforeItsNextPass)
{
    const ScopedTileSize tileSize(60);
    const auto progress = KXProgressCreate();
    std::atomic<int> later = 0;
    const Image cancelling = signalOf(makeTestImage(kBounds), [&] { KXProgressSetCancel(progress); });
    const Image image = signalOf(boxOf(cancelling), [&] { ++later; });
    const auto gpu = makeContext(kKXCoreFilterPathGPU);
    gpu->setProgressRef(progress.get());
    const int before = KXCoreContext::currentFrameNumber();
    EXPECT_EQ(gpu->drawImageFromRectToRect(image, kExtent, kExtent), kKXErrCancelled);
    EXPECT_EQ(later, 0) << "the passes after the cancel don't run";
    EXPECT_EQ(KXCoreContext::currentFrameNumber() - before, 1) << "no band follows";
}

// A caller that drives the steps itself, as a staged pixel job does, sees a cancel of the progress at the next pass,
// on either path, and the passes after it don't run.
TEST_F(ContextTest, AStagedRenderStopsAtTheNextPassAfterACancel)
{
    for (const auto path : {kKXCoreFilterPathGPU, kKXCoreFilterPathCPU}) {
        const auto progress = KXProgressCreate();
        std::atomic<int> later = 0;
        const auto cancel = [&] { KXProgressSetCancel(progress); };
        const auto count = [&] { ++later; };
        const Image image
            = path == kKXCoreFilterPathGPU
                ? signalOf(boxOf(signalOf(makeTestImage(kBounds), cancel)), count)
                : probeOf(boxOf(probeOf(makeTestImage(kBounds), [&](_KXRectF) { return cancel(), kKXNoError; })),
                          [&](_KXRectF) { return count(), kKXNoError; });
        const auto context = makeContext(path);
        context->setProgressRef(progress.get());
        ASSERT_OK(start(*context, image));
        int status = kKXNoError;
        for (bool more = true; more && status == kKXNoError;)
            status = context->advanceImage(more);
        EXPECT_EQ(status, kKXErrCancelled) << path;
        EXPECT_EQ(later, 0) << path;
        EXPECT_EQ(context->finishImage(), kKXErrCancelled) << path;
    }
}

// Finishing before every pass has run delivers nothing, not even what an earlier render of another region left in
// the context, and lets the image go.
TEST_F(ContextTest, FinishingBeforeThePassesHaveRunDeliversNothing)
{
    const Image image = boxOf(boxOf(makeTestImage(kBounds)));
    const KXImagePtr blank = KXImageMake(kBounds, 16, 4);
    const auto cpu = makeContext(kKXCoreFilterPathCPU);
    for (const int steps : {0, 1}) {
        ASSERT_OK(cpu->drawImageFromRectToRect(image, {kExtent.x, kExtent.y, 30, 30}, {-60, -30, 30, 30}));
        ASSERT_OK(start(*cpu, image));
        bool more = false;
        for (int step = 0; step < steps; ++step)
            ASSERT_OK(cpu->advanceImage(more));
        EXPECT_EQ(cpu->finishImage(), kKXErrCancelled) << steps;
        EXPECT_TRUE(picturesMatch(drawn(kBounds).get(), blank.get())) << steps;
    }
    ASSERT_OK(cpu->drawImageFromRectToRect(image, kExtent, kExtent));
    EXPECT_TRUE(picturesMatch(drawn(kBounds).get(), renderImage(image, kOnCPU).get(), kTolerance));
}

TEST_F(ContextTest, BandsCoverTheRegionOnceWithinTheLimitOfCores)
{
    for (const auto& [cores, height] : {std::pair(1, 10), {2, 11}, {0, 2}}) {
        std::atomic<int> bands = 0;
        std::atomic<int> rows = 0;
        const Image image = probeOf(makeTestImage({0, 5, 8, height}), [&](_KXRectF band) {
            ++bands;
            rows += int(band.height);
            return band.height > 0 ? kKXNoError : kKXErrBadParam;
        });
        KXImagePtr pixels;
        ASSERT_OK(
            KXCoreContext::createKXImageFromRect(image, image->extent(), kKXCoreFilterPathCPU, cores, nullptr, pixels));
        EXPECT_EQ(rows, height);
        EXPECT_LE(bands, cores > 0 ? cores : height);
    }
}

TEST_F(ContextTest, ABusyContextRefusesAnotherImageAndCantBeClearedWhileInUse)
{
    const Image image = boxOf(boxOf(makeTestImage(kBounds)));
    const auto cpu = makeContext(kKXCoreFilterPathCPU);
    cpu->setName("Busy");
    bool more = false;
    ASSERT_OK(start(*cpu, image));
    EXPECT_EQ(start(*cpu, image), kKXErrUnexpected);
    ASSERT_OK(cpu->advanceImage(more));

    const LogCapture log;
    KXCoreContextStatistics::shared()->dump();
    EXPECT_THAT(log.text(), testing::HasSubstr(" 50.0pct (2/4) Busy"));

    // Only contexts under way get a bar: the picture gains one row of rectangles and its label.
    const Image backdrop = makeTestImage(kBounds);
    const Image overlay = KXCoreContextStatistics::shared()->createDumpImage(backdrop, {10, 30});
    ASSERT_TRUE(overlay);
    ASSERT_NE(overlay.get(), backdrop.get());
    int nodes = 0;
    for (const KXCoreImage* node = overlay.get(); node && node->rootFilter(); node = node->rootFilter()->inputImage())
        ++nodes;
    EXPECT_EQ(nodes, 4);
    const KXImagePtr drawnOverlay = renderImage(overlay, kOnCPU);
    const KXImagePtr original = renderImage(backdrop, kOnCPU);
    ASSERT_TRUE(drawnOverlay && original);
    // The bar is white at half strength over the picture.
    const _KXVec4F bar = KXImageGetPixel(drawnOverlay, 15, 40);
    const _KXVec4F under = KXImageGetPixel(original, 15, 40);
    EXPECT_GT(bar.x, under.x * 0.5f + 0.2f);

    cpu->setInUse(true);
    cpu->cancelImage();
    cpu->clearAssets();
    EXPECT_OK(cpu->completeImage());
}

// What a context can't work with is refused before anything reads through it.
TEST_F(ContextTest, RefusesWhatItCannotTake)
{
    const Image image = boxOf(makeTestImage(kBounds));
    const KXSharedPtrCpp<KXGPUTexture> texture = makeTexture(kExtent);
    KXCoreImageDesc empty;
    empty.setToOneChannel16();
    const Image nothing = KXCoreImage::imageFromDesc(&empty);
    const struct {
        const char* input;
        std::function<int(KXCoreContext&)> call;
        int expected;
    } rows[] = {
        {"no texture to draw into", [](KXCoreContext& c) { return c.initializeWithTexture(nullptr); }, kKXErrBadParam},
        {"no pixels to draw into", [](KXCoreContext& c) { return c.initializeWithKXImage(nullptr); }, kKXErrUnexpected},
        {"a destination given to a context never initialised",
         [&](KXCoreContext& c) {
             EXPECT_OK(c.replaceDestinationTexture(texture));
             return start(c, image);
         },
         kKXErrUnexpected},
        {"a pass over a picture with neither pixels, a texture nor data",
         [&](KXCoreContext&) {
             const Image pass = boxOf(nothing);
             KXImagePtr pixels;
             return KXCoreContext::createKXImageFromRect(pass, kExtent, kKXCoreFilterPathGPU, 0, nullptr, pixels);
         },
         kKXErrBadData},
        {"such a picture drawn into pixels",
         [&](KXCoreContext&) {
             KXImagePtr pixels;
             return KXCoreContext::createKXImageFromRect(nothing, kExtent, kKXCoreFilterPathGPU, 0, nullptr, pixels);
         },
         kKXErrUnexpected},
        {"such a picture drawn into a texture",
         [&](KXCoreContext& c) {
             EXPECT_OK(c.initializeWithTexture(texture));
             c.updateRenderContext(context());
             return c.drawImageFromRectToRect(nothing, kExtent, kExtent);
         },
         kKXErrUnexpected},
        {"no image to make pixels of",
         [](KXCoreContext&) {
             KXImagePtr pixels;
             return KXCoreContext::createKXImageFromRect(nullptr, kExtent, kKXCoreFilterPathCPU, 0, nullptr, pixels);
         },
         kKXErrUnexpected},
    };
    for (const auto& row : rows) {
        KXCoreContext context;
        EXPECT_EQ(row.call(context), row.expected) << row.input;
    }
}

// An index just outside the list (or a context with no list) names nothing, rather than reading past either end.
TEST_F(ContextTest, NamesOnlyThePassesOfItsCurrentList)
{
    const auto cpu = makeContext(kKXCoreFilterPathCPU);
    EXPECT_EQ(cpu->instructionNameAtIndex(0), QString()) << "no list";
    ASSERT_OK(start(*cpu, boxOf(makeTestImage(kBounds))));
    const int count = cpu->currentInstructionCount();
    ASSERT_GT(count, 0);
    EXPECT_FALSE(cpu->instructionNameAtIndex(0).isEmpty());
    for (const int index : {-1, count})
        EXPECT_EQ(cpu->instructionNameAtIndex(index), QString()) << "index " << index;
    EXPECT_OK(cpu->completeImage());
}

TEST_F(ContextTest, AnotherThreadMayCancelAtAnyMoment)
{
    const Image image = boxOf(boxOf(boxOf(makeTestImage(kBounds))));
    const KXImagePtr expected = renderImage(image, kOnCPU);
    const auto cpu = makeContext(kKXCoreFilterPathCPU);
    {
        const std::jthread canceller([&](const std::stop_token& stop) {
            while (!stop.stop_requested())
                cpu->cancelImage();
        });
        for (int round = 0; round < 200; ++round)
            ASSERT_THAT(cpu->drawImageFromRectToRect(image, kExtent, kExtent),
                        testing::AnyOf(kKXNoError, kKXErrCancelled));
    }
    ASSERT_OK(cpu->drawImageFromRectToRect(image, kExtent, kExtent));
    EXPECT_TRUE(picturesMatch(drawn(kBounds).get(), expected));
}

TEST_F(ContextTest, ThreadsRenderOneGraphAtOnceOnBothPaths)
{
    const Image source = makeTestImage(kBounds);
    const Image image = boxOf(mixOf(boxOf(source), source, 0.5f, {11, 3}));
    const KXImagePtr expected = renderImage(image, kOnCPU);
    std::vector<std::future<void>> threads;
    for (int thread = 0; thread < 5; ++thread) {
        threads.push_back(std::async(std::launch::async, [&, thread] {
            for (int round = 0; round < 15; ++round) {
                const _KXRect rect {kBounds.x + 3 * round, kBounds.y + 7 * thread, 30, 30};
                const auto path = thread % 2 ? kKXCoreFilterPathGPU : kKXCoreFilterPathCPU;
                KXImagePtr actual;
                KXImagePtr part;
                ASSERT_OK(KXCoreContext::createKXImageFromRect(image, KXRectToKXRectF(rect), path, 0, nullptr, actual));
                ASSERT_OK(KXImageCreateSubImageFromImage(expected, rect, part.out()));
                ASSERT_TRUE(picturesMatch(actual, part, kTolerance));
            }
        }));
    }
}

// An image that no consumer needs any of, or that one needs over the whole plane, runs no filter and is transparent:
// one transparent pixel far away stands for its extent (DerivedImages.AnInputThatNothingNeedsCostsOnePixel shows why).
TEST_F(ContextTest, AnImageNeededNowhereOrEverywhereRunsNoFilterAndIsTransparent)
{
    struct Case {
        const char* what;
        bool unbounded;
        _KXRect extent;
        bool generated = false;
    };
    const _KXRect farAway {int(kKXRectFAtInfinity.x), int(kKXRectFAtInfinity.y), 1, 1};
    // Pixels for the whole extent of an image that nothing reads could not even be allocated where it is large.
    for (const Case& test : {Case {"an image beside the region", false, {500, 500, 8, 8}},
                             Case {"a vast image beside the region", false, {500, 500, 400000, 400000}, true},
                             Case {"an image without bounds", true, farAway}}) {
        std::atomic<int> runs = 0;
        Image unneeded;
        if (test.generated) {
            KXCoreFilterSpotColor vast;
            vast.setSingleChannelColor(0.5f);
            vast.setExtent(KXRectToKXRectF(test.extent));
            unneeded = probeOf(vast.outputImage(), [&](_KXRectF) {
                ++runs;
                return kKXNoError;
            });
        } else if (test.unbounded) {
            Everywhere everywhere;
            everywhere.onRun = [&] { ++runs; };
            unneeded = everywhere.outputImage();
        } else {
            unneeded = probeOf(makeTestImage(test.extent), [&](_KXRectF) {
                ++runs;
                return kKXNoError;
            });
        }
        Glance glance;
        const Image first = makeTestImage(kBounds);
        glance.setInputImageAtIndex(0, first);
        glance.setInputImageAtIndex(1, unneeded);
        glance.needsAllOfTheSecond = test.unbounded;
        std::mutex lock;
        std::vector<KXImagePtr> seen;
        glance.onSecond = [&](const __KXImage* second) {
            const std::scoped_lock held(lock);
            seen.push_back(KXImagePtr::retain(const_cast<__KXImage*>(second)));
        };
        KXImagePtr pixels;
        const Image output = glance.outputImage();
        ASSERT_OK(KXCoreContext::createKXImageFromRect(output, kExtent, kKXCoreFilterPathCPU, 2, nullptr, pixels))
            << test.what;
        EXPECT_EQ(runs, 0) << test.what;
        ASSERT_FALSE(seen.empty()) << test.what;
        for (const KXImagePtr& second : seen) {
            ASSERT_TRUE(second) << test.what;
            EXPECT_EQ(KXImageGetBounds(second), farAway) << test.what;
            KXImagePtr transparent = KXImageMake(farAway, KXImageGetDepth(second), KXImageGetNumPlanes(second));
            KXImageFillColor(transparent, {0, 0, 0, 0}, 0, KXImageGetNumPlanes(second) - 1);
            EXPECT_TRUE(picturesMatch(second.get(), transparent.get(), 0, 0)) << test.what;
        }
        EXPECT_TRUE(picturesMatch(pixels.get(), makeTestPicture(kBounds).get())) << test.what;
    }
}

TEST_F(ContextTest, PaintersDrawOverTheirInputTileByTile)
{
    for (const auto& [depth, planes] : {std::pair(8, 3), {8, 4}, {16, 3}, {16, 4}}) {
        const KXImagePtr expected = makeTestPicture(kBounds, {.depth = depth, .planes = planes});
        Painter painter;
        painter.setInputImage(makeTestImage(kBounds, {.depth = depth, .planes = planes}).get());
        KXImageFillRect(expected, {0, 20, 10, 10}, {1, 0, 0, 1});
        EXPECT_TRUE(picturesMatch(renderInTiles(painter.outputImage(), kOnCPU, {25, 15}).get(), expected));
    }
}

// A painter without input paints on the transparent pixels of a new image, tile by tile, on either road: in colour,
// each tile drawing its own part of the image.
TEST_F(ContextTest, APainterWithoutInputPaintsOnTransparentPixels)
{
    const KXImagePtr expected = makeTestPicture(kBounds, {.depth = 8, .planes = 4});
    KXImageFillRect(expected, kBounds, {0, 0, 0, 0});
    KXImageFillRect(expected, {0, 20, 10, 10}, {1, 0, 0, 1});
    for (const auto mode : {kOnCPU, kOnGPU}) {
        Stamp stamp;
        EXPECT_TRUE(picturesMatch(renderInTiles(stamp.outputImage(), mode, {25, 15}).get(), expected)) << mode;
    }
}

TEST_F(ContextTest, AKernelReadsATableGivenAsADescription)
{
    std::vector<_KXVec3F> inverted;
    for (int corner = 0; corner < 8; ++corner)
        inverted.push_back({float(!(corner & 1)), float(!(corner & 2)), float(!(corner & 4))});
    KXCoreImageDesc cube;
    cube.setPixelFormat(KXGPUFormat::R32G32B32_SFLOAT);
    cube.setStorageFormat(KXGPUFormat::R32G32B32A32_SFLOAT);
    cube.setDataSize({2, 2, 2});
    cube.setData(CFData::make(inverted.data(), CFIndex(inverted.size() * sizeof(_KXVec3F))).get());

    const KXImagePtr expected = makeTestPicture(kBounds);
    ASSERT_OK(KXEffectsMapPixels(
        expected, kBounds, nullptr, [](KXPixel p) { return KXPixel(1.0f - glm::vec3(p), 1); }, expected));
    Lookup lookup;
    lookup.setInputImageAtIndex(0, makeTestImage(kBounds).get());
    lookup.setInputImageAtIndex(1, KXCoreImage::imageFromDesc(&cube).get());
    EXPECT_TRUE(picturesMatch(renderImage(lookup.outputImage(), kOnGPU).get(), expected, kTolerance));
}

TEST_F(ContextTest, TilesShrinkUntilTheyFitTheMemoryBudget)
{
    const auto gpu = makeContext(kKXCoreFilterPathGPU);
    EXPECT_EQ(gpu->estimatedTileWorkingBytes(256), 4194304u);
    EXPECT_EQ(gpu->calcMemoryLimitedTileSize(1000), 996);

    KXGPUMemoryMgr* memory = device()->memoryMgr();
    const float share = memory->maxVRAMHintPercent();
    const double bytesForShare = double(memory->memoryBudgetBytes()) / share;
    memory->setMaxVRAMHintPercent(float(double(memory->vramAllocatedBytes() + (40 << 20)) / bytesForShare));
    EXPECT_EQ(gpu->calcMemoryLimitedTileSize(2048), 510);
    memory->setMaxVRAMHintPercent(1e-6f);
    EXPECT_EQ(gpu->calcMemoryLimitedTileSize(2048), 252);
    memory->setMaxVRAMHintPercent(share);
}

// Left unset, the tile size follows the device's own memory: up to 256 MiB (a device that shares the system's memory
// reports none) gives tiles of 256, up to 512 MiB tiles of 512, and more leaves it to the texture limit.
TEST_F(ContextTest, ATileSizeLeftUnsetFollowsTheDevicesOwnMemory)
{
    const ScopedTileSize unset(0);
    KXCoreContext::loadConfig(KXConfig::sharedInstance());
    const uint64_t megabytes = KXGPUDeviceMgr::dedicatedVRAMInBytes() >> 20;
    const int expected = megabytes <= 256 ? 256 : megabytes <= 512 ? 512 : 0;
    EXPECT_EQ(KXCoreContext::tileSize(), expected) << megabytes << " MiB";
    const int half = int(KXGPUDeviceMgr::maxTextureSize() / 2);
    EXPECT_EQ(KXCoreContext::calcMaxTexSize().second,
              KXCoreContext::alignTileSize(expected > 0 ? std::min(expected, half) : half));

    // An explicit size stays as configured.
    const ScopedTileSize explicitSize(300);
    KXCoreContext::loadConfig(KXConfig::sharedInstance());
    EXPECT_EQ(KXCoreContext::tileSize(), 300);
}

// A configured tile size below the smallest tile is the smallest tile, and one below zero is no size at all: the bands
// still cover the picture once, where a tile of 0 would divide by zero and a negative one would draw no band.
TEST_F(ContextTest, ATileSizeOutOfItsRangeStillCutsThePictureIntoBandsThatCoverIt)
{
    const _KXRect bounds {-7, 3, 20, 14};
    const Image image = boxOf(makeTestImage(bounds));
    const auto bandsOf = [&](KXImagePtr& rendered) {
        const int before = KXCoreContext::currentFrameNumber();
        rendered = renderImage(image, kOnGPU);
        return KXCoreContext::currentFrameNumber() - before;
    };
    KXImagePtr whole;
    const int wholeBands = bandsOf(whole);
    const int limit = KXCoreContext::alignTileSize(int(KXGPUDeviceMgr::maxTextureSize() / 2));
    ASSERT_TRUE(whole);

    struct Case {
        int configured;
        int tile;
        int bands;
    };
    for (const Case& row :
         {Case {5, 6, 4 * 3}, Case {1, 6, 4 * 3}, Case {-1, limit, wholeBands}, Case {-600, limit, wholeBands}}) {
        SCOPED_TRACE(row.configured);
        const ScopedTileSize tileSize(row.configured);
        KXImagePtr rendered;
        EXPECT_EQ(bandsOf(rendered), row.bands);
        EXPECT_EQ(KXCoreContext::calcMaxTexSize().second, row.tile);
        EXPECT_TRUE(picturesMatch(rendered, whole, kHalfFloatTolerance));
    }
}

TEST_F(ContextTest, ABandedRenderKeepsItsTexturesWithinABudgetThatHoldsOneTile)
{
    // Tiles of 600 over 1500 x 1100 come in three sizes a row: what one tile leaves in the pool fits the next tile of
    // its size only, and an upload of the same size can take the image of the one before it.
    const ScopedTileSize tileSize(600);
    const _KXRect bounds {0, 0, 1500, 1100};
    KXSharedPtrCpp<KXCoreImage> image = makeTestImage(bounds);
    for (int index = 0; index < 10; ++index) {
        KXCoreFilterExposure exposure;
        exposure.setInputImage(image);
        exposure.setAmount(index % 2 ? 0.5f : -0.5f);
        image = exposure.outputImage();
    }
    // The budget holds a tile's working estimate, eight of its textures, beside what is in use; the pool is emptied
    // first since the peak read is the process's.
    KXGPUMemoryMgr* memory = device()->memoryMgr();
    ASSERT_OK(memory->purgeFreePool());
    const float share = memory->maxVRAMHintPercent();
    const double bytesForShare = double(memory->memoryBudgetBytes()) / share;
    const uint64_t budget = memory->vramAllocatedBytes() + 8 * 600 * 600 * 8 + (1 << 20);
    ASSERT_LT(memory->vramPeakBytes(), budget) << "an earlier test peaked above the budget that this one checks";
    memory->setMaxVRAMHintPercent(float(double(budget) / bytesForShare));
    const KXImagePtr rendered = renderImage(image, kOnGPU);
    const uint64_t peak = memory->vramPeakBytes();
    const uint64_t limit = memory->memoryBudgetBytes();
    memory->setMaxVRAMHintPercent(share);

    EXPECT_LE(peak, limit);
    ASSERT_TRUE(rendered);
    EXPECT_EQ(KXImageGetBounds(rendered), bounds);
}
