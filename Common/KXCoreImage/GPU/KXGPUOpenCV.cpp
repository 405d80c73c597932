/*
 * Carries pixels between OpenCV matrices and GPU images. Towards the GPU it describes a matrix as
 * image parameters and offers its pixels without row gaps. Back from the GPU,
 * KXGPUOpenCVMatFromImage picks one of three ways from the wanted type and the stored one: the
 * imaging core's conversion, a float conversion through OpenCV, or a plain copy of rows. The
 * component table links the two type systems and supplies the scale factors for the float
 * conversion.
 */
#include "Common/KXCoreImage/GPU/KXGPUOpenCV.h"

#include "Common/KXCoreImage/GPU/KXGPUBufferInfo.h"
#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUDevice.h"
#include "Common/KXCoreImage/GPU/KXGPUImage.h"
#include "Common/KXCoreImage/GPU/KXGPUTransferMgr.h"
#include "Platform/Core/KXErrors.h"

#include <QThread>

#include <opencv2/core.hpp>

#include <array>
#include <cstring>

namespace {

// How one channel is stored. Integer values divided by `fullScale` become floats, so 65535 in 16
// unsigned bits gives 1.0; signed and float entries have 1 and pass through unscaled.
struct Component {
    int bits;
    KXImageDataType type;
    double fullScale; ///< The value that stands for 1.0.

    bool isOf(KXGPUFormat format) const
    {
        // The bit count alone can't decide, since unsigned, signed and float entries all exist
        // with 16 bits.
        return bits == KXGPUFormatBitsPerComponent(format) && type == KXGPUFormatComponentType(format);
    }
};

/// Indexed by OpenCV's depth.
constexpr std::array<Component, CV_DEPTH_MAX> kComponents {{
    {8, kKXImageDataTypeUnsigned, UINT8_MAX},
    {8, kKXImageDataTypeSigned, 1},
    {16, kKXImageDataTypeUnsigned, UINT16_MAX},
    {16, kKXImageDataTypeSigned, 1},
    {32, kKXImageDataTypeSigned, 1},
    {32, kKXImageDataTypeFloat, 1},
    {64, kKXImageDataTypeFloat, 1},
    {16, kKXImageDataTypeFloat, 1},
}};

const Component& componentOf(int type)
{
    // The macro strips the channel count, so CV_8UC1 and CV_8UC4 both land on entry 0.
    return kComponents[CV_MAT_DEPTH(type)];
}

/// The OpenCV type of a format other than Unknown.
int typeOf(KXGPUFormat format)
{
    // The position of the match is the OpenCV depth itself, so the table's order matters: four
    // 16-bit float components match entry 7 and give CV_16FC4.
    const auto found = std::ranges::find_if(kComponents, [&](const Component& entry) { return entry.isOf(format); });
    return CV_MAKETYPE(int(found - kComponents.begin()), KXGPUFormatComponentCount(format));
}

/// Converts by way of 32-bit floats, with a CPU image's rules for the channels that one side lacks.
int convert(const cv::Mat& source, int type, cv::Mat& target)
{
    cv::Mat floats;
    // Changes the depth only; the channel count stays that of the source until the step below.
    source.convertTo(floats, CV_32F, 1 / componentOf(source.type()).fullScale);

    // OpenCV's convertTo can't add or drop channels, so a temporary CPU image does it: the floats
    // are written with the old count and read back with the new one.
    if (const int channels = CV_MAT_CN(type); channels != floats.channels()) {
        const _KXRect bounds {0, 0, floats.cols, floats.rows};
        const auto layout
            = [&](int count) { return KXImageLayout::interleaved(32, kKXImageDataTypeFloat, count, bounds.width); };
        const KXImagePtr image = KXImageMake(bounds, 32, floats.channels());
        KX_REQUIRE(image, kKXErrMemory);
        KX_TRY(KXImageWriteWithConversion(image, bounds, layout(floats.channels()), kKXAllThreads, floats.data));
        // Replaces the pixel storage, which is fine only because the image already holds the
        // values.
        floats.create(floats.size(), CV_32FC(channels));
        KX_TRY(KXImageReadWithConversion(image, bounds, layout(channels), kKXAllThreads, floats.data));
    }
    floats.convertTo(target, type, componentOf(type).fullScale);
    return kKXNoError;
}

/// The image's pixels, as stored, in a download buffer, with the buffer's row pitch.
int readbackRawImageData(KXGPUContext* context, KXGPUImage* image, uint64_t& rowPitch,
                         std::shared_ptr<KXGPUBufferInfo>& buffer)
{
    rowPitch = 0;
    buffer.reset();
    // A height of 0 counts as one row.
    const _KXSize size {image->extent().x, std::max(image->extent().y, 1)};
    KXGPUTransferMgr::StagingBuffer rows;
    KX_TRY(context->device()->transferMgr()->readbackRawImageData(context, image, size,
                                                                  "KXGPUOpenCVMatFromImage readback", rows));
    rowPitch = rows.rowPitch;
    buffer = std::move(rows.buffer);
    return kKXNoError;
}

} // namespace

int KXGPUImageParamsFromOpenCVMat(const cv::Mat& matrix, KXGPUFormat& format, KXGPUImageInfoParams& params)
{
    // Both results are reset first, so a failed call leaves Unknown and default parameters instead
    // of stale values.
    format = KXGPUFormat::Unknown;
    params = {};
    KX_REQUIRE(!matrix.empty(), kKXErrBadData);

    const Component& component = componentOf(matrix.type());
    format = KXGPUFormatFromComponents(component.bits, matrix.channels(), component.type);
    KX_REQUIRE(format != KXGPUFormat::Unknown, kKXErrBadData);
    // Depth 0 marks the image as two-dimensional, which is also what the readback below checks
    // for.
    params.setSize(_KXVec3 {matrix.cols, matrix.rows, 0});
    params.setFormat(format);
    return kKXNoError;
}

