/*
 * Sends pixels to the GPU and back and compares them with what was sent, for images, raw data,
 * OpenCV matrices and a three-dimensional table. The fixture makes the textures and reads them
 * back; where a download alone can't show the result, a small compute kernel first copies it into
 * a storage texture that can be read. Comparisons are exact where the formats keep every bit and
 * otherwise allow for the rounding of the narrower format. The remaining tests pin down the status
 * codes of refused transfers and what a refusal leaves behind.
 */
#include "Common/KXCoreImage/GPU/KXGPUCmdBuffer.h"
#include "Common/KXCoreImage/GPU/KXGPUComputeSmokeShaders.h"
#include "Common/KXCoreImage/GPU/KXGPUImage.h"
#include "Common/KXCoreImage/GPU/KXGPUOpenCV.h"
#include "Common/KXCoreImage/GPU/KXGPUSamplerDesc.h"
#include "Common/KXCoreImage/GPU/KXGPUShaderVariables.h"
#include "Common/KXCoreImage/GPU/KXGPUSpirvCode.h"
#include "Common/KXCoreImage/GPU/KXGPUTransferMgr.h"
#include "Platform/Foundation/CFData.h"
#include "Tests/Common/KXCoreImage/GPU/GPUTestImages.h"

#include <QScopeGuard>

#include <opencv2/imgproc.hpp>

namespace {

CFDataPtr dataOf(const cv::Mat& matrix)
{
    // The bytes are taken in one run from the first pixel, so the matrix must be continuous; a
    // view into a wider one would bring in its neighbours' pixels.
    return CFData::make(matrix.data, CFIndex(matrix.total() * matrix.elemSize()));
}

cv::Mat noise(int rows, int columns, int type, double low, double high)
{
    // For integer types `high` itself is not drawn.
    cv::Mat matrix(rows, columns, type);
    cv::randu(matrix, cv::Scalar::all(low), cv::Scalar::all(high));
    return matrix;
}

// Hands the texture its bytes through the virtual `attachedData`, as a description that carries
// its own data does. The data must be set before the texture is initialized from it.
struct DescWithData : KXGPUTextureDesc {
    CFDataPtr data;
    CFDataRef attachedData() const override { return data; }
};

class Transfer : public GPUTest {
protected:
    // The extent is the image's own bounds, so the whole image goes up and keeps its origin.
    Texture upload(__KXImage* image) { return makeTexture(context(), {image, KXRectToKXRectF(image->bounds())}); }

    Texture makeStorage(int width, int height, KXGPUFormat format)
    {
        // A kernel can write the texture only with the storage binding, which has to be asked for
        // before the texture is made.
        KXGPUTextureCreateParams params({width, height, 0}, format, nullptr);
        params.setStorageBinding(true);
        return makeTexture(context(), params);
    }

    cv::Mat read(KXGPUImage* image, int type)
    {
        cv::Mat matrix;
        // A failed read is recorded but doesn't stop the test, because the function has to return
        // a matrix; the comparison that follows then works on whatever is in it.
        EXPECT_OK(KXGPUOpenCVMatFromImage(context(), image, type, matrix));
        return matrix;
    }

