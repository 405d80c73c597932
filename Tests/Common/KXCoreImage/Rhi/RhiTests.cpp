#include "Common/KXCoreImage/Engine/KXCoreFilterDrawable.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlit.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUProjection.h"
#include "Common/KXCoreImage/GPU/KXGPURender.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Common/KXCoreImage/Rhi/KXRhiBlitter.h"
#include "Common/KXCoreImage/Rhi/KXRhiRender.h"
#include "Common/KXCoreImage/Rhi/KXRhiShaderProgram.h"
#include "Common/KXCoreImage/Rhi/KXRhiWidget.h"
#include "Common/KXCoreImage/Vulkan/KXCoreVulkanWindow.h"
#include "Common/KXCoreImage/Vulkan/KXVKBackEnd.h"
#include "Common/KXCoreImage/Vulkan/KXVKInstance.h"
#include "Platform/Foundation/Foundation.h"
#include "Tests/Support/GPUTest.h"

#include <QGuiApplication>
#include <QPainter>
#include <QtGui/private/qvulkandefaultinstance_p.h>

#include <thread>

#include <dlfcn.h>

namespace {

using Image = KXSharedPtrCpp<KXCoreImage>;

constexpr QSize kCanvasSize(100, 80);
constexpr _KXRectF kPictureExtent {200, 100, 40, 24};
const QColor kBackground(20, 40, 60);

class SlowCopy final : public KXCoreFilterOf<SlowCopy> {
public:
    static const KXFilterDefinition kDefinition;
};

const KXFilterDefinition SlowCopy::kDefinition {
    .className = "SlowCopy",
    .displayName = "Slow Copy",
    .params = {hiddenParam(CFSTR("Rounds"), 20000, "rounds")},
    .fragment = KX_KERNEL(RhiTestSlowCopy_frag),
};

/// Uses the blitter as a view does.
class Canvas final : public KXRhiWidget {
public:
    explicit Canvas(KXGPUContext* context)
    {
        resize(kCanvasSize);
        blitter.setGPUContext(context);
        blitter.setClearColor(kBackground);
    }

    QImage draw(const KXRhiBlitter::RenderInfo& info)
    {
        mInfo = info;
        imagesWereFinished = true;
        return grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    }

    KXRhiBlitter blitter {this};
    /// Whether the engine had finished every image that the last frame waits for when the frame was recorded.
    bool imagesWereFinished = true;

private:
    void initialize(QRhiCommandBuffer* commands) override
    {
        blitter.initialize(this, rhi(), commands, renderTarget(), KXRhiBlitter::Context::View);
    }

    void render(QRhiCommandBuffer* commands) override
    {
        blitter.willRender(commands, mInfo);
        for (const KXGPUCompletion& wait : mInfo.timelineWaits())
            imagesWereFinished = imagesWereFinished && wait.semaphore()->currentValue() >= wait.value();
        blitter.render(commands, mInfo, renderTarget());
    }

    KXRhiBlitter::RenderInfo mInfo;
};

/// No two pixels are alike, so any flip or shift shows.
QImage picture()
{
    QImage image(kPictureExtent.width, kPictureExtent.height, QImage::Format_RGBA8888);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(6 * x, 10 * y, x < 5 && y < 9 ? 255 : 0));
    }
    return image;
}

/// The background with the picture at each of the places, which count from the top left.
QImage expectedFrame(const QList<QRect>& places, QSize size = kCanvasSize)
{
    QImage frame(size, QImage::Format_RGB32);
    frame.fill(kBackground);
    QPainter painter(&frame);
    for (const QRect& place : places)
        painter.drawImage(place, picture());
    return frame;
}

int differingPixels(const QImage& actual, const QImage& expected)
{
    if (actual.size() != expected.size())
        return -1;
    int count = 0;
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb a = actual.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            count += std::max({qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b)), qAbs(qBlue(a) - qBlue(b))}) > 1;
        }
    }
    return count;
}

