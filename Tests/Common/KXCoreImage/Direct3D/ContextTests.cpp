/*
 * Exercises the Direct3D 12 back end on a real device: texture transfers, kernels, render passes,
 * mipmaps, jobs, and the cache of compiled programs. Hand-made DXBC programs are put into that
 * cache under the name and hash of a kernel, so a pass that is begun with the same name and code
 * finds them and needs no compiler. Most tests record through runSingleCommand, copy the result
 * into a download buffer and map it to compare bytes. The fixtures build on each other: one gives
 * a device a context and a temporary cache folder, the others add a render target or a reader for
 * single mips.
 */
#include "Tests/Common/KXCoreImage/Direct3D/DirectXTest.h"
#include "Tests/Common/KXCoreImage/Direct3D/DxbcWriter.h"

#include "Common/KXCoreImage/Direct3D/KXDXBlend.h"
#include "Common/KXCoreImage/Direct3D/KXDXBufferInfo.h"
#include "Common/KXCoreImage/Direct3D/KXDXCmdBuffer.h"
#include "Common/KXCoreImage/Direct3D/KXDXComputePass.h"
#include "Common/KXCoreImage/Direct3D/KXDXContext.h"
#include "Common/KXCoreImage/Direct3D/KXDXGeometry.h"
#include "Common/KXCoreImage/Direct3D/KXDXImage.h"
#include "Common/KXCoreImage/Direct3D/KXDXMipMaps.h"
#include "Common/KXCoreImage/Direct3D/KXDXPipeline.h"
#include "Common/KXCoreImage/Direct3D/KXDXPipelineCache.h"
#include "Common/KXCoreImage/Direct3D/KXDXShaderCompiler.h"
#include "Common/KXCoreImage/Direct3D/KXDXShaderVariables.h"
#include "Common/KXCoreImage/Direct3D/KXDXVertexData.h"
#include "Common/KXCoreImage/GPU/KXGPUCmdBuffer.h"
#include "Common/KXCoreImage/GPU/KXGPUImageInfoParams.h"
#include "Common/KXCoreImage/GPU/KXGPUJob.h"
#include "Common/KXCoreImage/GPU/KXGPULayout.h"
#include "Common/KXCoreImage/GPU/KXGPUSpirvCode.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Common/KXCoreImage/GPU/KXGPUTextureCreateParams.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Foundation/Foundation.h"
#include "Tests/Support/GPUTest.h"
#include "Tests/Support/TestSupport.h"

#include <gmock/gmock.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <thread>

namespace {

using Texture = KXSharedPtrCpp<KXGPUTexture>;

// Makes a deep copy, so the result stays valid after the temporary vector that makeDxbc returns is
// gone.
QByteArray bytesOf(const std::vector<uint8_t>& bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

// The seed is fixed and std::mt19937 is specified exactly by the standard, so each call gives the
// same bytes and a failure can be repeated. Only the low 8 bits of a random number are kept.
QByteArray noise(size_t count)
{
    std::mt19937 random(7);
    QByteArray bytes(qsizetype(count), 0);
    for (char& byte : bytes)
        byte = char(random());
    return bytes;
}

} // namespace

/// A device with a cache folder of its own, and a context on it.
class DirectXContextTest : public DirectXTest {
protected:
    // The base class makes the device first. Its cache is then pointed at an empty temporary
    // folder, so a test finds the programs it has stored itself and none from an earlier run. The
    // context is needed as its Direct3D type for the calls the tests make on it.
    void SetUp() override
    {
        DirectXTest::SetUp();
        ASSERT_TRUE(mFolder.isValid());
        ASSERT_OK(mDevice->dxPipelineCache()->setCacheFolder(KXQtPath(mFolder.path(), true)));
        std::shared_ptr<KXGPUContext> context;
        ASSERT_OK(mDevice->createContext(context));
        mContext = std::dynamic_pointer_cast<KXDXContext>(context);
        ASSERT_TRUE(mContext);
    }

    // The jobs have to be released before the context goes, and the context before the base class
    // takes the device down. The null check covers a setup that ended before there was a device.
    void TearDown() override
    {
        if (mDevice)
            EXPECT_TRUE(waitForJobsReleased(mDevice.get()));
        mContext.reset();
        DirectXTest::TearDown();
    }

    /// Gives the device's cache the hand-made program of the kernel, as a compiler would have left it.
    void cacheProgram(const char* name, KXGPUSpirvCode* code, const QByteArray& program)
    {
        // The entry is found by name and by the hash of the kernel's code together. A test has to
        // begin its pass with the same name and the same code, otherwise the lookup misses and the
        // kernel would have to be compiled.
        mDevice->dxPipelineCache()->storeComputeProgram(KXDXPipelineCache::computeProgramName(name),
                                                        KXDXPipelineCache::computeProgramHash(code), program,
                                                        code->uboInfo());
    }

    // Uses EXPECT because the fatal ASSERT macros can't be used in a function that returns a
    // value. After a failure the result may be null, so callers check it before use.
    Texture makeTexture(const KXGPUTextureCreateParams& params)
    {
        Texture texture;
        EXPECT_OK(mContext->createTexture(params, texture.outRef()));
        return texture;
    }

