/*
 * Turns a set of creation parameters into one image that the caller owns. A type or name string
 * picks the branch, the branch leaves its result in a local smart pointer, and detach passes that
 * reference out. Base pixels arrive from the mips as a borrowed image; with the RAW engine on, a
 * stage-two decode filter develops them together with map images and a cached copy of the raw
 * data. Masks and map points skip that development of the original and run through a chain of
 * geometry bundles sorted by weight. Methods report failure through a status code and clear the
 * out pointer before they start.
 */
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"

#include "Common/KXCoreEdit/Bundles/IKXCoreStackBundleTranform.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorTone.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCrop.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleLiquify.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"
#include "Common/KXCoreImage/Engine/KXCoreContext.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreViewMaskPreview.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterCrop.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWColorAdv.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXCoreFilterRAWDecodeStage2.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Rawlix/KXDocRawData.h"

#include <algorithm>
#include <cmath>

// The images a layer stack hands out: the dispatch on the requested type, the named images, the original image with
// its RAW decode, and the geometry chain through which masks and points follow the photo.

namespace {

// Used as a request string and also as the name of the cache entry in createImageOriginal, so a
// change of the text affects both.
const QString kOriginalImage = QStringLiteral("original_image");
const QString kOriginalImageUncropped = QStringLiteral("original_image_uncropped");
const QString kOriginalImageWithHeal = QStringLiteral("original_image_with_heal");
const QString kChromaImage = QStringLiteral("chroma_image");
const QString kFullStack = QStringLiteral("full_stack");
const QString kGrayscaleMask = QStringLiteral("current_grayscale_mask");
// The base image request, the parameters and the final invalidateKey must all use this one ID, or
// the cleanup would miss the render it is meant to drop.
const QString kRectRenderID = QStringLiteral("createKXImageForRect");

/// One bundle of the geometry chain with the weight that orders it.
struct GeometryStep {
    // Borrowed from the stack; a step lives only as long as one run of the geometry chain.
    IKXCoreStackBundleTranform* transform;
    // Larger values run earlier: weights 10, 30 and 20 are applied as 30, 20, 10.
    int weight;
};

// Silently skips null nodes, disabled nodes and nodes that don't implement the transform
// interface, so callers can pass optional bundles and whole groups of children without checking
// them first.
void addStep(std::vector<GeometryStep>& steps, KXCoreStackNode* node)
{
    if (!node || !node->enabled())
        return;
    if (auto* transform = dynamic_cast<IKXCoreStackBundleTranform*>(node))
        steps.push_back({transform, node->weight()});
}

} // namespace

// An empty type means the full stack, and an unknown type fails with kKXErrBadData. Upsampling
// comes last and applies to whichever branch produced the image.
int PCStackCtrlr::createImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image)
{
    image = nullptr;
    params.setPhotoID(modelID());
    const QString type = params.imageType();
    KXSharedPtrCpp<KXCoreImage> made;
    if (type.isEmpty() || type == kFullStack) {
        // The qualified name is needed: an unqualified call would find this method again and
        // recurse without end.
        KX_TRY(KXCoreStackCtrlr::createImage(params, made.outRef()));
        made->setName("top_image");
    } else if (type == kOriginalImage || type == kOriginalImageUncropped) {
        KX_TRY(createImageOriginal(params, false, made.outRef()));
    } else if (type == kGrayscaleMask) {
        KX_TRY(createImageTargetGrayMask(params, made.outRef()));
    } else {
        return KX_LOGGED(kKXErrBadData);
    }
    if (params.upSample()) {
        // A failed scaling is reported, and the caller is handed the unscaled image with it.
        KXSharedPtrCpp<KXCoreImage> scaled;
        // The status is kept in a variable because an early return at this point would release the
        // unscaled image still held by made.
        const int status = KXCoreImageUtils::createScaledImage(made, params.downSampleScale(), scaled);
        if (status != kKXNoError) {
            image = made.detach();
            return KX_LOGGED(status);
        }
        made = std::move(scaled);
    }
    image = made.detach();
    return kKXNoError;
}

