/*
 * Moves pixels between CPU memory and GPU images by way of staging buffers. CPU images are staged
 * in bands and converted on the GPU, except for those of 32 bits, which like raw data are brought
 * to the image's storage format on the CPU and then copied. Readback copies the image into a
 * buffer first and converts that into a CPU image afterwards. An upload needs an existing image
 * whose extent equals that of the data. A failing step ends the operation and hands its error to
 * the caller.
 */
#include "Common/KXCoreImage/GPU/KXGPUTransferMgr.h"

#include "Common/KXCoreImage/GPU/KXCoreFilterUploadConversion.h"
#include "Common/KXCoreImage/GPU/KXGPUBufferInfo.h"
#include "Common/KXCoreImage/GPU/KXGPUCmdBuffer.h"
#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUDevice.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUImage.h"
#include "Common/KXCoreImage/GPU/KXGPUJob.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Common/KXCoreImage/GPU/KXGPUUploadInfo.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXStopwatch.h"
#include "Platform/Foundation/CFData.h"

#include <QFloat16>
#include <QScopeGuard>
#include <QThread>

#include <cstring>

namespace {

using ConversionParams = KXCoreFilterUploadConversion::Params;

/// Times the steps of a scope, and reports them at its end if "log_texture" is on.
class TimedScope : public KXElapsedTime {
public:
    explicit TimedScope(const char* title)
        : KXElapsedTime(KXGPUDeviceMgr::logTexture())
        , mTitle(title)
    {
    }
    ~TimedScope() { logReport(mTitle); }

private:
    // Kept as a pointer and not copied, so the text must outlive the scope; string literals do.
    const char* mTitle;
};

KXImageLayout layoutOf(KXGPUFormat format, uint64_t rowPitch)
{
    KXImageLayout layout = KXImageLayout::interleaved(
        KXGPUFormatBitsPerComponent(format), KXGPUFormatComponentType(format), KXGPUFormatComponentCount(format), 0);
    // Rows in a GPU buffer may be padded, so the step between them is the caller's pitch and not
    // the width times the pixel size.
    layout.rowBytes = static_cast<ptrdiff_t>(rowPitch);
    return layout;
}

/// The conversion kernels read whole words, so each of their rows starts on one.
uint64_t conversionRowPitch(const __KXImage& pixels, int width)
{
    constexpr uint64_t kWordBytes = sizeof(uint32_t);
    // Five pixels of 3 bytes take 15 bytes, and (15 + 3) / 4 * 4 makes that 16. The width is
    // widened to 64 bits first so that the product can't overflow an int.
    return (uint64_t(width) * pixels.colBytes() + kWordBytes - 1) / kWordBytes * kWordBytes;
}

/// Raises `bytes` to a whole number of words, which the conversion kernels read; false where that overflows.
bool roundUpToWord(uint64_t& bytes)
{
    constexpr uint64_t kWordBytes = sizeof(uint32_t);
    // Without this check the addition could wrap round and turn a huge size into a tiny one.
    // Otherwise 13 becomes 16, and 16 stays 16.
    if (bytes > UINT64_MAX - (kWordBytes - 1))
        return false;
    bytes = (bytes + kWordBytes - 1) / kWordBytes * kWordBytes;
    return true;
}

/// The bytes of a pixel of the format that is black and, if it has four components, opaque.
std::vector<uint8_t> opaqueBlack(KXGPUFormat format)
{
    // The vector starts out zeroed, which is already black, so only an alpha component needs a
    // value.
    std::vector<uint8_t> pixel(KXGPUFormatBytesPerPixel(format));
    if (KXGPUFormatComponentCount(format) < 4)
        return pixel;

    // Alpha is the fourth component, so it starts at byte 3, 6 or 12 for components of 8, 16 or 32
    // bits. Its opaque value depends on the type: 1 for floats and 32-bit integers, the largest
    // value for the narrower unsigned ones.
    const auto setAlpha = [&](auto alpha) { std::memcpy(&pixel[3 * sizeof alpha], &alpha, sizeof alpha); };
    switch (format) {
    case KXGPUFormat::R32G32B32A32_SFLOAT: setAlpha(1.f); break;
    case KXGPUFormat::R16G16B16A16_SFLOAT: setAlpha(qfloat16(1.f)); break;
    case KXGPUFormat::R32G32B32A32_SINT: setAlpha(int32_t {1}); break;
    case KXGPUFormat::R16G16B16A16_UINT: setAlpha(uint16_t {UINT16_MAX}); break;
    default: setAlpha(uint8_t {UINT8_MAX}); break;
    }
    return pixel;
}

/// Rows of texels somewhere in memory.
template <class Byte>
struct Rows {
    Byte* bytes;
    KXGPUFormat format;
    // Bytes from the start of one row to the start of the next, padding included.
    uint64_t pitch;
};

/// Copies the components that both formats have, bit for bit. They must be equally wide.
void copyComponents(Rows<const uint8_t> source, Rows<uint8_t> target, _KXSize size)
{
    const size_t sourceBytes = KXGPUFormatBytesPerPixel(source.format);
    const size_t targetBytes = KXGPUFormatBytesPerPixel(target.format);
    // This one pixel serves the whole copy. A source with fewer components overwrites just the
    // first ones: going from three 8-bit components to four, bytes 0 to 2 change with each pixel
    // while byte 3 stays 255. Extra source components are dropped.
    std::vector<uint8_t> pixel = opaqueBlack(target.format);

    for (int y = 0; y < size.height; ++y) {
        const uint8_t* sourceRow = source.bytes + y * source.pitch;
        uint8_t* targetRow = target.bytes + y * target.pitch;
        // With components of equal width, equal pixel sizes mean equal component counts, so a row
        // can be copied in one go. The target's padding is left untouched.
        if (sourceBytes == targetBytes) {
            std::memcpy(targetRow, sourceRow, size.width * targetBytes);
            continue;
        }
        for (int x = 0; x < size.width; ++x) {
            std::memcpy(pixel.data(), sourceRow + x * sourceBytes, std::min(sourceBytes, targetBytes));
            std::memcpy(targetRow + x * targetBytes, pixel.data(), targetBytes);
        }
    }
}

/// Converts between formats whose components differ in width, by way of floats.
int convertComponents(Rows<const uint8_t> source, Rows<uint8_t> target, _KXSize size)
{
    // Signed integers are refused on either side, before any memory is taken for the floats.
    for (const KXGPUFormat format : {source.format, target.format})
        KX_REQUIRE(KXGPUFormatComponentType(format) != kKXImageDataTypeSigned, kKXErrUnsupported);

    const _KXRect bounds {0, 0, size.width, size.height};
    // The image in between has as many planes as the source has components, so a change in their
    // number is left to the second conversion.
    const KXImagePtr floats = KXImageMake(bounds, 32, KXGPUFormatComponentCount(source.format));
    KX_REQUIRE(floats, kKXErrMemory);
    KX_TRY(
        KXImageWriteWithConversion(floats, bounds, layoutOf(source.format, source.pitch), kKXAllThreads, source.bytes));
    return KXImageReadWithConversion(floats, bounds, layoutOf(target.format, target.pitch), kKXAllThreads,
                                     target.bytes);
}

/// Records a command buffer of the role with `recorder`. The context gives a graphics one for the compute role while
/// the device runs compute work on the graphics queue.
int recordCmdBuffer(KXGPUContext& context, KXGPUQueueRole role, const KXGPUContext::Recorder& recorder,
                    std::shared_ptr<KXGPUCmdBuffer>& cmdBuffer)
{
    KX_TRY(context.createCmdBuffer(role, cmdBuffer));
    KX_TRY(recorder(*cmdBuffer));
    // Recording is ended only if the recorder succeeded. After an error the caller may hold an
    // unfinished command buffer, which must not be submitted.
    return cmdBuffer->endRecording();
}

/// Queues a job of the command buffers after the jobs that it depends on (null ones are left out). A queued job
/// must have its completion.
int queueChainedJob(KXGPUContext& context, KXGPUJobType type,
                    const std::vector<std::shared_ptr<KXGPUCmdBuffer>>& cmdBuffers,
                    const std::vector<std::shared_ptr<KXGPUJob>>& dependencies, std::shared_ptr<KXGPUJob>& job)
{
    const bool computes = type == KXGPUJobType::Compute;
    KX_TRY(computes ? context.createComputeJob(job) : context.createRenderJob(job));
    // The dependencies and command buffers have to be in the job before it is submitted below.
    for (const std::shared_ptr<KXGPUJob>& dependency : dependencies) {
        if (dependency)
            KX_TRY(job->addDependency(dependency));
    }
    for (const std::shared_ptr<KXGPUCmdBuffer>& cmdBuffer : cmdBuffers)
        KX_TRY(job->addSubmission({cmdBuffer}));
    KX_TRY(computes ? context.submitComputeJob(job) : context.submitRenderJob(job));
    // The next job in the chain and the texture both wait on this semaphore. The job is already
    // queued here, so an error doesn't take it back.
    KX_REQUIRE(job->completionSemaphore(), kKXErrBadData);
    return kKXNoError;
}

/// Queues the conversion of the bands into the texture's image and the filling of its mip chain. Where that takes the
/// image to the compute queue, a graphics job before the conversion hands the image over and one after it takes the
/// image back; the texture's semaphore becomes the completion of the last job.
int queueConversion(KXGPUContext& context, KXGPUTexture& texture, const std::shared_ptr<KXGPUImage>& image,
                    const std::vector<ConversionParams>& bands)
{
    constexpr auto kGraphics = KXGPUQueueRole::Graphics;
    constexpr auto kCompute = KXGPUQueueRole::Compute;
    const bool isVulkan = KXGPUContextIsVulkan(&context);
    // A chain of a single level has nothing to fill, whatever the flag says.
    const bool mipmapped = texture.mipmap() && texture.mipLevels() > 1;

    std::shared_ptr<KXGPUJob> generalJob;
    // Outside Vulkan the layout changes are recorded as graphics jobs of their own: to the general
    // layout here, and to the shader-read layout once the conversion is done.
    if (!isVulkan) {
        std::shared_ptr<KXGPUCmdBuffer> cmdBuffer;
        KX_TRY(recordCmdBuffer(
            context, kGraphics,
            [&](KXGPUCmdBuffer& commands) { return image->transitionToGeneral(commands.nativeCmdBuffer()); },
            cmdBuffer));
        KX_TRY(queueChainedJob(context, KXGPUJobType::Render, {cmdBuffer}, {}, generalJob));
    }

    std::shared_ptr<KXGPUCmdBuffer> convert;
    KX_TRY(context.createCmdBuffer(kCompute, convert));
    // The role that the command buffer really got decides, not the one asked for. If compute work
    // runs on the graphics queue, the image never changes queues and no ownership is passed.
    const bool transfer = isVulkan && convert->queueRole() == kCompute;
    std::shared_ptr<KXGPUJob> handOverJob;
    if (transfer) {
        std::shared_ptr<KXGPUCmdBuffer> cmdBuffer;
        KX_TRY(recordCmdBuffer(
            context, kGraphics,
            [&](KXGPUCmdBuffer& commands) {
                return image->releaseQueueOwnership(commands.nativeCmdBuffer(), kCompute);
            },
            cmdBuffer));
        KX_TRY(queueChainedJob(context, KXGPUJobType::Render, {cmdBuffer}, {}, handOverJob));
        // Vulkan wants a change of queue ownership recorded twice: a release on the old queue,
        // then a matching acquire on the new one. The release is in handOverJob, and the
        // conversion job's dependency on it keeps the two in order.
        KX_TRY(image->acquireQueueOwnership(convert->nativeCmdBuffer(), kGraphics));
    }
    // The bands share one command buffer, and each carries the row at which its part of the image
    // begins.
    for (const ConversionParams& band : bands)
        KX_TRY(KXCoreFilterUploadConversion::recordCompute(*convert, band));
    if (transfer)
        KX_TRY(image->releaseQueueOwnership(convert->nativeCmdBuffer(), kGraphics));
    KX_TRY(convert->endRecording());

    std::shared_ptr<KXGPUCmdBuffer> mipChain;
    if (mipmapped) {
        // The mip levels are built from converted pixels, so they come after the bands. If the
        // image has changed queues, they are recorded for the graphics queue and must acquire the
        // image before touching it.
        KX_TRY(recordCmdBuffer(
            context, transfer ? kGraphics : kCompute,
            [&](KXGPUCmdBuffer& commands) -> int {
                if (transfer)
                    KX_TRY(image->acquireQueueOwnership(commands.nativeCmdBuffer(), kCompute));
                return image->generateMipmaps(commands);
            },
            mipChain));
    }

    std::vector<std::shared_ptr<KXGPUCmdBuffer>> conversion {convert};
    // Without a change of queues the mip chain rides in the conversion's own job, behind the
    // conversion, and needs no dependency.
    if (mipmapped && !transfer)
        conversion.push_back(mipChain);
    std::shared_ptr<KXGPUJob> convertJob;
    KX_TRY(queueChainedJob(context, KXGPUJobType::Compute, conversion, {generalJob, handOverJob}, convertJob));

    // There are three endings, and each gives the texture the semaphore of its last job: the mip
    // chain after a change of queues, the conversion itself on Vulkan without one, and otherwise a
    // closing graphics job. The semaphore of an earlier job would let a reader start while the
    // image is still being worked on.
    if (transfer && mipmapped) {
        std::shared_ptr<KXGPUJob> mipChainJob;
        KX_TRY(queueChainedJob(context, KXGPUJobType::Render, {mipChain}, {convertJob}, mipChainJob));
        texture.setSemaphore(mipChainJob->completionSemaphore(), mipChainJob->completionValue());
        return kKXNoError;
    }
    if (isVulkan && !transfer) {
        texture.setSemaphore(convertJob->completionSemaphore(), convertJob->completionValue());
        return kKXNoError;
    }

    // Two cases get here. On Vulkan, an image without mip levels has still to be acquired by the
    // graphics queue; elsewhere the image has to leave the general layout before shaders sample
    // it.
    std::shared_ptr<KXGPUCmdBuffer> takeBack;
    KX_TRY(recordCmdBuffer(
        context, kGraphics,
        [&](KXGPUCmdBuffer& commands) {
            return isVulkan ? image->acquireQueueOwnership(commands.nativeCmdBuffer(), kCompute)
                            : image->transitionLayout(commands.nativeCmdBuffer(),
                                                      KXGPULayout::IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
        },
        takeBack));
    std::shared_ptr<KXGPUJob> takeBackJob;
    KX_TRY(queueChainedJob(context, KXGPUJobType::Render, {takeBack}, {convertJob}, takeBackJob));
    texture.setSemaphore(takeBackJob->completionSemaphore(), takeBackJob->completionValue());
    return kKXNoError;
}

/// A side of 0 stands for 1.
_KXVec3 normalized(_KXVec3 size)
{
    // The width is passed on unchanged. A flat image given as {640, 480, 0} thus compares equal to
    // one given as {640, 480, 1}.
    return {size.x, size.y ? size.y : 1, size.z ? size.z : 1};
}

} // namespace

int KXGPUTransferMgr::uploadImage(KXGPUContext* context, const std::shared_ptr<KXGPUUploadInfo>& upload)
{
    KX_REQUIRE(context && upload && upload->isValid(), kKXErrNoObject);
    const std::shared_ptr<KXGPUImage>& image = upload->image();
    std::shared_ptr<KXGPUCmdBuffer> cmdBuffer;
    KX_TRY(context->createCmdBuffer(KXGPUQueueRole::Graphics, cmdBuffer));
    // The copy is recorded before the mip levels, which are built from the pixels that it brings.
    KX_TRY(cmdBuffer->recordUpload(upload));
    if (image->mipmap())
        KX_TRY(image->generateMipmaps(*cmdBuffer));
    KX_TRY(cmdBuffer->endRecording());

    std::shared_ptr<KXGPUJob> job;
    KX_TRY(context->createRenderJob(job));
    // The job goes to the render queue like the graphics command buffer in it, but is marked as an
    // upload before it is submitted.
    job->setType(KXGPUJobType::Upload);
    KX_TRY(job->addSubmission({std::move(cmdBuffer)}));
    return context->submitRenderJob(job);
}

void KXGPUTransferMgr::clearUnwrittenUploadBytes(uint8_t* data, uint64_t size, uint64_t rowPitch, uint64_t totalRows,
                                                 uint64_t writtenRows, uint64_t writtenBytes)
{
    if (!data || !size || !rowPitch)
        return;
    // Rows that don't fit whole into `size` are not counted, which keeps the writes inside the
    // buffer. With a size of 1024, a pitch of 256, 4 rows in all, 3 of them written and 200 bytes
    // in each, the loop clears the last 56 bytes of rows 0 to 2, and the call after it clears row
    // 3.
    const uint64_t rows = std::min(size / rowPitch, totalRows);
    const uint64_t written = std::min(rows, writtenRows);
    const uint64_t from = std::min(rowPitch, writtenBytes);
    for (uint64_t row = 0; row < written; ++row)
        std::memset(data + row * rowPitch + from, 0, rowPitch - from);
    if (rows > written)
        std::memset(data + written * rowPitch, 0, (rows - written) * rowPitch);
}

// There is nothing to set up here, nor to tear down in shutdown, so both succeed.
int KXGPUTransferMgr::initialize()
{
    return kKXNoError;
}

int KXGPUTransferMgr::shutdown()
{
    return kKXNoError;
}

int KXGPUTransferMgr::uploadKXImageToTexture(KXGPUContext* context, __KXImage* pixels, _KXRect region,
                                             KXGPUTexture* texture, _KXRectF logicalExtent)
{
    const TimedScope timer("KXGPUTransferMgr::uploadKXImageToTexture");
    const std::shared_ptr<KXGPUImage> image = texture ? texture->gpuImage() : nullptr;
    KX_REQUIRE(context && image && pixels, kKXErrNoObject);
    // An extent at infinity is no error: the call succeeds and leaves the image as it was.
    if (KXRectFIsAtInfinity(logicalExtent))
        return kKXNoError;

    // The conversion kernels write to the image directly, which takes a storage image. The check
    // comes before the branch below, so it holds for 32-bit pixels too.
    KX_REQUIRE(image->isStorageImage(), kKXErrUnsupported);
    KX_REQUIRE(!KXRectEmpty(region) && KXRectInRect(region, pixels->bounds()), kKXErrUnsupported);
    // The region must fill the image exactly, since there are no partial updates. Its origin only
    // says where to read in the CPU image.
    KX_REQUIRE((normalized(image->extent()) == _KXVec3 {region.width, region.height, 1}), kKXErrUnsupported);

    // These pixels are converted on the CPU straight into the image's storage format, so what
    // remains is a plain copy, and uploadImage fills the mip chain if there is one.
    if (pixels->depth() == 32) {
        std::shared_ptr<KXGPUBufferInfo> buffer;
        KX_TRY(createConvertedStagingBuffer(pixels, region, image->storageFormat(), buffer));
        std::shared_ptr<KXGPUUploadInfo> upload;
        KX_TRY(createUploadInfo(image, std::move(buffer), upload));
        return KX_LOGGED(uploadImage(context, upload));
    }

    // A kernel can bind only so large a buffer, so a large image is converted in bands.
    const uint64_t maxBandBytes = std::min<uint64_t>(mDevice->maxStorageBufferRange(), UINT32_MAX);
    // If a kernel may bind 134,217,728 bytes and a row takes 3,000, a band holds 44,739 rows, and
    // an image 50,000 rows high needs a second band of 5,261.
    const auto bandHeight
        = int(std::min<uint64_t>(maxBandBytes / conversionRowPitch(*pixels, region.width), region.height));
    // This fails when even a single row is larger than a kernel can bind.
    KX_REQUIRE(bandHeight > 0, kKXErrUnsupported);

    std::vector<ConversionParams> bands;
    for (int row = 0; row < region.height; row += bandHeight) {
        // The band's y counts from the top of the CPU image, so it includes the region's origin.
        // The row passed on below counts from the top of the GPU image and does not.
        const _KXRect band {region.x, region.y + row, region.width, std::min(bandHeight, region.height - row)};
        StagingBuffer staging;
        KX_TRY(createStagingBuffer(mDevice, pixels, band, staging));
        bands.push_back({staging.buffer, image, staging.format, band.width, band.height, staging.rowPitch, row});
    }
    return KX_LOGGED(queueConversion(*context, *texture, image, bands));
}

/// Stages unsigned pixels for the GPU to convert; three planes of 8 or 16 bits travel packed and the GPU widens them.
int KXGPUTransferMgr::createStagingBuffer(KXGPUDevice* device, __KXImage* pixels, _KXRect region,
                                          StagingBuffer& staging)
{
    TimedScope timer("KXGPUTransferMgr::makeStagingBuffer");
    staging = {};
    KX_REQUIRE(device && pixels, kKXErrNoObject);
    KX_REQUIRE(region.width >= 1 && region.height >= 1, kKXErrUnsupported);

    const int planes = pixels->planes();
    // `source` is the format that the CPU pixels have, `texture` the one to be used for a texture.
    // Where they differ, the pixels are widened by the GPU if they travel packed, and converted on
    // the CPU if not.
    const KXGPUFormat source = KXGPUFormatFromComponents(pixels->depth(), planes, kKXImageDataTypeUnsigned);
    const KXGPUFormat texture = KXGPUValidTextureFormat(source);
    KX_REQUIRE(source != KXGPUFormat::Unknown && texture != KXGPUFormat::Unknown
                   && KXGPUFormatComponentCount(texture) > 0 && KXGPUFormatBytesPerPixel(source) > 0
                   && KXGPUFormatBytesPerPixel(texture) > 0,
               kKXErrUnsupported);

    const uint64_t width = uint64_t(region.width);
    const uint64_t height = uint64_t(region.height);
    const uint64_t sourceRowBytes = width * uint64_t(KXGPUFormatBytesPerPixel(source));
    const int bits = KXGPUFormatBitsPerComponent(source);
    // The component width must be the same on both sides, so the GPU has only a fourth component
    // to add. A row of 1,000 pixels of 8 bits then takes 3,000 bytes instead of 4,000.
    const bool packed = KXGPUFormatComponentType(source) == kKXImageDataTypeUnsigned
                     && KXGPUFormatComponentType(texture) == kKXImageDataTypeUnsigned && planes == 3
                     && KXGPUFormatComponentCount(texture) == 4 && bits == KXGPUFormatBitsPerComponent(texture)
                     && (bits == 8 || bits == 16) && sourceRowBytes <= uint64_t(INT32_MAX);

    uint64_t rowPitch = 0;
    uint64_t totalBytes = 0;
    if (packed) {
        rowPitch = sourceRowBytes;
        KX_REQUIRE(roundUpToWord(rowPitch), kKXErrUnsupported);
        KX_REQUIRE(!__builtin_mul_overflow(rowPitch, height, &totalBytes), kKXErrUnsupported);
    } else {
        KX_TRY(device->uploadLayoutForImage(texture, {region.width, region.height, 0}, 0, rowPitch, totalBytes));
        // The device's own pitch is kept if it is already a whole number of words. Once it is
        // raised, the total that the device gave no longer fits and has to be worked out again.
        if (rowPitch % sizeof(uint32_t)) {
            KX_REQUIRE(roundUpToWord(rowPitch), kKXErrUnsupported);
            KX_REQUIRE(!__builtin_mul_overflow(rowPitch, height, &totalBytes), kKXErrUnsupported);
        }
    }
    KX_REQUIRE(roundUpToWord(totalBytes), kKXErrUnsupported);

    std::shared_ptr<KXGPUBufferInfo> buffer;
    KX_TRY(device->createUploadBuffer(totalBytes, true, buffer));
    timer.mark("mDevice->createUploadBuffer");
    {
        // Once mapped, the buffer's unmapping is timed whichever way the filling ends.
        bool mapped = false;
        // This guard is declared before the mapping and so destroyed after it, which puts the time
        // mark behind the unmapping.
        const auto unmapped = qScopeGuard([&] {
            if (mapped)
                timer.mark("unmapMemory");
        });
        const KXGPUBufferMapping mapping(*buffer);
        KX_TRY(mapping.status());
        mapped = true;
        timer.mark("mStagingBufferInfo->mapMemory");

        // The caller reports a region that is not inside the image.
        if (!KXRectInRect(region, pixels->bounds()))
            return kKXErrUnsupported;

        if (packed) {
            KX_TRY(KXImageRead2(pixels, region, 0, planes - 1, mapping.bytes(), ptrdiff_t(rowPitch)));
            timer.mark("KXImageRead2 RGB");
        } else if (source == texture) {
            const uint64_t rowBytes
                = rowPitch <= uint64_t(INT32_MAX) ? rowPitch : width * uint64_t(KXGPUFormatBytesPerPixel(texture));
            KX_TRY(KXImageRead2(pixels, region, 0, planes - 1, mapping.bytes(), ptrdiff_t(rowBytes)));
            timer.mark("KXImageRead2");
        } else {
            // Takes about half of the threads beside this one: on a machine with 8, (8 - 1) / 2
            // gives 3.
            const int threads = (QThread::idealThreadCount() - 1) / 2;
            KX_TRY(KXImageReadWithConversion(pixels, region, layoutOf(texture, rowPitch), threads, mapping.bytes()));
            timer.mark("KXImageReadWithConversion");
        }
    }
    // The result is filled in only now. A failure before this point leaves it as empty as it was
    // made at the start.
    staging.buffer = std::move(buffer);
    // Packed pixels keep their three-component format here, which tells the conversion how the
    // buffer is really laid out.
    staging.format = packed ? source : texture;
    staging.extent = {region.width, region.height, 0};
    staging.rowPitch = rowPitch;
    return kKXNoError;
}

/// Stages pixels that no kernel converts in the image's own format.
int KXGPUTransferMgr::createConvertedStagingBuffer(__KXImage* pixels, _KXRect region, KXGPUFormat imageFormat,
                                                   std::shared_ptr<KXGPUBufferInfo>& buffer)
{
    TimedScope timer("KXGPUTransferMgr::makeStagingBuffer");
    uint64_t rowPitch = 0;
    uint64_t totalBytes = 0;
    // The device's pitch is used as it comes, without rounding to words, because this buffer is
    // copied into the image and not read by a conversion kernel.
    KX_TRY(mDevice->uploadLayoutForImage(imageFormat, {region.width, region.height, 0}, 0, rowPitch, totalBytes));
    KX_TRY(mDevice->createUploadBuffer(totalBytes, true, buffer));
    timer.mark("mDevice->createUploadBuffer");

    const KXGPUBufferMapping mapping(*buffer);
    KX_TRY(mapping.status());
    KX_TRY(KXImageReadWithConversion(pixels, region, layoutOf(imageFormat, rowPitch), kKXAllThreads, mapping.bytes()));
    timer.mark("KXImageReadWithConversion");
    return kKXNoError;
}

int KXGPUTransferMgr::uploadDataToGPUImage(KXGPUContext* context, KXGPUFormat format, _KXVec3 size, CFDataRef data,
                                           const std::shared_ptr<KXGPUImage>& image)
{
    KX_REQUIRE(context && image, kKXErrNoObject);
    // Having no data is a valid request for an empty texture, so nothing is uploaded and the call
    // succeeds.
    if (!data)
        return kKXNoError;

    KX_REQUIRE(normalized(size) == normalized(image->extent()), kKXErrUnsupported);
    // The data must be at least as long as the tightly packed texels; a surplus at the end is
    // ignored. The overload that this calls gets a bare pointer and can't check the length itself.
    KX_REQUIRE(data->length() >= KXGPUDataVolume(size) * KXGPUFormatBytesPerPixel(format), kKXErrUnsupported);
    return uploadDataToGPUImage(context, format, size, static_cast<const void*>(data->bytes()), image);
}

int KXGPUTransferMgr::createUploadInfo(const std::shared_ptr<KXGPUImage>& image,
                                       std::shared_ptr<KXGPUBufferInfo> buffer,
                                       std::shared_ptr<KXGPUUploadInfo>& upload)
{
    upload.reset();
    KX_REQUIRE(image && buffer, kKXErrNoObject);
    // The new object is handed out only after it has proved valid, so `upload` stays null on
    // failure.
    auto made = std::make_shared<KXGPUUploadInfo>();
    made->setImage(image);
    made->setBuffer(std::move(buffer));
    KX_REQUIRE(made->isValid(), kKXErrBadData);
    upload = std::move(made);
    return kKXNoError;
}

int KXGPUTransferMgr::uploadDataToGPUImage(KXGPUContext* context, KXGPUFormat format, _KXVec3 size, const void* data,
                                           const std::shared_ptr<KXGPUImage>& image)
{
    KX_REQUIRE(context && image, kKXErrNoObject);
    if (!data)
        return kKXNoError;
    // This compares extents only. The caller must make sure that the pointer covers the texels of
    // that size.
    KX_REQUIRE(normalized(size) == normalized(image->extent()), kKXErrUnsupported);

    std::shared_ptr<KXGPUBufferInfo> buffer;
    // The size is normalized because the height and depth are multiplied later, and a side of 0
    // would leave no rows at all.
    KX_TRY(createStagingBufferData(mDevice, data, normalized(size), format, image->storageFormat(), buffer));
    std::shared_ptr<KXGPUUploadInfo> upload;
    KX_TRY(createUploadInfo(image, std::move(buffer), upload));
    return KX_LOGGED(uploadImage(context, upload));
}

int KXGPUTransferMgr::createStagingBufferData(KXGPUDevice* device, const void* data, _KXVec3 size,
                                              KXGPUFormat dataFormat, KXGPUFormat imageFormat,
                                              std::shared_ptr<KXGPUBufferInfo>& buffer)
{
    TimedScope timer("KXGPUTransferMgr::createStagingBufferData");

    uint64_t rowPitch = 0;
    uint64_t totalBytes = 0;
    KX_TRY(device->uploadLayoutForImage(imageFormat, size, 0, rowPitch, totalBytes));
    KX_TRY(device->createUploadBuffer(totalBytes, true, buffer));
    const KXGPUBufferMapping mapping(*buffer);
    KX_TRY(mapping.status());

    // The slices follow each other like the rows of one tall image.
    const _KXSize allRows {size.x, size.y * size.z};
    // The source rows are tightly packed, while the target rows follow the pitch that the device
    // asks for.
    const Rows<const uint8_t> source {static_cast<const uint8_t*>(data), dataFormat,
                                      uint64_t(size.x) * KXGPUFormatBytesPerPixel(dataFormat)};
    const Rows<uint8_t> target {mapping.bytes(), imageFormat, rowPitch};

    // All rows count as written, so this clears just the padding behind the pixels, which neither
    // way of copying below has to fill.
    clearUnwrittenUploadBytes(mapping.bytes(), totalBytes, rowPitch, uint64_t(allRows.height), uint64_t(allRows.height),
                              uint64_t(size.x) * KXGPUFormatBytesPerPixel(imageFormat));
    if (KXGPUFormatBitsPerComponent(dataFormat) == KXGPUFormatBitsPerComponent(imageFormat))
        copyComponents(source, target, allRows);
    else
        KX_TRY(convertComponents(source, target, allRows));

    if (KXGPUFormatComponentCount(dataFormat) == 3)
        timer.mark("KXGPUTransferMgr::createStagingBufferData RGBToRGBA");
    return kKXNoError;
}

int KXGPUTransferMgr::readbackRawImageData(KXGPUContext* context, KXGPUImage* image, _KXSize size, const char* label,
                                           StagingBuffer& rows)
{
    // Emptied first and filled last, so a caller never sees a half-made result after an error.
    rows = {};
    KX_REQUIRE(context && image && image->info() && mDevice, kKXErrNoObject);
    const _KXRect rect {0, 0, size.width, size.height};
    const _KXVec3 extent = normalized(image->extent());
    // The copy starts at the image's origin and must stay within its extent.
    KX_REQUIRE(!KXRectEmpty(rect) && KXRectInRect(rect, {0, 0, extent.x, extent.y}), kKXErrUnsupported);

    // The buffer receives texels as the GPU stores them, so it is laid out by the storage format
    // and not the pixel format.
    StagingBuffer staging {.format = image->storageFormat(), .extent = {size.width, size.height, 0}};
    uint64_t totalBytes = 0;
    KX_TRY(mDevice->uploadLayoutForImage(staging.format, staging.extent, 0, staging.rowPitch, totalBytes));
    KX_TRY(mDevice->createDownloadBuffer(totalBytes, true, staging.buffer));
    // createDownloadedPixels maps the buffer soon after this returns, so it counts on the copy
    // being finished by then.
    KX_TRY(context->runSingleCommand(label, [&](KXGPUCmdBuffer& cmdBuffer) {
        return mDevice->recordImageDownload(cmdBuffer.nativeCmdBuffer(), image, rect, staging.buffer);
    }));
    rows = std::move(staging);
    return kKXNoError;
}

int KXGPUTransferMgr::createDownloadedPixels(KXGPUContext* context, KXGPUImage* image, _KXRect region,
                                             KXSharedPtrC<__KXImage>& pixels)
{
    const TimedScope timer("KXGPUTransferMgr::createDownloadedPixels");
    pixels.reset();
    KX_REQUIRE(context && image && image->info() && mDevice, kKXErrNoObject);
    const _KXVec3 extent = normalized(image->extent());
    // An empty region asks for the whole image. Otherwise its origin just places the result: {10,
    // 20, 64, 32} gives pixels with those bounds, filled from the image's first 64 columns and 32
    // rows.
    if (KXRectEmpty(region))
        region = {0, 0, extent.x, extent.y};
    // The region's rows are read from the start of the image's; more than the image has would be read past them.
    KX_REQUIRE(KXRectInRect({0, 0, region.width, region.height}, {0, 0, extent.x, extent.y}), kKXErrUnsupported);

    StagingBuffer rows;
    KX_TRY(readbackRawImageData(context, image, {extent.x, extent.y}, "KXGPUTransferMgr image readback", rows));

    // The CPU image takes its depth and planes from the pixel format where that is known, while
    // the buffer is read by its storage format. The conversion below bridges the two.
    const KXGPUFormat format = KXGPUFormatOr(image->format(), image->storageFormat());
    const int channels = KXGPUFormatComponentCount(format);
    const int bits = KXGPUFormatBitsPerComponent(format);
    // Floats of 32 bits come back as 16-bit pixels; other formats keep their own depth.
    const bool wideFloats = bits == 32 && KXGPUFormatComponentType(format) == kKXImageDataTypeFloat;
    KXImagePtr result;
    KX_TRY(KXImageCreateWithParams3({.bounds = region,
                                     .depth = wideFloats ? 16 : bits,
                                     .planes = channels,
                                     .colorSpace = channels == 1 ? kKXColorSpaceTypeGray : kKXColorSpaceTypeRGB,
                                     .transparency = channels > 3 ? 1 : 0,
                                     .dataSourceType = kKXImageDataSourceMemory},
                                    result.out()));

    const KXGPUBufferMapping mapping(*rows.buffer);
    KX_TRY(mapping.status());
    KX_TRY(KXImageWriteWithConversion(result, region, layoutOf(rows.format, rows.rowPitch), kKXAllThreads,
                                      mapping.bytes()));
    // Handed over only after the conversion has succeeded, so `pixels` is null after any error.
    pixels = std::move(result);
    return kKXNoError;
}
