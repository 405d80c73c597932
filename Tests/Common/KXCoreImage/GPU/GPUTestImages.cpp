/*
 * Makes noise images, views their pixels as OpenCV matrices, and moves textures to and from the
 * GPU, so that a test can compare what comes back with what it sent. The views own no pixels: an
 * image must outlive its view.
 */
#include "Tests/Common/KXCoreImage/GPU/GPUTestImages.h"

namespace {

double fullScale(const cv::Mat& matrix)
{
    return matrix.depth() == CV_8U ? UINT8_MAX : matrix.depth() == CV_16U ? UINT16_MAX : 1;
}

} // namespace

KXImagePtr makeNoise(_KXRect bounds, int depth, int planes)
{
    KXImagePtr image = KXImageMake(bounds, depth, planes);
    cv::Mat samples = viewOf(image).reshape(1);
    // The upper bound is exclusive, so 8-bit samples need 256 to reach 255; one channel per sample
    // lets a single range cover all planes.
    cv::randu(samples, 0, depth == 32 ? 1 : fullScale(samples) + 1);
    return image;
}

cv::Mat viewOf(__KXImage* image)
{
    if (!image)
        return {};
    const int depth = image->depth() == 8 ? CV_8U : image->depth() == 16 ? CV_16U : CV_32F;
    return cv::Mat(image->height(), image->width(), CV_MAKETYPE(depth, image->planes()), image->data());
}

double largestDifference(const cv::Mat& a, const cv::Mat& b)
{
    // Infinity fails a comparison with whatever tolerance the caller has.
    if (a.size() != b.size() || a.channels() != b.channels())
        return std::numeric_limits<double>::infinity();
    if (a.depth() == b.depth())
        return cv::norm(a, b, cv::NORM_INF) / fullScale(a);

    cv::Mat floatsA;
    cv::Mat floatsB;
    a.convertTo(floatsA, CV_32F, 1 / fullScale(a));
    b.convertTo(floatsB, CV_32F, 1 / fullScale(b));
    return cv::norm(floatsA, floatsB, cv::NORM_INF);
}

Texture makeTexture(KXGPUContext* context, const KXGPUTextureCreateParams& params)
{
    Texture texture;
    EXPECT_OK(context->createTexture(params, texture.outRef()));
    return texture;
}

KXImagePtr download(KXGPUContext* context, KXGPUTexture* texture)
{
    KXImagePtr image;
    EXPECT_OK(context->downloadTexture(texture, image.outRef()));
    return image;
}