    /// Runs a kernel that samples `source`, if there is one, and writes `target`.
    int run(KXGPUSpirvCode* kernel, KXGPUTexture* source, KXGPUTexture* target, _KXVec3 groups, int addValue = 0)
    {
        // The status of the lambda becomes the status of the run, so a failed binding reaches the
        // caller's ASSERT_OK. Bindings and uniforms have to be set between the beginning of the
        // pass and the dispatch.
        return context()->runSingleCommand("test", [&](KXGPUCmdBuffer& cmdBuffer) -> int {
            const KXGPUSamplerDesc nearest;
            KX_TRY(cmdBuffer.beginComputePass({"test", kernel}));
            if (source)
                KX_TRY(cmdBuffer.addInputTexture(source, &nearest));
            // `addValue` is passed on only to a kernel that has uniforms; for the others it is
            // ignored.
            if (kernel->hasUniforms())
                KX_TRY(cmdBuffer.shaderVariables()->setUniformInt(KXShaderType::Compute, "addValue", addValue));
            KX_TRY(cmdBuffer.addStorageTexture(target));
            KX_TRY(cmdBuffer.dispatchCompute(groups.x, groups.y, groups.z));
            return cmdBuffer.endComputePass();
        });
    }
};

TEST_F(Transfer, ARegionComesBackAtEveryDepthPlaneCountAndWidth)
{
    for (const int depth : {8, 16, 32}) {
        for (const int planes : {1, 2, 3, 4}) {
            // With one plane of 8 bits, these widths give rows of 1, 5 and 33 bytes, none of them
            // a multiple of four, so an error in the padding of rows would show.
            for (const int width : {1, 5, 33}) {
                SCOPED_TRACE(testing::Message() << depth << " bits, " << planes << " planes, " << width << " wide");
                const KXImagePtr image = makeNoise({-7, 20, 40, 23}, depth, planes);
                // The region starts 3 columns and 2 rows into the image, since -4 - -7 = 3 and 22
                // - 20 = 2; this is the offset of the view compared below. At 33 wide it ends at x
                // = 29, still inside the image's 33.
                const _KXRect region {-4, 22, width, 19};
                const Texture texture = makeTexture(context(), {image, KXRectToKXRectF(region)});
                const KXImagePtr result = download(context(), texture);

                ASSERT_TRUE(result);
                EXPECT_EQ(result->bounds(), region);
                // Pixels of 32 bits come back at 16, so only 8-bit images can be compared exactly.
                EXPECT_EQ(result->depth(), std::min(depth, 16));
                EXPECT_LE(largestDifference(viewOf(result), viewOf(image)(cv::Rect(3, 2, width, 19))),
                          depth == 8 ? 0 : kHalfFloatError);
            }
        }
    }
}

// An extent moved by part of a pixel snaps outward to a pixel more than the image has; only the image is read.
TEST_F(Transfer, ATextureMovedByPartOfAPixelDownloadsItsImage)
{
    const KXImagePtr image = makeNoise({0, 0, 5, 4}, 16, 4);
    const Texture texture = makeTexture(context(), {image, {0, 0, 5, 4}});
    // Across, 10.5 to 15.5 snaps to 10 to 16, which is 6 pixels for an image of 5; down, -2.25 to
    // 1.75 snaps to -3 to 2, which is 5 for 4. The download keeps the snapped origin but the
    // image's size.
    texture->setExtentOrigin({10.5f, -2.25f});
    const KXImagePtr result = download(context(), texture);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->bounds(), (_KXRect {10, -3, 5, 4}));
    EXPECT_LE(largestDifference(viewOf(result), viewOf(image)), kHalfFloatError);
}

TEST_F(Transfer, ThreePlanesAreStoredOpaque)
{
    const KXImagePtr image = makeNoise({0, 0, 5, 2}, 8, 3);
    cv::Mat alpha;
    // Read as floats, an opaque alpha is exactly 1, so a single pixel that differs is counted.
    cv::extractChannel(read(upload(image)->gpuImage().get(), CV_32FC4), alpha, 3);
    EXPECT_EQ(cv::countNonZero(alpha != 1), 0);
}

TEST_F(Transfer, APhotoLargerThanAKernelCanBindComesBackWhole)
{
    const KXImagePtr image = makeNoise({0, 0, 6001, 4000}, 16, 3);
    // 6001 x 4000 pixels of three 16-bit planes take 144,024,000 bytes, more than the 134,217,728
    // of 128 MiB. The check keeps the test from passing on an image that has become too small to
    // matter.
    ASSERT_GT(image->byteCount(), size_t(128) << 20);
    const Texture texture = upload(image);
    const KXImagePtr result = download(context(), texture);
    EXPECT_LE(largestDifference(viewOf(result), viewOf(image)), kHalfFloatError);
}

TEST_F(Transfer, TheMipChainIsFilledWhicheverQueueConverts)
{
    // The setting belongs to the device, which outlives this test. The guard puts it back even
    // when an ASSERT returns early.
    const auto restore = qScopeGuard([] { device()->setForceComputeOnGraphicsQueue(true); });
    for (const bool onGraphicsQueue : {true, false}) {
        device()->setForceComputeOnGraphicsQueue(onGraphicsQueue);
        for (const int depth : {8, 32}) {
            const KXImagePtr image = makeNoise({0, 0, 4, 4}, depth, 4);
            KXGPUTextureCreateParams params(image, {0, 0, 4, 4});
            params.setMipmap(true);
            const Texture texture = makeTexture(context(), params);
            const Texture target = makeStorage(1, 1, KXGPUFormat::R32G32B32A32_SFLOAT);
            // The kernel copies the last mip level into a target of one pixel, because a download
            // would not show the levels below the first.
            ASSERT_OK(run(KXGPUSpirvCode::forKernel(KX_KERNEL(TestReadLastLevel_comp)), texture, target, {1, 1, 1}));

            cv::Mat mean;
            // Shrinking by area to one pixel averages all 16, which is what halving 4 to 2 to 1
            // should arrive at. Those sizes are also the three levels expected below.
            cv::resize(viewOf(image), mean, {1, 1}, 0, 0, cv::INTER_AREA);
            EXPECT_EQ(texture->mipLevels(), 3u);
            EXPECT_LT(largestDifference(read(target->gpuImage().get(), CV_32FC4), mean), 0.005);
        }
    }
}

