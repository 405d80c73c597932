#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"

#include "Platform/Core/KXImageAccess.h"

namespace {

constexpr int64_t kMaxChannels = 4;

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

/// Channel c of a tensor region from plane c mod P of an image region of its size. The normalisation factors are
/// computed once, in single precision.
template <class Sample>
void readRegion(__KXImage* image, const _KXRect& imageRect, const KXCoreMLTensor& tensor, const _KXRect& tensorRect,
                const _KXVec4F& mean, const _KXVec4F& deviation)
{
    const TensorRegion region(tensor, tensorRect);
    const ptrdiff_t step = region.step();
    const int channels = int(tensor.shape().channels());
    const ptrdiff_t planes = KXImageGetNumPlanes(image);
    const auto [left, top, width, height] = imageRect;
    float offset[kMaxChannels];
    float factor[kMaxChannels];
    for (int index = 0; index < kMaxChannels; ++index) {
        offset[index] = kKXSampleMax<Sample> * mean[index];
        factor[index] = 1 / (kKXSampleMax<Sample> * deviation[index]);
    }
    const bool dense = step == 1 && planes == channels && (planes == 1 || planes == 3 || planes == 4);

    KXImageAccess access(image);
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

/// The first `writtenPlanes` planes of an image region, plane p from channel p mod C of a tensor region of its size;
/// the other planes keep their samples.
template <class Sample>
void writeRegion(const KXCoreMLTensor& tensor, const _KXRect& tensorRect, __KXImage* image, const _KXRect& imageRect,
                 int writtenPlanes, const _KXVec4F& mean, const _KXVec4F& deviation)
{
    const TensorRegion region(tensor, tensorRect);
    const ptrdiff_t step = region.step();
    const int64_t channels = tensor.shape().channels();
    const ptrdiff_t planes = KXImageGetNumPlanes(image);
    const auto [left, top, width, height] = imageRect;
    float scale[kMaxChannels];
    float offset[kMaxChannels];
    for (int index = 0; index < kMaxChannels; ++index) {
        scale[index] = kKXSampleMax<Sample> * deviation[index];
        offset[index] = kKXSampleMax<Sample> * mean[index];
    }
    const bool everyPlane = writtenPlanes == planes;
    const bool dense = step == 1 && everyPlane && planes <= channels && (planes == 1 || planes == 3 || planes == 4);

    KXImageAccess access(image);
    for (int y = 0; y < height; ++y) {
        // Planes that are not written keep their samples, which a row fetched for writing only would not hold.
        Sample* pixels = everyPlane ? access.WriteRow<Sample>(top + y, left, width)
                                    : access.ReadWriteRow<Sample>(top + y, left, width);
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

bool sameSize(const _KXRect& a, const _KXRect& b)
{
    return a.width == b.width && a.height == b.height;
}

/// Whether `filled` channels or planes can take their values from `available` ones, repeating them evenly. No count
/// but 0 is a multiple of 0.
bool canFill(int64_t filled, int64_t available)
{
    return filled <= available || (available > 0 && filled % available == 0);
}

/// The kernels' own checks of the tensor, in their order.
int checkTensor(const KXCoreMLTensor& tensor)
{
    KX_REQUIRE(tensor.storage() && tensor.data(), kKXErrBadParam);
    KX_REQUIRE(tensor.dtype() == kKXCoreMLTensorFloat32, kKXErrBadParam);
    KX_REQUIRE(tensor.shape().size() == 3, kKXErrBadParam);
    return kKXNoError;
}

/// A tensor of no channels or an image of no planes has nothing to repeat, and a region outside the tensor would be
/// written or read past it.
int checkCounts(const KXCoreMLTensor& tensor, const _KXRect& tensorRect, int64_t planes)
{
    const KXCoreMLShape shape = tensor.shape();
    const auto [x, y, width, height] = tensorRect;
    KX_REQUIRE(shape.channels() > 0 && planes > 0, kKXErrBadParam);
    KX_REQUIRE(x >= 0 && y >= 0 && int64_t(x) + width <= shape.cols() && int64_t(y) + height <= shape.rows(),
               kKXErrBadParam);
    return kKXNoError;
}

bool isEmpty(const _KXRect& rect)
{
    return rect.width <= 0 || rect.height <= 0;
}

/// What both blits check before they copy: the tensor, regions of one size, the counts, and a side read that fills
/// the side written (`intoTensor`: the image's planes fill the tensor's channels).
int checkBlit(const KXCoreMLTensor& tensor, const _KXRect& tensorRect, __KXImage* image, const _KXRect& imageRect,
              bool intoTensor)
{
    KX_TRY(checkTensor(tensor));
    const int64_t channels = tensor.shape().channels();
    const int64_t planes = KXImageGetNumPlanes(image);
    KX_REQUIRE(sameSize(imageRect, tensorRect), kKXErrBadParam);
    KX_TRY(checkCounts(tensor, tensorRect, planes));
    KX_REQUIRE(intoTensor ? canFill(channels, planes) : canFill(planes, channels), kKXErrBadParam);
    KX_REQUIRE(channels <= kMaxChannels && planes <= kMaxChannels, kKXErrBadParam);
    return kKXNoError;
}

} // namespace

template <class Sample>
int KXCoreMLTensorBlitFromImage(__KXImage* image, const _KXRect& imageRect, KXCoreMLTensor tensor,
                                const _KXRect& tensorRect, const _KXVec4F& mean, const _KXVec4F& deviation)
{
    KX_TRY(checkBlit(tensor, tensorRect, image, imageRect, true));
    if (!isEmpty(imageRect))
        readRegion<Sample>(image, imageRect, tensor, tensorRect, mean, deviation);
    return kKXNoError;
}

template <class Sample>
int KXCoreMLTensorBlitToImage(const KXCoreMLTensor& tensor, const _KXRect& tensorRect, __KXImage* image,
                              const _KXRect& imageRect, const _KXVec4F& mean, const _KXVec4F& deviation)
{
    KX_TRY(checkBlit(tensor, tensorRect, image, imageRect, false));
    const int64_t planes = KXImageGetNumPlanes(image);
    if (!isEmpty(imageRect))
        writeRegion<Sample>(tensor, tensorRect, image, imageRect, int(planes), mean, deviation);
    return kKXNoError;
}

template int KXCoreMLTensorBlitFromImage<uint8_t>(__KXImage*, const _KXRect&, KXCoreMLTensor, const _KXRect&,
                                                  const _KXVec4F&, const _KXVec4F&);
template int KXCoreMLTensorBlitFromImage<uint16_t>(__KXImage*, const _KXRect&, KXCoreMLTensor, const _KXRect&,
                                                   const _KXVec4F&, const _KXVec4F&);
template int KXCoreMLTensorBlitToImage<uint8_t>(const KXCoreMLTensor&, const _KXRect&, __KXImage*, const _KXRect&,
                                                const _KXVec4F&, const _KXVec4F&);
template int KXCoreMLTensorBlitToImage<uint16_t>(const KXCoreMLTensor&, const _KXRect&, __KXImage*, const _KXRect&,
                                                 const _KXVec4F&, const _KXVec4F&);

int KXCoreMLTensor::copyFromImage(__KXImage* image, const _KXVec4F& mean, const _KXVec4F& deviation)
{
    return KX_LOGGED(copyFromImageROI(image, KXImageGetBounds(image), mean, deviation));
}

int KXCoreMLTensor::copyFromImageROI(__KXImage* image, _KXRect rect, const _KXVec4F& mean, const _KXVec4F& deviation)
{
    const KXCoreMLShape shape = this->shape();
    KX_REQUIRE(data() && shape.size() == 3 && shape.rows() == rect.height && shape.cols() == rect.width
                   && dtype() == kKXCoreMLTensorFloat32,
               kKXErrBadParam);
    const int64_t channels = shape.channels();
    KX_REQUIRE(canFill(channels, KXImageGetNumPlanes(image)), kKXErrBadParam);
    KX_REQUIRE(channels <= kMaxChannels, kKXErrBadParam);
    const int depth = KXImageGetDepth(image);
    KX_REQUIRE(depth == 8 || depth == 16, kKXErrSizeMismatch);
    if (channels > 0 && !isEmpty(rect)) {
        const _KXRect whole {0, 0, rect.width, rect.height};
        (depth == 8 ? readRegion<uint8_t> : readRegion<uint16_t>)(image, rect, *this, whole, mean, deviation);
    }
    return kKXNoError;
}

int KXCoreMLTensor::copyFromImage(__KXImage* image, const _KXRect& imageRect, const _KXRect& tensorRect,
                                  const _KXVec4F& mean, const _KXVec4F& deviation)
{
    switch (KXImageGetDepth(image)) {
    case 8:
        return KX_LOGGED(KXCoreMLTensorBlitFromImage<uint8_t>(image, imageRect, *this, tensorRect, mean, deviation));
    case 16:
        return KX_LOGGED(KXCoreMLTensorBlitFromImage<uint16_t>(image, imageRect, *this, tensorRect, mean, deviation));
    default: return KX_LOGGED(kKXErrBadParam);
    }
}

int KXCoreMLTensor::copyToImage(__KXImage* image, const _KXVec4F& mean, const _KXVec4F& deviation) const
{
    return KX_LOGGED(copyToImageROI(image, KXImageGetBounds(image), 0, mean, deviation));
}

int KXCoreMLTensor::copyToImageROI(__KXImage* image, _KXRect rect, int overlap, const _KXVec4F& mean,
                                   const _KXVec4F& deviation) const
{
    const KXCoreMLShape shape = this->shape();
    KX_REQUIRE(data(), kKXErrBadParam);
    KX_REQUIRE(shape.size() == 3, kKXErrBadParam);
    const int64_t channels = shape.channels();
    const int64_t planes = KXImageGetNumPlanes(image);
    KX_REQUIRE(planes >= channels && shape.rows() == rect.height && shape.cols() == rect.width, kKXErrBadParam);
    KX_REQUIRE(dtype() == kKXCoreMLTensorFloat32, kKXErrBadParam);
    // A negative border would read elements before and after the tensor's and write pixels outside the rectangle.
    KX_REQUIRE(overlap >= 0, kKXErrBadParam);
    KX_REQUIRE(std::min(planes, channels) <= kMaxChannels, kKXErrSizeMismatch);
    const int depth = KXImageGetDepth(image);
    KX_REQUIRE(depth == 8 || depth == 16, kKXErrSizeMismatch);
    if (channels == 0 || int64_t(2) * overlap >= std::min(rect.width, rect.height))
        return kKXNoError;

    const _KXRect inner {overlap, overlap, rect.width - 2 * overlap, rect.height - 2 * overlap};
    const _KXRect target {rect.x + overlap, rect.y + overlap, inner.width, inner.height};
    (depth == 8 ? writeRegion<uint8_t> : writeRegion<uint16_t>)(*this, inner, image, target, int(channels), mean,
                                                                deviation);
    return kKXNoError;
}

int KXCoreMLTensor::copyToImage(const _KXRect& tensorRect, __KXImage* image, const _KXRect& imageRect,
                                const _KXVec4F& mean, const _KXVec4F& deviation) const
{
    switch (KXImageGetDepth(image)) {
    case 8: return KX_LOGGED(KXCoreMLTensorBlitToImage<uint8_t>(*this, tensorRect, image, imageRect, mean, deviation));
    case 16:
        return KX_LOGGED(KXCoreMLTensorBlitToImage<uint16_t>(*this, tensorRect, image, imageRect, mean, deviation));
    default: return KX_LOGGED(kKXErrBadParam);
    }
}

int KXCoreMLTensorBlitNormalized(const KXCoreMLTensor& tensor, _KXRect tensorRect, __KXImage* image, _KXRect imageRect,
                                 KXBlitMode mode, const _KXVec4F& mean, const _KXVec4F& deviation)
{
    KX_TRY(checkTensor(tensor));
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
    KX_TRY(checkTensor(tensor));
    if (sameSize(tensorRect, imageRect))
        return KX_LOGGED(tensor.copyFromImage(image, imageRect, tensorRect, mean, deviation));

    KXImagePtr scaled;
    KX_TRY(KXImageCreateLike(image, tensorRect, scaled.out()));
    KX_TRY(KXImageBlit(image, imageRect, scaled, tensorRect, mode));
    return KX_LOGGED(tensor.copyFromImage(scaled, tensorRect, tensorRect, mean, deviation));
}