// With CV_16FC4 stored, CV_8UC4 goes through the imaging core, CV_32FC1 through `convert`,
// CV_16FC4 through the row copy, and CV_16SC4 fails with kKXErrBadData.
int KXGPUOpenCVMatFromImage(KXGPUContext* context, KXGPUImage* image, int type, cv::Mat& matrix)
{
    KXGPUTransferMgr* transferMgr = context ? context->device()->transferMgr() : nullptr;
    KX_REQUIRE(transferMgr && image && image->info(), kKXErrBadData);
    // Only two-dimensional images are read back.
    const auto checkExtent
        = [&] { return image->extent().x > 0 && image->extent().z == 0 ? kKXNoError : KX_LOGGED(kKXErrBadData); };
    const _KXSize size {image->extent().x, std::max(image->extent().y, 1)};
    const auto createMatrix = [&]() -> int {
        KX_TRY(checkExtent());
        // A matrix that already has this size and type keeps its memory, which may be a view into
        // a larger matrix; hence the code below goes by `step` and not by the width.
        matrix.create(size.height, size.width, type);
        KX_REQUIRE(!matrix.empty(), kKXErrBadData);
        return kKXNoError;
    };
    const Component& wanted = componentOf(type);
    const int storedType = typeOf(image->storageFormat());
    const bool storedAsFloat = componentOf(storedType).type == kKXImageDataTypeFloat;

    // Unsigned types, and float types of an image not stored in floats: the GPU pixels as a CPU image, read into the
    // matrix with the imaging core's conversion.
    if (wanted.type == kKXImageDataTypeUnsigned || (wanted.type == kKXImageDataTypeFloat && !storedAsFloat)) {
        // The download comes before createMatrix, so the caller's matrix is untouched if it fails.
        KXSharedPtrC<__KXImage> pixels;
        KX_TRY(transferMgr->createDownloadedPixels(context, image, {0, 0, size.width, size.height}, pixels));
        KX_TRY(createMatrix());
        // Describes the matrix's interleaved memory: for CV_32FC4 a pixel is 16 bytes from the
        // next and a channel 4 bytes from the next.
        const KXImageLayout layout {.bits = wanted.bits,
                                    .type = wanted.type,
                                    .components = CV_MAT_CN(type),
                                    .rowBytes = ptrdiff_t(matrix.step[0]),
                                    .colBytes = ptrdiff_t(matrix.step[1]),
                                    .planeBytes = wanted.bits / 8};
        // One less than the ideal count: 7 for 8, and 0 for 1.
        const int threads = std::max(QThread::idealThreadCount() - 1, 0);
        return KX_LOGGED(KXImageReadWithConversion(pixels, KXImageGetBounds(pixels), layout, threads, matrix.data));
    }

    // Float types of an image stored in floats are read as they are stored: a CPU image would hold them in 16 bits and
    // lose what lies beyond. Signed types only as they are stored.
    const bool convertible
        = wanted.type == kKXImageDataTypeFloat && storedAsFloat && CV_MAT_CN(type) <= kKXImageMaxPlanes;
    // The channel limit is there because `convert` may have to pass the pixels through a CPU
    // image.
    KX_REQUIRE(type == storedType || convertible, kKXErrBadData);

    // In the converting case the matrix is allocated later by convertTo, so only the extent needs
    // checking here.
    KX_TRY(type == storedType ? createMatrix() : checkExtent());
    uint64_t rowPitch = 0;
    std::shared_ptr<KXGPUBufferInfo> buffer;
    KX_TRY(readbackRawImageData(context, image, rowPitch, buffer));
    // The mapping must stay alive to the end of the function, as both ways below read straight
    // from its memory.
    const KXGPUBufferMapping mapping(*buffer);
    KX_TRY(mapping.status());

    if (type != storedType) {
        return KXCatchErrors([&]() -> int {
            // Wraps the mapped bytes without copying them; the row pitch lets OpenCV step over the
            // padding.
            const cv::Mat stored(size.height, size.width, storedType, mapping.bytes(), rowPitch);
            return convert(stored, type, matrix);
        });
    }
    // For 100 columns of CV_16FC4 this is 800 bytes. With a row pitch of 1024, row 2 is read from
    // byte 2048 and the 224 bytes of padding after each row are left out.
    const uint64_t rowBytes = uint64_t(matrix.cols) * matrix.elemSize();
    KX_REQUIRE(mapping.bytes() && matrix.rows >= 1 && rowBytes > 0 && rowPitch >= rowBytes
                   && matrix.step[0] >= rowBytes,
               kKXErrBadData);
    for (int row = 0; row < matrix.rows; ++row)
        std::memcpy(matrix.ptr(row), mapping.bytes() + uint64_t(row) * rowPitch, rowBytes);
    return kKXNoError;
}

const uint8_t* KXGPUOpenCVPackedDataPtr(const cv::Mat& matrix, cv::Mat& scratch)
{
    if (matrix.empty() || matrix.isContinuous()) {
        // Frees a copy left from an earlier call, as the result points into the matrix itself.
        scratch.release();
        return matrix.empty() ? nullptr : matrix.data;
    }
    // A clone is continuous. The returned pointer is valid only while `scratch` keeps this memory.
    scratch = matrix.clone();
    return scratch.data;
}