// Accepts a different set of strings than createImage: the healed original and the chroma image
// exist only here, while the full stack and the mask don't. An unknown name gives kKXErrNotFound.
int PCStackCtrlr::createNamedImage(const QString& name, KXCoreStackCreateImageParams& params, KXCoreImage*& image)
{
    image = nullptr;
    KXSharedPtrCpp<KXCoreImage> made;
    if (name == kOriginalImage) {
        KX_TRY(createImageOriginal(params, false, made.outRef()));
    } else if (name == kOriginalImageWithHeal) {
        KX_TRY(createImageOriginal(params, true, made.outRef()));
    } else if (name == kChromaImage) {
        KXCoreImage* base = nullptr; // Borrowed from the mips.
        KX_TRY(baseImageForMag(params.renderID(), params.completeScaleFactor(), base));
        // With a healing group the chroma image is the base rendered through it. Without one the
        // base itself is returned, retained first because made gives up a reference of its own and
        // the base is only borrowed.
        if (KXCoreStackGroup* heal = groupWithClassID(QLatin1String(PCModel::kGroupHealingBrush)))
            KX_TRY(heal->createImage(params, base, made.outRef()));
        else
            made = KXRetain(base);
    } else {
        return KX_LOGGED(kKXErrNotFound);
    }
    // Reached only after a successful render. The image stays valid for the caller because made
    // holds its own reference while the cached results of this render ID are dropped.
    if (params.invalidateAfterCreation())
        invalidateRenderID(params.renderID());
    image = made.detach();
    return kKXNoError;
}