class Rhi : public GPUTest {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() == u"offscreen")
            GTEST_SKIP() << "needs a window system; ctest provides one";
        GPUTest::SetUp();
    }

    /// The picture as an 8-bit texture.
    static Image uploadPicture(KXGPUContext* context)
    {
        const QImage pixels = picture();
        const CFDataPtr data = CFData::make(pixels.constBits(), pixels.sizeInBytes());
        KXSharedPtrCpp<KXGPUTexture> texture;
        KXGPUTextureCreateParams params({pixels.width(), pixels.height(), 0}, KXGPUFormat::R8G8B8A8_UNORM, data);
        params.setLogicalExtent(kPictureExtent);
        EXPECT_OK(context->createTexture(params, texture.outRef()));
        return KXCoreImage::imageFromKXGPUTexture(texture, kPictureExtent);
    }

    /// The picture (or a copy of `source`) as a float texture that the GPU is still drawing.
    static Image renderPictureSlowly(KXGPUContext* context, bool toScreen, const Image& source = {})
    {
        KXSharedPtrCpp<KXGPUTexture> texture;
        EXPECT_OK(context->createTexture({kPictureExtent, 16, 4}, texture.outRef()));
        const auto filter = KXMakeShared<SlowCopy>();
        filter->setInputImage(source ? source.get() : uploadPicture(context).get());

        std::unique_ptr<KXGPURender> render;
        EXPECT_OK(context->createRender(render));
        render->setFilter(std::make_unique<KXCoreFilterDrawable>(*filter));
        render->setDstTexture(texture);
        render->setViewportTransform(KXGPUMakeOrthoMatrix(kPictureExtent, false));
        render->setViewportSize(kPictureExtent.size());
        render->setToScreen(toScreen);
        EXPECT_OK(render->renderSignalled(kPictureExtent));
        return KXCoreImage::imageFromKXGPUTexture(texture, kPictureExtent);
    }

    static void expectBlittingWorks()
    {
        std::shared_ptr<KXGPUContext> context;
        ASSERT_OK(device()->createContext(context));
        const Image image = uploadPicture(context.get());
        KXRhiBlitter::RenderInfo info;
        info.addItem(kPictureExtent, {}, {0, 0, 40, 24}, image);
        EXPECT_EQ(differingPixels(Canvas(context.get()).draw(info), expectedFrame({{0, 56, 40, 24}})), 0);
    }
};

/// Runs a check with the widget's RHI in its first frame.
class RhiProbe final : public KXRhiWidget {
public:
    explicit RhiProbe(std::function<void(QRhi*, QRhiCommandBuffer*, QRhiRenderTarget*)> check)
        : mCheck(std::move(check))
    {
        resize(16, 16);
    }

    void run() { grabFramebuffer(); }

private:
    void initialize(QRhiCommandBuffer* commands) override
    {
        if (auto check = std::exchange(mCheck, {}))
            check(rhi(), commands, renderTarget());
    }

    void render(QRhiCommandBuffer* commands) override
    {
        commands->beginPass(renderTarget(), Qt::black, {1.0f, 0});
        commands->endPass();
    }

    std::function<void(QRhi*, QRhiCommandBuffer*, QRhiRenderTarget*)> mCheck;
};

} // namespace

// Each row would otherwise be read or written past its end: a texture through a view of a larger format, a draw past
// the buffers prepared for it.
TEST_F(Rhi, RefusesWhatItWouldReadOrWritePastTheEndOf)
{
    bool checked = false;
    RhiProbe([&](QRhi* rhi, QRhiCommandBuffer*, QRhiRenderTarget* target) {
        checked = true;
        for (const KXGPUFormat format : {KXGPUFormat::R16G16_SFLOAT, KXGPUFormat::R8G8B8A8_UINT}) {
            SCOPED_TRACE(int(format));
            const QByteArray zeros(16 * 16 * 8, 0);
            const CFDataPtr data = CFData::make(zeros.constData(), zeros.size());
            KXSharedPtrCpp<KXGPUTexture> texture;
            ASSERT_OK(context()->createTexture(KXGPUTextureCreateParams({16, 16, 0}, format, data), texture.outRef()));
            QRhiTexture* wrapped = nullptr;
            EXPECT_EQ(context()->makeRhiTexture(rhi, texture.get(), wrapped), kKXErrBadData);
            delete wrapped;
        }

        const auto fill = KXMakeShared<KXCoreFilterSpotColor>();
        fill->setExtent({0, 0, 16, 16});
        KXRhiShaderProgram program;
        ASSERT_OK(program.initializeFromFilter(fill.get()));
        const _KXPointF quad[4] = {{0, 0}, {16, 0}, {0, 16}, {16, 16}};
        QRhiResourceUpdateBatch* updates = rhi->nextResourceUpdateBatch();
        const auto draw = [&](KXRhiRender& list) {
            return list.addDraw(updates, fill.get(), quad, sizeof(quad), KXGPUMakeOrthoMatrix({0, 0, 16, 16}, false),
                                QRhiViewport(0, 0, 16, 16), {0}, 4);
        };
        KXRhiRender none;
        ASSERT_OK(none.prepare(rhi, context(), &program, false, sizeof(quad), 0));
        EXPECT_EQ(draw(none), kKXErrBadData) << "prepared for no draw";
        KXRhiRender one;
        ASSERT_OK(one.prepare(rhi, context(), &program, false, sizeof(quad), 1));
        EXPECT_OK(draw(one));
        EXPECT_EQ(draw(one), kKXErrBadData) << "a draw past the prepared count";
        const KXRhiShaderProgram withoutCode;
        KXRhiRender uncompiled;
        ASSERT_OK(uncompiled.prepare(rhi, context(), &withoutCode, false, sizeof(quad), 1));
        EXPECT_EQ(draw(uncompiled), kKXErrNoObject) << "a program without code";
        KXRhiRender huge;
        EXPECT_EQ(huge.prepare(rhi, context(), &program, false, sizeof(quad), (uint64_t(1) << 32) / sizeof(quad) + 1),
                  kKXErrBadData)
            << "buffers for more draws than a buffer's size can count";
        updates->release();

        std::shared_ptr<QRhiGraphicsPipeline> pipeline;
        EXPECT_EQ(
            KXRhiRender::createPipeline(rhi, target, nullptr, {}, false, QRhiGraphicsPipeline::TriangleStrip, pipeline),
            kKXErrNoObject)
            << "no program";
        EXPECT_EQ(pipeline, nullptr);
    }).run();
    EXPECT_TRUE(checked);
}

