/*
 * Keeps a layer's properties in one bundle and draws that layer's placement and masks, while
 * questions about source pixels go to the borrowed controller of the layer's image.
 * `makeLayerGroup`, or an archive that holds the group, has to supply the bundle before the
 * property accessors run, since they use the result of `layerBundle` directly. Rectangle, scale
 * and identifier queries likewise need the image controller, whereas the pixel and AI queries
 * answer with a fallback value or an error when it is not set. For a mask thumbnail the mask
 * passes through the layer's crop and transform, then the document's transform, and ends on a
 * checkerboard.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrLayer.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleLayer.h"

#include "Common/KXCoreEdit/Bundles/IKXCoreStackBundleTranform.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Controllers/IKXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMapPoint.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterCrop.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterSetAlphaTo1.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Platform/Core/KXErrors.h"

namespace {

// Shared by all calls of `createBundleMaskImage`, whatever the bundle or size, which is why that
// method invalidates the key once it has its image.
constexpr const char* kBundleMaskRenderID = "KXCoreStackCtrlr::createBundleMaskImage";

} // namespace

KXCoreStackCtrlrLayer::KXCoreStackCtrlrLayer()
{
    setRenderWeight(800);
    addAsTransformImageCreator();
    setCtrlrClassID(kStackCtrlrClassID);
}

KXCoreStackCtrlrLayer::~KXCoreStackCtrlrLayer()
{
    // The image controller is borrowed, so the pointer is only cleared here and nothing is
    // released.
    mImageStackCtrlr = nullptr;
}

// Can be called repeatedly: a stack that already has the group is left as it is, target included.
// The bundle is created and put into the group before the group enters the model, so a failure in
// either step leaves the model untouched and the new group is released on return.
int KXCoreStackCtrlrLayer::makeLayerGroup()
{
    if (groupWithClassID(kGroupLayer))
        return kKXNoError;
    auto node = KXAdopt(KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeGroup, kGroupLayer));
    auto* group = static_cast<KXCoreStackGroup*>(node.get());
    group->setClassID(kGroupLayer);
    KXSharedPtrCpp<KXCoreStackBundle> bundle;
    KX_TRY(createBundleInstance(bundleInfoWithClassID(kGroupLayer, kBundleLayer), bundle.outRef()));
    KX_TRY(group->insertNodeAtIndex(bundle, -1));
    KX_TRY(stackModel()->insertNodeAtIndex(group, -1));
    // Comes last because `setTargetBundle` notifies listeners at once, and by then the bundle can
    // be reached through the model.
    setTargetBundle(bundle);
    return kKXNoError;
}

// The child count is tested before index 0 is asked for, and the cast gives null when the first
// child is some other kind of bundle. Callers that may run before the group exists, such as
// `updateCachedGroup`, have to test the result.
KXCoreStackBundleLayer* KXCoreStackCtrlrLayer::layerBundle()
{
    KXCoreStackGroup* group = groupWithClassID(kGroupLayer);
    return group && group->childCount() > 0 ? dynamic_cast<KXCoreStackBundleLayer*>(group->bundleAtIndex(0)) : nullptr;
}

KXBlendMode KXCoreStackCtrlrLayer::blendMode()
{
    return layerBundle()->blendMode();
}

void KXCoreStackCtrlrLayer::setBlendMode(KXBlendMode mode)
{
    layerBundle()->setBlendMode(mode);
}

float KXCoreStackCtrlrLayer::opacity()
{
    return layerBundle()->opacity();
}

void KXCoreStackCtrlrLayer::setOpacity(float opacity)
{
    layerBundle()->setOpacity(opacity);
}

_KXPointF KXCoreStackCtrlrLayer::origin()
{
    return layerBundle()->origin();
}

void KXCoreStackCtrlrLayer::setOrigin(_KXPointF origin)
{
    layerBundle()->setOrigin(origin);
}

KXOrientation KXCoreStackCtrlrLayer::transform()
{
    return layerBundle()->orientation();
}

void KXCoreStackCtrlrLayer::setTransform(const KXOrientation& transform)
{
    layerBundle()->setOrientation(transform);
}

bool KXCoreStackCtrlrLayer::isTransformed()
{
    return layerBundle()->isTransformed();
}

bool KXCoreStackCtrlrLayer::allowsTransparency()
{
    return layerBundle()->allowsTransparency();
}

void KXCoreStackCtrlrLayer::setBaseMaskPixels(KXCorePixelPair* pixels)
{
    layerBundle()->setBaseMaskPixels(pixels);
}

QMatrix4x4 KXCoreStackCtrlrLayer::createTransformMatrix(float scale, bool withRotation, bool keepMirroring)
{
    return layerBundle()->createTransform(scale, withRotation, keepMirroring);
}

// An empty type, "full_stack" and "original_image" take the base class's route, and
// "current_grayscale_mask" draws the mask alone. Any other type is logged and refused with a null
// image, so a new image type needs its own branch here.
int KXCoreStackCtrlrLayer::createImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image)
{
    const QString type = params.imageType();
    if (type.isEmpty() || type == QLatin1String("full_stack") || type == QLatin1String("original_image"))
        return KXCoreStackCtrlr::createImage(params, image);
    if (type == QLatin1String("current_grayscale_mask"))
        return createImageTargetGrayMask(params, image);
    image = nullptr;
    return KX_LOGGED(kKXErrBadData);
}

// A mask preview in the request overrides the target: it names both the bundle and the mask.
// Without a preview the target bundle is drawn with index -1, which stands for the bundle's whole
// mask. A preview with index 2 therefore draws that single mask through `createSingleMaskImage`,
// while a request without one goes to `createMaskImage`.
int KXCoreStackCtrlrLayer::createImageTargetGrayMask(KXCoreStackCreateImageParams& params, KXCoreImage*& image)
{
    image = nullptr;
    const bool previewed = params.maskPreview().hasMask();
    KXCoreStackBundle* bundle = previewed ? params.maskPreview().bundle() : targetBundle();
    const int index = previewed ? params.maskPreview().maskBundleIndex() : -1;
    KXCoreImage* base = nullptr;
    KX_TRY(mImageStackCtrlr->baseImageForMag(params.renderID(), params.completeScaleFactor(), base));
    // Having no bundle at all is not an error and yields the plain placeholder, but a bundle that
    // cannot carry a mask is refused just below.
    if (!bundle)
        return createPlaceholderMaskImage(params, image);
    KX_REQUIRE(bundle->supportsMask(), kKXErrBadData);
    KXCoreStackMaskGroup* mask = nullptr;
    KX_TRY(bundle->makeMask(mask));
    if (index == -1)
        KX_TRY(bundle->createMaskImage(params, image));
    else
        KX_TRY(bundle->createSingleMaskImage(params, index, image));
    return kKXNoError;
}

// Stands in for a mask when there is no bundle: one channel filled with 1.0 over the whole image.
// The extent is given at 100 % and the scale is handed to the filter separately, so the rectangle
// must not be scaled here as well. The caller receives the reference that `detach` gives up.
int KXCoreStackCtrlrLayer::createPlaceholderMaskImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image)
{
    const auto fill = KXMakeShared<KXCoreFilterSpotColor>();
    fill->setSingleChannelColor(1.0f);
    fill->setScaleFactor(params.completeScaleFactor());
    fill->setExtent(origImageRectAt100());
    image = fill->outputImage().detach();
    return kKXNoError;
}

// Used directly, without a test for null, as in `relative100Scale` and `modelID`: the image
// controller must be set before any of these is called.
_KXRectF KXCoreStackCtrlrLayer::origImageRectAt100()
{
    return mImageStackCtrlr->origImageRectAt100();
}

// The layer stack has no crop of its own to apply, so the filtered rectangle equals the original
// one.
_KXRectF KXCoreStackCtrlrLayer::filteredImageRectAt100()
{
    return origImageRectAt100();
}

float KXCoreStackCtrlrLayer::relative100Scale()
{
    return mImageStackCtrlr->relative100Scale();
}

QString KXCoreStackCtrlrLayer::modelID()
{
    return mImageStackCtrlr->modelID();
}

// From here on a missing image controller is tolerated: the getters return null, false, an empty
// key or -1, and the setter does nothing. Callers must therefore not take such a value as proof
// that the image itself lacks the data.
KXCoreStackMips* KXCoreStackCtrlrLayer::chromaMips()
{
    return mImageStackCtrlr ? mImageStackCtrlr->chromaMips() : nullptr;
}

bool KXCoreStackCtrlrLayer::hasPixels()
{
    return mImageStackCtrlr && mImageStackCtrlr->hasPixels();
}

// Without an image controller the info is built from this stack's own process version.
KXCoreStackBasePixelInfo KXCoreStackCtrlrLayer::basePixelInfo()
{
    return mImageStackCtrlr ? mImageStackCtrlr->basePixelInfo() : KXCoreStackBasePixelInfo(true, processVersion());
}

QString KXCoreStackCtrlrLayer::aiQuickMaskKey()
{
    return mImageStackCtrlr ? mImageStackCtrlr->aiQuickMaskKey() : QString();
}

int KXCoreStackCtrlrLayer::subjectMaskVersion()
{
    return mImageStackCtrlr ? mImageStackCtrlr->subjectMaskVersion() : -1;
}

void KXCoreStackCtrlrLayer::setSubjectMaskVersion(int version)
{
    if (mImageStackCtrlr)
        mImageStackCtrlr->setSubjectMaskVersion(version);
}

// This and the pixel and rebuild calls below clear their output first, if they have one, and
// report `kKXErrBadData` when no image controller is set.
int KXCoreStackCtrlrLayer::createNamedImage(const QString& name, KXCoreStackCreateImageParams& params,
                                            KXCoreImage*& image)
{
    image = nullptr;
    KX_REQUIRE(mImageStackCtrlr, kKXErrBadData);
    KX_TRY(mImageStackCtrlr->createNamedImage(name, params, image));
    return kKXNoError;
}

int KXCoreStackCtrlrLayer::imagePixelsAt100Copy(__KXImage*& image)
{
    image = nullptr;
    KX_REQUIRE(mImageStackCtrlr, kKXErrBadData);
    KX_TRY(mImageStackCtrlr->imagePixelsAt100Copy(image));
    return kKXNoError;
}

int KXCoreStackCtrlrLayer::refineMaskOriginalImagePixelsCopy(int mattingVersion, __KXImage*& pixels)
{
    pixels = nullptr;
    KX_REQUIRE(mImageStackCtrlr, kKXErrBadData);
    KX_TRY(mImageStackCtrlr->refineMaskOriginalImagePixelsCopy(mattingVersion, pixels));
    return kKXNoError;
}

int KXCoreStackCtrlrLayer::rebuildAIQuickMask()
{
    KX_REQUIRE(mImageStackCtrlr, kKXErrBadData);
    KX_TRY(mImageStackCtrlr->rebuildAIQuickMask());
    return kKXNoError;
}

int KXCoreStackCtrlrLayer::rebuildSegmentAnything()
{
    KX_REQUIRE(mImageStackCtrlr, kKXErrBadData);
    KX_TRY(mImageStackCtrlr->rebuildSegmentAnything());
    return kKXNoError;
}

// Finds the image controller through the document layer instead of the borrowed pointer, so it
// depends on `docLayer` and reports `kKXErrNotFound` when that path leads nowhere.
// `makeSegmentAnything` works the same way.
int KXCoreStackCtrlrLayer::makeAIQuickMask(__KXProgress* progress, KXAIQuickMask*& mask)
{
    mask = nullptr;
    KXCoreStackCtrlr* image = KXCoreStackLayerImageStackCtrlr(KXCoreStackLayerOfFace(docLayer()));
    KX_REQUIRE(image, kKXErrNotFound);
    KX_TRY(image->makeAIQuickMask(progress, mask));
    return kKXNoError;
}

int KXCoreStackCtrlrLayer::makeSegmentAnything(__KXProgress* progress, int version, KXCoreMLSegmentAnything*& service)
{
    service = nullptr;
    KXCoreStackCtrlr* image = KXCoreStackLayerImageStackCtrlr(KXCoreStackLayerOfFace(docLayer()));
    KX_REQUIRE(image, kKXErrNotFound);
    KX_TRY(image->makeSegmentAnything(progress, version, service));
    return kKXNoError;
}

// Deliberately accepts the pixels without using them and reports success, because the base image
// belongs to the image's controller and not to this stack.
int KXCoreStackCtrlrLayer::applyPixelsToBaseImage(__KXImage* pixels, bool reconfigure)
{
    (void)pixels, (void)reconfigure;
    return kKXNoError;
}

int KXCoreStackCtrlrLayer::createImageWithTransform(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                    KXCoreImage*& image)
{
    KX_TRY(layerBundle()->createTransformedImage(params, input, image));
    return kKXNoError;
}

int KXCoreStackCtrlrLayer::createMapPointImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                               KXCoreImage*& image)
{
    image = nullptr;
    const auto crop = KXMakeShared<KXCoreFilterCrop>();
    crop->setInputImage(input);
    crop->setCropRect(KXRectFScale(origImageRectAt100(), params.completeScaleFactor()));
    const KXSharedPtrCpp<KXCoreImage> cropped = crop->outputImage();
    KX_TRY(createImageWithTransform(params, cropped, image));
    return kKXNoError;
}

// Draws a thumbnail of one bundle's mask at the place it takes in the document. `canvas` is at 100
// % and `extent` is the same rectangle at thumbnail scale: a canvas of 4000 × 3000 at a scale of
// 0.05 gives 200 × 150.
int KXCoreStackCtrlrLayer::createBundleMaskImage(KXCoreStackBundle* bundle, const _KXRectF& targetRect, int maskIndex,
                                                 KXCoreImage*& image)
{
    image = nullptr;
    const QString renderID(kBundleMaskRenderID);
    const _KXRectF canvas = filteredCanvasRectAt100();
    const float scale = calcThumbScale(targetRect, canvas);
    const _KXRectF extent = KXRectFScale(canvas, scale);
    KX_REQUIRE(docCtrlr(), kKXErrBadData);
    KXCoreStackCreateImageParams params(renderID);
    params.setScaleFactor(scale);
    params.setPreview(true);
    // A bundle without a mask is a success with a null image, so callers must test the image as
    // well as the status.
    if (!bundle->mask())
        return kKXNoError;
    KXSharedPtrCpp<KXCoreImage> mask;
    if (maskIndex == -1)
        KX_TRY(bundle->createMaskImage(params, mask.outRef()));
    else
        KX_TRY(bundle->createSingleMaskImage(params, maskIndex, mask.outRef()));
    KXSharedPtrCpp<KXCoreImage> cropped;
    // The steps from here depend on their order: the crop uses the layer's own rectangle, so it
    // has to precede the layer transform, and the document's transform works on the result of the
    // layer's.
    KX_TRY(createImageWithCrop(KXRectFScale(filteredImageRectAt100(), scale), mask, cropped.outRef()));
    KXSharedPtrCpp<KXCoreImage> colored;
    KX_TRY(createImageWithColor(cropped->extent(), {0, 0, 0, 1}, cropped, colored.outRef()));
    KXSharedPtrCpp<KXCoreImage> placed;
    KX_TRY(createImageWithTransform(params, colored, placed.outRef()));
    KXSharedPtrCpp<KXCoreImage> onDocument;
    KX_TRY(docCtrlr()->createImageWithTransform(params, placed, onDocument.outRef()));
    const auto opaque = KXMakeShared<KXCoreFilterSetAlphaTo1>();
    opaque->setInputImage(onDocument);
    opaque->setSingleChannel(true);
    const KXSharedPtrCpp<KXCoreImage> opaqueImage = opaque->outputImage();
    KXSharedPtrCpp<KXCoreImage> checkered;
    KX_TRY(KXCoreImageUtils::createImageWithCheckerBoard(extent, opaqueImage, checkered));
    // Cuts the result back to the thumbnail's extent, since the transforms may have moved the mask
    // partly outside it.
    KX_TRY(createImageWithCrop(extent, checkered, image));
    bundle->invalidateKey(renderID);
    return kKXNoError;
}

// Copies the stack by writing it to an archive and reading that into a new controller, then copies
// the pixels. `copy` is assigned only at the end, so a failure on the way leaves it null and
// releases the half-made controller.
int KXCoreStackCtrlrLayer::createCopy(KXCoreStackCtrlr*& copy, const KXCoreStackCopyParams& params)
{
    copy = nullptr;
    auto made = KXMakeShared<KXCoreStackCtrlrLayer>();
    KXSharedPtrC<CFDataRef> archive;
    KX_TRY(createArchive(nullptr, archive.outRef()));
    KX_TRY(made->loadArchive(archive.get()));
    KX_TRY(made->copyPixels(this, params));
    // The archive was written without a delegate and so carries no target. It has to be set here,
    // after loading, because the layer bundle exists only from then on.
    made->setTargetBundle(made->layerBundle());
    made->setUseBasePixelTextures(useBasePixelTextures());
    made->setPreferGPU(preferGPU());
    copy = made.detach();
    return kKXNoError;
}

// Only the layer mask contributes cached items; a stack without a bundle or mask adds nothing and
// still succeeds.
int KXCoreStackCtrlrLayer::updateCachedGroup(KXCoreStackCachedItemGroup& group)
{
    KXCoreStackBundle* bundle = layerBundle();
    if (!bundle || !bundle->mask())
        return kKXNoError;
    KX_TRY(bundle->mask()->addCachedItems(group));
    return kKXNoError;
}
