#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"

#include "Platform/Core/KXImageAccess.h"

namespace {

constexpr int64_t kMaxChannels = 4;

/// One copy between an image and a tensor, whose rectangles are of one size.
struct Blit {
    KXCoreMLTensor tensor;
    _KXRect tensorRect;
    __KXImage* image;
    _KXRect imageRect;
    _KXVec4F mean;
    _KXVec4F deviation;
};

/// The rows of a tensor's channels, within a rectangle.
class TensorRegion {
public:
    TensorRegion(KXCoreMLTensor tensor, const _KXRect& rect)
        : mStrides(tensor.strides())
        , mOrigin(tensor.data<float>() + rect.y * mStrides.rowStride() + rect.x * mStrides.colStride())
    {
    }

    float* row(int64_t channel, int y) const
    {
        return mOrigin + channel * mStrides.channelStride() + y * mStrides.rowStride();
    }
    ptrdiff_t step() const { return mStrides.colStride(); }

private:
    KXCoreMLStrides mStrides;
    float* mOrigin;
};

/// The elements of one row of every channel from a row of pixels of `Planes` planes, one plane to a channel, where the
/// channels' elements lie side by side: a stride the compiler knows lets it move several pixels at once.
template <class Sample, int Planes>
void readPixels(const Sample* pixels, float* const* elements, const float* offset, const float* factor, int width)
{
    for (int channel = 0; channel < Planes; ++channel) {
        const Sample* samples = pixels + channel;
        float* row = elements[channel];
        for (int x = 0; x < width; ++x)
            row[x] = (samples[x * Planes] - offset[channel]) * factor[channel];
    }
}

template <class Sample>
void KXCoreMLTensorBlitFromImage(const Blit& blit)
{
    const TensorRegion region(blit.tensor, blit.tensorRect);
    const ptrdiff_t step = region.step();
    const int channels = int(blit.tensor.shape().channels());
    const ptrdiff_t planes = blit.image->planes();
    const auto [left, top, width, height] = blit.imageRect;
    float offset[kMaxChannels];
    float factor[kMaxChannels];
    for (int channel = 0; channel < channels; ++channel) {
        offset[channel] = kKXSampleMax<Sample> * blit.mean[channel];
        factor[channel] = 1 / (kKXSampleMax<Sample> * blit.deviation[channel]);
    }
    const bool dense = step == 1 && planes == channels && (planes == 1 || planes == 3 || planes == 4);

    KXImageAccess access(blit.image);
    for (int y = 0; y < height; ++y) {
        const Sample* pixels = access.ReadRow<Sample>(top + y, left, width);
        if (dense) {
            float* elements[kMaxChannels];
            for (int channel = 0; channel < channels; ++channel)
                elements[channel] = region.row(channel, y);
            if (planes == 3)
                readPixels<Sample, 3>(pixels, elements, offset, factor, width);
            else if (planes == 4)
                readPixels<Sample, 4>(pixels, elements, offset, factor, width);
            else
                readPixels<Sample, 1>(pixels, elements, offset, factor, width);
            continue;
        }
        for (int channel = 0; channel < channels; ++channel) {
            const Sample* samples = pixels + channel % planes;
            float* elements = region.row(channel, y);
            for (int x = 0; x < width; ++x)
                elements[x * step] = (samples[x * planes] - offset[channel]) * factor[channel];
        }
    }
}

/// In this order of arguments, what is not a number becomes 0.
template <class Sample>
Sample toSample(float element, float scale, float offset)
{
    return Sample(std::min(kKXSampleMax<Sample>, std::max(0.0f, scale * element + offset)));
}

/// A row of pixels of `Planes` planes from the rows of as many channels, whose elements lie side by side: a stride the
/// compiler knows lets it move several pixels at once.
template <class Sample, int Planes>
void writePixels(Sample* pixels, const float* const* elements, const float* scale, const float* offset, int width)
{
    for (int x = 0; x < width; ++x)
        for (int plane = 0; plane < Planes; ++plane)
            pixels[x * Planes + plane] = toSample<Sample>(elements[plane][x], scale[plane], offset[plane]);
}

/// Writes the first `writtenPlanes` planes.
template <class Sample>
void KXCoreMLTensorBlitToImage(const Blit& blit, int writtenPlanes)
{
    const TensorRegion region(blit.tensor, blit.tensorRect);
    const ptrdiff_t step = region.step();
    const int64_t channels = blit.tensor.shape().channels();
    const ptrdiff_t planes = blit.image->planes();
    const auto [left, top, width, height] = blit.imageRect;
    float scale[kMaxChannels];
    float offset[kMaxChannels];
    for (int plane = 0; plane < writtenPlanes; ++plane) {
        scale[plane] = kKXSampleMax<Sample> * blit.deviation[plane];
        offset[plane] = kKXSampleMax<Sample> * blit.mean[plane];
    }
    const bool dense
        = step == 1 && writtenPlanes == planes && planes <= channels && (planes == 1 || planes == 3 || planes == 4);

    KXImageAccess access(blit.image);
    for (int y = 0; y < height; ++y) {
        Sample* pixels = access.ReadWriteRow<Sample>(top + y, left, width);
        if (dense) {
            const float* elements[kMaxChannels];
            for (int plane = 0; plane < planes; ++plane)
                elements[plane] = region.row(plane, y);
            if (planes == 3)
                writePixels<Sample, 3>(pixels, elements, scale, offset, width);
            else if (planes == 4)
                writePixels<Sample, 4>(pixels, elements, scale, offset, width);
            else
                writePixels<Sample, 1>(pixels, elements, scale, offset, width);
            continue;
        }
        for (int plane = 0; plane < writtenPlanes; ++plane) {
            const float* elements = region.row(plane % channels, y);
            for (int x = 0; x < width; ++x)
                pixels[x * planes + plane] = toSample<Sample>(elements[x * step], scale[plane], offset[plane]);
        }
    }
}

bool holdsPixels(const KXCoreMLTensor& tensor)
{
    const KXCoreMLShape shape = tensor.shape();
    return tensor.data() && tensor.dtype() == kKXCoreMLTensorFloat32 && shape.size() == 3 && shape.channels() > 0;
}

bool hasIntegerSamples(const __KXImage* image)
{
    return KXImageGetDepth(image) == 8 || KXImageGetDepth(image) == 16;
}

bool sameSize(const _KXRect& a, const _KXRect& b)
{
    return a.width == b.width && a.height == b.height;
}

bool coversExactly(const KXCoreMLTensor& tensor, const _KXRect& rect)
{
    return tensor.shape().cols() == rect.width && tensor.shape().rows() == rect.height;
}

/// Whether `filled` channels or planes can take their values from `available` ones, repeating them evenly.
bool canFill(int64_t filled, int64_t available)
{
    return filled <= available || filled % available == 0;
}

int validate(const Blit& blit)
{
    KX_REQUIRE(hasIntegerSamples(blit.image) && holdsPixels(blit.tensor), kKXErrBadParam);
    const KXCoreMLShape shape = blit.tensor.shape();
    const auto [x, y, width, height] = blit.tensorRect;
    KX_REQUIRE(shape.channels() <= kMaxChannels && sameSize(blit.tensorRect, blit.imageRect), kKXErrBadParam);
    KX_REQUIRE(x >= 0 && y >= 0 && int64_t(x) + width <= shape.cols() && int64_t(y) + height <= shape.rows(),
               kKXErrBadParam);
    return kKXNoError;
}

int blitFromImage(const Blit& blit)
{
    KX_TRY(validate(blit));
    KX_REQUIRE(canFill(blit.tensor.shape().channels(), blit.image->planes()), kKXErrBadParam);
    if (blit.imageRect.width > 0)
        (blit.image->depth() == 8 ? KXCoreMLTensorBlitFromImage<uint8_t> : KXCoreMLTensorBlitFromImage<uint16_t>)(blit);
    return kKXNoError;
}

int blitToImage(const Blit& blit, int writtenPlanes)
{
    KX_TRY(validate(blit));
    KX_REQUIRE(canFill(writtenPlanes, blit.tensor.shape().channels()), kKXErrBadParam);
    if (blit.imageRect.width > 0)
        (blit.image->depth() == 8 ? KXCoreMLTensorBlitToImage<uint8_t>
                                  : KXCoreMLTensorBlitToImage<uint16_t>)(blit, writtenPlanes);
    return kKXNoError;
}

} // namespace