// A failed prepare keeps the program: the list records nothing and has no buffer to draw into.
TEST_F(Rhi, AListWhosePrepareFailedRecordsNothingAndRefusesDraws)
{
    bool checked = false;
    RhiProbe([&](QRhi* rhi, QRhiCommandBuffer* commands, QRhiRenderTarget* target) {
        checked = true;
        const auto fill = KXMakeShared<KXCoreFilterSpotColor>();
        fill->setExtent({0, 0, 16, 16});
        KXRhiShaderProgram program;
        ASSERT_OK(program.initializeFromFilter(fill.get()));
        QRhiVertexInputLayout vertices;
        vertices.setBindings({{sizeof(_KXPointF)}});
        vertices.setAttributes({{0, 0, QRhiVertexInputAttribute::Float2, 0}});
        std::shared_ptr<QRhiGraphicsPipeline> pipeline;
        ASSERT_OK(KXRhiRender::createPipeline(rhi, target, &program, vertices, false,
                                              QRhiGraphicsPipeline::TriangleStrip, pipeline));

        KXRhiRender list;
        EXPECT_EQ(list.prepare(rhi, context(), &program, true, 32, 1), kKXErrBadData) << "no sampled image";
        const _KXPointF quad[4] = {{0, 0}, {16, 0}, {0, 16}, {16, 16}};
        QRhiResourceUpdateBatch* updates = rhi->nextResourceUpdateBatch();
        EXPECT_EQ(list.addDraw(updates, fill.get(), quad, sizeof(quad), KXGPUMakeOrthoMatrix({0, 0, 16, 16}, false),
                               QRhiViewport(0, 0, 16, 16), {0}, 4),
                  kKXErrBadData);
        updates->release();
        EXPECT_OK(list.record(commands, pipeline.get()));
    }).run();
    EXPECT_TRUE(checked);
}

TEST_F(Rhi, AnImageBlittedStraightAfterASlowRenderIsUprightAndInPlace)
{
    Canvas canvas(context());
    canvas.draw({});
    for (bool toScreen : {false, true}) {
        const Image image = renderPictureSlowly(context(), toScreen);
        KXRhiBlitter::RenderInfo info;
        info.addItem(kPictureExtent, kPictureExtent, {10, 6, 40, 24}, image);
        EXPECT_EQ(image->rootTexture()->semaphore(), nullptr);
        ASSERT_EQ((toScreen ? info.binaryWaits() : info.timelineWaits()).size(), 1u);

        EXPECT_EQ(differingPixels(canvas.draw(info), expectedFrame({{10, 50, 40, 24}})), 0) << toScreen;
        EXPECT_TRUE(canvas.imagesWereFinished) << toScreen;
        EXPECT_EQ(differingPixels(canvas.draw(info), expectedFrame({{10, 50, 40, 24}})), 0) << "drawn again";
    }
}