TEST_F(Transfer, ADescribedTableKeepsAllThreeDimensions)
{
    const _KXVec3 size {5, 3, 4};
    // The slices lie one below the other: 4 slices of 3 rows make 12 rows of 5 pixels. The kernel
    // unfolds the texture into the same layout, so mixed-up dimensions would put values in the
    // wrong place.
    const cv::Mat table = noise(size.y * size.z, size.x, CV_32FC3, -2, 9);
    DescWithData desc;
    desc.setDataSize(size);
    // The data have three components and the texture four, so the upload has to widen each pixel.
    desc.setPixelFormat(KXGPUFormat::R32G32B32_SFLOAT);
    desc.setStorageFormat(KXGPUFormat::R32G32B32A32_SFLOAT);
    desc.data = dataOf(table);

    const Texture texture = KXAdopt(context()->newTexture());
    ASSERT_OK(context()->initializeTextureFromDesc(&desc, nullptr, texture));
    const Texture slices = makeStorage(table.cols, table.rows, KXGPUFormat::R32G32B32A32_SFLOAT);
    ASSERT_OK(run(KXGPUSpirvCode::forKernel(KX_KERNEL(TestUnfoldTable_comp)), texture, slices, size));

    cv::Mat opaque;
    // For floats the added alpha is 1, the value expected in the component that the data lack.
    cv::cvtColor(table, opaque, cv::COLOR_RGB2RGBA);
    EXPECT_EQ(largestDifference(read(slices->gpuImage().get(), CV_32FC4), opaque), 0);
}

TEST_F(Transfer, RawDataComeBackAsCPUPixels)
{
    // The pixel format describes the data where they differ from the storage, as three components
    // do from four. The other rows leave it unknown, and their data are laid out like the storage
    // format.
    const struct {
        int type;
        KXGPUFormat pixelFormat;
        KXGPUFormat storageFormat;
        double tolerance;
    } kCases[] = {
        {CV_8UC1, KXGPUFormat::Unknown, KXGPUFormat::R8_UINT, 0},
        {CV_8UC4, KXGPUFormat::Unknown, KXGPUFormat::R8G8B8A8_UNORM, 0},
        {CV_16UC3, KXGPUFormat::R16G16B16_UINT, KXGPUFormat::R16G16B16A16_UINT, 0},
        {CV_32FC1, KXGPUFormat::Unknown, KXGPUFormat::R32_SFLOAT, 1.0 / 65535},
        {CV_32FC3, KXGPUFormat::R32G32B32_SFLOAT, KXGPUFormat::R16G16B16A16_SFLOAT, kHalfFloatError},
    };
    for (const auto& test : kCases) {
        SCOPED_TRACE(KXGPUFormatName(test.storageFormat));
        // The depth and the planes follow from the matrix type: CV_16UC3 has elements of 2 bytes,
        // which gives 16 bits and 3 planes.
        const KXImagePtr image = makeNoise({0, 0, 7, 3}, 8 * CV_ELEM_SIZE1(test.type), CV_MAT_CN(test.type));
        const CFDataPtr data = dataOf(viewOf(image));
        KXGPUTextureCreateParams params({7, 3, 0}, test.storageFormat, data);
        params.setPixelFormat(test.pixelFormat);
        const Texture texture = makeTexture(context(), params);
        const KXImagePtr result = download(context(), texture);
        EXPECT_LE(largestDifference(viewOf(result), viewOf(image)), test.tolerance);
    }
}

