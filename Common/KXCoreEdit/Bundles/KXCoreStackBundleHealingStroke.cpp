/*
 * Renders a painted stroke as a heal or move on the picture and keeps, archives and transforms
 * what that needs. The stroke's shape lives in a stroke filter held by the bundle, while offsets,
 * transform, mode and opacity live in the healing filter at index 0. A render draws the stroke at
 * the render scale, crops it to the picture, passes it with the source to the healing filter and
 * keeps the resulting mesh under a key made from the scale. Later renders at that scale reuse the
 * mesh, so changes of geometry must clear the map.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleHealingStroke.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterCrop.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterRadialGradientStroke.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreHierarchicalBorder.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreSparseMesh.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterGamma.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Platform/Core/KXLog.h"

#include <cmath>

namespace {

// Entries that this bundle adds to the base class's info; the stroke is a nested dictionary.
inline constexpr CFStringRef kKXHealingStrokeKeyStroke = CFSTR("stroke");
inline constexpr CFStringRef kKXHealingStrokeKeyBrushSize = CFSTR("brush_size");
inline constexpr CFStringRef kKXHealingStrokeKeyFeatherPercent = CFSTR("feather_percent");

/// Whole pixels around the rectangle, which must be narrower and lower than the device's textures.
bool fitsTextures(_KXRectF rect)
{
    // The comparison is strict: with a limit of 16384, a side of 16383 pixels passes and one of
    // 16384 does not. Both sides must pass.
    const _KXRect r = KXRectFToKXRectISQ(rect);
    const int64_t largest = KXGPUDeviceMgr::maxTextureSize();
    return r.width < largest && r.height < largest;
}

// The smallest rectangle around both, including the gap between them. For {0, 0, 10, 10} and {30,
// 5, 10, 10} the right edge is 40 and the bottom 15, which gives {0, 0, 40, 15}.
_KXRectF enclosing(_KXRectF a, _KXRectF b)
{
    const float left = std::min(a.x, b.x);
    const float top = std::min(a.y, b.y);
    return {left, top, std::max(a.x + a.width, b.x + b.width) - left, std::max(a.y + a.height, b.y + b.height) - top};
}

} // namespace

const KXCoreStackBundleKind KXCoreStackBundleHealingStroke::kKind {
    .classIDs = {PCModel::kBundleHealingStroke},
    .className = "KXCoreStackBundleHealingStroke",
    .items = {{"KXCoreFilterHealingStroke"}},
};

KX_REGISTER_BUNDLE(KXCoreStackBundleHealingStroke);

KXCoreStackBundleHealingStroke::KXCoreStackBundleHealingStroke() = default;

KXCoreStackBundleHealingStroke::~KXCoreStackBundleHealingStroke()
{
    mMeshes.clear();
}

// The getters below go through this and fall back to a neutral value when there is no filter, and
// the setters then do nothing.
KXCoreFilterHealingStroke* KXCoreStackBundleHealingStroke::healingFilter() const
{
    return filterAtIndex<KXCoreFilterHealingStroke>(0);
}

void KXCoreStackBundleHealingStroke::setStrokeFilter(KXCoreFilterRadialGradientStroke* filter)
{
    mStrokeFilter = KXRetain(filter);
}

// Stores the two numbers only. A size other than 0 makes the percentage, and not the stroke
// filter, the source of feather().
void KXCoreStackBundleHealingStroke::setBrushSizeAndFeatherPercent(int size, int percent)
{
    mBrushSize = size;
    mFeatherPercent = percent;
}

// Brush size 0 means that no brush settings were stored, and the stroke filter's own feather is
// the answer. Otherwise the stored percentage counts, so 35 gives 0.35.
float KXCoreStackBundleHealingStroke::feather() const
{
    if (mBrushSize == 0)
        return mStrokeFilter ? mStrokeFilter->feather() : 0;
    return float(mFeatherPercent) / 100;
}

void KXCoreStackBundleHealingStroke::setFeather(float value)
{
    bool changed = false;
    if (mBrushSize == 0) {
        // Compared with a small tolerance, since the value is a float read back from the stroke
        // filter.
        changed = !KXFloatsEqual(value, feather(), 0.0001f);
    } else {
        // The cast cuts off the fraction, so 0.357 is stored as 35. A following 0.352 also gives
        // 35, counts as no change and returns early.
        const int percent = int(value * 100);
        changed = percent != mFeatherPercent;
        mFeatherPercent = percent;
    }
    if (!changed)
        return;
    // The stroke filter gets the value as passed, not the whole percentage stored above.
    if (mStrokeFilter)
        mStrokeFilter->adjustFeather(value);
    invalidateEntireImage();
}

float KXCoreStackBundleHealingStroke::opacity() const
{
    const KXCoreFilterHealingStroke* filter = healingFilter();
    return filter ? filter->paramFloat(kKXHealingStrokeOpacity) : 0;
}

void KXCoreStackBundleHealingStroke::setOpacity(float value)
{
    if (KXCoreFilterHealingStroke* filter = healingFilter())
        filter->setParamFloat(kKXHealingStrokeOpacity, value);
}

HealMode KXCoreStackBundleHealingStroke::healMode() const
{
    const KXCoreFilterHealingStroke* filter = healingFilter();
    return filter ? filter->healMode() : HealMode {};
}

void KXCoreStackBundleHealingStroke::setHealMode(HealMode mode)
{
    if (KXCoreFilterHealingStroke* filter = healingFilter())
        filter->setHealMode(mode);
}

_KXPointF KXCoreStackBundleHealingStroke::transformScale() const
{
    const KXCoreFilterHealingStroke* filter = healingFilter();
    // The fallback is 1 and not 0, so that a missing filter means no scaling.
    return filter ? filter->paramKXPointF(kKXHealingStrokeTransformScale) : _KXPointF {1, 1};
}

void KXCoreStackBundleHealingStroke::setTransformScale(_KXPointF scale)
{
    if (KXCoreFilterHealingStroke* filter = healingFilter())
        filter->setTransformScale(scale);
}

float KXCoreStackBundleHealingStroke::transformRotateAngle() const
{
    const KXCoreFilterHealingStroke* filter = healingFilter();
    return filter ? filter->transformRotateAngle() : 0;
}

// Sets scale, angle and offset together and asks for one redraw after all three. The redraw is
// asked for even when there is no healing filter.
void KXCoreStackBundleHealingStroke::setTransform100(_KXPointF destOffset, float angle, _KXPointF scale)
{
    if (KXCoreFilterHealingStroke* filter = healingFilter()) {
        filter->setTransformScale(scale);
        filter->setTransformRotateAngle(angle);
        filter->setDestOffset100(destOffset);
    }
    invalidateEntireImage();
}

_KXPointF KXCoreStackBundleHealingStroke::sourceOffset100() const
{
    const KXCoreFilterHealingStroke* filter = healingFilter();
    return filter ? filter->paramKXPointF(kKXHealingStrokeSourceOffset) : _KXPointF {};
}

void KXCoreStackBundleHealingStroke::setSourceOffset100(_KXPointF offset)
{
    if (KXCoreFilterHealingStroke* filter = healingFilter())
        filter->setSourceOffset100(offset);
}

_KXPointF KXCoreStackBundleHealingStroke::destOffset100() const
{
    const KXCoreFilterHealingStroke* filter = healingFilter();
    return filter ? filter->paramKXPointF(kKXHealingStrokeDestOffset) : _KXPointF {};
}

void KXCoreStackBundleHealingStroke::setDestOffset100(_KXPointF offset)
{
    if (KXCoreFilterHealingStroke* filter = healingFilter())
        filter->setDestOffset100(offset);
}

KXHealPosInfo KXCoreStackBundleHealingStroke::posInfo100() const
{
    const KXCoreFilterHealingStroke* filter = healingFilter();
    return filter ? filter->posInfo100() : KXHealPosInfo {};
}

// Divides the stroke filter's scale out of its extent: a width of 50 at scale 0.5 becomes 100. The
// negated test turns away zero, negative and NaN scales before the division, and the result is
// then an empty rectangle.
_KXRectF KXCoreStackBundleHealingStroke::strokeExtent100() const
{
    if (!mStrokeFilter || !(mStrokeFilter->scaleFactor() > 0))
        return {};
    return KXRectFScale(mStrokeFilter->extent(), 1 / mStrokeFilter->scaleFactor());
}

QMatrix4x4 KXCoreStackBundleHealingStroke::transformMatrix(float scale) const
{
    const KXCoreFilterHealingStroke* filter = healingFilter();
    // A default QMatrix4x4 is the identity, so without a filter points map to themselves.
    return filter ? filter->transformMatrix(scale) : QMatrix4x4();
}

QMatrix4x4 KXCoreStackBundleHealingStroke::transformMatrixNoRotate(float scale) const
{
    const KXCoreFilterHealingStroke* filter = healingFilter();
    return filter ? filter->transformMatrixNoRotate(scale) : QMatrix4x4();
}

QMatrix4x4 KXCoreStackBundleHealingStroke::transformMatrixOverlay(float scale) const
{
    const KXCoreFilterHealingStroke* filter = healingFilter();
    return filter ? filter->transformMatrixOverlay(scale) : QMatrix4x4();
}

void KXCoreStackBundleHealingStroke::restartHeal()
{
    if (KXCoreFilterHealingStroke* filter = healingFilter())
        filter->restartHeal();
}

// Turns the scale into a whole number that can be looked up exactly: 0.5 becomes 500000. Scales
// that agree in their first six decimals share a key and so a mesh. The result fits 32 bits up to
// a scale of about 2147.
int32_t KXCoreStackBundleHealingStroke::meshKey(float scale)
{
    return int32_t(double(scale) * 1000000);
}

// The border belongs to the kept mesh, so the pointer must not be used after the map is cleared.
// Null means that no render at this scale has kept a mesh.
KXCoreHierarchicalBorder* KXCoreStackBundleHealingStroke::strokeBorder(float scale) const
{
    const auto entry = mMeshes.find(meshKey(scale));
    return entry != mMeshes.end() && entry->second.mesh ? entry->second.mesh->border() : nullptr;
}

// Refuses null and bundles of another class with kKXErrBadParam, then leaves the work to the typed
// overload.
int KXCoreStackBundleHealingStroke::mergeMesh(KXCoreStackBundle* source)
{
    auto* const other = dynamic_cast<KXCoreStackBundleHealingStroke*>(source);
    KX_REQUIRE(other, kKXErrBadParam);
    mergeMesh(other);
    return kKXNoError;
}

void KXCoreStackBundleHealingStroke::mergeMesh(KXCoreStackBundleHealingStroke* other)
{
    if (!other)
        return;
    // An entry that this bundle already has for a scale wins over the other's. The other bundle
    // keeps its entries too.
    for (const auto& [key, entry] : other->mMeshes)
        mMeshes.try_emplace(key, entry);
}

// Needs a stroke filter. Describes the stroke by its extent and its two offsets, so an extent of
// 10, 20, 30, 40 with source 5, 6 and destination 7, 8 gives "10 20 30 40|5 6|7 8".
QString KXCoreStackBundleHealingStroke::createUniqueKey() const
{
    // The extent depends on the scale, so it is fixed at 1 to give one key whatever was rendered
    // last. The filter stays at this scale afterwards; createStrokeImage sets its own before
    // drawing.
    mStrokeFilter->setScaleFactor(1);
    const _KXRectF extent = mStrokeFilter->extent();
    const _KXPointF source = sourceOffset100();
    const _KXPointF dest = destOffset100();
    const auto number = [](float value) { return QString::number(double(value), 'g', -1); };
    // The parts are kept apart, so that no two strokes share a key by their digits running together.
    return QStringLiteral("%1 %2 %3 %4|%5 %6|%7 %8")
        .arg(number(extent.x), number(extent.y), number(extent.width), number(extent.height), number(source.x),
             number(source.y), number(dest.x), number(dest.y));
}

// Can be called at any stage: a missing stroke filter, healing filter or border prints zeros, and
// a missing stroke image prints a note.
void KXCoreStackBundleHealingStroke::dump() const
{
    const KXCoreFilterHealingStroke* filter = healingFilter();
    QString text = QString::asprintf("Dumping HealingStrokeBundle %p:\n", static_cast<const void*>(this));
    text += QString::asprintf("   stroke filter scale: %f\n",
                              mStrokeFilter ? double(mStrokeFilter->scaleFactor()) : 0.0);
    if (mStrokeImage) {
        const _KXRectF e = mStrokeImage->extent();
        text += QString::asprintf("   stroke extent: (%f, %f, %f, %f)\n", double(e.x), double(e.y), double(e.width),
                                  double(e.height));
    } else {
        text += QStringLiteral("   stroke extent: no stroke image\n");
    }
    const _KXPointF source = sourceOffset100();
    const _KXPointF dest = destOffset100();
    text += QString::asprintf("   source offset (100%%): (%f, %f)\n", double(source.x), double(source.y));
    text += QString::asprintf("   dest offset: (%f, %f)\n", double(dest.x), double(dest.y));
    text += QString::asprintf("   healing filter scale: %f\n", filter ? double(filter->scaleFactor()) : 0.0);
    const KXCoreHierarchicalBorder* border = filter ? filter->border() : nullptr;
    const _KXPointF size = border ? border->borderSize() : _KXPointF {};
    text += QString::asprintf("   healing border size: (%f, %f)\n", double(size.x), double(size.y));
    KXLogUTF8("%s", text.toUtf8().constData());
}

// The context must be an IKXCoreStackCtrlr pointer passed as void*, because the cast back is not
// checked. With a null context the points stay as they are and the call reports success.
int KXCoreStackBundleHealingStroke::MapPointsBackward(int count, _KXPointF* points, void* context)
{
    auto* const ctrlr = static_cast<IKXCoreStackCtrlr*>(context);
    return ctrlr ? ctrlr->mapPointsBackward(count, points) : kKXNoError;
}

int KXCoreStackBundleHealingStroke::MapPointsForward(int count, _KXPointF* points, void* context)
{
    auto* const ctrlr = static_cast<IKXCoreStackCtrlr*>(context);
    return ctrlr ? ctrlr->mapPointsForward(count, points) : kKXNoError;
}

// Checks the part of the stroke inside the rectangle and then the area around its two shifted
// copies. A part 100 wide with offsets of 0 and 3000 needs 3100 pixels in width, so a small stroke
// can fail when its source and destination lie far apart.
bool KXCoreStackBundleHealingStroke::strokeFitsCurrentDeviceAt100(KXCoreFilterRadialGradientStroke* stroke,
                                                                  _KXRectF rect, _KXPointF offsetA, _KXPointF offsetB)
{
    if (!stroke || !(stroke->scaleFactor() > 0))
        return false;
    const _KXRectF extent100 = KXRectFScale(stroke->extent(), 1 / stroke->scaleFactor());
    const _KXRectF inside = KXRectFIntersect(extent100, rect);
    // A stroke that lies wholly outside the rectangle counts as not fitting, which also stops it
    // from being healed.
    if (KXRectFEmpty(inside) || !fitsTextures(inside))
        return false;
    return fitsTextures(
        enclosing(KXRectFOffset(inside, offsetA.x, offsetA.y), KXRectFOffset(inside, offsetB.x, offsetB.y)));
}

// The archive.

int KXCoreStackBundleHealingStroke::createInfo(IKXCoreStackCreateArchiveDelegate* delegate,
                                               CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackBundle::createInfo(delegate, info));
    if (mStrokeFilter) {
        CFMutableDictionaryPtr stroke;
        KX_TRY(mStrokeFilter->createInfo(stroke));
        info->set(kKXHealingStrokeKeyStroke, stroke);
    }
    // The pair is written together and only for a real brush size. loadInfo looks for the size
    // alone and takes the percentage as given with it.
    if (mBrushSize > 0) {
        info->set(kKXHealingStrokeKeyBrushSize, mBrushSize);
        info->set(kKXHealingStrokeKeyFeatherPercent, mFeatherPercent);
    }
    return kKXNoError;
}

// Loads into a new filter and replaces the held one only after that succeeded, so a bad archive
// leaves the current stroke in place.
int KXCoreStackBundleHealingStroke::loadStroke(CFDictionaryRef info)
{
    const auto stroke = KXMakeShared<KXCoreFilterRadialGradientStroke>();
    KX_TRY(stroke->loadInfo(CFDictionaryGet<CFDictionaryRef>(info, kKXHealingStrokeKeyStroke)));
    mStrokeFilter = stroke;
    return kKXNoError;
}

int KXCoreStackBundleHealingStroke::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::loadInfo(delegate, info));
    KX_TRY(loadStroke(info));
    // Without the entry both members keep their values, and in a bundle with size 0 feather() goes
    // on reading the stroke filter.
    if (info && info->contains(kKXHealingStrokeKeyBrushSize)) {
        mBrushSize = CFDictionaryGet<int>(info, kKXHealingStrokeKeyBrushSize);
        mFeatherPercent = CFDictionaryGet<int>(info, kKXHealingStrokeKeyFeatherPercent);
    }
    return kKXNoError;
}

int KXCoreStackBundleHealingStroke::reloadInfo(CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::reloadInfo(info));
    KX_TRY(loadStroke(info));
    // Reached only when the base info and the stroke have both loaded.
    invalidateEntireImage();
    return kKXNoError;
}

// Geometry.

int KXCoreStackBundleHealingStroke::containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect)
{
    KX_TRY(KXCoreStackBundle::containerRectChanged(oldRect, newRect));
    if (mStrokeFilter)
        KX_TRY(mStrokeFilter->containerRectChanged(oldRect, newRect));
    if (KXCoreFilterHealingStroke* filter = healingFilter())
        KX_TRY(filter->containerRectChanged(oldRect, newRect));
    // The meshes were made for the old geometry, and their keys hold the scale alone, so a stale
    // one would be found and used again.
    mMeshes.clear();
    return kKXNoError;
}

int KXCoreStackBundleHealingStroke::rotate(const KXCoreRotateParams& params)
{
    KX_TRY(KXCoreStackBundle::rotate(params));
    if (mStrokeFilter) {
        // Works at full size, so that the stroke image handed to the healing filter does not
        // depend on the last render's scale.
        mStrokeFilter->setScaleFactor(1);
        if (KXCoreFilterHealingStroke* filter = healingFilter()) {
            // The healing filter must see the stroke before it is turned, so the image is made
            // here and the stroke filter is transformed last.
            const KXSharedPtrCpp<KXCoreImage> stroke = mStrokeFilter->outputImage();
            KX_TRY(filter->applyTransform(params.matrix, stroke.get()));
        }
        KX_TRY(mStrokeFilter->applyTransform(params.matrix));
    }
    // Dropped for the same reason as in containerRectChanged: the scale stays the same, but the
    // stroke no longer does.
    mMeshes.clear();
    return kKXNoError;
}

// The image road.

int KXCoreStackBundleHealingStroke::createStrokeImage(KXCoreStackCreateImageParams& params, KXCoreImage*& out)
{
    out = nullptr;
    // A bundle made from its definition has no stroke until one is painted or loaded.
    KX_REQUIRE(mStrokeFilter, kKXErrNoObject);
    // Other methods leave the shared stroke filter at scale 1, so the scale has to be set before
    // each drawing.
    mStrokeFilter->setScaleFactor(params.completeScaleFactor());
    const KXSharedPtrCpp<KXCoreImage> stroke = mStrokeFilter->outputImage();
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    KXCoreFilterCrop crop;
    crop.setInputImage(stroke.get());
    // The rectangle is given at full size, and the crop gets the same scale as the stroke, so that
    // the two match.
    crop.setCropRect(ctrlr->filteredImageRectAt100());
    crop.setScaleFactor(params.completeScaleFactor());
    out = crop.outputImage().detach();
    return kKXNoError;
}

// Draws the stroke once for each cache entry. On both paths the caller owns a reference to the
// image: one retained from the entry, or the new one from createStrokeImage. Without an entry the
// image is drawn and not kept, and after a failed drawing nothing is stored.
int KXCoreStackBundleHealingStroke::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreStackCacheEntry* entry,
                                                     KXCoreImage*& out)
{
    out = nullptr;
    if (entry && entry->brushImage()) {
        out = KXRetain(entry->brushImage()).detach();
        return kKXNoError;
    }
    KX_TRY(createStrokeImage(params, out));
    if (entry)
        entry->setBrushImage(out);
    return kKXNoError;
}

// Returns a healed image or, where healing is not possible, the source, so a stroke that cannot be
// healed is not an error. A missing input or cache entry is one. The mesh, the result and the two
// gamma steps each depend on what came before, so their order matters.
int KXCoreStackBundleHealingStroke::createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                       KXCoreImage*& out)
{
    out = nullptr;
    KXCoreFilterHealingStroke* const filter = healingFilter();
    const float scale = params.completeScaleFactor();
    // Looked up once for the whole method. The iterator is read only when hasEntry is true, and
    // the insertion further down happens only when it is false.
    const auto cached = mMeshes.find(meshKey(scale));
    const bool hasEntry = cached != mMeshes.end();
    KXCoreStackCacheEntry* const entry = stackCache()->entryWithKey(params.renderID());
    KX_REQUIRE(input && entry, kKXErrUnexpected);
    KXSharedPtrCpp<KXCoreImage> stroke;
    KX_TRY(createBrushImage(params, entry, stroke.outRef()));

    KXSharedPtrCpp<KXCoreImage> source = KXRetain(input);
    if (mApplyGamma) {
        KXCoreFilterGamma gamma;
        gamma.setInputImage(input);
        source = gamma.outputImage();
    }
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    const _KXRectF filtered = ctrlr->filteredImageRectAt100();
    KXSharedPtrCpp<KXCoreImage> result;
    // Measured at the render scale, unlike the texture checks, which work at full size. A stroke
    // 40 pixels wide is only 4 wide at scale 0.1 and is left out of that render, though it is
    // healed at full size.
    const _KXRectF strokeExtent = stroke->extent();
    // A stroke too large for the device's textures, or too small to heal, leaves the picture as it is.
    if (strokeFitsCurrentDeviceAt100(mStrokeFilter.get(), filtered) && strokeExtent.width >= 5
        && strokeExtent.height >= 5) {
        filter->setScaleFactor(scale);
        // A kept mesh and its border size go in together; null and 0 tell the filter that there is
        // none for this scale.
        filter->setInputs(source.get(), stroke.get(), scale, hasEntry ? cached->second.mesh.get() : nullptr,
                          hasEntry ? cached->second.borderArraySize : 0);
        // The offsets are read after setInputs, so the check uses the values that the filter holds
        // when it draws. The earlier check covered the stroke alone.
        if (strokeFitsCurrentDeviceAt100(mStrokeFilter.get(), filtered, sourceOffset100(), destOffset100()))
            result = filter->outputImage();
    }
    if (result && (healMode() == kHealModeHeal || healMode() == kHealModeMove)) {
        const KXCoreSparseMesh* mesh = filter->sparseMesh();
        const uint32_t largest = KXGPUDeviceMgr::maxTextureSize();
        // One more limit for the two modes that use a mesh: border size plus one and vertex count
        // must both stay below the texture size. With a limit of 16384, a border of 16382 passes
        // and one of 16383 drops the result.
        if (mesh
            && (largest <= uint32_t(filter->maxBorderArraySize() + 1)
                || largest <= uint32_t(mesh->vertexStream().size())))
            result.reset();
    }
    // Kept only after a successful result, so a mesh that was too large is not stored. The
    // reference keeps the mesh alive beyond the filter's next inputs.
    if (result && !hasEntry)
        mMeshes[meshKey(scale)] = {KXRetain(filter->sparseMesh()), filter->maxBorderArraySize()};
    // Falls back to source and not to input, because source has already been through the first
    // gamma step when that is switched on, and the second step below treats both outcomes alike.
    if (!result)
        result = source;
    if (mRemoveGamma) {
        KXCoreFilterGamma gamma;
        gamma.setGamma(2.2f);
        gamma.setInputImage(result.get());
        result = gamma.outputImage();
    }
    // Gives the caller the reference, whether the image is healed or unchanged.
    out = result.detach();
    return kKXNoError;
}