// A render for the screen signals a binary semaphore. Work that reads the image before it is shown waits on that
// semaphore and hands the frame its own completion instead.
TEST_F(Rhi, AnImageRenderedForTheScreenCanBeReadBeforeItIsShown)
{
    Canvas canvas(context());
    canvas.draw({});
    const Image image = renderPictureSlowly(context(), true);
    const Image copy = renderPictureSlowly(context(), false, image);

    KXRhiBlitter::RenderInfo info;
    info.addItem(kPictureExtent, kPictureExtent, {10, 6, 40, 24}, image);
    info.addItem(kPictureExtent, kPictureExtent, {50, 40, 40, 24}, copy);
    EXPECT_TRUE(info.binaryWaits().empty());
    EXPECT_EQ(info.timelineWaits().size(), 2u);
    EXPECT_EQ(differingPixels(canvas.draw(info), expectedFrame({{10, 50, 40, 24}, {50, 16, 40, 24}})), 0);
}

TEST_F(Rhi, ImagesAreCentredMagnifiedAndDrawnInOrder)
{
    const Image image = uploadPicture(context());
    const Image withoutTexture = KXMakeShared<KXCoreFilterSpotColor>()->outputImage();
    KXRhiBlitter::RenderInfo info;
    info.addItem(kPictureExtent, kPictureExtent, {0, 32, 80, 48}, image);
    info.addItem(kPictureExtent, kPictureExtent, {0, 0, 100, 80}, withoutTexture);
    // A view shows a small image pixel for pixel in the middle of its frame; projected by its extent alone, the
    // picture would be stretched over the whole frame, out of its proportions.
    info.addItem(kPictureExtent, {170, 72, 100, 80}, {0, 0, 100, 80}, image);
    // An item without a viewport shows nothing, and the others are drawn.
    info.addItem(kPictureExtent, kPictureExtent, {10, 10, 0, 20}, image);
    EXPECT_EQ(info.size(), 3u);
    EXPECT_EQ(differingPixels(Canvas(context()).draw(info), expectedFrame({{0, 0, 80, 48}, {30, 28, 40, 24}})), 0);
}

// Each case would otherwise be used through a null: a frame before the blitter has an RHI, or without a command buffer
// or a render target, or one whose blitter has no GPU context. The frame is refused and logged.
TEST_F(Rhi, AFrameWithoutWhatItIsDrawnWithIsRefused)
{
    const Image image = uploadPicture(context());
    KXRhiBlitter::RenderInfo withImage;
    withImage.addItem(kPictureExtent, {}, {0, 0, 40, 24}, image);
    {
        const LogCapture log;
        KXRhiBlitter().render(nullptr, withImage, nullptr);
        EXPECT_THAT(log.text(), testing::ContainsRegex("Event \\(?1026\\)? on line")) << "no RHI";
    }

    bool checked = false;
    RhiProbe([&](QRhi* rhi, QRhiCommandBuffer* commands, QRhiRenderTarget* target) {
        checked = true;
        KXRhiBlitter blitter;
        blitter.initialize(nullptr, rhi, commands, target, KXRhiBlitter::Context::View);
        blitter.setGPUContext(context());
        const struct {
            const char* what;
            QRhiCommandBuffer* commands;
            QRhiRenderTarget* target;
        } rows[] = {{"no command buffer", nullptr, target}, {"no render target", commands, nullptr}};
        for (const auto& row : rows) {
            const LogCapture log;
            blitter.render(row.commands, withImage, row.target);
            EXPECT_THAT(log.text(), testing::ContainsRegex("Event \\(?1026\\)? on line")) << row.what;
        }

        // Without a GPU context the images could not be taken from their textures.
        KXRhiBlitter unattached;
        unattached.initialize(nullptr, rhi, commands, target, KXRhiBlitter::Context::View);
        const LogCapture log;
        unattached.render(commands, withImage, target);
        EXPECT_THAT(log.text(), testing::ContainsRegex("Event \\(?1026\\)? on line")) << "no GPU context";
    }).run();
    EXPECT_TRUE(checked);
}

TEST_F(Rhi, TheWidgetPaintsItsBackgroundAtEverySize)
{
    Canvas canvas(context());
    EXPECT_EQ(differingPixels(canvas.draw({}), expectedFrame({})), 0);
    canvas.resize(33, 47);
    canvas.show();
    EXPECT_EQ(differingPixels(canvas.grab().toImage(), expectedFrame({}, {33, 47})), 0);
    canvas.blitter.setClearColor({});
    EXPECT_EQ(canvas.grabFramebuffer().pixelColor(32, 46), QColor(Qt::black));
}