// Picks a source (healed or plain base), develops it if the RAW engine is on, and applies the
// colour profile last. Only the plain original, without healing and without a request for lens
// correction, goes through the named cache, because the entry's key of name and render ID couldn't
// tell the variants apart.
int PCStackCtrlr::createImageOriginal(KXCoreStackCreateImageParams& params, bool withHeal, KXCoreImage*& image)
{
    image = nullptr;
    const float mag = calcMipMag(params.scaleFactor());
    KXCoreImage* base = nullptr; // Borrowed from the mips.
    KX_TRY(baseImageForMag(params.renderID(), params.completeScaleFactor(), base));

    KXSharedPtrCpp<KXCoreImage> healed;
    // If healing is requested but the stack has no healing group, heal is null and the request is
    // treated as one for the plain original, including its use of the cache.
    KXCoreStackGroup* heal = withHeal ? groupWithClassID(QLatin1String(PCModel::kGroupHealingBrush)) : nullptr;
    KXCoreStackCacheEntry* entry = nullptr;
    KXSharedPtrCpp<KXCoreImage> result;
    if (heal) {
        KX_TRY(heal->createImage(params, base, healed.outRef()));
    } else if (!params.applyLensCorrection()) {
        // A hit fills result and skips the whole decode below. On a miss entry stays set, which is
        // the signal further down to store the new image.
        KX_TRY(makeNamedImageCacheEntry(kOriginalImage, params.renderID(), entry));
        if (entry && entry->effectImage())
            result = KXRetain(entry->effectImage());
    }

    if (!result) {
        KXCoreImage* const source = healed ? healed.get() : base;
        // Without the RAW engine there is nothing to develop, so the source image itself is the
        // original.
        if (!rawEngineEnabled()) {
            result = KXRetain(source);
        } else {
            auto* colorTone = dynamic_cast<KXCoreStackBundleColorTone*>(colorBundle());
            // With the RAW engine on, the map and edge map mips must exist at this point; only the
            // HR map may be absent.
            KXCoreStackMips* const mapMips = mapRefMips();
            KXCoreStackMips* const edgeMips = edgeMapMips();
            KXCoreStackMips* const hrMips = HRMapMips();
            KXSharedPtrCpp<KXCoreImage> map;
            KXSharedPtrCpp<KXCoreImage> edgeMap;
            KXSharedPtrCpp<KXCoreImage> hrMap;
            // Maps matching the requested magnification are used when the colour bundle asks for
            // them or the navigator renders; otherwise the decode gets the full map images.
            // primeBaseImages prepares the smaller maps for the first case.
            if ((colorTone && colorTone->downSampleMap()) || params.renderID() == QLatin1String("Navigator")) {
                bool changed = false;
                KX_TRY(mapMips->imageForMagCopy(params.renderID(), mag, map, changed));
                KX_TRY(edgeMips->imageForMagCopy(params.renderID(), mag, edgeMap, changed));
                if (hrMips)
                    KX_TRY(hrMips->imageForMagCopy(params.renderID(), mag, hrMap, changed));
            } else {
                map = KXRetain(mapMips->coreImage());
                edgeMap = KXRetain(edgeMips->coreImage());
                if (hrMips)
                    hrMap = KXRetain(hrMips->coreImage());
            }
            const auto decode = KXMakeShared<KXCoreFilterRAWDecodeStage2>();
            decode->setProcessVersion(processVersion());
            decode->setFilteredImageRectAt100(filteredImageRectAt100());
            decode->setMapImage(map);
            decode->setEdgeMapImage(edgeMap);
            if (hrMap)
                decode->setHRMapImage(hrMap);
            decode->setInputImage(source);
            __KXDocRawData* original = nullptr;
            // The decode reads the controller's cached copy instead of the live rawData(). The
            // pointer is borrowed, so nothing here releases it.
            KX_TRY(makeOriginalRawData(original));
            decode->setRawDataRef(original);
            decode->resetDetails();
            decode->setScaleFactor(params.completeScaleFactor());
            if (colorTone)
                decode->setDecodeMode(colorTone->decodeMode());
            KXCoreStackBundle* lens = lensCorrectionBundle();
            // Three conditions must hold: the request asks for it, the bundle exists and the
            // bundle is enabled. If the request asks but the bundle is disabled, the result is
            // uncorrected and still isn't cached, since the cache test above looks at the request
            // alone.
            const bool lensCorrect = params.applyLensCorrection() && lens && lens->enabled();
            decode->setEnableLensCorrect(lensCorrect);
            if (lensCorrect && colorTone)
                colorTone->updateLensDataForFilter(true, decode.get());
            result = decode->outputImage();
        }
        // Stored before the colour profile is applied, so one entry can serve requests with and
        // without colour correction.
        if (entry)
            entry->setEffectImage(result);
    }

    if (params.disableColorCorrection()) {
        image = result.detach();
        return kKXNoError;
    }
    KX_TRY(createColorProfileForImage(params, result, image));
    return kKXNoError;
}

// Copies the raw data on first use and lends out the same copy afterwards. The member keeps
// ownership, so the pointer is good only until releaseBasePixelCaches or setOriginalRawData
// replaces it.
int PCStackCtrlr::makeOriginalRawData(__KXDocRawData*& out)
{
    out = nullptr;
    KX_REQUIRE(rawData(), kKXErrBadData);
    if (!mOriginalRawData) {
        // The copy goes into a local first, so a failed copy leaves the member empty and the next
        // call tries again.
        KXSharedPtrC<__KXDocRawData> copy;
        KX_TRY(KXDocRawDataCreateCopy(rawData(), copy.out()));
        mOriginalRawData = std::move(copy);
    }
    out = mOriginalRawData.get();
    return kKXNoError;
}

// Supplies the copy in advance, so that makeOriginalRawData hands out this data instead of copying
// rawData().
void PCStackCtrlr::setOriginalRawData(__KXDocRawData* rawData)
{
    mOriginalRawData = KXSharedPtrC<__KXDocRawData>::retain(rawData);
}

int PCStackCtrlr::createImageWithTransform(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                           KXCoreImage*& image)
{
    return createImageWithTransformImpl(params, true, input, image);
}

int PCStackCtrlr::createMapPointImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& image)
{
    return createImageWithTransformImpl(params, true, input, image);
}

// Leaves out the transform bundle; crop, liquify, effects, portrait and colour tone still take
// part.
int PCStackCtrlr::createImageWithTransformAdjustmentRaw(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                        KXCoreImage*& image)
{
    return createImageWithTransformImpl(params, false, input, image);
}