int KXCoreMLTensor::copyFromImage(__KXImage* image, const _KXVec4F& mean, const _KXVec4F& deviation)
{
    return KX_LOGGED(copyFromImageROI(image, KXImageGetBounds(image), mean, deviation));
}

int KXCoreMLTensor::copyFromImageROI(__KXImage* image, _KXRect rect, const _KXVec4F& mean, const _KXVec4F& deviation)
{
    KX_REQUIRE(image && holdsPixels(*this) && coversExactly(*this, rect), kKXErrBadParam);
    KX_REQUIRE(shape().channels() <= kMaxChannels && canFill(shape().channels(), image->planes()), kKXErrBadParam);
    KX_REQUIRE(hasIntegerSamples(image), kKXErrSizeMismatch);
    return KX_LOGGED(copyFromImage(image, rect, {0, 0, rect.width, rect.height}, mean, deviation));
}

int KXCoreMLTensor::copyFromImage(__KXImage* image, const _KXRect& imageRect, const _KXRect& tensorRect,
                                  const _KXVec4F& mean, const _KXVec4F& deviation)
{
    return KX_LOGGED(blitFromImage({*this, tensorRect, image, imageRect, mean, deviation}));
}

int KXCoreMLTensor::copyToImage(__KXImage* image, const _KXVec4F& mean, const _KXVec4F& deviation) const
{
    return KX_LOGGED(copyToImageROI(image, KXImageGetBounds(image), 0, mean, deviation));
}

