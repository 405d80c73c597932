/*
 * Places a layer's image on the canvas and blends it with the image below. Origin, scale and angle
 * are kept as settings; `createTransformedImage` turns them into an affine pass followed by a
 * rotation pass, `createBrushImage` supplies the placed mask, and `createImageLayer` feeds both to
 * the blending filter. After a change of placement, `setOrigin`, `setOrientation`, `reset` and the
 * load methods reset the controller's map point and invalidate the image.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleLayer.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Controllers/IKXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrLayer.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterAffineTransform.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterCrop.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterRotationTransform.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlendingOptions.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"

namespace {

// These strings are the keys under which the settings are archived, so with a renamed key,
// existing archives count as lacking the setting.
constexpr CFStringRef kOrigin = CFSTR("layer_origin");
constexpr CFStringRef kScale = CFSTR("layer_scale");
constexpr CFStringRef kAngle = CFSTR("layer_rotation_angle");
constexpr CFStringRef kExpanded = CFSTR("layer_settings_expanded");

constexpr _KXVec4F kTransparent {0, 0, 0, 0};

// Because the setting is kept when its key is absent, the (0, 0) given as zero does not replace a
// scale of (1, 1) on loading.
KXCoreStackBundleSetting pointSetting(CFStringRef key, _KXPointF initial)
{
    return {key, "KXPointF", CFMake(initial), kKeepWhenAbsent, CFMake(_KXPointF {})};
}

} // namespace

// The placement survives an archive without it.
const KXCoreStackBundleKind KXCoreStackBundleLayer::kKind {
    .classIDs = {"bundle_layer"},
    .className = "KXCoreStackBundleLayer",
    .settings = {pointSetting(kOrigin, {0, 0}), pointSetting(kScale, {1, 1}), floatSetting(kAngle, 0, kKeepWhenAbsent),
                 boolSetting(kExpanded, false, kKeepWhenAbsent)},
};

KX_REGISTER_BUNDLE(KXCoreStackBundleLayer);

// Both filters live as long as the bundle and are used again for each image, so
// `createTransformedImage` has to set their inputs and parameters every time. They are not among
// the items of the kind.
KXCoreStackBundleLayer::KXCoreStackBundleLayer()
    : mAffineFilter(KXMakeShared<KXCoreFilterAffineTransform>())
    , mRotationFilter(KXMakeShared<KXCoreFilterRotationTransform>())
{
}

KXCoreStackBundleLayer::~KXCoreStackBundleLayer() = default;

// Null when the item is missing or holds a filter of another class. The getters then report normal
// blending and full opacity, and the setters do nothing.
KXCoreFilterBlendingOptions* KXCoreStackBundleLayer::blendingOptionsFilter() const
{
    return blendingOptionsItem() ? dynamic_cast<KXCoreFilterBlendingOptions*>(blendingOptionsItem()->filter())
                                 : nullptr;
}

KXBlendMode KXCoreStackBundleLayer::blendMode() const
{
    const KXCoreFilterBlendingOptions* const filter = blendingOptionsFilter();
    return filter ? filter->blendMode() : kKXBlendModeNormal;
}

void KXCoreStackBundleLayer::setBlendMode(KXBlendMode mode)
{
    if (KXCoreFilterBlendingOptions* const filter = blendingOptionsFilter())
        filter->setBlendMode(mode);
}

float KXCoreStackBundleLayer::opacity() const
{
    const KXCoreFilterBlendingOptions* const filter = blendingOptionsFilter();
    return filter ? filter->opacity() : 1;
}

void KXCoreStackBundleLayer::setOpacity(float opacity)
{
    if (KXCoreFilterBlendingOptions* const filter = blendingOptionsFilter())
        filter->setOpacity(opacity);
}

void KXCoreStackBundleLayer::resetMapPoint()
{
    if (IKXCoreStackCtrlr* const ctrlr = stackCtrlr())
        ctrlr->resetMapPoint();
}

_KXPointF KXCoreStackBundleLayer::origin() const
{
    return setting<_KXPointF>(kOrigin);
}

void KXCoreStackBundleLayer::setOrigin(_KXPointF origin)
{
    setSetting(kOrigin, origin);
    resetMapPoint();
    invalidateEntireImage();
}

// The centre is computed, not stored: half the image size at 100 percent, so 400 by 300 gives
// (200, 150). Without a controller it keeps the default of `KXOrientation`.
KXOrientation KXCoreStackBundleLayer::orientation() const
{
    KXOrientation orientation;
    orientation.origin = setting<_KXPointF>(kOrigin);
    orientation.scale = setting<_KXPointF>(kScale);
    orientation.angle = setting<float>(kAngle);
    if (IKXCoreStackCtrlr* const ctrlr = stackCtrlr()) {
        const _KXRectF rect = ctrlr->origImageRectAt100();
        orientation.center = {rect.width * 0.5f, rect.height * 0.5f};
    }
    return orientation;
}

// The centre passed in is ignored, since `orientation()` derives it from the image. The layer
// stack's controller is told last, when all three settings already hold their new values.
void KXCoreStackBundleLayer::setOrientation(const KXOrientation& orientation)
{
    setSetting(kOrigin, orientation.origin);
    setSetting(kScale, orientation.scale);
    setSetting(kAngle, orientation.angle);
    resetMapPoint();
    invalidateEntireImage();
    if (mLayer && mLayer->layerStackCtrlr())
        mLayer->layerStackCtrlr()->invalidateOnLayerTransform();
}

// The comparisons are exact, and an offset alone is enough: a layer that `reset` has centred at
// (100, 0) counts as transformed.
bool KXCoreStackBundleLayer::isTransformed() const
{
    const _KXPointF origin = setting<_KXPointF>(kOrigin);
    const _KXPointF scale = setting<_KXPointF>(kScale);
    return origin.x != 0 || origin.y != 0 || scale.x != 1 || scale.y != 1 || setting<float>(kAngle) != 0;
}

bool KXCoreStackBundleLayer::settingsExpanded() const
{
    return setting<bool>(kExpanded);
}

// The flag has no part in the placement, so nothing is invalidated.
void KXCoreStackBundleLayer::setSettingsExpanded(bool expanded)
{
    setSetting(kExpanded, expanded);
}

// The stored origin and the image rect are in units of the 100 percent image, so both are scaled
// before use; the layer's own factors are not. With an image rect of (0, 0, 200, 100), `scale`
// 0.5, factors (2, 2), no angle and origin (0, 0), the centre is (50, 25) and the corner (0, 0)
// lands on (-50, -25).
QMatrix4x4 KXCoreStackBundleLayer::createTransform(float scale, bool withRotation, bool keepMirroring) const
{
    const _KXPointF origin = KXPointFToKXPointFISQ(KXPointFScale(setting<_KXPointF>(kOrigin), scale));
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    const _KXRectF rect = KXRectFScale(ctrlr ? ctrlr->origImageRectAt100() : _KXRectF {}, scale);
    const _KXPointF center = KXRectFCenter(rect);
    _KXPointF factors = setting<_KXPointF>(kScale);
    // A negative factor mirrors its axis; the absolute value keeps the size and drops the
    // mirroring.
    if (!keepMirroring)
        factors = {std::abs(factors.x), std::abs(factors.y)};
    // Applied to a point: move the centre to the origin, rotate, scale, move back, then place at the origin.
    QMatrix4x4 matrix;
    // Each `QMatrix4x4` call multiplies from the right, so the last call acts first on a point.
    // Reordering these calls would move the pivot away from the image centre.
    matrix.translate(origin.x, origin.y);
    matrix.translate(center.x, center.y);
    matrix.scale(factors.x, factors.y);
    if (withRotation)
        matrix.rotate(setting<float>(kAngle), 0, 0, 1);
    matrix.translate(-center.x, -center.y);
    return matrix;
}

int KXCoreStackBundleLayer::createTransformedImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                   KXCoreImage*& out)
{
    out = nullptr;
    const float scale = params.completeScaleFactor();
    KXCoreImageDesc desc;
    desc.setToRGBA16();
    // The matrix is asked for without rotation because the second filter applies the angle;
    // including it here would turn the layer twice. Mirroring is kept, since no later step adds
    // it.
    mAffineFilter->setTransform(createTransform(scale, false, true));
    mAffineFilter->setInputImage(input);
    mAffineFilter->setScaleFactor(scale);
    mAffineFilter->setClearColor(kTransparent);
    mAffineFilter->setSamplerBorderColor(kTransparent);
    mAffineFilter->setOutputImageDesc(desc);
    // The rotation takes this image as its input, so the affine filter must be fully set up before
    // this point.
    const KXSharedPtrCpp<KXCoreImage> placed = mAffineFilter->outputImage();
    mRotationFilter->setAngle(setting<float>(kAngle));
    mRotationFilter->setInputImage(placed);
    mRotationFilter->setClearColor(kTransparent);
    mRotationFilter->setSamplerBorderColor(kTransparent);
    mRotationFilter->setOutputImageDesc(desc);
    KXSharedPtrCpp<KXCoreImage> rotated;
    if (params.whiteFill()) {
        // The mask mode is switched on in a copy, so the shared rotation filter stays in its
        // normal mode for later images.
        const KXSharedPtrCpp<KXCoreFilter> copy = mRotationFilter->makeCopy();
        auto* const filling = static_cast<KXCoreFilterRotationTransform*>(copy.get());
        filling->setRasterizingMask(true);
        rotated = filling->outputImage();
    } else {
        rotated = mRotationFilter->outputImage();
    }
    out = rotated.detach();
    return kKXNoError;
}

// A bundle without a mask succeeds with a null `out`, so callers must test the image as well as
// the status.
int KXCoreStackBundleLayer::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreStackCacheEntry* entry,
                                             KXCoreImage*& out)
{
    out = nullptr;
    if (!mask())
        return kKXNoError;
    if (entry && entry->brushImage()) {
        // The entry keeps its own reference to the brush; the caller receives another one.
        out = KXRetain(entry->brushImage()).detach();
        return kKXNoError;
    }
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    KX_REQUIRE(ctrlr, kKXErrNoObject);
    const _KXRectF rect = KXRectFToKXRectFISQ(KXRectFScale(ctrlr->origImageRectAt100(), params.completeScaleFactor()));
    KXSharedPtrCpp<KXCoreImage> maskImage;
    KX_TRY(mask()->createImage(params, maskImage.outRef()));
    const auto crop = KXMakeShared<KXCoreFilterCrop>();
    crop->setInputImage(maskImage);
    // The rect describes the image before placement, so the crop has to come before the transform.
    // Cropping afterwards would cut a moved or rotated mask in the wrong place.
    crop->setCropRect(rect);
    const KXSharedPtrCpp<KXCoreImage> cropped = crop->outputImage();
    KXSharedPtrCpp<KXCoreImage> brush;
    KX_TRY(ctrlr->createImageWithTransform(params, cropped, brush.outRef()));
    // The brush is stored after its transform, so a later hit returns it already placed. An
    // earlier failure returns before this line and stores nothing.
    if (entry)
        entry->setBrushImage(brush);
    out = brush.detach();
    return kKXNoError;
}

int KXCoreStackBundleLayer::createImageLayer(KXCoreStackCreateImageParams& params, KXCoreImage* layerImage,
                                             KXCoreImage* below, bool, KXCoreImage*& out)
{
    KXCoreStackCacheEntry* const entry = stackCache()->makeEntry(params.renderID());
    KX_REQUIRE(layerImage, kKXErrBadParam);
    KXSharedPtrCpp<KXCoreImage> brush;
    KXSharedPtrCpp<KXCoreImage> placed;
    // With nothing below, the layer image is returned as it came, so neither the mask nor the
    // placement is worked out. A disabled mask leaves `brush` null, and the blend then gets no
    // third input.
    if (below) {
        if (mask() && mask()->enabled())
            KX_TRY(createBrushImage(params, entry, brush.outRef()));
        KX_TRY(createTransformedImage(params, layerImage, placed.outRef()));
    }
    KXCoreFilterBlendingOptions* const blending = blendingOptionsFilter();
    if (!blending || !below) {
        out = KXRetain(layerImage).detach();
        return kKXNoError;
    }
    // The filter is reused between calls and input 2 is set only when there is a brush. Without
    // clearing, a layer without a mask could be blended through the mask of an earlier call.
    blending->clearInputImages();
    blending->setHasCustomBorderColor(true);
    blending->setCustomBorderColor(kTransparent);
    // Input 0 is the placed layer, input 1 the image below and input 2 the mask.
    blending->setInputImageAtIndex(0, placed);
    blending->setInputImageAtIndex(1, below);
    if (brush)
        blending->setInputImageAtIndex(2, brush);
    // A layer outside a document has no canvas: it takes the union as well.
    _KXRectF extent;
    // The document's rect is given at 100 percent and has to be scaled to match the images: 1000
    // by 800 at a factor of 0.5 becomes 500 by 400.
    if (!params.unionExtent() && mLayer && mLayer->docCtrlr())
        extent = KXRectFScale(mLayer->docCtrlr()->canvasRectAndContentAwareFillAt100(), params.completeScaleFactor());
    else
        extent = KXRectFSupersect(placed->extent(), below->extent());
    blending->setExtent(extent);
    KXSharedPtrCpp<KXCoreImage> result = blending->outputImage();
    // The extent applies to this one output only. Putting the infinite one back keeps the next use
    // of the filter from being limited to this canvas.
    blending->setExtent(kKXRectFInfinite);
    out = result.detach();
    return kKXNoError;
}

// With a canvas of 1000 by 800 and an image of 600 by 400 the origin becomes (200, 200); an image
// 1200 wide gives a negative x of -100. The kind's settings are written here because the base
// reset leaves them alone. A missing document or controller counts as a zero rect.
int KXCoreStackBundleLayer::reset()
{
    const _KXRectF canvas = mLayer && mLayer->docCtrlr() ? mLayer->docCtrlr()->canvasRectAt100() : _KXRectF {};
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    const _KXRectF image = ctrlr ? ctrlr->origImageRectAt100() : _KXRectF {};
    KX_TRY(KXCoreStackBundle::reset());
    // The layer is centred on the canvas.
    setSetting(kOrigin,
               KXPointFToKXPointFISQ({(canvas.width - image.width) * 0.5f, (canvas.height - image.height) * 0.5f}));
    setSetting(kScale, _KXPointF {1, 1});
    setSetting(kAngle, 0.0f);
    setSetting(kExpanded, false);
    resetMapPoint();
    invalidateEntireImage();
    return kKXNoError;
}

int KXCoreStackBundleLayer::rotate(const KXCoreRotateParams& params)
{
    KX_TRY(KXCoreStackBundle::rotate(params));
    const _KXRectF canvas = mLayer && mLayer->docCtrlr() ? mLayer->docCtrlr()->canvasRectAt100() : _KXRectF {};
    // A bundle without a layer or document has a zero canvas and fails here, as the turned origin
    // is measured from the canvas edges.
    KX_REQUIRE(!KXRectFEmpty(canvas), kKXErrBadData);
    _KXSizeF size {canvas.width, canvas.height};
    if (mLayer && mLayer->layerStackCtrlr()) {
        const _KXSize dimension = mLayer->layerStackCtrlr()->settingsDimension();
        // The size falls back to that of the canvas unless both dimensions are positive.
        if (dimension.width > 0 && dimension.height > 0)
            size = {float(dimension.width), float(dimension.height)};
    }
    const _KXPointF origin = setting<_KXPointF>(kOrigin);
    _KXPointF turned = origin;
    // The formulas need the canvas size from before the turn. With a canvas of 1000 by 800 and a
    // size of 200 by 100 at (50, 30), 90 gives (800 - 30 - 100, 50) = (670, 50), and -90 gives
    // (30, 1000 - 50 - 200) = (30, 750).
    if (params.angle == 90)
        turned = {canvas.height - origin.y - size.height, origin.x};
    else if (params.angle == -90)
        turned = {origin.y, canvas.width - origin.x - size.width};
    else if (params.angle != 180)
        return kKXNoError;
    const _KXPointF scale = setting<_KXPointF>(kScale);
    setSetting(kOrigin, turned);
    // In a quarter turn the layer's axes trade places, so factors of (2, 1) become (1, 2).
    setSetting(kScale, _KXPointF {scale.y, scale.x});
    return kKXNoError;
}

// `before` must be taken ahead of the base class's load, which can overwrite the settings. If the
// archive has a scale but no origin, the loaded scale is undone as well; the expanded flag stays
// as loaded.
void KXCoreStackBundleLayer::afterLoad(CFDictionaryRef info, const KXOrientation& before)
{
    // The origin, scale and angle are one placement: an archive without the origin keeps the one the layer had.
    if (!info || !CFDictionaryContainsKey(info, kOrigin)) {
        setSetting(kOrigin, before.origin);
        setSetting(kScale, before.scale);
        setSetting(kAngle, before.angle);
    }
    resetMapPoint();
    invalidateEntireImage();
}

int KXCoreStackBundleLayer::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    const KXOrientation before = orientation();
    KX_TRY(KXCoreStackBundle::loadInfo(delegate, info));
    afterLoad(info, before);
    return kKXNoError;
}

int KXCoreStackBundleLayer::reloadInfo(CFDictionaryRef info)
{
    const KXOrientation before = orientation();
    KX_TRY(KXCoreStackBundle::reloadInfo(info));
    afterLoad(info, before);
    return kKXNoError;
}