// Collects the bundles that move pixels, sorts them, and feeds the input through them one after
// another. With no active bundle the result is just the input cut to the image rect.
int PCStackCtrlr::createImageWithTransformImpl(KXCoreStackCreateImageParams& params, bool includeTransform,
                                               KXCoreImage* input, KXCoreImage*& image)
{
    image = nullptr;
    std::vector<GeometryStep> steps;
    addStep(steps, cropBundle());
    if (includeTransform)
        addStep(steps, transformBundle());
    // A liquify bundle takes part only once it has strokes.
    if (auto* liquify
        = dynamic_cast<KXCoreStackBundleLiquify*>(bundleIn(PCModel::kGroupLiquify, PCModel::kBundleLiquify));
        liquify && liquify->strokeCount() > 0)
        addStep(steps, liquify);
    // Every child is offered, and addStep keeps those that are enabled and change geometry.
    if (KXCoreStackGroup* effects = effectsGroup())
        for (KXCoreStackNode* child : effects->children())
            addStep(steps, child);
    if (KXCoreStackGroup* portrait = portraitGroup())
        for (KXCoreStackNode* child : portrait->children())
            if (child->classID() == QLatin1String(PCModel::kBundlePortrait))
                addStep(steps, child);
    // Handled apart from addStep because its decode filter must receive the current image rect
    // before the chain runs it.
    if (auto* colorTone = dynamic_cast<KXCoreStackBundleColorTone*>(colorBundle()); colorTone && colorTone->enabled()) {
        colorTone->rawFilter()->setFilteredImageRectAt100(filteredImageRectAt100());
        steps.push_back({colorTone, colorTone->weight()});
    }
    // Highest weight first; steps of one weight keep the order in which they were collected, so that a chain renders
    // alike every time.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const GeometryStep& a, const GeometryStep& b) { return a.weight > b.weight; });

    // Gives the chain a defined starting extent. An image of 4000 by 3000 at a complete scale
    // factor of 0.25 is cut to 1000 by 750.
    const auto crop = KXMakeShared<KXCoreFilterCrop>();
    crop->setInputImage(input);
    crop->setCropRect(KXRectFScale(origImageRectAt100(), params.completeScaleFactor()));
    KXSharedPtrCpp<KXCoreImage> current = crop->outputImage();
    for (const GeometryStep& step : steps) {
        KXSharedPtrCpp<KXCoreImage> next;
        if (const int status = step.transform->createTransformedImage(params, current, next.outRef());
            status != kKXNoError)
            return KX_LOGGED(status);
        current = std::move(next);
    }
    image = current.detach();
    return kKXNoError;
}

// A mask preview in the parameters takes precedence over the target bundle. Index -1 asks for the
// bundle's combined mask; any other index, say 2, asks for that single mask.
int PCStackCtrlr::createImageTargetGrayMask(KXCoreStackCreateImageParams& params, KXCoreImage*& image)
{
    image = nullptr;
    const bool previewed = params.maskPreview().hasMask();
    KXCoreStackBundle* bundle = previewed ? params.maskPreview().bundle() : targetBundle();
    const int index = previewed ? params.maskPreview().maskBundleIndex() : -1;
    KXCoreImage* base = nullptr;
    KX_TRY(baseImageForMag(params.renderID(), params.completeScaleFactor(), base));
    KXSharedPtrCpp<KXCoreImage> mask;
    if (!bundle) {
        KX_TRY(createPlaceholderMaskImage(params, mask.outRef()));
    } else {
        KX_REQUIRE(bundle->supportsMask(), kKXErrBadData);
        KXCoreStackMaskGroup* group = nullptr;
        KX_TRY(makeMask(bundle, group));
        if (index == -1)
            KX_TRY(bundle->createMaskImage(params, mask.outRef()));
        else
            KX_TRY(bundle->createSingleMaskImage(params, index, mask.outRef()));
    }
    // The mask is built in the untransformed image's coordinates and must pass through the
    // geometry chain to line up with the displayed photo.
    KX_TRY(createImageWithTransform(params, mask, image));
    return kKXNoError;
}

