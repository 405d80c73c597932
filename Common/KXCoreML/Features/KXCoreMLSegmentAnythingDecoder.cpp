/*
 * Feeds a mask state's prompts to the decoder model and paints the returned logits into one 16-bit
 * mask. A run depends on willEvaluate going first: it picks the starting mask and sets
 * mPromptOffset, from which batchCount, promptAt and writeMask work out which prompt a batch
 * stands for. For each batch the input callbacks describe one prompt, and the output callback
 * paints its result into the shared mMaskPixels. didEvaluate then stores that image in the state,
 * where a later run can start from it.
 */
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnythingDecoder.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Effects/KXEffectsTone.h"

#include <algorithm>
#include <cstring>

namespace {

bool named(CFStringRef name, CFStringRef wanted)
{
    return name && CFStringCompare(name, wanted, 0) == kCFCompareEqualTo;
}

/// Label of a point prompt, and of a rectangle's top-left and bottom-right corners.
constexpr float kPointLabel = 1.0f;
constexpr float kTopLeftLabel = 2.0f;
constexpr float kBottomRightLabel = 3.0f;

} // namespace

// `index` counts from the first prompt of this run, not of the state, and must be below
// batchCount(): with an offset of 3, batch 0 is prompt 3.
KXCoreMLSegmentAnythingPrompt KXCoreMLSegmentAnythingDecoder::promptAt(int64_t index) const
{
    return mMaskState.prompts()[size_t(mPromptOffset + index)].scaled(mScaleFactor);
}

// The tensor shapes and the size checks before writing both rest on this count, so it must match
// the number of points that inputDataToTensor writes.
int KXCoreMLSegmentAnythingDecoder::numPointsForPrompt(const KXCoreMLSegmentAnythingPrompt& prompt)
{
    switch (prompt.type) {
    case KXCoreMLSegmentAnythingPrompt::kPoint: return 1;
    case KXCoreMLSegmentAnythingPrompt::kRect: return 2;
    default: return 0;
    }
}

int KXCoreMLSegmentAnythingDecoder::willEvaluate(const KXCoreMLEvaluateParams&, KXCoreMLModel*, __KXProgress*)
{
    const _KXRect working = KXRectFToKXRectISQ(mImageRect);
    int64_t index = -1;
    const KXImagePtr cached = mMaskState.latestMaskPixelsCopy(index);
    if (cached) {
        // The state still holds the cached image and writeMask paints in place, so the run needs
        // its own copy.
        KXImagePtr copy;
        KX_TRY(KXImageCreateCopy(cached.get(), copy.out()));
        // The state keeps painted-out masks inverted.
        if (mMaskState.paintOut()) {
            // writeMask works with selected pixels at kSelected, so the inversion is undone here
            // and applied again in didEvaluate.
            const _KXRect bounds = copy->bounds();
            KX_TRY(KXEffectsInvertAll(copy.get(), copy.get(), &bounds));
        }
        // A mask at index 2 covers prompts 0 to 2: with four prompts the run starts at 3 and
        // batchCount gives 1.
        mPromptOffset = index + 1;
        setMaskPixels(copy.get());
        return kKXNoError;
    }
    mPromptOffset = 0;
    KXImagePtr empty;
    // The image takes the rectangle `working` itself, because writeMask addresses its pixels from
    // working.x and working.y, not from 0.
    KX_TRY(KXImageCreateWithParams2(working, 16, 1, kKXColorSpaceTypeGray, 0, kKXImageDataSourceMemory, empty.out()));
    setMaskPixels(empty.get());
    return kKXNoError;
}

// Gives 0 when the cached mask already covers all the prompts, since the offset then equals the
// size.
int64_t KXCoreMLSegmentAnythingDecoder::batchCount() const
{
    return std::max<int64_t>(0, int64_t(mMaskState.size()) - mPromptOffset);
}

// A point gives coordinates of {0, 1, 2} and labels of {0, 1}; a rectangle gives {0, 2, 2} and {0,
// 2}. For other names `shape` is left as the caller passed it.
int KXCoreMLSegmentAnythingDecoder::shapeForTensor(const KXCoreMLEvaluateParams&, CFStringRef name, int64_t batchIndex,
                                                   KXCoreMLShape& shape)
{
    // The leading 0 is the batch, which the service fills in.
    if (named(name, CFSTR("point_coords")))
        shape = KXCoreMLShape {0, numPointsForPrompt(promptAt(batchIndex)), 2};
    else if (named(name, CFSTR("point_labels")))
        shape = KXCoreMLShape {0, numPointsForPrompt(promptAt(batchIndex))};
    return kKXNoError;
}