TEST_F(Rhi, FramesShareTheQueueWithAThreadThatUploads)
{
    KXGPUContext* shared = context();
    const std::jthread engine([shared](std::stop_token stop) {
        while (!stop.stop_requested())
            uploadPicture(shared);
    });
    Canvas canvas(shared);
    for (int frame = 0; frame < 30; ++frame) {
        const Image image = uploadPicture(shared);
        KXRhiBlitter::RenderInfo info;
        info.addItem(kPictureExtent, {}, {float(frame), 0, 40, 24}, image);
        ASSERT_EQ(differingPixels(canvas.draw(info), expectedFrame({{frame, 56, 40, 24}})), 0);
    }
}

// Qt's default instance carries no debug-utils extension, so the validation messages can't be hooked on it (-7):
// under validation the GPU starts on an instance of its own, which has it, even with a display.
TEST_F(Rhi, UnderValidationTheGPUStartsOnAnInstanceOfItsOwnEvenWithADisplay)
{
    KXGPUDeviceMgr::shutdown();
    ASSERT_OK(startGPU(true));
    const QVulkanInstance* qts = QVulkanDefaultInstance::instance();
    ASSERT_TRUE(qts);
    EXPECT_FALSE(qts->extensions().contains("VK_EXT_debug_utils"));
    EXPECT_NE(KXVKInstance::sharedInstance()->nativeInstance(), qts->vkInstance());
    expectBlittingWorks();
}

// The profilers' window is made once and kept for the life of the process; its surface and swap chain belong to
// one start's instance and device, so each restart makes them again on its own.
TEST_F(Rhi, WorksWithTheProfilersWindowAndWithoutValidation)
{
    KXCoreVulkanWindow* first = nullptr;
    for (bool validate : {true, false}) {
        KXGPUDeviceMgr::shutdown();
        if (first) {
            EXPECT_EQ(KXVKBackEnd::sharedInstance()->window(), first) << "kept across a shutdown";
            EXPECT_FALSE(first->surface() || first->swapChain()) << "nothing of the stopped device is kept";
        }
        KXGPUDeviceMgr::setNvidiaProfile(true);
        ASSERT_OK(startGPU(validate));
        KXGPUDeviceMgr::setNvidiaProfile(false);
        ASSERT_TRUE(KXVKBackEnd::sharedInstance()->window());
        if (!first)
            first = KXVKBackEnd::sharedInstance()->window();
        EXPECT_EQ(KXVKBackEnd::sharedInstance()->window(), first);
        EXPECT_TRUE(KXVKBackEnd::sharedInstance()->window()->swapChain());
        // A surface holds one swap chain: making it again replaces the one there.
        EXPECT_OK(KXVKBackEnd::sharedInstance()->window()->initializeSwapChain());
        EXPECT_TRUE(KXVKBackEnd::sharedInstance()->window()->swapChain());
        const bool isQtsInstance = QVulkanDefaultInstance::hasInstance()
                                && KXVKInstance::sharedInstance()->qtInstance() == QVulkanDefaultInstance::instance();
        EXPECT_EQ(isQtsInstance, !validate);
        expectBlittingWorks();
    }
    KXGPUDeviceMgr::shutdown();
}

namespace {

/// While it lives, the surface queries of the shared instance answer as a driver that breaks its promises would: no
/// surface format, or no queue family that can present.
class BrokenSurfaceQueries {
public:
    BrokenSurfaceQueries(bool noFormat, bool noPresent)
    {
        sNoFormat = noFormat;
        sNoPresent = noPresent;
        volkInitializeCustom(&lookUp);
        volkLoadInstanceOnly(KXVKInstance::sharedInstance()->nativeInstance());
    }
    ~BrokenSurfaceQueries()
    {
        volkInitializeCustom(real());
        volkLoadInstanceOnly(KXVKInstance::sharedInstance()->nativeInstance());
    }

private:
    static PFN_vkGetInstanceProcAddr real()
    {
        static const auto function = reinterpret_cast<PFN_vkGetInstanceProcAddr>(
            dlsym(dlopen("libvulkan.so.1", RTLD_NOW | RTLD_NOLOAD), "vkGetInstanceProcAddr"));
        return function;
    }
    static VKAPI_ATTR VkResult VKAPI_CALL noFormats(VkPhysicalDevice, VkSurfaceKHR, uint32_t* count,
                                                    VkSurfaceFormatKHR*)
    {
        *count = 0;
        return VK_SUCCESS;
    }
    static VKAPI_ATTR VkResult VKAPI_CALL cannotPresent(VkPhysicalDevice, uint32_t, VkSurfaceKHR, VkBool32* supported)
    {
        *supported = VK_FALSE;
        return VK_SUCCESS;
    }
    static VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL lookUp(VkInstance instance, const char* name)
    {
        if (sNoFormat && std::string_view(name) == "vkGetPhysicalDeviceSurfaceFormatsKHR")
            return reinterpret_cast<PFN_vkVoidFunction>(&noFormats);
        if (sNoPresent && std::string_view(name) == "vkGetPhysicalDeviceSurfaceSupportKHR")
            return reinterpret_cast<PFN_vkVoidFunction>(&cannotPresent);
        return real()(instance, name);
    }