// Three half floats arrive like other three-component data, with an opaque fourth.
TEST_F(Transfer, ThreeHalfFloatsGetAnOpaqueFourth)
{
    const struct {
        KXGPUFormat dataFormat;
        KXGPUFormat imageFormat;
        int dataType;
        int readType;
        double opaque;
    } kCases[] = {
        {KXGPUFormat::R16G16B16_SFLOAT, KXGPUFormat::R16G16B16A16_SFLOAT, CV_16FC3, CV_32FC4, 1},
    };
    for (const auto& test : kCases) {
        SCOPED_TRACE(KXGPUFormatName(test.dataFormat));
        cv::Mat values(2, 4, CV_32FC3);
        cv::randu(values, -4, 4);
        cv::Mat data;
        values.convertTo(data, test.dataType);
        KXGPUImageInfoParams params;
        params.setSize(_KXVec3 {data.cols, data.rows, 0});
        params.setFormat(test.imageFormat);
        const std::shared_ptr<KXGPUImage> image = device()->createImageInstance();
        ASSERT_OK(image->initialize(test.imageFormat, params));
        ASSERT_OK(
            device()->transferMgr()->uploadDataToGPUImage(context(), test.dataFormat, params.size(), data.data, image));

        cv::Mat expected;
        cv::Mat withAlpha;
        // The expected values come from the half floats, not from the random floats they were made
        // of. The rounding to half is then on both sides, and the comparison can be exact.
        data.convertTo(withAlpha, CV_MAKETYPE(CV_MAT_DEPTH(test.readType), 3));
        cv::merge(std::vector<cv::Mat> {withAlpha, cv::Mat(withAlpha.size(), CV_MAT_DEPTH(test.readType), test.opaque)},
                  expected);
        EXPECT_EQ(cv::norm(read(image.get(), test.readType), expected, cv::NORM_INF), 0);
    }
}

// Data whose pixels are narrower or wider than the image's, at components of the same width, fill each pixel's
// components that both have; the image's others are black and, with four, opaque. Signed data of another width can't
// be converted and are refused.
TEST_F(Transfer, RawPixelsOfAnotherSizeFillTheirOwnPixels)
{
    const struct {
        KXGPUFormat dataFormat;
        int dataType;
        KXGPUFormat imageFormat;
        int readType;
        int status;
    } kCases[] = {
        {KXGPUFormat::R8_UINT, CV_8UC1, KXGPUFormat::R8G8B8A8_UNORM, CV_8UC4, kKXNoError},
        {KXGPUFormat::R8G8B8A8_UINT, CV_8UC4, KXGPUFormat::R8_UINT, CV_8UC1, kKXNoError},
        {KXGPUFormat::R32_SINT, CV_32SC1, KXGPUFormat::R16_UINT, CV_16UC1, kKXErrUnsupported},
    };
    for (const auto& test : kCases) {
        SCOPED_TRACE(KXGPUFormatName(test.dataFormat));
        const cv::Mat data = noise(3, 5, test.dataType, 0, 250);
        KXGPUImageInfoParams params;
        params.setSize(_KXVec3 {data.cols, data.rows, 0});
        params.setFormat(test.imageFormat);
        const std::shared_ptr<KXGPUImage> image = device()->createImageInstance();
        ASSERT_OK(image->initialize(test.imageFormat, params));
        // The refused row is checked here too, but has no pixels to compare.
        ASSERT_EQ(
            device()->transferMgr()->uploadDataToGPUImage(context(), test.dataFormat, params.size(), data.data, image),
            test.status);
        if (test.status != kKXNoError)
            continue;

        std::vector<cv::Mat> channels;
        cv::split(data, channels);
        // This drops the components that the image lacks, or makes room for those that the data
        // lack. From one component to four, the loop fills the second and third with 0 and the
        // fourth with 255; from four to one it has nothing to do.
        channels.resize(CV_MAT_CN(test.readType));
        for (size_t c = CV_MAT_CN(test.dataType); c < channels.size(); ++c)
            channels[c] = cv::Mat(data.size(), CV_8UC1, cv::Scalar(c == 3 ? 255 : 0));
        cv::Mat expected;
        cv::merge(channels, expected);
        EXPECT_EQ(cv::norm(read(image.get(), test.readType), expected, cv::NORM_INF), 0);
    }
}

TEST_F(Transfer, MatricesComeBackBitForBit)
{
    for (const int type : {CV_8UC1, CV_8UC3, CV_16UC2, CV_32SC1, CV_32SC4, CV_32FC1, CV_32FC2, CV_32FC3, CV_32FC4}) {
        SCOPED_TRACE(cv::typeToString(type));
        // The view takes 7 x 4 pixels out of a matrix of 11 x 6, so its rows are not adjacent in
        // memory and must be packed before the upload. It shares ownership of the pixels, which
        // therefore outlive the temporary matrix.
        const cv::Mat view = noise(6, 11, type, -300, 70000)(cv::Rect(1, 1, 7, 4));
        KXGPUFormat format {};
        KXGPUImageInfoParams params;
        ASSERT_OK(KXGPUImageParamsFromOpenCVMat(view, format, params));
        const std::shared_ptr<KXGPUImage> image = device()->createImageInstance();
        ASSERT_OK(image->initialize(format, params));

        cv::Mat scratch;
        ASSERT_OK(device()->transferMgr()->uploadDataToGPUImage(context(), format, params.size(),
                                                                KXGPUOpenCVPackedDataPtr(view, scratch), image));
        EXPECT_EQ(cv::norm(read(image.get(), type), view, cv::NORM_INF), 0);
        // A matrix type that doesn't match the image's format is refused rather than converted.
        EXPECT_EQ(KXGPUOpenCVMatFromImage(context(), image.get(), CV_8SC1, scratch), kKXErrBadData);
    }
}