// Stands in when no bundle is targeted: a single channel filled with 1.0 over the whole image
// rect, given at 100% together with the scale to render it at.
int PCStackCtrlr::createPlaceholderMaskImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image)
{
    const auto fill = KXMakeShared<KXCoreFilterSpotColor>();
    fill->setSingleChannelColor(1.0f);
    fill->setScaleFactor(params.completeScaleFactor());
    fill->setExtent(origImageRectAt100());
    image = fill->outputImage().detach();
    return kKXNoError;
}

KXCoreFilterRAWDecodeStage2* PCStackCtrlr::rawFilter()
{
    auto* colorTone = dynamic_cast<KXCoreStackBundleColorTone*>(colorBundle());
    return colorTone ? colorTone->rawFilter() : nullptr;
}

// A missing controller counts as one without a crop. No crop on either side is unchanged, a crop
// on one side only is a change, and two crops are compared by value.
bool PCStackCtrlr::cropChanged(PCStackCtrlr* other)
{
    KXCoreStackBundleCrop* mine = cropBundle();
    KXCoreStackBundleCrop* theirs = other ? other->cropBundle() : nullptr;
    if (!mine && !theirs)
        return false;
    if (!mine || !theirs)
        return true;
    return *mine != *theirs;
}

int PCStackCtrlr::createKXIMageForRect(_KXRect rect, __KXImage*& image)
{
    image = nullptr;
    KXCoreStackCreateImageParams params(kRectRenderID);
    KXCoreStackBundle* colorTone = colorBundle();
    KX_REQUIRE(colorTone, kKXErrNoObject);
    // The lambda confines early error returns to itself, so every outcome after the colour bundle
    // check still reaches the invalidation below.
    const int status = [&]() -> int {
        KXCoreImage* base = nullptr;
        KX_TRY(baseImageForMag(kRectRenderID, 1.0f, base));
        KXSharedPtrCpp<KXCoreImage> developed;
        KX_TRY(colorTone->createImage(params, base, developed.outRef()));
        const auto job = KXMakeShared<KXCorePixelJob>(developed, KXCorePixelJob::kRenderModeGPU);
        job->setRunMainThread(true);
        job->setDrawR(KXRectToKXRectF(rect));
        KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job));
        // The job owns its pixels and ends with the lambda, so the caller needs a reference of its
        // own.
        image = KXRetainC(job->pixels()).detach();
        return kKXNoError;
    }();
    // No cached render of this key may outlive the call, whatever its end.
    colorTone->invalidateKey(kRectRenderID);
    return status;
}

// Renders through createImage instead of the colour bundle alone, then cuts the rect out of the
// finished image.
int PCStackCtrlr::createKXIMageForRectNoProfile(_KXRect rect, __KXImage*& image)
{
    image = nullptr;
    KXCoreStackCreateImageParams params(QStringLiteral("Temp"));
    KXSharedPtrCpp<KXCoreImage> stack;
    KX_TRY(createImage(params, stack.outRef()));
    KXSharedPtrC<__KXImage> pixels;
    KX_TRY(KXCoreContext::createKXImageFromRect(stack, KXRectToKXRectF(rect), KXCoreFilterPath(filterPathHint()), 1,
                                                nullptr, pixels));
    image = pixels.detach();
    return kKXNoError;
}

int PCStackCtrlr::createRawColorAdvImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image)
{
    image = nullptr;
    KXCoreFilterRAWDecodeStage2* filter = rawFilter();
    KX_REQUIRE(filter, kKXErrNoObject);
    // Building the stack's image brings the decode filter's inputs up to date.
    KXSharedPtrCpp<KXCoreImage> stack;
    KX_TRY(createImage(params, stack.outRef()));
    // Only the effect on the filter was wanted, so the image is released before the inner filter's
    // output is taken.
    stack.reset();
    image = filter->colorAdvFilter()->outputImage().detach();
    return kKXNoError;
}