int KXCoreMLTensor::copyToImageROI(__KXImage* image, _KXRect rect, int overlap, const _KXVec4F& mean,
                                   const _KXVec4F& deviation) const
{
    KX_REQUIRE(image && holdsPixels(*this) && coversExactly(*this, rect) && overlap >= 0, kKXErrBadParam);
    KX_REQUIRE(shape().channels() <= image->planes(), kKXErrBadParam);
    KX_REQUIRE(std::min<int64_t>(shape().channels(), image->planes()) <= 4, kKXErrSizeMismatch);
    KX_REQUIRE(hasIntegerSamples(image), kKXErrSizeMismatch);
    if (int64_t(2) * overlap >= std::min(rect.width, rect.height))
        return kKXNoError;

    const _KXRect inner {overlap, overlap, rect.width - 2 * overlap, rect.height - 2 * overlap};
    const _KXRect target {rect.x + overlap, rect.y + overlap, inner.width, inner.height};
    return KX_LOGGED(blitToImage({*this, inner, image, target, mean, deviation}, int(shape().channels())));
}

int KXCoreMLTensor::copyToImage(const _KXRect& tensorRect, __KXImage* image, const _KXRect& imageRect,
                                const _KXVec4F& mean, const _KXVec4F& deviation) const
{
    return KX_LOGGED(blitToImage({*this, tensorRect, image, imageRect, mean, deviation}, KXImageGetNumPlanes(image)));
}

int KXCoreMLTensorBlitNormalized(const KXCoreMLTensor& tensor, _KXRect tensorRect, __KXImage* image, _KXRect imageRect,
                                 KXBlitMode mode, const _KXVec4F& mean, const _KXVec4F& deviation)
{
    KX_REQUIRE(holdsPixels(tensor), kKXErrBadParam);
    if (sameSize(tensorRect, imageRect))
        return KX_LOGGED(tensor.copyToImage(tensorRect, image, imageRect, mean, deviation));

    KXImagePtr unscaled;
    KX_TRY(KXImageCreateLike(image, tensorRect, unscaled.out()));
    KX_TRY(tensor.copyToImage(tensorRect, unscaled, tensorRect, mean, deviation));
    return KX_LOGGED(KXImageBlit(unscaled, tensorRect, image, imageRect, mode));
}

int KXCoreMLTensorBlitNormalized(__KXImage* image, _KXRect imageRect, KXCoreMLTensor tensor, _KXRect tensorRect,
                                 KXBlitMode mode, const _KXVec4F& mean, const _KXVec4F& deviation)
{
    KX_REQUIRE(holdsPixels(tensor), kKXErrBadParam);
    if (sameSize(tensorRect, imageRect))
        return KX_LOGGED(tensor.copyFromImage(image, imageRect, tensorRect, mean, deviation));

    KXImagePtr scaled;
    KX_TRY(KXImageCreateLike(image, tensorRect, scaled.out()));
    KX_TRY(KXImageBlit(image, imageRect, scaled, tensorRect, mode));
    return KX_LOGGED(tensor.copyFromImage(scaled, tensorRect, tensorRect, mean, deviation));
}