TEST_F(Transfer, WhatDoesNotFitIsRefused)
{
    const KXImagePtr image = makeNoise({0, 0, 8, 8}, 8, 1);
    // Eight by eight pixels of 4 bytes need 256 bytes; this has 255.
    const CFDataPtr oneByteShort = CFData::makeZeroed(8 * 8 * 4 - 1);
    Texture texture;
    // The extent reaches to 12, past the image's end at 8.
    EXPECT_EQ(context()->createTexture({image, {4, 4, 8, 8}}, texture.outRef()), kKXErrUnsupported);
    EXPECT_EQ(context()->createTexture({{8, 8, 0}, KXGPUFormat::R32_SFLOAT, oneByteShort}, texture.outRef()),
              kKXErrUnsupported);
    // A depth of 0 bits names no pixel format.
    EXPECT_EQ(context()->createTexture({{0, 0, 8, 8}, 0, 4}, texture.outRef()), kKXErrBadData);
    // None of the refused calls may leave a texture behind.
    EXPECT_FALSE(texture);

    texture = upload(image);
    KXGPUTransferMgr* transferMgr = device()->transferMgr();
    KXImagePtr pixels;
    // One column more than the image has is refused, not cut to fit.
    EXPECT_EQ(transferMgr->createDownloadedPixels(context(), texture->gpuImage().get(), {0, 0, 9, 8}, pixels),
              kKXErrUnsupported);
    // Data of 4 x 4 pixels don't fill an image of 8 x 8, and a partial upload isn't accepted.
    EXPECT_EQ(transferMgr->uploadDataToGPUImage(context(), KXGPUFormat::R8_UINT, {4, 4, 0}, image->data(),
                                                texture->gpuImage()),
              kKXErrUnsupported);
}

TEST_F(Transfer, AnImageOfWhichNothingIsNeededGetsOnePixel)
{
    const KXImagePtr image = makeNoise({30, 30, 8, 8}, 8, 4);
    // A GPU image can't have a size of zero, so an extent at infinity and an empty one both get
    // the smallest image there is.
    for (const _KXRectF extent : {kKXRectFAtInfinity, _KXRectF {}})
        EXPECT_EQ(makeTexture(context(), {image, extent})->gpuImage()->extent(), (_KXVec3 {1, 1, 0}));
}

TEST_F(Transfer, ABlitIsNotImplementedAndLeavesTheTexturesPixels)
{
    const KXImagePtr image = makeNoise({0, 0, 4, 4}, 8, 4);
    const Texture texture = makeTexture(context(), {image, KXRectToKXRectF(image->bounds())});
    // The other image differs in origin, size and planes, so even a partial blit would change the
    // texture.
    const KXImagePtr other = makeNoise({10, -3, 9, 6}, 8, 3);
    EXPECT_EQ(texture->blitFromKXImage(context(), other), kKXErrNotImplemented);
    const KXImagePtr result = download(context(), texture);
    EXPECT_EQ(largestDifference(viewOf(result), viewOf(image)), 0);
}

TEST_F(Transfer, TheSmokeKernelsFeedEachOther)
{
    const Texture first = makeStorage(3, 2, KXGPUFormat::R8G8B8A8_UINT);
    const Texture second = makeStorage(3, 2, KXGPUFormat::R8G8B8A8_UINT);
    ASSERT_OK(run(KXGPUComputeSmokeShaders::storageOnly(), nullptr, first, {3, 2, 1}));
    // The second kernel samples what the first wrote, so the order of the two runs matters, and
    // the pixel below depends on both.
    ASSERT_OK(run(KXGPUComputeSmokeShaders::sampledAndStorage(), first, second, {3, 2, 1}, 10));
    // `at` takes the row first: this is x = 2, y = 1, the last pixel of 3 x 2, which a dispatch
    // that stopped short would miss.
    EXPECT_EQ(read(second->gpuImage().get(), CV_8UC4).at<cv::Vec4b>(1, 2), cv::Vec4b(13, 23, 36, 255));
}

} // namespace