    static inline bool sNoFormat = false;
    static inline bool sNoPresent = false;
};

} // namespace

// What a swap chain can't be made from is refused: a window without a device or surface, a surface that reports no
// format, a device that no queue family of presents to it. Each would otherwise be read through a null or an empty
// list.
TEST_F(Rhi, TheProfilersWindowRefusesWhatNoSwapChainCanBeMadeFrom)
{
    EXPECT_EQ(KXCoreVulkanWindow().createSwapChain(), kKXErrNoObject) << "no device, no surface";

    KXGPUDeviceMgr::shutdown();
    KXGPUDeviceMgr::setNvidiaProfile(true);
    ASSERT_OK(startGPU(true));
    KXGPUDeviceMgr::setNvidiaProfile(false);
    KXCoreVulkanWindow* window = KXVKBackEnd::sharedInstance()->window();
    ASSERT_TRUE(window && window->swapChain());
    struct Case {
        const char* what;
        bool noFormat;
        bool noPresent;
    };
    for (const Case& test : {Case {"no format", true, false}, Case {"no family presents", false, true}}) {
        const BrokenSurfaceQueries broken(test.noFormat, test.noPresent);
        EXPECT_EQ(window->createSwapChain(), kKXErrBadData) << test.what;
        EXPECT_TRUE(window->swapChain()) << "the swap chain there stays: " << test.what;
    }
    EXPECT_OK(window->createSwapChain()) << "with the queries answered again";
    expectBlittingWorks();
    KXGPUDeviceMgr::shutdown();
}

TEST(RhiShaderProgram, BakesAFiltersKernelsAndReflectsTheirBindings)
{
    KXRhiShaderProgram blit;
    KXRhiBindingLayout layout;
    ASSERT_OK(blit.initializeFromFilter(KXMakeShared<KXCoreFilterBlit>().get()));
    ASSERT_OK(blit.reflect(true, layout));
    EXPECT_EQ(layout.vertexUboBinding, 0);
    EXPECT_EQ(layout.fragmentUboBinding, 1);
    ASSERT_EQ(layout.bindings.size(), 1u);
    EXPECT_EQ(int(layout.bindings[0].binding), blit.fragmentShader().description().combinedImageSamplers()[0].binding);
    KXRhiShaderProgram::Bindings bindings;
    EXPECT_EQ(blit.makeBindings(layout, {}, bindings), kKXErrNoObject);

    KXRhiShaderProgram fill;
    ASSERT_OK(fill.initializeFromFilter(KXMakeShared<KXCoreFilterSpotColor>().get()));
    EXPECT_EQ(fill.reflect(true, layout), kKXErrBadData);

    // A program made again from another filter draws with that filter's kernels, not with those it had baked.
    KXRhiShaderProgram remade;
    ASSERT_OK(remade.initializeFromFilter(KXMakeShared<KXCoreFilterBlit>().get()));
    ASSERT_OK(remade.initializeFromFilter(KXMakeShared<KXCoreFilterSpotColor>().get()));
    EXPECT_TRUE(remade.fragmentShader().description().combinedImageSamplers().isEmpty());
    EXPECT_EQ(remade.fragmentShader(), fill.fragmentShader());

    for (auto [glsl, expected] :
         {std::pair<std::string, std::string> {"a out gl_PerVertex { vec4 p; };\r\n\nb};", "a b};"},
          {"a out gl_PerVertex {};\n", "a "},
          {"out gl_PerVertex {", "out gl_PerVertex {"},
          {"a };", "a };"}}) {
        KXRhiShaderProgram::stripPerVertexBlock(glsl);
        EXPECT_EQ(glsl, expected);
    }
}
