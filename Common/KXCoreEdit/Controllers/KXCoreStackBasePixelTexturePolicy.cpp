/*
 * Estimates the GPU memory that base pixels would take as textures and answers whether to use
 * them. The answer passes three gates in turn: the request flag, a size check of each image,
 * rectangle and whole-layer mask, and a budget check of the summed bytes. The size checks and the
 * byte sums walk the same inputs in parallel methods, so a change to what one side covers belongs
 * in the other too. Masks are gathered by a traversal object that follows the stack and layer
 * nesting with a stack of rectangles. Byte sums saturate instead of wrapping.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackBasePixelTexturePolicy.h"

#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackUtils.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackNode.h"
#include "Common/KXCoreImage/GPU/KXGPUDevice.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUMemoryMgr.h"
#include "Platform/Document/KXDoc.h"

#include <cmath>
#include <limits>
#include <set>

namespace {

// Doubles as the saturated result, standing for a size too large to express.
constexpr uint64_t kMaxBytes = std::numeric_limits<uint64_t>::max();

/// The pixels of a layer: its smart image when it has smart items, else its image.
__KXImage* layerPixels(__KXLayer* layer)
{
    // Both conditions are needed: a layer with smart items but no smart image yet falls back to
    // its ordinary image, which may itself be null.
    const CFArrayRef items = KXLayerGetSmartItems(layer);
    if (items && CFArrayGetCount(items) > 0 && KXLayerGetSmartImage(layer))
        return KXLayerGetSmartImage(layer);
    return KXLayerGetImage(layer);
}

// The original rectangle counts only when both sides are positive; otherwise the layer's current
// bounds stand in. Used when the layer has no pixels to measure.
_KXRectF layerRect(__KXLayer* layer)
{
    const _KXRect orig = KXLayerGetOrigRect100(layer);
    return KXRectToKXRectF(orig.width > 0 && orig.height > 0 ? orig : KXLayerGetBounds(layer));
}

} // namespace

KXCoreStackBasePixelTexturePolicyTraversal::KXCoreStackBasePixelTexturePolicyTraversal(_KXRectF bounds, int depth,
                                                                                       int planes)
    : mBaseBounds(bounds)
    , mDepth(depth)
    , mPlanes(planes)
    , mCurrentBounds(bounds)
{
}

// The old rectangle is saved even when the new one is empty, because the matching pop runs
// regardless. An empty rectangle means "inherit": inside a 400 by 300 stack, a layer without a
// rectangle is still reckoned at 400 by 300.
void KXCoreStackBasePixelTexturePolicyTraversal::push(_KXRectF rect)
{
    mSaved.push_back(mCurrentBounds);
    if (!KXRectFEmpty(rect))
        mCurrentBounds = rect;
}

void KXCoreStackBasePixelTexturePolicyTraversal::pop()
{
    if (!mSaved.empty()) {
        mCurrentBounds = mSaved.back();
        mSaved.pop_back();
    }
}

void KXCoreStackBasePixelTexturePolicyTraversal::willVisitStackCtrlr(IKXCoreStackCtrlr* face)
{
    // A face that is not a KXCoreStackCtrlr gives an empty rectangle, so the enclosing one stays
    // in force while push and pop remain paired.
    auto* ctrlr = dynamic_cast<KXCoreStackCtrlr*>(face);
    push(ctrlr ? ctrlr->origImageRectAt100() : _KXRectF {});
}

void KXCoreStackBasePixelTexturePolicyTraversal::didVisitStackCtrlr(IKXCoreStackCtrlr*)
{
    pop();
}

void KXCoreStackBasePixelTexturePolicyTraversal::willVisitLayer(KXCoreStackLayer* layer)
{
    push(layer ? layer->origImageRectAt100() : _KXRectF {});
}

void KXCoreStackBasePixelTexturePolicyTraversal::didVisitLayer(KXCoreStackLayer*)
{
    pop();
}

void KXCoreStackBasePixelTexturePolicyTraversal::willVisitMaskBundle(KXCoreStackMaskBundle* maskBundle)
{
    // The kind of mask is tested first, so only bundles that count enter the set. A bundle met
    // again, in this tree or the next one walked, adds nothing, and the rectangle of its first
    // visit decides its size.
    if (!maskBundle->wholeLayerPixelMask() || !mCounted.insert(maskBundle).second)
        return;
    const _KXRectF rect = KXRectFEmpty(mCurrentBounds) ? mBaseBounds : mCurrentBounds;
    KXCoreStackBasePixelTexturePolicy::addTextureBytes(
        mTotalBytes, KXCoreStackBasePixelTexturePolicy::estimatedTextureBytes(rect, mDepth, mPlanes));
    // The flag only ever goes from true to false: one rectangle that does not fit settles the
    // answer for the whole walk.
    if (!KXCoreStackUtils::canUseBasePixelTextures(true, rect))
        mCanUse = false;
}

void KXCoreStackBasePixelTexturePolicy::setDoc(__KXDoc* doc)
{
    mDoc = KXRetainC(doc);
}

void KXCoreStackBasePixelTexturePolicy::setBaseBounds(_KXRectF bounds, int depth, int planes)
{
    mBaseBounds = bounds;
    mBaseDepth = depth;
    mBasePlanes = planes;
}

// The image is retained for the life of the policy. Entries are not compared, so an image added
// twice is counted twice in the byte sum.
void KXCoreStackBasePixelTexturePolicy::addAdditionalImage(__KXImage* image)
{
    if (image)
        mAdditionalImages.push_back(KXRetainC(image));
}

uint64_t KXCoreStackBasePixelTexturePolicy::estimatedTextureBytes(__KXImage* image)
{
    return image ? uint64_t(KXImageGetRowBytes(image)) * uint64_t(KXImageGetHeight(image)) : 0;
}

uint64_t KXCoreStackBasePixelTexturePolicy::estimatedTextureBytes(_KXRectF rect, int depth, int planes)
{
    const double width = std::ceil(double(rect.width));
    const double height = std::ceil(double(rect.height));
    // Written as negated comparisons so that a NaN side also ends here with 0 bytes.
    if (!(width > 0) || !(height > 0))
        return 0;
    // Depth is raised to at least 8 bits and planes to at least 4, then the bits are rounded up to
    // whole bytes. Three planes of 8 bits give (8 * 4 + 7) / 8 = 4 bytes; four planes of 16 bits
    // give (64 + 7) / 8 = 8. A 100.2 by 50 rectangle at 4 bytes comes to 101 * 50 * 4 = 20200.
    const int bytesPerPixel = std::max((std::max(depth, 8) * std::max(planes, 4) + 7) / 8, 4);
    const double product = width * height * double(bytesPerPixel);
    if (!(product > 0))
        return 0;
    // The literal is 2 to the 64th, one more than the largest uint64_t. Converting a double of
    // that size or more would be undefined, so it saturates first.
    if (product >= 18446744073709551616.0)
        return kMaxBytes;
    return uint64_t(product);
}

bool KXCoreStackBasePixelTexturePolicy::addTextureBytes(uint64_t& total, uint64_t bytes)
{
    // Compares with the room left, since total + bytes could wrap. With 10 bytes of room, adding
    // 20 sets the total to the maximum and returns false. Callers that sum may ignore the result,
    // because a saturated total stays at the maximum.
    if (bytes <= kMaxBytes - total) {
        total += bytes;
        return true;
    }
    total = kMaxBytes;
    return false;
}

bool KXCoreStackBasePixelTexturePolicy::projectedTextureBytesOverBudget(uint64_t bytes)
{
    if (bytes == 0)
        return false;
    KXGPUDevice* device = KXGPUDeviceMgr::defaultDevice();
    KXGPUMemoryMgr* memory = device ? device->memoryMgr() : nullptr;
    if (!memory)
        return false;
    // Purging comes first so that the answer reflects the state after the free pool has been
    // emptied. Asking therefore has a side effect, even through the const methods.
    memory->purgeFreePool();
    return memory->overBudgetForRequest(bytes);
}

bool KXCoreStackBasePixelTexturePolicy::shouldUseBasePixelTexturesForImage(bool requested, __KXImage* image)
{
    if (!requested)
        return false;
    // With no image there is nothing to measure, so the request alone decides.
    if (!image)
        return true;
    if (!KXCoreStackUtils::canUseBasePixelTextures(true, KXImageGetBounds(image)))
        return false;
    return !projectedTextureBytesOverBudget(estimatedTextureBytes(image));
}

bool KXCoreStackBasePixelTexturePolicy::shouldUseBasePixelTextures() const
{
    if (!mRequested)
        return false;
    // The size checks run before the budget question, so a refusal here leaves the GPU's free pool
    // untouched. The masks are walked here and once more inside projectedBytes.
    if (!canUseBasePixelTexturesForProjectedImages() || !canUseBasePixelTexturesForWholeLayerPixelMasks())
        return false;
    return !projectedTextureBytesOverBudget(projectedBytes());
}

bool KXCoreStackBasePixelTexturePolicy::canUseBasePixelTexturesForBounds(_KXRectF rect) const
{
    // An empty rectangle stands for "nothing there" and never blocks textures.
    return KXRectFEmpty(rect) || KXCoreStackUtils::canUseBasePixelTextures(true, rect);
}

bool KXCoreStackBasePixelTexturePolicy::canUseBasePixelTexturesForImage(__KXImage* image) const
{
    return !image || KXCoreStackUtils::canUseBasePixelTextures(true, KXImageGetBounds(image));
}

bool KXCoreStackBasePixelTexturePolicy::canUseBasePixelTexturesForLayer(__KXDoc* doc, int index) const
{
    __KXLayer* layer = doc ? KXDocGetLayerAtIndex(doc, index) : nullptr;
    if (!layer)
        return true;
    // The rectangle is consulted only when there are no pixels; projectedLayerBytes makes the same
    // choice. The layer mask must fit as well, whichever branch was taken.
    if (__KXImage* pixels = layerPixels(layer)) {
        if (!canUseBasePixelTexturesForImage(pixels))
            return false;
    } else if (!canUseBasePixelTexturesForBounds(layerRect(layer))) {
        return false;
    }
    __KXMask* mask = KXLayerGetLayerMask(layer);
    return !mask || canUseBasePixelTexturesForImage(KXMaskGetImage(mask));
}

bool KXCoreStackBasePixelTexturePolicy::canUseBasePixelTexturesForDoc() const
{
    __KXDoc* doc = mDoc.get();
    if (!doc)
        return true;
    const int layers = KXDocGetLayerCount(doc);
    // A document without layers is judged by its composite image or, lacking one, by its bounds.
    // projectedDocBytes follows the same order.
    if (layers == 0) {
        if (__KXImage* composite = KXDocGetCompositeImage(doc))
            return canUseBasePixelTexturesForImage(composite);
        return canUseBasePixelTexturesForBounds(KXRectToKXRectF(KXDocGetBounds(doc)));
    }
    for (int index = 0; index < layers; ++index) {
        if (!canUseBasePixelTexturesForLayer(doc, index))
            return false;
    }
    return true;
}

bool KXCoreStackBasePixelTexturePolicy::canUseBasePixelTexturesForProjectedImages() const
{
    if (!canUseBasePixelTexturesForDoc() || !canUseBasePixelTexturesForImage(mBaseImage.get())
        || !canUseBasePixelTexturesForBounds(mBaseBounds))
        return false;
    for (const KXImagePtr& image : mAdditionalImages) {
        if (!canUseBasePixelTexturesForImage(image.get()))
            return false;
    }
    return true;
}

KXCoreStackBasePixelTexturePolicy::MaskWalk KXCoreStackBasePixelTexturePolicy::walkWholeLayerPixelMasks() const
{
    _KXRectF bounds = mBaseBounds;
    int depth = mBaseDepth;
    int planes = mBasePlanes;
    // Bounds, depth and planes are replaced together, so the size and the pixel format come from
    // the same source. Explicit base bounds take precedence over the document's.
    if (KXRectFEmpty(bounds) && mDoc) {
        bounds = KXRectToKXRectF(KXDocGetBounds(mDoc.get()));
        depth = KXDocGetDepth(mDoc.get());
        planes = KXDocGetImagePlanes(mDoc.get());
    }
    // Both trees share one traversal, and with it one set of counted masks: a mask reachable from
    // the document controller and the stack controller is charged once.
    const auto traversal = KXMakeShared<KXCoreStackBasePixelTexturePolicyTraversal>(bounds, depth, planes);
    if (mDocCtrlr)
        mDocCtrlr->visit(traversal);
    if (mStackCtrlr)
        mStackCtrlr->visit(traversal);
    return {traversal->canUse(), traversal->totalBytes()};
}

bool KXCoreStackBasePixelTexturePolicy::canUseBasePixelTexturesForWholeLayerPixelMasks() const
{
    return walkWholeLayerPixelMasks().canUse;
}

uint64_t KXCoreStackBasePixelTexturePolicy::projectedWholeLayerPixelMaskBytes() const
{
    return walkWholeLayerPixelMasks().totalBytes;
}

uint64_t KXCoreStackBasePixelTexturePolicy::projectedDocBytes() const
{
    __KXDoc* doc = mDoc.get();
    if (!doc)
        return 0;
    const int layers = KXDocGetLayerCount(doc);
    if (layers == 0) {
        if (__KXImage* composite = KXDocGetCompositeImage(doc))
            return estimatedTextureBytes(composite);
        return estimatedTextureBytes(KXRectToKXRectF(KXDocGetBounds(doc)), KXDocGetDepth(doc),
                                     KXDocGetImagePlanes(doc));
    }
    uint64_t total = 0;
    for (int index = 0; index < layers; ++index)
        addTextureBytes(total, projectedLayerBytes(doc, index));
    return total;
}

uint64_t KXCoreStackBasePixelTexturePolicy::projectedLayerBytes(__KXDoc* doc, int index) const
{
    __KXLayer* layer = doc ? KXDocGetLayerAtIndex(doc, index) : nullptr;
    if (!layer)
        return 0;
    uint64_t total = 0;
    if (__KXImage* pixels = layerPixels(layer))
        total = estimatedTextureBytes(pixels);
    else
        total = estimatedTextureBytes(layerRect(layer), KXDocGetDepth(doc), KXDocGetImagePlanes(doc));
    if (__KXMask* mask = KXLayerGetLayerMask(layer))
        addTextureBytes(total, estimatedTextureBytes(KXMaskGetImage(mask)));
    return total;
}

uint64_t KXCoreStackBasePixelTexturePolicy::projectedAdditionalImageBytes() const
{
    // The bounds are an estimate for a missing base image, so only one of the two is charged. The
    // fit check, in contrast, tests both.
    uint64_t total = mBaseImage ? estimatedTextureBytes(mBaseImage.get())
                                : estimatedTextureBytes(mBaseBounds, mBaseDepth, mBasePlanes);
    for (const KXImagePtr& image : mAdditionalImages)
        addTextureBytes(total, estimatedTextureBytes(image.get()));
    return total;
}

// Adds the document, the base and additional images, and the masks. Each part may already be
// saturated, and the sum then stays at the maximum, which the budget check receives as the
// request.
uint64_t KXCoreStackBasePixelTexturePolicy::projectedBytes() const
{
    uint64_t total = projectedDocBytes();
    addTextureBytes(total, projectedAdditionalImageBytes());
    addTextureBytes(total, projectedWholeLayerPixelMaskBytes());
    return total;
}

bool KXCoreStackBasePixelTexturePolicy::projectedOverBudget() const
{
    return projectedTextureBytesOverBudget(projectedBytes());
}