int KXCoreMLSegmentAnythingDecoder::inputDataToTensor(const KXCoreMLEvaluateParams&, CFStringRef name,
                                                      int64_t batchIndex, KXCoreMLTensor& tensor)
{
    const _KXRect working = KXRectFToKXRectISQ(mImageRect);
    // The embeddings and the mask inputs are handled ahead of the float check below, so it does
    // not restrict their element type.
    if (named(name, CFSTR("image_embeddings"))) {
        KX_TRY(tensor.copy(mImageFeatures));
        return kKXNoError;
    }
    if (named(name, CFSTR("mask_input")) || named(name, CFSTR("has_mask_input"))) {
        // The previous mask is never fed back: prompts are combined in pixel space.
        if (void* data = tensor.data())
            std::memset(data, 0, tensor.byteCount());
        return kKXNoError;
    }
    // The inputs below are written as floats, as many as the prompt has: smaller or fewer elements would be written
    // past their end.
    KX_REQUIRE(tensor.dtype() == kKXCoreMLTensorFloat32, kKXErrBadFormat);
    float* values = tensor.data<float>();
    const uint64_t count = uint64_t(tensor.shape().numel());
    // Height goes before width. This input is the same for all batches, so it is filled before a
    // prompt is looked up.
    if (named(name, CFSTR("orig_im_size"))) {
        KX_REQUIRE(count >= 2, kKXErrSizeMismatch);
        values[0] = float(working.height);
        values[1] = float(working.width);
        return kKXNoError;
    }
    const KXCoreMLSegmentAnythingPrompt prompt = promptAt(batchIndex);
    const int points = numPointsForPrompt(prompt);
    if (named(name, CFSTR("point_coords"))) {
        KX_REQUIRE(count >= uint64_t(points) * 2, kKXErrSizeMismatch);
        // Coordinates are relative to the image rectangle's origin. A point (100, 50) at scale 2
        // becomes (200, 100); with the origin at (0, 20), the values written are 200 and 80.
        if (prompt.type == KXCoreMLSegmentAnythingPrompt::kPoint) {
            values[0] = prompt.point.x - mImageRect.x;
            values[1] = prompt.point.y - mImageRect.y;
        } else {
            values[0] = KXRectFLeft(prompt.rect) - mImageRect.x;
            values[1] = KXRectFTop(prompt.rect) - mImageRect.y;
            values[2] = KXRectFRight(prompt.rect) - mImageRect.x;
            values[3] = KXRectFBottom(prompt.rect) - mImageRect.y;
        }
        return kKXNoError;
    }
    if (named(name, CFSTR("point_labels"))) {
        KX_REQUIRE(count >= uint64_t(points), kKXErrSizeMismatch);
        if (prompt.type == KXCoreMLSegmentAnythingPrompt::kPoint) {
            values[0] = kPointLabel;
        } else {
            values[0] = kTopLeftLabel;
            values[1] = kBottomRightLabel;
        }
        return kKXNoError;
    }
    // An input that nothing above fills is an error, whereas unknown names in shapeForTensor and
    // outputDataFromTensor are passed over.
    return KX_LOGGED(kKXErrBadParam);
}

int KXCoreMLSegmentAnythingDecoder::writeMask(int64_t batchIndex, const KXCoreMLTensor& tensor)
{
    KX_REQUIRE(tensor.dtype() == kKXCoreMLTensorFloat32, kKXErrBadFormat);
    const KXCoreMLShape shape = tensor.shape();
    const KXCoreMLStrides strides = tensor.strides();
    const _KXRect working = KXRectFToKXRectISQ(mImageRect);
    // Only a model's first mask channel is taken, since the mask has one plane; a tensor of none writes nothing.
    if (shape.channels() < 1)
        return kKXNoError;
    // The logits must cover the working rectangle.
    KX_REQUIRE(shape.rows() >= working.height && shape.cols() >= working.width, kKXErrSizeMismatch);
    const float* logits = tensor.data<float>();
    // Only the sign is needed here, so the prompt is read unscaled. The offset must be added as in
    // promptAt, or the sign would come from another prompt.
    const uint16_t value = mMaskState.prompts()[size_t(mPromptOffset + batchIndex)].negative ? 0 : kSelected;
    const int64_t rowStride = strides.rowStride();
    const int64_t colStride = strides.colStride();
    // Logits are read from row and column 0, while the mask is addressed at the position of
    // `working`. Pixels whose logit is 0 or less keep what earlier prompts left there.
    for (int y = 0; y < working.height; ++y) {
        const float* row = logits + y * rowStride;
        uint16_t* pixels = mMaskPixels->pixel<uint16_t>(working.x, working.y + y);
        for (int x = 0; x < working.width; ++x)
            if (row[x * colStride] > 0.0f)
                pixels[x] = value;
    }
    return kKXNoError;
}

int KXCoreMLSegmentAnythingDecoder::outputDataFromTensor(const KXCoreMLEvaluateParams&, CFStringRef name,
                                                         int64_t batchIndex, const KXCoreMLTensor& tensor)
{
    if (!named(name, CFSTR("masks")))
        return kKXNoError;
    try {
        KX_TRY(writeMask(batchIndex, tensor));
        return kKXNoError;
    } catch (int code) {
        // Cancellation is passed on without being logged as an error.
        return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
    } catch (...) {
        return KX_LOGGED(kKXErrGeneric);
    }
}

int KXCoreMLSegmentAnythingDecoder::didEvaluate(const KXCoreMLEvaluateParams&, KXCoreMLModel*, int status,
                                                __KXProgress*)
{
    // After a failed run the state is not touched, so its earlier masks remain usable.
    if (status != kKXNoError)
        return status;
    if (mMaskState.paintOut()) {
        const _KXRect bounds = mMaskPixels->bounds();
        KX_TRY(KXEffectsInvertAll(mMaskPixels.get(), mMaskPixels.get(), &bounds));
    }
    // The key is that of the last prompt, since the image now combines the starting mask with all
    // the prompts after it.
    mMaskState.setMaskPixels(int64_t(mMaskState.size()) - 1, mMaskPixels.get());
    return kKXNoError;
}