    // Declared before the context, so it is destroyed after it; the folder and the cache file in
    // it are then removed from disk.
    QTemporaryDir mFolder;
    std::shared_ptr<KXDXContext> mContext;
};

TEST_F(DirectXContextTest, TexturesGoUpAndComeBackUnchanged)
{
    // Texels in the image's own format need no conversion kernel, which this platform can't compile.
    for (const KXGPUFormat format :
         {KXGPUFormat::R8G8B8A8_UNORM, KXGPUFormat::R16G16B16A16_SFLOAT, KXGPUFormat::R32_SFLOAT}) {
        SCOPED_TRACE(int(format));
        // An odd width makes the row padding show. 37 texels of 4 bytes are 148 bytes, while
        // Direct3D 12 places rows in a buffer at multiples of 256, so comparing the buffer as one
        // block would fail from the second row on.
        const int width = 37;
        const int height = 11;
        const auto bytesPerPixel = size_t(KXGPUFormatBytesPerPixel(format));
        QByteArray texels = noise(width * height * bytesPerPixel);
        if (format == KXGPUFormat::R32_SFLOAT) {
            // Raw noise read as 32-bit floats could hold NaNs. Each group of four bytes is
            // replaced by one float between 0 and 1 made from its first byte: 51 becomes 0.2.
            for (qsizetype i = 0; i < texels.size(); i += 4) {
                const float value = float(uint8_t(texels[i])) / 255;
                std::memcpy(texels.data() + i, &value, 4);
            }
        }
        const Texture texture = makeTexture({{width, height, 0}, format, CFData::make(texels).get()});
        ASSERT_TRUE(texture);
        auto* image = dynamic_cast<KXDXImage*>(texture->gpuImage().get());
        ASSERT_TRUE(image);
        EXPECT_TRUE(image->imageInfo()->contentInitialized());

        uint64_t rowPitch = 0;
        uint64_t total = 0;
        // Gives the padded row pitch and the total size for this format and extent. The total
        // sizes the download buffer and the pitch finds the rows in it.
        ASSERT_OK(mDevice->uploadLayoutForImage(format, {width, height, 0}, 0, rowPitch, total));
        std::shared_ptr<KXGPUBufferInfo> download;
        ASSERT_OK(mDevice->createDownloadBuffer(total, false, download));
        ASSERT_OK(mContext->runSingleCommand("read back", [&](KXGPUCmdBuffer& cmdBuffer) -> int {
            // The upload was submitted separately. Without this wait the copy could run on the GPU
            // before the texels have arrived.
            KX_TRY(cmdBuffer.addImageCompletionWait(image));
            return mDevice->recordImageDownload(cmdBuffer.nativeCmdBuffer(), image, {0, 0, width, height}, download);
        }));
        // The buffer is mapped as soon as runSingleCommand has returned, so the tests depend on
        // that call not returning before the GPU is done.
        KXGPUBufferMapping mapping(*download);
        ASSERT_OK(mapping.status());
        const size_t rowBytes = width * bytesPerPixel;
        // Rows are compared one at a time: the buffer advances by the padded pitch, the source by
        // the packed row size, and the padding is never looked at.
        for (int y = 0; y < height; ++y)
            EXPECT_EQ(std::memcmp(mapping.bytes() + y * rowPitch, texels.constData() + y * rowBytes, rowBytes), 0) << y;
    }
}

TEST_F(DirectXContextTest, ACloneHoldsThePixelsAndImagesOfOtherContextsAreRefused)
{
    const QByteArray texels = noise(9 * 5 * 4);
    const Texture texture = makeTexture({{9, 5, 0}, KXGPUFormat::R8G8B8A8_UNORM, CFData::make(texels).get()});
    ASSERT_TRUE(texture);
    auto* image = dynamic_cast<KXDXImage*>(texture->gpuImage().get());
    ASSERT_TRUE(image);
    const std::shared_ptr<KXGPUImage> copy = image->clone(mContext.get());
    ASSERT_TRUE(copy);
    auto* copied = dynamic_cast<KXDXImage*>(copy.get());
    ASSERT_TRUE(copied);
    EXPECT_TRUE(copied->imageInfo()->contentInitialized());
    // Cloning leaves the source as well as the copy in the general layout, so a later use of
    // either has to start its transition from there.
    EXPECT_EQ(copied->imageInfo()->layout(), KXGPULayout::IMAGE_LAYOUT_GENERAL);
    EXPECT_EQ(image->imageInfo()->layout(), KXGPULayout::IMAGE_LAYOUT_GENERAL);

    uint64_t rowPitch = 0;
    uint64_t total = 0;
    ASSERT_OK(mDevice->uploadLayoutForImage(copy->storageFormat(), {9, 5, 0}, 0, rowPitch, total));
    std::shared_ptr<KXGPUBufferInfo> download;
    ASSERT_OK(mDevice->createDownloadBuffer(total, false, download));
    ASSERT_OK(mContext->runSingleCommand("read the clone", [&](KXGPUCmdBuffer& cmdBuffer) {
        return mDevice->recordImageDownload(cmdBuffer.nativeCmdBuffer(), copy.get(), {0, 0, 9, 5}, download);
    }));
    KXGPUBufferMapping mapping(*download);
    ASSERT_OK(mapping.status());
    // A row is 9 texels of 4 bytes, 36 bytes in all, at a padded distance in the mapped buffer.
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(std::memcmp(mapping.bytes() + y * rowPitch, texels.constData() + y * 36, 36), 0) << y;

    // An empty rectangle reads the whole image; one that reaches past its edge is refused rather than read beyond it.
    std::shared_ptr<KXGPUBufferInfo> whole;
    ASSERT_OK(mDevice->createDownloadBuffer(total, false, whole));
    ASSERT_OK(mContext->runSingleCommand("read the whole clone", [&](KXGPUCmdBuffer& cmdBuffer) {
        return mDevice->recordImageDownload(cmdBuffer.nativeCmdBuffer(), copy.get(), {}, whole);
    }));
    {
        KXGPUBufferMapping wholeMapping(*whole);
        ASSERT_OK(wholeMapping.status());
        for (int y = 0; y < 5; ++y)
            EXPECT_EQ(std::memcmp(wholeMapping.bytes() + y * rowPitch, texels.constData() + y * 36, 36), 0) << y;
    }
    // Against the 9 by 5 image, the first rectangle ends at column 10, the second at row 6, and
    // the third starts one column before the image. The refusal has to come back through
    // runSingleCommand as its result.
    for (const _KXRect past : {_KXRect {1, 0, 9, 5}, _KXRect {0, 1, 9, 5}, _KXRect {-1, 0, 4, 4}}) {
        EXPECT_EQ(mContext->runSingleCommand("read past the clone",
                                             [&](KXGPUCmdBuffer& cmdBuffer) {
                                                 return mDevice->recordImageDownload(cmdBuffer.nativeCmdBuffer(),
                                                                                     copy.get(), past, whole);
                                             }),
                  kKXErrBadData)
            << past.x << "," << past.y;
    }

    // Neither a missing context nor an image that was never initialised can give a clone; both
    // return null.
    EXPECT_FALSE(image->clone(nullptr));
    KXDXImage empty(mDevice);
    EXPECT_FALSE(empty.clone(mContext.get()));
    // The texture was made without storage binding, so it has no view for writing. The variable
    // starts at 0 to show that the failing call sets it to the no-descriptor value.
    KXDXTextureViewID view = 0;
    EXPECT_EQ(image->unorderedAccessView(view), kKXErrBadData);
    EXPECT_EQ(view, kKXDXNoDescriptor);
}

TEST_F(DirectXContextTest, AnImageIsInitialisedAgainWithANewResourceAndViews)
{
    KXDXImage image(mDevice);
    KXGPUImageInfoParams params;
    params.setFormat(KXGPUFormat::R8G8B8A8_UNORM);
    // The same object is initialised at width 8 and then at 24. Reading the width from the native
    // resource, not just from the image's own extent, shows that the old resource was replaced.
    for (const int width : {8, 24}) {
        SCOPED_TRACE(width);
        params.setSize(_KXVec3 {width, 4, 0});
        ASSERT_OK(image.initialize(KXGPUFormat::R8G8B8A8_UNORM, params));
        ASSERT_TRUE(image.nativeResource());
        EXPECT_EQ(KXDXResourceDesc(image.nativeResource()).Width, uint64_t(width));
        EXPECT_EQ(image.extent().x, width);
        EXPECT_NE(image.view(), kKXDXNoDescriptor);
        EXPECT_NE(image.viewLevelZero(), kKXDXNoDescriptor);
    }

    // An image made without a device has nowhere to take a resource from.
    KXDXImage orphan(nullptr);
    EXPECT_EQ(orphan.initialize(KXGPUFormat::R8G8B8A8_UNORM, params), kKXErrBadData);
    EXPECT_FALSE(orphan.nativeResource());
}

TEST_F(DirectXContextTest, ACachedProgramDispatchesThroughAComputePassWithItsUniforms)
{
    constexpr uint32_t kInvocations = 48;
    KXGPUSpirvCode* code = KXGPUSpirvCode::forKernel(KX_KERNEL(DirectXTestScale_comp));
    ASSERT_TRUE(code && code->hasUniforms());
    cacheProgram("scale", code, bytesOf(makeDxbc(scaleAndOffsetProgram(1))));

    std::shared_ptr<KXGPUBufferInfo> values;
    std::shared_ptr<KXGPUBufferInfo> download;
    ASSERT_OK(mDevice->createDeviceBufferVertex(kInvocations * 4, values));
    ASSERT_OK(mDevice->createDownloadBuffer(kInvocations * 4, false, download));
    // Invocation i has to write i * scale - 3: for i = 5 that is 32 in the first round and -13 in
    // the second. The buffer is used again, so values left from the first round would be noticed.
    for (const int scale : {7, -2}) {
        ASSERT_OK(mContext->runSingleCommand("scale", [&](KXGPUCmdBuffer& cmdBuffer) -> int {
            // The order is fixed: the pass has to be open before its uniforms and buffers can be
            // set, and both have to be in place when the dispatch is recorded.
            KX_TRY(cmdBuffer.beginComputePass({"scale", code}));
            KX_TRY(cmdBuffer.shaderVariables()->setUniformInt(KXShaderType::Compute, "scale", scale));
            KX_TRY(cmdBuffer.shaderVariables()->setUniformInt(KXShaderType::Compute, "offset", -3));
            KX_TRY(cmdBuffer.addStorageBuffer(values));
            KX_TRY(cmdBuffer.dispatchCompute(kInvocations, 1, 1));
            KX_TRY(cmdBuffer.endComputePass());
            auto* buffer = static_cast<KXDXBufferInfo*>(values.get());
            // Ending the pass leaves the buffer readable by shaders. The copy needs another state,
            // so the test records the barrier itself and then tells the buffer about it; otherwise
            // the second round would start its barrier from a state the resource is no longer in.
            EXPECT_EQ(buffer->state(), D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
            ID3D12GraphicsCommandList* list = KXDXCommands(cmdBuffer.nativeCmdBuffer());
            transition(list, buffer->resource(), buffer->state(), D3D12_RESOURCE_STATE_COPY_SOURCE);
            buffer->setState(D3D12_RESOURCE_STATE_COPY_SOURCE);
            list->CopyBufferRegion(static_cast<ID3D12Resource*>(download->nativeBuffer()), 0, buffer->resource(), 0,
                                   kInvocations * 4);
            return kKXNoError;
        }));
        KXGPUBufferMapping mapping(*download);
        ASSERT_OK(mapping.status());
        for (uint32_t i = 0; i < kInvocations; ++i) {
            int32_t value = 0;
            std::memcpy(&value, mapping.bytes() + 4 * i, 4);
            EXPECT_EQ(value, int32_t(i) * scale - 3) << i;
        }
    }
    // The second dispatch took the pass and the pipeline of the first.
    EXPECT_EQ(mDevice->dxPipelineCache()->computeProgramCount(), 1);
}

TEST_F(DirectXContextTest, AStorageImageIsFilledAndEndsReadyToBeSampled)
{
    KXGPUSpirvCode* code = KXGPUSpirvCode::forKernel(KX_KERNEL(DirectXTestFill_comp));
    ASSERT_TRUE(code && code->hasUniforms());
    cacheProgram("fill", code, bytesOf(makeDxbc(fillImageProgram(1))));

    KXGPUTextureCreateParams params({6, 4, 0}, KXGPUFormat::R8G8B8A8_UNORM, nullptr);
    // The kernel writes to the texture, which needs a view for unordered access. Storage binding
    // has to be asked for when the texture is created.
    params.setStorageBinding(true);
    const Texture texture = makeTexture(params);
    ASSERT_TRUE(texture);
    ASSERT_OK(mContext->runSingleCommand("fill", [&](KXGPUCmdBuffer& cmdBuffer) -> int {
        KX_TRY(cmdBuffer.beginComputePass({"fill", code}));
        // Stored in 8 bits, these channels become 0.2 * 255 = 51, 0.4 * 255 = 102, 0.6 * 255 = 153
        // and 255, the values compared below.
        KX_TRY(cmdBuffer.shaderVariables()->setUniformFloat4(KXShaderType::Compute, "color", 0.2f, 0.4f, 0.6f, 1));
        KX_TRY(cmdBuffer.addStorageTexture(texture));
        KX_TRY(cmdBuffer.dispatchCompute(6, 4, 1));
        return cmdBuffer.endComputePass();
    }));
    auto* image = dynamic_cast<KXDXImage*>(texture->gpuImage().get());
    ASSERT_TRUE(image);
    // Ending the pass moves the image from writing to reading, and the native state and the
    // tracked layout have to agree on that.
    EXPECT_EQ(image->imageState(), D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE);
    EXPECT_EQ(image->imageInfo()->layout(), KXGPULayout::IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

    KXImagePtr back;
    ASSERT_OK(mContext->downloadTexture(texture, back.outRef()));
    ASSERT_TRUE(back);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            const uint8_t* pixel = back->pixel<uint8_t>(x, y);
            EXPECT_EQ(pixel[0], 51);
            EXPECT_EQ(pixel[1], 102);
            EXPECT_EQ(pixel[2], 153);
            EXPECT_EQ(pixel[3], 255);
        }
    }
}

TEST_F(DirectXContextTest, WithoutACompilerOrAGoodCachedProgramAKernelIsNotBuilt)
{
    KXGPUSpirvCode* code = KXGPUSpirvCode::forKernel(KX_KERNEL(DirectXTestScale_comp));
    ASSERT_TRUE(code);
    // The errors expected below hold where kernels can't be compiled, and this line states that
    // condition.
    EXPECT_FALSE(mDevice->canRunKernels());
    // Beginning the pass is enough, because that is where the program is looked up and, if need
    // be, compiled. Nothing is dispatched.
    const auto dispatch = [&](const char* name) {
        return mContext->runSingleCommand(name, [&](KXGPUCmdBuffer& cmdBuffer) {
            return cmdBuffer.beginComputePass({name, code});
        });
    };
    EXPECT_EQ(dispatch("absent"), kKXErrNotImplemented);

    // A damaged record counts as not found: the kernel is made again, here without a compiler.
    QByteArray damaged = bytesOf(makeDxbc(scaleAndOffsetProgram(1)));
    // The container is now 4 bytes shorter than the size written in its header, so it can be
    // recognised as incomplete although its start is intact.
    damaged.chop(4);
    cacheProgram("damaged", code, damaged);
    EXPECT_EQ(dispatch("damaged"), kKXErrNotImplemented);
}

TEST_F(DirectXContextTest, SingleCommandsReportTheirRecordingAndJobsTheirKind)
{
    // A null label and an empty one are both accepted, and the code that the recording returns
    // comes back unchanged.
    EXPECT_EQ(mContext->runSingleCommand(nullptr, [](KXGPUCmdBuffer&) { return kKXErrNotFound; }), kKXErrNotFound);
    EXPECT_OK(mContext->runSingleCommand("", [](KXGPUCmdBuffer&) { return kKXNoError; }));

    KXGPUSemaphore* timeline = mContext->timelineSemaphore();
    ASSERT_TRUE(timeline);
    // With a current value of 5, the cancelled recording takes 6 and never signals it. The
    // semaphore therefore still reads 5, while the next value handed out is 7.
    const uint64_t before = timeline->currentValue();
    EXPECT_EQ(mContext->runSingleCommand("cancelled", [](KXGPUCmdBuffer&) { return kKXErrCancelled; }),
              kKXErrCancelled);
    EXPECT_EQ(timeline->currentValue(), before) << "a cancelled recording submits nothing";
    EXPECT_EQ(timeline->nextValue(), before + 2) << "its value was taken before it recorded";
    EXPECT_EQ(mContext->nextBinarySemaphore(), nullptr);

    // While the flag is set, a request for a compute buffer gives one of the graphics queue. It is
    // cleared again before the buffer that goes into the compute job is made.
    mDevice->setForceComputeOnGraphicsQueue(true);
    std::shared_ptr<KXGPUCmdBuffer> cmdBuffer;
    ASSERT_OK(mContext->createCmdBuffer(KXGPUQueueRole::Compute, cmdBuffer));
    EXPECT_EQ(cmdBuffer->queueRole(), KXGPUQueueRole::Graphics);
    mDevice->setForceComputeOnGraphicsQueue(false);
    ASSERT_OK(mContext->createCmdBuffer(KXGPUQueueRole::Compute, cmdBuffer));
    EXPECT_EQ(cmdBuffer->queueRole(), KXGPUQueueRole::Compute);
    ASSERT_OK(cmdBuffer->endRecording());

    // A job's kind is fixed when it is created, and a render job handed to the compute submission
    // is refused.
    std::shared_ptr<KXGPUJob> render;
    ASSERT_OK(mContext->createRenderJob(render));
    EXPECT_EQ(render->type(), KXGPUJobType::Render);
    EXPECT_EQ(mContext->submitComputeJob(render), kKXErrBadData);
    std::shared_ptr<KXGPUJob> compute;
    ASSERT_OK(mContext->createComputeJob(compute));
    // The command buffer was closed with endRecording above; the job takes it before being
    // submitted, and the wait is for the value the job itself promises.
    ASSERT_OK(compute->addSubmission({cmdBuffer}));
    ASSERT_OK(mContext->submitComputeJob(compute));
    ASSERT_OK(compute->completionSemaphore()->wait(compute->completionValue()));
    // At least, not exactly: a timeline semaphore only moves forward and may already have passed
    // this job's value.
    EXPECT_GE(compute->completionSemaphore()->currentValue(), compute->completionValue());

    EXPECT_EQ(mContext->beginCapture(), kKXErrBadData);
    EXPECT_EQ(mContext->endCapture(), kKXErrBadData);
}

// What a context refuses rather than use: a device that isn't there, and a device whose queues were never made, which
// can record a command but has no queue to submit it to.
TEST_F(DirectXContextTest, TheContextRefusesWhatItCannotTake)
{
    // One row for each refusal. A null `logged` means that the row checks the returned code and
    // not the log.
    const struct {
        const char* what;
        std::function<int()> call;
        int code;
        const char* logged;
    } rows[] = {
        {"no device",
         [] {
             KXDXContext context;
             return context.initialize(nullptr);
         },
         kKXErrBadData, nullptr},
        {"a device without queues",
         [] {
             KXDXPtr<ID3D12Device> native;
             // If no native device can be made, its HRESULT is returned. That doesn't match the
             // expected code, so the row fails visibly instead of testing nothing.
             if (const HRESULT result = KXDXCreateNativeDevice(native); FAILED(result))
                 return int(result);
             // initialize is not called on this device, so it has no queues. Creating the context
             // and recording still work, and the error first appears when the command is to be
             // signalled.
             const auto bare = KXMakeShared<KXDXDevice>(KXDXAdapterDesc {}, native, false);
             std::shared_ptr<KXGPUContext> context;
             KX_TRY(bare->createContext(context));
             return context->runSingleCommand("bare", [](KXGPUCmdBuffer&) { return kKXNoError; });
         },
         kKXErrBadData, "KXDXContext::runSingleCommand label='bare' stage='signalFence' hr=1006"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const LogCapture log;
        EXPECT_EQ(row.call(), row.code);
        if (row.logged)
            EXPECT_THAT(log.text(), testing::HasSubstr(row.logged));
    }
}

// A caller that waits on a job's completion blocks on the queue's semaphore while the queue's own thread blocks on it
// for the same job: both come back, job after job.
TEST_F(DirectXContextTest, ACallerAndTheQueueWaitOnOneJobAtOnce)
{
    constexpr int kJobs = 200;
    std::mutex mutex;
    std::condition_variable finished;
    int waited = 0;
    int failures = 0;
    std::thread caller([&] {
        for (int index = 0; index < kJobs; ++index) {
            std::shared_ptr<KXGPUCmdBuffer> cmdBuffer;
            std::shared_ptr<KXGPUJob> job;
            // The chain keeps the first error and skips the steps after it, so a command buffer or
            // job that wasn't made is never used. `reached` looks at the status first for the same
            // reason.
            int status = mContext->createCmdBuffer(KXGPUQueueRole::Compute, cmdBuffer);
            status = status ? status : cmdBuffer->endRecording();
            status = status ? status : mContext->createComputeJob(job);
            status = status ? status : job->addSubmission({cmdBuffer});
            status = status ? status : mContext->submitComputeJob(job);
            status = status ? status : job->completionSemaphore()->wait(job->completionValue());
            const bool reached
                = status == kKXNoError && job->completionSemaphore()->currentValue() >= job->completionValue();
            // Both counters change under the mutex that the main thread holds while it tests them,
            // so it can't miss the last job. Failed rounds are counted too, which lets the loop
            // reach its end after an error.
            const std::lock_guard lock(mutex);
            failures += reached ? 0 : 1;
            ++waited;
            finished.notify_all();
        }
    });
    std::unique_lock lock(mutex);
    // The 60 seconds are for all 200 jobs together. The predicate is tested again at each wake-up,
    // so a notification for an earlier job doesn't end the wait.
    const bool done = finished.wait_for(lock, std::chrono::seconds(60), [&] { return waited == kJobs; });
    lock.unlock();
    if (!done) {
        // A waiter that never wakes can't be joined; the program can't go on past it.
        ADD_FAILURE() << "the caller was left waiting after " << waited << " of " << kJobs << " jobs";
        caller.detach();
        // _Exit ends the program without running destructors. The detached thread still uses this
        // function's locals and the fixture's context, which a normal return would destroy under
        // it.
        std::_Exit(1);
    }
    caller.join();
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(waitForJobsReleased(mDevice.get())) << "the queue's thread was left waiting";
}

TEST_F(DirectXContextTest, SharedContextsAreMadeOnce)
{
    std::shared_ptr<KXGPUContext> first;
    std::shared_ptr<KXGPUContext> second;
    ASSERT_OK(mDevice->makeMainThreadContext(first));
    ASSERT_OK(mDevice->makeMainThreadContext(second));
    EXPECT_EQ(first, second);
    // `second` is used again here: the inpainting context has to differ from the main thread's,
    // which both earlier calls returned.
    ASSERT_OK(mDevice->makeInpaintContext(second));
    EXPECT_NE(first, second);
    EXPECT_EQ(first->engineType(), KXGPUDeviceType::DirectX12);
}

TEST_F(DirectXContextTest, UniformsSitAtMultiplesOf256InOneBuffer)
{
    KXGPUUboInfo vertex;
    // The vertex block of 80 bytes is padded to 256, and the fragment block of 16 starts there.
    // The data thus ends at 256 + 16 = 272, the raw size, and the buffer is rounded up to 512.
    vertex.size = 80;
    vertex.addMember("a", 64, 16);
    KXGPUUboInfo fragment;
    fragment.size = 16;
    fragment.addMember("b", 0, 16);

    KXDXShaderVariables variables(mDevice);
    // With no uniform layouts set there is nothing to store: the call succeeds and makes no
    // buffer.
    EXPECT_OK(variables.makeStorage());
    EXPECT_FALSE(variables.bufferInfo());
    variables.setVertexUBOInfo(&vertex);
    variables.setFragmentUBOInfo(&fragment);
    ASSERT_OK(variables.setUniformFloat4(KXShaderType::Vertex, "a", 1, 2, 3, 4));
    ASSERT_OK(variables.makeStorage());
    EXPECT_EQ(variables.size(), 512u);
    EXPECT_EQ(variables.rawSize(), 272u);
    ASSERT_EQ(variables.constantBufferRangeDescs().size(), 2u);
    const auto& vertexRange = variables.constantBufferRangeDescs()[0];
    const auto& fragmentRange = variables.constantBufferRangeDescs()[1];
    EXPECT_EQ(vertexRange.shaderType, KXShaderType::Vertex);
    EXPECT_EQ(vertexRange.offset, 0u);
    EXPECT_EQ(vertexRange.alignedSize, 256u);
    EXPECT_EQ(fragmentRange.shaderType, KXShaderType::Fragment);
    EXPECT_EQ(fragmentRange.offset, 256u);
    EXPECT_EQ(fragmentRange.alignedSize, 256u);

    // Storing again keeps the views and rewrites the data, with zeros between the stages.
    const KXDXConstantBufferID view = vertexRange.constantBufferView;
    ASSERT_OK(variables.makeStorage());
    EXPECT_EQ(variables.constantBufferRangeDescs()[0].constantBufferView, view);

    KXDXShaderVariables mixed(mDevice);
    KXGPUUboInfo compute;
    compute.size = 16;
    // One set of variables serves either a compute kernel or the graphics stages. Layouts for both
    // are refused before a buffer is made.
    mixed.setComputeUBOInfo(&compute);
    mixed.setFragmentUBOInfo(&fragment);
    EXPECT_EQ(mixed.makeStorage(), kKXErrBadData);
    EXPECT_FALSE(mixed.bufferInfo());

    KXDXShaderVariables alone(mDevice);
    KXGPUUboInfo large;
    // 300 bytes don't fit into one step of 256 and take two, so 512. Without a vertex block the
    // fragment block starts at 0; no room is kept for the absent stage.
    large.size = 300;
    alone.setFragmentUBOInfo(&large);
    ASSERT_OK(alone.makeStorage());
    EXPECT_EQ(alone.size(), 512u);
    ASSERT_EQ(alone.constantBufferRangeDescs().size(), 1u);
    EXPECT_EQ(alone.constantBufferRangeDescs()[0].offset, 0u);
    EXPECT_EQ(alone.constantBufferRangeDescs()[0].alignedSize, 512u);
}

TEST_F(DirectXContextTest, TheProgramCacheFileRoundTripsAndABadFileLeavesItEmpty)
{
    KXGPUSpirvCode* code = KXGPUSpirvCode::forKernel(KX_KERNEL(DirectXTestScale_comp));
    ASSERT_TRUE(code);
    KXDXPipelineCache* cache = mDevice->dxPipelineCache();
    // Storing a program marks the cache as changed and saving clears the mark. The file has to
    // exist after the save, because the caches below are filled from it.
    EXPECT_FALSE(cache->isDirty());
    const QByteArray program = bytesOf(makeDxbc(scaleAndOffsetProgram(1)));
    cacheProgram("scale", code, program);
    EXPECT_TRUE(cache->isDirty());
    ASSERT_OK(cache->saveCache());
    EXPECT_FALSE(cache->isDirty());
    ASSERT_TRUE(QFile::exists(cache->cacheFilePath().path()));

    // Setting the folder also loads the file found there. A second cache on the same device can
    // therefore play the part of the next run.
    const auto reload = [&](KXDXPipelineCache& fresh) { return fresh.setCacheFolder(KXQtPath(mFolder.path(), true)); };
    {
        KXDXPipelineCache fresh(mDevice);
        ASSERT_OK(reload(fresh));
        KXDXPipelineCache::ComputeProgram record;
        ASSERT_TRUE(fresh.findComputeProgram(KXDXPipelineCache::computeProgramName("scale"),
                                             KXDXPipelineCache::computeProgramHash(code), record));
        EXPECT_EQ(record.computeProgram, program);
        KXGPUUboInfo layout;
        ASSERT_OK(KXDXPipelineCache::uboInfoFromBytes(record.computeUniformLayout, &layout));
        EXPECT_EQ(layout.memberOffset("offset"), code->uboInfo()->memberOffset("offset"));
        // The name matches but the hash doesn't, and that counts as not found. A kernel whose code
        // has changed never gets the program of its older text.
        EXPECT_FALSE(fresh.findComputeProgram(KXDXPipelineCache::computeProgramName("scale"), "0", record));
        EXPECT_FALSE(fresh.isDirty());
    }

    // Wrapped, the payload is compressed and placed behind the two leading numbers that the loader
    // expects; otherwise it is written raw and fails at once. The stream version is pinned because
    // it decides how QDataStream writes its values. The ASSERT leaves only this lambda, not the
    // test.
    const auto writeFile = [&](const QByteArray& payload, bool wrap) {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_6_0);
        stream << quint32(0xDEAD1234) << qint32(1) << qCompress(payload);
        QFile file(cache->cacheFilePath().path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(wrap ? bytes : payload);
    };
    // A payload with the right magic but version 2, and nothing after it. It gets past the outer
    // wrapping and has to be turned down for its version.
    QByteArray versionTwo;
    {
        QDataStream stream(&versionTwo, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_6_0);
        stream << KXDXPipelineCache::kPayloadMagic << qint32(2);
    }
    for (const auto& [payload, wrap] : {std::pair {QByteArray("not a cache file"), false}, {versionTwo, true}}) {
        writeFile(payload, wrap);
        KXDXPipelineCache fresh(mDevice);
        // A file that can't be used isn't an error for the caller: setting the folder succeeds and
        // the cache starts empty.
        ASSERT_OK(reload(fresh));
        EXPECT_EQ(fresh.computeProgramCount(), 0);
        EXPECT_TRUE(fresh.libraryBytes().isEmpty());
    }

    // A payload without the magic is taken as the library bytes of the older layout, and rewritten.
    writeFile("library", true);
    KXDXPipelineCache older(mDevice);
    ASSERT_OK(reload(older));
    EXPECT_EQ(older.libraryBytes(), QByteArray("library"));
    // Loading the older layout marks the cache as changed, so saveCache writes it out. The next
    // cache finds the same bytes and is not marked, which shows that the file is now in the
    // current layout.
    EXPECT_TRUE(older.isDirty());
    ASSERT_OK(older.saveCache());
    KXDXPipelineCache rewritten(mDevice);
    ASSERT_OK(reload(rewritten));
    EXPECT_EQ(rewritten.libraryBytes(), QByteArray("library"));
    EXPECT_FALSE(rewritten.isDirty());
}

TEST_F(DirectXContextTest, AUniformLayoutFromTheFileMustLieWithinItsBuffer)
{
    KXGPUUboInfo layout;
    layout.name = "Uniforms";
    layout.size = 16;
    layout.addMember("scale", 0, 4);
    // Offset 12 plus 4 bytes ends exactly at the block's size of 16, which is still allowed.
    layout.addMember("offset", 12, 4);
    KXGPUUboInfo read;
    ASSERT_OK(KXDXPipelineCache::uboInfoFromBytes(KXDXPipelineCache::uboInfoToBytes(&layout), &read));
    EXPECT_EQ(read.name, "Uniforms");
    EXPECT_EQ(read.size, 16u);
    EXPECT_EQ(read.memberOffset("offset"), 12u);

    // Against a block of 16 bytes, 13 + 4 ends at 17; -4 turns into 4294967292 as an unsigned
    // offset; and 17 bytes from 0 are one too many.
    for (const auto& [offset, size] : {std::pair {13, 4}, {-4, 4}, {0, 17}}) {
        KXGPUUboInfo bad = layout;
        bad.members.clear();
        bad.addMember("scale", uint32_t(offset), uint64_t(size));
        EXPECT_EQ(KXDXPipelineCache::uboInfoFromBytes(KXDXPipelineCache::uboInfoToBytes(&bad), &read), kKXErrBadData)
            << offset << " " << size;
        // `read` held a good layout before the loop. A refused one must leave it without members,
        // so that a caller who goes on can't use a half-read or outdated layout.
        EXPECT_EQ(read.members.size(), 0u);
    }
    EXPECT_EQ(KXDXPipelineCache::uboInfoFromBytes("\x01", &read), kKXErrBadData);

    // A record that would let its members write anywhere, and no layout to read into.
    QByteArray negative;
    {
        QDataStream stream(&negative, QIODevice::WriteOnly);
        stream.setVersion(QDataStream::Qt_6_0);
        // The fields follow the order of the stored form: name, block size, number of members,
        // then a member's name, offset and size. Taken as unsigned, a size of -1 would be a huge
        // block into which offset 4096 seems to fit.
        stream << QString("Uniforms") << qint64(-1) << qint32(1) << QString("scale") << qint32(4096) << qint64(4);
    }
    const struct {
        const char* input;
        QByteArray bytes;
        KXGPUUboInfo* layout;
        int expected;
    } rows[] = {
        {"a block of negative size", negative, &read, kKXErrBadData},
        {"no layout", KXDXPipelineCache::uboInfoToBytes(&layout), nullptr, kKXErrBadData},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(KXDXPipelineCache::uboInfoFromBytes(row.bytes, row.layout), row.expected) << row.input;
    }
}

TEST_F(DirectXContextTest, StaleFilesOfThisAdapterGoAndOtherAdaptersFilesStay)
{
    KXDXPipelineCache* cache = mDevice->dxPipelineCache();
    QString prefix;
    QString current;
    cache->cacheFilePrefix(prefix);
    cache->cacheFileName(current);
    EXPECT_TRUE(current.startsWith(prefix + '-'));
    const QDir folder(mFolder.path());
    // The files are empty, since only their names decide what happens to them. The third name
    // shows why the dash belongs to the comparison: another adapter's prefix can begin with this
    // one's whole prefix and then go on, here with a 3.
    for (const QString& name :
         {current, prefix + "-older driver", prefix + "3-another adapter", QString("unrelated")}) {
        QFile file(folder.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    ASSERT_OK(cache->removeStaleFiles());
    EXPECT_TRUE(folder.exists(current));
    EXPECT_FALSE(folder.exists(prefix + "-older driver"));
    EXPECT_TRUE(folder.exists(prefix + "3-another adapter"));
    EXPECT_TRUE(folder.exists("unrelated"));
}

TEST_F(DirectXContextTest, AComputeRootSignatureHasATableForEachBindingInOrder)
{
    KXGPUSpirvCode* code = KXGPUSpirvCode::forKernel(KX_KERNEL(DirectXTestFill_comp));
    ASSERT_TRUE(code);
    cacheProgram("layout", code, bytesOf(makeDxbc(fillImageProgram(1))));
    std::unique_ptr<KXGPUPipeline> made = mDevice->createPipelineInstance();
    auto* pipeline = dynamic_cast<KXDXPipeline*>(made.get());
    ASSERT_TRUE(pipeline);
    KXGPUPipelineKey key;
    key.setName("layout");
    key.setPipelineKind(KXGPUPipelineKind::Compute);
    pipeline->setKey(key);
    pipeline->setComputeCode(code);
    // The key says compute, so building a graphics pipeline from it is refused, and the object can
    // still be built as what it is.
    EXPECT_EQ(pipeline->makeGraphicsPipeline(), kKXErrBadData);
    ASSERT_OK(pipeline->makeComputePipeline());
    // Starts at a value that no lookup should give, so a lookup that reports success without
    // writing the index is noticed.
    uint32_t index = 99;
    ASSERT_TRUE(pipeline->computeUboRootIndex(index));
    EXPECT_EQ(index, 0u);
    // The uniform block has root index 0 and the storage image at binding 1 has root index 1. The
    // same binding asked for as a sampled texture isn't found, because lookups go by kind as well.
    ASSERT_TRUE(pipeline->computeStorageRootIndex(1, index));
    EXPECT_EQ(index, 1u);
    EXPECT_FALSE(pipeline->computeTextureRootIndex(1, index));
    EXPECT_TRUE(pipeline->computePipelineState());
    EXPECT_EQ(pipeline->computeUboInfo()->memberOffset("color"), 0u);
    EXPECT_TRUE(KXDXPipelineCache::computePipelineStateName({}, {}).startsWith("compute-"));
}

// What a pipeline refuses, or does without, instead of reading through a null or another back end's object.
TEST_F(DirectXContextTest, APipelineRefusesWhatItCannotRead)
{
    // An object of the common base class, not of KXDXVertexData; it stands for vertex data of a
    // different back end.
    KXGPUVertexData otherBackEnds;
    KXGPUSpirvCode* vertexCode = KXGPUSpirvCode::forKernel(KX_KERNEL(DirectXTestPosition_vert));
    KXGPUSpirvCode* fragmentCode = KXGPUSpirvCode::forKernel(KX_KERNEL(DirectXTestColor_frag));
    ASSERT_TRUE(vertexCode && fragmentCode);
    const struct {
        const char* what;
        std::function<int(KXDXPipeline&)> call;
        int expected;
    } rows[] = {
        {"no vertex data", [](KXDXPipeline& pipeline) { return pipeline.loadVertexDataDesc(nullptr); }, kKXErrBadData},
        {"another back end's vertex data",
         [&](KXDXPipeline& pipeline) { return pipeline.loadVertexDataDesc(&otherBackEnds); }, kKXErrBadData},
        {"a compute pipeline without its module",
         [](KXDXPipeline& pipeline) {
             // The key names a compute pipeline, but setComputeCode is never called, so there is
             // no kernel to build from.
             KXGPUPipelineKey key;
             key.setName("no module");
             key.setPipelineKind(KXGPUPipelineKind::Compute);
             pipeline.setKey(key);
             return pipeline.makeComputePipeline();
         },
         kKXErrBadData},
        // Without a blend the pipeline draws with the default one: writing every channel, blending off.
        {"a graphics pipeline without a blend",
         [&](KXDXPipeline& pipeline) -> int {
             // Both programs are stored under this pipeline's name and the hash of the two sources
             // together, so the build finds them without a compiler. The input signature has to
             // name TEXCOORD 0, the semantic that the vertex layout gives its first array.
             mDevice->dxPipelineCache()->storeGraphicsProgram(
                 KXDXPipelineCache::graphicsProgramName("unblended"),
                 KXDXPipelineCache::graphicsProgramHash(vertexCode, fragmentCode),
                 bytesOf(makeDxbc(passPositionProgram(), {{"TEXCOORD", 0, 0, 0x0F}}, {{"SV_Position", 1, 0, 0}})),
                 bytesOf(makeDxbc(uniformColorProgram(), {}, {{"SV_Target", 0, 0, 0}})), vertexCode->uboInfo(),
                 fragmentCode->uboInfo());
             KXGPUPipelineKey key;
             key.setName("unblended");
             key.setPipelineKind(KXGPUPipelineKind::Graphics);
             pipeline.setKey(key);
             pipeline.setCode(vertexCode, fragmentCode);
             pipeline.setFrameBufferFormat(KXGPUFormat::R8G8B8A8_UNORM);
             KXDXVertexData vertices;
             vertices.setGeometryMode(KXGPUTopology::TriangleList);
             // Only the description of the array is needed to build the pipeline; no vertices are
             // added.
             KX_TRY(vertices.addContiguousArrayDescVec4F(0));
             KX_TRY(pipeline.loadVertexDataDesc(&vertices));
             KX_TRY(pipeline.makeGraphicsPipeline());
             return pipeline.graphicsPipelineState() ? kKXNoError : kKXErrNoObject;
         },
         kKXNoError},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Each row gets a new pipeline, so nothing set by one case can help or hinder the next.
        std::unique_ptr<KXGPUPipeline> made = mDevice->createPipelineInstance();
        auto* pipeline = dynamic_cast<KXDXPipeline*>(made.get());
        ASSERT_TRUE(pipeline);
        EXPECT_EQ(row.call(*pipeline), row.expected);
    }
}

/// Draws with the hand-made vertex and pixel programs, cached for their GLSL twins.
class DirectXRenderPassTest : public DirectXContextTest {
protected:
    static constexpr int kSide = 8;

    void SetUp() override
    {
        DirectXContextTest::SetUp();
        mVertexCode = KXGPUSpirvCode::forKernel(KX_KERNEL(DirectXTestPosition_vert));
        mFragmentCode = KXGPUSpirvCode::forKernel(KX_KERNEL(DirectXTestColor_frag));
        ASSERT_TRUE(mVertexCode && mFragmentCode && mFragmentCode->hasUniforms());
        const QByteArray vertexProgram
            = bytesOf(makeDxbc(passPositionProgram(), {{"TEXCOORD", 0, 0, 0x0F}}, {{"SV_Position", 1, 0, 0}}));
        const QByteArray pixelProgram = bytesOf(makeDxbc(uniformColorProgram(), {}, {{"SV_Target", 0, 0, 0}}));
        // The name has to be the one that draw() puts into its pass description, "color", and the
        // hash has to come from the same two sources. Otherwise the programs aren't found when the
        // pass begins.
        mDevice->dxPipelineCache()->storeGraphicsProgram(
            KXDXPipelineCache::graphicsProgramName("color"),
            KXDXPipelineCache::graphicsProgramHash(mVertexCode, mFragmentCode), vertexProgram, pixelProgram,
            mVertexCode->uboInfo(), mFragmentCode->uboInfo());

        KXGPUTextureCreateParams params({kSide, kSide, 0}, KXGPUFormat::R8G8B8A8_UNORM, nullptr);
        mTarget = makeTexture(params);
        ASSERT_TRUE(mTarget);
    }

    void TearDown() override
    {
        // The target is let go first, before the base teardown waits for the jobs and drops the
        // context that the texture was made with.
        mTarget.reset();
        DirectXContextTest::TearDown();
    }

    /// Draws the triangles of `corners` (x, y pairs) in the colour, over a clear of `clear` unless it is null.
    int draw(const std::vector<float>& corners, _KXVec4F color, const _KXVec4F* clear)
    {
        auto vertices = std::dynamic_pointer_cast<KXDXVertexData>(mContext->createVertexData());
        auto blend = std::dynamic_pointer_cast<KXDXBlend>(mContext->createBlend());
        // Both casts give null if the context returns nothing or an object of another type, and
        // the function then returns an error instead of using them.
        KX_REQUIRE(vertices && blend, kKXErrBadData);
        vertices->setGeometryMode(KXGPUTopology::TriangleList);
        // The corners are taken in pairs, with z = 0 and w = 1, and a single number left at the
        // end is ignored. Six numbers give three vertices; an empty list gives none, so the pass
        // does no more than clear.
        for (size_t i = 0; i + 1 < corners.size(); i += 2)
            vertices->addKXVec4F({corners[i], corners[i + 1], 0, 1});
        vertices->setVertexCount(int(corners.size() / 2));
        KX_TRY(vertices->addContiguousArrayDescVec4F(0));
        // Without a clear colour the pass keeps what the target already holds, which lets a test
        // draw over an earlier result.
        if (clear)
            blend->setClearColor(*clear);

        KXGPUGraphicsRenderPassDesc desc;
        desc.name = "color";
        desc.viewport = {0, 0, kSide, kSide};
        desc.targetTexture = mTarget;
        desc.vertexCode = mVertexCode;
        desc.fragmentCode = mFragmentCode;
        desc.vertexData = vertices;
        desc.blend = blend;
        return mContext->runSingleCommand("draw", [&](KXGPUCmdBuffer& cmdBuffer) -> int {
            // Beginning the pass finds the pipeline and so the layout of the uniforms; the colour
            // can be set by name only after that. Ending the pass comes last, with the uniforms in
            // place.
            KX_TRY(cmdBuffer.beginGraphicsRenderPass(desc));
            KX_TRY(cmdBuffer.shaderVariables()->setUniformKXVec4F(KXShaderType::Fragment, "color", color));
            return cmdBuffer.endGraphicsRenderPass();
        });
    }

    /// The target's pixel, as bytes.
    std::vector<uint32_t> pixels()
    {
        // A row of 8 texels has 32 bytes, but rows in the buffer lie at the padded pitch. They are
        // copied one by one into a packed array, where pixel (x, y) is at y * 8 + x.
        uint64_t rowPitch = 0;
        uint64_t total = 0;
        EXPECT_OK(mDevice->uploadLayoutForImage(KXGPUFormat::R8G8B8A8_UNORM, {kSide, kSide, 0}, 0, rowPitch, total));
        std::shared_ptr<KXGPUBufferInfo> download;
        EXPECT_OK(mDevice->createDownloadBuffer(total, false, download));
        EXPECT_OK(mContext->runSingleCommand("read back", [&](KXGPUCmdBuffer& cmdBuffer) {
            return mDevice->recordImageDownload(cmdBuffer.nativeCmdBuffer(), mTarget->gpuImage().get(),
                                                {0, 0, kSide, kSide}, download);
        }));
        std::vector<uint32_t> values(kSide * kSide);
        KXGPUBufferMapping mapping(*download);
        EXPECT_OK(mapping.status());
        for (int y = 0; y < kSide; ++y)
            std::memcpy(&values[y * kSide], mapping.bytes() + y * rowPitch, kSide * 4);
        return values;
    }

    KXGPUSpirvCode* mVertexCode = nullptr;
    KXGPUSpirvCode* mFragmentCode = nullptr;
    Texture mTarget;
};

TEST_F(DirectXRenderPassTest, ARenderTargetIsClearedAndDrawnOver)
{
    // The bytes in memory are red, green, blue, alpha. Read as a little-endian number, red is the
    // lowest byte and alpha the highest, so opaque blue is 0xFFFF0000.
    constexpr uint32_t kBlue = 0xFFFF0000;
    constexpr uint32_t kRed = 0xFF0000FF;
    const _KXVec4F blue {0, 0, 1, 1};
    // No corners are given, so the red colour must not appear anywhere and the target shows the
    // clear alone.
    ASSERT_OK(draw({}, {1, 0, 0, 1}, &blue));
    EXPECT_THAT(pixels(), testing::Each(kBlue));
    auto* target = dynamic_cast<KXDXImage*>(mTarget->gpuImage().get());
    ASSERT_TRUE(target);
    EXPECT_EQ(target->imageInfo()->layout(), KXGPULayout::IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    EXPECT_TRUE(target->imageInfo()->contentInitialized());

    // The lower left half, without a clear: the rest keeps the blue.
    ASSERT_OK(draw({-1, -1, 1, -1, -1, 1}, {1, 0, 0, 1}, nullptr));
    const std::vector<uint32_t> drawn = pixels();
    // In clip space y points up, while row 0 of the target is its top. The lower left pixel is
    // therefore the first of row 7 and has to be red; the last pixel of row 0 is the upper right
    // and stays blue.
    EXPECT_EQ(drawn[(kSide - 1) * kSide], kRed);
    EXPECT_EQ(drawn[kSide - 1], kBlue);
    // The two counts add up to 64 only if no pixel has a mixed colour, so the draw replaced the
    // blue and didn't blend with it.
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), kRed) + std::count(drawn.begin(), drawn.end(), kBlue),
              kSide * kSide);

    // A whole-target triangle in another colour: the cached pipeline takes the new uniforms.
    ASSERT_OK(draw({-1, -1, 3, -1, -1, 3}, {0, 1, 0, 1}, nullptr));
    EXPECT_THAT(pixels(), testing::Each(0xFF00FF00u));
}

TEST(DirectXBlend, FactorsTranslateAndTheKeyIsEmptyWhileBlendingIsOff)
{
    KXDXBlend blend;
    EXPECT_EQ(blend.targetBlendDesc().RenderTargetWriteMask, D3D12_COLOR_WRITE_ENABLE_ALL);
    blend.setColorBlendFactors(KXGPUBlendFactor::ConstantColor, KXGPUBlendFactor::OneMinusSrcAlpha);
    // Factors are already set, but they count only once blending is on. Until then the key is
    // empty and no blend factor has to be supplied.
    EXPECT_EQ(blend.key(), "");
    EXPECT_FALSE(blend.usesBlendFactor());
    blend.setBlendEnabled(true);
    EXPECT_TRUE(blend.usesBlendFactor());
    blend.setColorBlendOp(KXGPUBlendOp::Max);
    // The numbers are Direct3D's own enumerators: 1 for enabled, 14 for the blend factor, 6 for
    // inverse source alpha, 5 for the maximum, and 15 for writing all four channels.
    EXPECT_EQ(blend.key(), " 1 14 6 5 0 0 0 15 0");
    EXPECT_EQ(KXDXBlend::blendFactor(KXGPUBlendFactor::ConstantAlpha), D3D12_BLEND_BLEND_FACTOR);
    // Values outside the enumerations fall back to a defined result, zero for a factor and add for
    // an operation.
    EXPECT_EQ(KXDXBlend::blendFactor(KXGPUBlendFactor(40)), D3D12_BLEND_ZERO);
    EXPECT_EQ(KXDXBlend::blendOp(KXGPUBlendOp(9)), D3D12_BLEND_OP_ADD);
    EXPECT_FALSE(blend.hasClearColor());
    blend.setClearColor(0.5f, 0, 0, 1);
    EXPECT_TRUE(blend.hasClearColor());
    // The last of the eight target slots carries the same description as the first.
    EXPECT_EQ(blend.blendDesc().RenderTarget[7].SrcBlend, D3D12_BLEND_BLEND_FACTOR);
}

TEST_F(DirectXContextTest, EachContiguousArrayHasAVertexBufferViewOfItsOwn)
{
    KXDXVertexData vertices;
    // An interleaved element needs an array description that has been begun; without one it is
    // refused.
    EXPECT_EQ(vertices.addInterleaveArrayDescVec2F(0), kKXErrBadData);
    // Twelve floats are 48 bytes. The pairs occupy bytes 0 to 15, the single floats 16 to 31 and
    // the four-component vector 32 to 47, so each array ends where the next begins and the last
    // view gets 48 - 32 = 16 bytes.
    for (int i = 0; i < 12; ++i)
        vertices.addFloat(float(i));
    ASSERT_OK(vertices.addContiguousArrayDescVec2F(0));
    ASSERT_OK(vertices.addContiguousArrayDescFloat(16));
    ASSERT_OK(vertices.addContiguousArrayDescVec4F(32));
    ASSERT_EQ(vertices.inputElements().size(), 3u);
    EXPECT_EQ(vertices.inputElements()[2].SemanticIndex, 2u);
    EXPECT_EQ(vertices.inputElements()[2].InputSlot, 2u);
    EXPECT_STREQ(vertices.inputElements()[1].SemanticName, "TEXCOORD");
    vertices.setGeometryMode(KXGPUTopology::TriangleStrip);
    EXPECT_EQ(vertices.primitiveTopology(), D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    EXPECT_EQ(vertices.primitiveTopologyType(), D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE);

    KXDXGeometry geometry(mDevice);
    // The geometry gets a copy, so clearing `vertices` further down doesn't change what its
    // buffers were made from.
    geometry.setVertexData(std::make_shared<KXDXVertexData>(vertices));
    ASSERT_OK(geometry.createBuffers());
    ASSERT_EQ(geometry.vertexBufferViews().size(), 3u);
    EXPECT_EQ(geometry.vertexBufferViews()[0].SizeInBytes, 16u);
    EXPECT_EQ(geometry.vertexBufferViews()[1].StrideInBytes, 4u);
    EXPECT_EQ(geometry.vertexBufferViews()[2].SizeInBytes, 48u - 32u);
    EXPECT_EQ(geometry.indexBufferView().SizeInBytes, 0u);

    vertices.clear();
    EXPECT_TRUE(vertices.inputElements().empty());
    // Interleaved elements share one slot and differ by offset: 8 bytes for the pair and 16 for
    // the vector make the stride of 24.
    ASSERT_OK(vertices.beginInterleaveArrayDesc(24));
    ASSERT_OK(vertices.addInterleaveArrayDescVec2F(0));
    ASSERT_OK(vertices.addInterleaveArrayDescVec4F(8));
    ASSERT_OK(vertices.endInterleaveArrayDesc());
    EXPECT_EQ(vertices.inputElements()[1].InputSlot, 0u);
    EXPECT_EQ(vertices.inputElements()[1].AlignedByteOffset, 8u);
    EXPECT_EQ(vertices.arrayStrides(), std::vector<uint32_t> {24});

    // An offset or stride that the 32-bit fields of a layout can't hold is refused rather than cut short.
    constexpr uint64_t kPast32Bits = uint64_t(1) << 32;
    KXDXVertexData wide;
    EXPECT_EQ(wide.addContiguousArrayDescFloat(kPast32Bits), kKXErrBadData);
    EXPECT_EQ(wide.beginInterleaveArrayDesc(kPast32Bits), kKXErrBadData);
    // After the refused calls a valid array can still be begun. The oversized element adds nothing
    // to it: the stride of 16 is there and the list of elements is empty.
    ASSERT_OK(wide.beginInterleaveArrayDesc(16));
    EXPECT_EQ(wide.addInterleaveArrayDescVec4F(kPast32Bits), kKXErrBadData);
    EXPECT_TRUE(wide.inputElements().empty());
    EXPECT_EQ(wide.arrayStrides(), std::vector<uint32_t> {16});
}

TEST(DirectXMipMaps, DispatchesWriteUpToFourMipsThatHalveEvenly)
{
    const auto dispatches = [](uint32_t width, uint32_t height, uint32_t mips) {
        std::vector<uint32_t> counts;
        // Each round starts from the last mip written so far, with sides that never fall below 1,
        // and ends when there are no mips left to make. mipsPerDispatch has to return at least 1
        // for the loop to finish.
        for (uint32_t source = 0; source + 1 < mips;) {
            const uint32_t count = KXDXMipMaps::mipsPerDispatch(std::max(1u, width >> source),
                                                                std::max(1u, height >> source), mips - 1 - source);
            counts.push_back(count);
            source += count;
        }
        return counts;
    };
    // Eleven mips mean ten to write. From 1024 one dispatch writes four, down to 64, the next four
    // reach 4, and the last two reach 1.
    EXPECT_EQ(dispatches(1024, 1024, 11), (std::vector<uint32_t> {4, 4, 2}));
    EXPECT_EQ(dispatches(16, 1, 5), (std::vector<uint32_t> {4}));
    // 12 by 10 halves evenly once, to 6 by 5. From there on an odd side is met at each step, so
    // each dispatch writes a single mip.
    EXPECT_EQ(dispatches(12, 10, 4), (std::vector<uint32_t> {1, 1, 1}));
    // The variant tells which sides are odd. For 5 by 3 both are, which gives 3; for 4 by 3 only
    // the height is, which gives 2.
    EXPECT_EQ(KXDXMipMaps::variant(5, 3), 3u);
    EXPECT_EQ(KXDXMipMaps::variant(4, 3), 2u);
    bool fourChannels = false;
    // A format with one channel has to set the flag to false; a format the generator can't write
    // is refused altogether.
    EXPECT_TRUE(KXDXMipMaps::supportsFormat(DXGI_FORMAT_R16_FLOAT, fourChannels));
    EXPECT_FALSE(fourChannels);
    EXPECT_FALSE(KXDXMipMaps::supportsFormat(DXGI_FORMAT_R8_UNORM, fourChannels));
}

/// Textures with mips, filled on upload by the device's mip generator.
class DirectXMipMapTest : public DirectXContextTest {
protected:
    /// The texels of one mip, rows packed.
    std::vector<uint8_t> readMip(KXDXImage& image, uint32_t mip)
    {
        // GetCopyableFootprints describes this one mip as it will lie in the buffer: the number of
        // rows, the bytes in a row without padding, and the padded pitch. The total is the size
        // the download buffer needs.
        D3D12_RESOURCE_DESC desc = KXDXResourceDesc(image.nativeResource());
        D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint {};
        UINT rows = 0;
        UINT64 rowBytes = 0;
        UINT64 total = 0;
        mDevice->nativeDevice()->GetCopyableFootprints(&desc, mip, 1, 0, &footprint, &rows, &rowBytes, &total);
        std::shared_ptr<KXGPUBufferInfo> download;
        EXPECT_OK(mDevice->createDownloadBuffer(total, false, download));
        EXPECT_OK(mContext->runSingleCommand("read a mip", [&](KXGPUCmdBuffer& cmdBuffer) -> int {
            // The mips are made on the GPU, so the copy has to wait for the work that the image
            // still has pending.
            KX_TRY(cmdBuffer.addImageCompletionWait(&image));
            const KXGPUNativeCmdBufferHdl& handle = cmdBuffer.nativeCmdBuffer();
            // The copy needs the image as a transfer source. It is put back into the shader-read
            // layout afterwards, so that mips can be read one after another and the image is left
            // as the tests expect it.
            KX_TRY(image.transitionLayout(handle, KXGPULayout::IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL));
            D3D12_TEXTURE_COPY_LOCATION target {};
            target.pResource = static_cast<ID3D12Resource*>(download->nativeBuffer());
            target.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
            target.PlacedFootprint = footprint;
            D3D12_TEXTURE_COPY_LOCATION source {};
            source.pResource = image.nativeResource();
            source.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
            // The subresource index equals the mip level here because the texture has a single
            // array slice and plane.
            source.SubresourceIndex = mip;
            KXDXCommands(handle)->CopyTextureRegion(&target, 0, 0, 0, &source, nullptr);
            return image.transitionLayout(handle, KXGPULayout::IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        }));
        std::vector<uint8_t> texels(size_t(rows * rowBytes));
        KXGPUBufferMapping mapping(*download);
        EXPECT_OK(mapping.status());
        // Drops the padding between rows, so the result can be indexed by row and column alone.
        for (UINT y = 0; y < rows; ++y)
            std::memcpy(texels.data() + y * rowBytes, mapping.bytes() + y * footprint.Footprint.RowPitch, rowBytes);
        return texels;
    }
};

TEST_F(DirectXMipMapTest, EveryMipIsTheBoxAverageOfTheOneBefore)
{
    constexpr int kSide = 16;
    QByteArray texels = noise(kSide * kSide * 4);
    KXGPUTextureCreateParams params({kSide, kSide, 0}, KXGPUFormat::R8G8B8A8_UNORM, CFData::make(texels).get());
    params.setMipmap(true);
    const Texture texture = makeTexture(params);
    ASSERT_TRUE(texture);
    auto* image = dynamic_cast<KXDXImage*>(texture->gpuImage().get());
    ASSERT_TRUE(image);
    // The sides go 16, 8, 4, 2, 1, which makes five levels with the full image.
    ASSERT_EQ(image->mipLevels(), 5u);
    EXPECT_EQ(image->imageInfo()->layout(), KXGPULayout::IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

    // The texels are bytes: each char is read as unsigned before it becomes a number.
    std::vector<double> expected;
    for (const char texel : texels)
        expected.push_back(double(uint8_t(texel)));
    // `side` is the side of the mip being checked, so `expected` still holds an image of twice
    // that side when the loop body starts. The lambda therefore uses side * 2 as the length of a
    // source row.
    for (uint32_t mip = 1, side = kSide / 2; mip < 5; ++mip, side /= 2) {
        std::vector<double> next(side * side * 4);
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x)
                for (uint32_t c = 0; c < 4; ++c) {
                    const auto at = [&](uint32_t sx, uint32_t sy) { return expected[(sy * side * 2 + sx) * 4 + c]; };
                    next[(y * side + x) * 4 + c]
                        = (at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1))
                        / 4;
                }
        // The reference goes on with its unrounded averages, while the texture stores whole bytes.
        // The tolerance of 1.5 makes room for the rounding this brings from level to level.
        expected = next;
        const std::vector<uint8_t> made = readMip(*image, mip);
        ASSERT_EQ(made.size(), expected.size()) << mip;
        for (size_t i = 0; i < made.size(); ++i)
            ASSERT_NEAR(made[i], expected[i], 1.5) << "mip " << mip << " sample " << i;
    }

    // Again, with the views of the first time.
    const std::vector<KXDXTextureViewID> views = image->mipUnorderedAccessViews();
    // Generating again has to work on an image that already has its mips, and it has to reuse the
    // per-mip views instead of taking new descriptors.
    ASSERT_OK(image->generateMipmaps(mContext.get()));
    EXPECT_EQ(image->mipUnorderedAccessViews(), views);
}

TEST_F(DirectXMipMapTest, OddSidesKeepAnEvenColourAndOneMipRecordsNothing)
{
    constexpr int kWidth = 13;
    constexpr int kHeight = 7;
    // 0.375 is exact in binary, and averaging equal values gives the value back whatever the
    // weights, as long as they add up to 1. A sample taken from outside an odd-sided image, or
    // weights that don't add up, would show.
    std::vector<float> values(kWidth * kHeight, 0.375f);
    KXGPUTextureCreateParams params(
        {kWidth, kHeight, 0}, KXGPUFormat::R32_SFLOAT,
        CFData::make(QByteArray(reinterpret_cast<const char*>(values.data()), qsizetype(values.size() * 4))).get());
    params.setMipmap(true);
    const Texture texture = makeTexture(params);
    ASSERT_TRUE(texture);
    auto* image = dynamic_cast<KXDXImage*>(texture->gpuImage().get());
    ASSERT_TRUE(image);
    // The levels are 13 by 7, 6 by 3, 3 by 1 and 1 by 1. At the last one 7 >> 3 is 0, which is why
    // the expected size below takes at least 1 for a side.
    ASSERT_EQ(image->mipLevels(), 4u);
    for (uint32_t mip = 1; mip < 4; ++mip) {
        const std::vector<uint8_t> made = readMip(*image, mip);
        ASSERT_EQ(made.size(), size_t(std::max(1, kWidth >> mip) * std::max(1, kHeight >> mip) * 4)) << mip;
        for (size_t i = 0; i < made.size(); i += 4) {
            float value = 0;
            std::memcpy(&value, made.data() + i, 4);
            EXPECT_FLOAT_EQ(value, 0.375f) << "mip " << mip << " texel " << i / 4;
        }
    }

    // This texture has a single level, so there is nothing to generate. The call still succeeds,
    // and the empty list of views shows that no descriptors were taken for it.
    const Texture single = makeTexture({{4, 4, 0}, KXGPUFormat::R8G8B8A8_UNORM, nullptr});
    ASSERT_TRUE(single);
    std::shared_ptr<KXGPUCmdBuffer> cmdBuffer;
    ASSERT_OK(mContext->createCmdBuffer(KXGPUQueueRole::Graphics, cmdBuffer));
    EXPECT_OK(mDevice->mipMaps()->generateMipmaps(*cmdBuffer, single->gpuImage().get()));
    EXPECT_TRUE(dynamic_cast<KXDXImage*>(single->gpuImage().get())->mipShaderResourceViews().empty());
    ASSERT_OK(cmdBuffer->endRecording());
}

TEST_F(DirectXContextTest, AFailureOnAHealthyDeviceLogsItsEventOnly)
{
    LogCapture log;
    // The log line gives the HRESULT as a number and by name, and shortens the path to the file
    // name. As the device still works, nothing about a removed device may follow.
    mDevice->reportGPUFailure(int(E_INVALIDARG), "/some/folder/Source.cpp", 12);
    EXPECT_THAT(log.text(),
                testing::HasSubstr("Event (0x80070057) E_INVALIDARG on line 12 of Source.cpp - 'unavailable'"));
    EXPECT_THAT(log.text(), testing::Not(testing::HasSubstr("device removed")));
}

TEST_F(DirectXContextTest, ABufferIsMappedOnceAtATime)
{
    std::shared_ptr<KXGPUBufferInfo> buffer;
    ASSERT_OK(mDevice->createUploadBuffer(64, false, buffer));
    void* first = nullptr;
    // Without a place for the address the call is refused, and the buffer must not count as mapped
    // afterwards.
    EXPECT_EQ(buffer->map(nullptr), kKXErrBadData);
    EXPECT_FALSE(buffer->isMapped());
    ASSERT_OK(buffer->map(&first));
    ASSERT_TRUE(first);
    // Starts as a non-null address, so that the refused second mapping can be seen to reset it.
    void* second = &first;
    EXPECT_EQ(buffer->map(&second), kKXErrBadData);
    EXPECT_EQ(second, nullptr);
    std::memset(first, 7, 64);
    buffer->unmap();
    // A second unmap has no effect, so cleaning up twice does no harm.
    buffer->unmap();
    EXPECT_FALSE(buffer->isMapped());
}

TEST_F(DirectXContextTest, APassOfTheOtherKindThanItsPipelineIsRefused)
{
    KXGPUSpirvCode* code = KXGPUSpirvCode::forKernel(KX_KERNEL(DirectXTestFill_comp));
    ASSERT_TRUE(code);
    cacheProgram("kind", code, bytesOf(makeDxbc(fillImageProgram(1))));
    KXGPUPipeline* pipeline = nullptr;
    KXGPUPipelineKey key;
    key.setName("kind");
    key.setPipelineKind(KXGPUPipelineKind::Compute);
    // The key string is made last, once the name, the kind and the code are in place.
    key.setCode(nullptr, nullptr, code);
    key.makeKeyStr();
    // The function passed in builds the pipeline: it creates the instance, gives it the key and
    // the kernel, and makes it. The checkout then returns it through `pipeline`, which the test
    // uses as a plain pointer without owning it.
    ASSERT_OK(mContext->checkoutPipeline(
        key,
        [&](const KXGPUPipelineKey& made, std::unique_ptr<KXGPUPipeline>& instance) {
            instance = mContext->createPipelineInstance();
            instance->setKey(made);
            instance->setComputeCode(code);
            return instance->makeComputePipeline();
        },
        pipeline));
    std::shared_ptr<KXGPURenderPass> renderPass;
    // The pipeline is a compute one, so a render pass for it is refused and the pointer stays
    // null. The same pipeline is then accepted for a compute pass, so the refusal was for its kind
    // and left it usable.
    EXPECT_EQ(mContext->checkoutRenderPass(pipeline, renderPass), kKXErrBadData);
    EXPECT_FALSE(renderPass);
    std::shared_ptr<KXGPUComputePass> computePass;
    ASSERT_OK(mContext->checkoutComputePass(pipeline, computePass));
    EXPECT_TRUE(std::dynamic_pointer_cast<KXDXComputePass>(computePass));
    EXPECT_OK(mContext->checkinComputePass(computePass));
    EXPECT_EQ(mContext->checkoutComputePass(nullptr, computePass), kKXErrBadData);
}

TEST(DirectXPrograms, ADebugDeviceKeepsTheTranslatedTextAndStoredBytesMustBeAWholeContainer)
{
    KXDXPtr<ID3D12Device> native;
    ASSERT_EQ(KXDXCreateNativeDevice(native), S_OK);
    // This test makes its own device because the last argument, which turns on debugging, is given
    // at construction. It has to call initialize and shutdown itself.
    auto device = KXMakeShared<KXDXDevice>(KXDXAdapterDesc {}, native, true);
    ASSERT_OK(device->initialize());
    std::shared_ptr<KXGPUContext> context;
    ASSERT_OK(device->createContext(context));
    KXGPUSpirvCode* code = KXGPUSpirvCode::forKernel(KX_KERNEL(DirectXTestScale_comp));
    ASSERT_TRUE(code);

    // The process id in the name keeps test programs that run at the same time from writing to one
    // file.
    const QString name = QString("debug-text-%1").arg(QCoreApplication::applicationPid());
    // Compiling fails here, but the translated text has been written by then, so it can be read
    // back from the raw folder.
    EXPECT_EQ(context->runSingleCommand("debug",
                                        [&](KXGPUCmdBuffer& cmdBuffer) {
                                            return cmdBuffer.beginComputePass({name.toStdString(), code});
                                        }),
              kKXErrNotImplemented);
    KXQtPath folder;
    ASSERT_OK(KXQtPathUtils::createPlusRawDirectory(folder));
    QFile text(QDir(folder.path()).filePath(name + ".comp"));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_TRUE(text.readAll().contains("void main"));
    text.remove();
    // The context is released before the device it was made from is shut down.
    context.reset();
    device->shutdown();

    const QByteArray whole = bytesOf(makeDxbc(scaleAndOffsetProgram(1)));
    QByteArray program;
    ASSERT_OK(KXDXShaderCompiler::blobFromBytes(whole, program));
    EXPECT_EQ(program, whole);
    // One container lacks its last byte, one is empty, and one has the right first four bytes but
    // stops after 24. A check of the tag alone would let the first and the third through.
    for (const QByteArray& damaged : {whole.left(whole.size() - 1), QByteArray(), "DXBC" + whole.mid(4, 20)}) {
        EXPECT_EQ(KXDXShaderCompiler::blobFromBytes(damaged, program), kKXErrBadData);
        // `program` held the whole container before the loop. A failure has to empty it, so that
        // the older program can't be mistaken for the result.
        EXPECT_TRUE(program.isEmpty());
    }
}

TEST_F(DirectXContextTest, AComputePassChecksWhatItBindsAgainstItsKernel)
{
    KXGPUSpirvCode* scale = KXGPUSpirvCode::forKernel(KX_KERNEL(DirectXTestScale_comp));
    KXGPUSpirvCode* fill = KXGPUSpirvCode::forKernel(KX_KERNEL(DirectXTestFill_comp));
    ASSERT_TRUE(scale && fill);
    cacheProgram("scale", scale, bytesOf(makeDxbc(scaleAndOffsetProgram(1))));
    cacheProgram("fill", fill, bytesOf(makeDxbc(fillImageProgram(1))));
    // Begins the pass, lets the caller bind, dispatches one group and ends the pass. The first
    // error stops the sequence and becomes the result, whether it comes from the binding or from
    // the check at the dispatch.
    const auto dispatch = [&](KXGPUSpirvCode* code, const char* name, const std::function<int(KXGPUCmdBuffer&)>& bind) {
        return mContext->runSingleCommand(name, [&](KXGPUCmdBuffer& cmdBuffer) -> int {
            KX_TRY(cmdBuffer.beginComputePass({name, code}));
            KX_TRY(bind(cmdBuffer));
            KX_TRY(cmdBuffer.dispatchCompute(1, 1, 1));
            return cmdBuffer.endComputePass();
        });
    };

    // A buffer of 10 bytes holds no whole number of words.
    std::shared_ptr<KXGPUBufferInfo> ragged;
    // 10 bytes are two and a half 32-bit words. The log has to name the binding and the size, so
    // that the wrong buffer can be found among several.
    ASSERT_OK(mDevice->createDeviceBufferVertex(10, ragged));
    LogCapture log;
    EXPECT_EQ(dispatch(scale, "scale", [&](KXGPUCmdBuffer& cmdBuffer) { return cmdBuffer.addStorageBuffer(ragged); }),
              kKXErrBadData);
    EXPECT_THAT(log.text(), testing::HasSubstr("bufferIndex=0 bindingSlot=1 expectedKind=4 "
                                               "failure=bufferSizeAlignment bufferSize=10"));

    // The kernel's storage image is missing.
    EXPECT_EQ(dispatch(fill, "fill", [](KXGPUCmdBuffer&) { return kKXNoError; }), kKXErrBadData);

    // A buffer bound read-only where the kernel writes.
    std::shared_ptr<KXGPUBufferInfo> words;
    // 12 bytes are three whole words, so the size is fine and the refusal can only come from
    // binding the buffer as read-only.
    ASSERT_OK(mDevice->createDeviceBufferVertex(12, words));
    EXPECT_EQ(
        dispatch(scale, "scale", [&](KXGPUCmdBuffer& cmdBuffer) { return cmdBuffer.addReadOnlyStorageBuffer(words); }),
        kKXErrBadData);
    // The buffer is still in its initial state, so the refusal came before any change of state was
    // noted for it.
    EXPECT_EQ(static_cast<KXDXBufferInfo*>(words.get())->state(), D3D12_RESOURCE_STATE_COMMON);
}
