/*
 * Retouches one face through up to four filters, for skin, eyes, mouth and face shape, which the
 * accessors find by their place in the bundle. A render starts in createImage, which rebuilds the
 * shared point map, runs the base's image road and then puts the result through the face filter;
 * createFiltersImage hands each enabled enhancer its inputs, opacity and the bundle itself as
 * coordinate mapper. addFaceMask sets up a newly given face with its mask and thumbnail. The
 * archive methods keep or strip the face's own data, and a preset chosen by age, gender and a
 * process-wide strength can supply the settings.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundlePortrait.h"

#include "Common/Config/KXConfig.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBundleParams.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleRasterBase.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackCache.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackMapPoint.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackArchiveDelegates.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreFilterBlendMasks.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlendingOptions.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterRasterImageData.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterEyeEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterFaceEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterMouthEnhancer.h"
#include "Common/KXCoreImage/Filters/Retouch/KXCoreFilterSkinEnhancer.h"
#include "Common/KXServices/NDService/IKXNDServiceIterators.h"
#include "Common/KXServices/NDService/KXNDPresetCategory.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXImageAccess.h"
#include "Platform/Core/KXPluginIDs.h"
#include "Platform/Foundation/CFPropertyList.h"

#include <atomic>
#include <cmath>
#include <map>
#include <mutex>

namespace {

/// The style that a reset portrait bundle names as its preset.
constexpr const char* kResetStyleID = "bb312c80-592e-4166-ac26-7581d2b48353";
/// The render ID of the images in which faces are looked for.
constexpr const char* kFindFacesRenderID = "KXCoreStackBundlePortrait::findFaces";
/// Thumbnails are this many pixels high; masks are made with this many pixels along the photo's longer side.
constexpr float kThumbnailHeight = 26;
constexpr float kMaskResolution = 450;

// Strength of the default styles, shared by every portrait bundle: 0 off, 1 subtle, 2 strong. It
// is atomic because it is read and written without a lock.
std::atomic<int> sDefaultStyle {1};

/// The factory styles by name. Look-ups of a missing name add it, so every access takes the mutex.
struct StyleMap {
    std::mutex mutex;
    std::map<QString, QByteArray> styles; // Guarded by mutex.
};

// The static local is made at the first call, so the map is ready even for a caller that runs
// during static initialisation.
StyleMap& styleMap()
{
    static StyleMap map;
    return map;
}

// Rounds halves up for values from zero: 1.4 gives 1 and 1.5 gives 2. The cast cuts toward zero,
// so the result is not a true rounding for negative input; defaultStyleName treats everything
// below 1 alike.
int roundedValue(float value)
{
    return int(value + 0.5f);
}

/// The category identifier of the portrait module's styles, a setting.
std::string portraitPluginID()
{
    QString id;
    // The built-in identifier is used both when the setting cannot be read and when it is there
    // but empty.
    if (KXConfig::sharedInstance()->valueString(QStringLiteral("portrait"), QStringLiteral("style_plugin_id"), id)
            != kKXNoError
        || id.isEmpty())
        return kKXVeskPluginIDPriskPortrait;
    return id.toStdString();
}

} // namespace

// The order of the items is a contract: skinEnhancer, eyeFilter, mouthFilter and faceFilter fetch
// places 0 to 3, and loadInfo takes items[3] as the face filter. Moving an entry means changing
// all of these together.
const KXCoreStackBundleKind KXCoreStackBundlePortrait::kKind {
    .classIDs = {"bundle_portrait"},
    .className = "KXCoreStackBundlePortrait",
    .items = {{"KXCoreFilterSkinEnhancer"},
              {"KXCoreFilterEyeEnhancer"},
              {"KXCoreFilterMouthEnhancer"},
              {"KXCoreFilterFaceEnhancer"}},
};

KX_REGISTER_BUNDLE(KXCoreStackBundlePortrait);

// A new bundle gets an identity of its own at once. loadInfo, reloadInfo and copyAuxProperties may
// replace it, so that a restored or copied bundle goes on standing for the same face.
KXCoreStackBundlePortrait::KXCoreStackBundlePortrait()
    : mMapPoint(KXMakeShared<KXCoreStackMapPoint>())
    , mFaceID(KXQtStringUtils::createUniqueID())
{
}

KXCoreStackBundlePortrait::~KXCoreStackBundlePortrait() = default;

int KXCoreStackBundlePortrait::getDefaultStyle()
{
    return sDefaultStyle;
}

void KXCoreStackBundlePortrait::setDefaultStyle(int style)
{
    // Stored as given; defaultStyleName clamps it to 0 to 2 on use. Bundles that have already
    // loaded a default style are not touched.
    sDefaultStyle = style;
}

// Makes the holder on first use. The pointer handed out is borrowed from mThumbnail, so the caller
// must not release it.
int KXCoreStackBundlePortrait::thumbnailHolder(KXCoreFilterRasterImageData*& holder)
{
    if (!mThumbnail)
        mThumbnail = KXMakeShared<KXCoreFilterRasterImageData>();
    holder = mThumbnail.get();
    return holder ? kKXNoError : KX_LOGGED(kKXErrMemory);
}

__KXImage* KXCoreStackBundlePortrait::thumbImage() const
{
    // Being const, this does not make a holder: null means that there is no holder yet or that the
    // holder has no image.
    return mThumbnail ? mThumbnail->image() : nullptr;
}

void KXCoreStackBundlePortrait::setThumbImage(__KXImage* image)
{
    KXCoreFilterRasterImageData* holder = nullptr;
    if (thumbnailHolder(holder) == kKXNoError)
        holder->setImage(image);
}

KXCoreFilterSkinEnhancer* KXCoreStackBundlePortrait::skinEnhancer() const
{
    return filterAtIndex<KXCoreFilterSkinEnhancer>(0);
}

KXCoreFilterEyeEnhancer* KXCoreStackBundlePortrait::eyeFilter() const
{
    return filterAtIndex<KXCoreFilterEyeEnhancer>(1);
}

KXCoreFilterMouthEnhancer* KXCoreStackBundlePortrait::mouthFilter() const
{
    return filterAtIndex<KXCoreFilterMouthEnhancer>(2);
}

KXCoreFilterFaceEnhancer* KXCoreStackBundlePortrait::faceFilter() const
{
    // The count is checked because a bundle read from a three-item archive has no fourth filter
    // until loadInfo inserts one. Callers take null to mean that there is no face shaping to apply
    // or undo.
    return childCount() < 4 ? nullptr : filterAtIndex<KXCoreFilterFaceEnhancer>(3);
}

// Takes a point through the stack's geometry and then backward through the face filter. The order
// matters, since the face filter expects a point that the stack has already mapped.
// mapAngleForward and scalingFactorForward must follow the same two steps, or position, angle and
// size would disagree.
_KXPointF KXCoreStackBundlePortrait::mapPointForward(_KXPointF point)
{
    const _KXPointF mapped = mMapPoint->mapPointForward(point);
    KXCoreFilterFaceEnhancer* const face = faceFilter();
    return face ? face->mapPointBackward(0, mapped) : mapped;
}

float KXCoreStackBundlePortrait::mapAngleForward(float angle)
{
    const float mapped = mMapPoint->mapAngleForward(angle);
    KXCoreFilterFaceEnhancer* const face = faceFilter();
    return face ? face->mapAngleBackward(0, mapped) : mapped;
}

float KXCoreStackBundlePortrait::scalingFactorForward()
{
    const float scale = mMapPoint->scalingFactorForward();
    KXCoreFilterFaceEnhancer* const face = faceFilter();
    // For a scale the backward step is a division: a stack scale of 2 and a face factor of 1.25
    // give 1.6.
    return face ? scale / face->scalingFactorForward(0) : scale;
}

_KXRectF KXCoreStackBundlePortrait::origImageRectAt100() const
{
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    return ctrlr ? ctrlr->origImageRectAt100() : _KXRectF {};
}

// Reads the bounds and scale of the first raster mask in the mask group. The rectangle is in the
// mask's own pixels, so it means little without the scale. When no raster mask is found, both
// outputs are left as they were.
int KXCoreStackBundlePortrait::faceInfo(_KXRectF& rect, float& scale) const
{
    KXCoreStackMaskGroup* const group = mask();
    KXCoreStackMaskBundleRasterBase* raster = nullptr;
    for (int i = 0; group && !raster && i < group->childCount(); ++i)
        if (KXCoreStackNode* node = group->nodeAtIndex(i);
            node && node->classID() == QLatin1String(KXCoreStackMaskBundleRaster::kClassID))
            raster = dynamic_cast<KXCoreStackMaskBundleRasterBase*>(node);
    if (!raster)
        return KX_LOGGED(kKXErrNotFound);
    rect = KXRectToKXRectF(KXImageGetBounds(raster->image()));
    scale = raster->scale();
    return kKXNoError;
}

// The image road.

int KXCoreStackBundlePortrait::createImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out)
{
    out = nullptr;
    // This changes the caller's params and not a copy, so code that uses them later in the render
    // sees the preview switched off too.
    params.maskPreview().setMode(kKXCoreViewMaskPreviewOff);
    // A fresh map for each render, so that no transform creator from an earlier one is carried
    // over.
    mMapPoint = KXMakeShared<KXCoreStackMapPoint>();
    if (auto* const ctrlr = dynamic_cast<PCStackCtrlr*>(stackCtrlr())) {
        KX_LOGGED(mMapPoint->addTransformImageCreator(ctrlr));
        // The face lies where the photo's geometry puts it, whatever the effects do: the chain is built now, once,
        // with the effects group switched off.
        KXCoreStackGroup* const effects = ctrlr->effectsGroup();
        // The earlier state is kept because the group may already have been off; it must be put
        // back, not simply switched on.
        const bool effectsEnabled = effects && effects->enabled();
        if (effects)
            KX_LOGGED(effects->setEnabledExt(false, nullptr));
        // The mapped point is thrown away: the call is made only so that the chain gets built
        // while the effects are off. It has to stay between the two setEnabledExt calls.
        mMapPoint->mapPointForward({0, 0});
        if (effects)
            KX_LOGGED(effects->setEnabledExt(effectsEnabled, nullptr));
    }
    // This may return early, so it comes after the effects group has been put back.
    KX_TRY(KXCoreStackBundle::createImage(params, input, out));
    KXCoreFilterFaceEnhancer* const face = faceFilter();
    if (face && out && enabled()) {
        // Takes over the reference in out, so the untransformed image is released here once the
        // face filter has made the new one.
        const KXSharedPtrCpp<KXCoreImage> built = KXSharedPtrCpp<KXCoreImage>::adopt(out);
        out = face->createTransformedImage(params, built.get()).detach();
        // The cache entry for this render must hold the same image that the caller gets, with the
        // face transform in it.
        if (KXCoreStackCacheEntry* const entry = stackCache()->entryWithKey(params.renderID()))
            entry->setOutputImage(out);
    }
    return kKXNoError;
}

// Applies the face filter to final renders and to previews in the two overlay modes; other
// previews get the input itself back.
int KXCoreStackBundlePortrait::createTransformedImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                      KXCoreImage*& out)
{
    KXCoreFilterFaceEnhancer* const face = faceFilter();
    const KXCoreViewMaskPreviewMode previewMode = params.maskPreview().mode();
    if (face
        && (!params.preview() || previewMode == kKXCoreViewMaskPreviewOverlay
            || previewMode == kKXCoreViewMaskPreviewOverlayWhileInteracting)) {
        out = face->createTransformedImage(params, input).detach();
        return kKXNoError;
    }
    // The extra reference makes both branches alike for the caller, who owns one reference to out
    // in either case.
    out = KXRetain(input).detach();
    return kKXNoError;
}

int KXCoreStackBundlePortrait::createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                                  KXCoreImage*& out)
{
    out = nullptr;
    KXCoreStackItem* const blending = blendingOptionsItem();
    auto* const options = blending ? dynamic_cast<KXCoreFilterBlendingOptions*>(blending->filter()) : nullptr;
    // Without a blending options item the enhancers work at full opacity.
    const float opacity = options ? options->opacity() : 1;
    for (int i = 0; i < childCount(); ++i) {
        KXCoreStackItem* const item = stackItemAtIndex(i);
        // Disabled items are skipped before their filter is looked at, and the cast drops filters
        // that are not portrait enhancers. The base call below still runs over the whole bundle.
        auto* const filter
            = item && item->enabled() ? dynamic_cast<KXCoreFilterPortraitEnhancerBase*>(item->filter()) : nullptr;
        if (!filter)
            continue;
        filter->setInputImageAtIndex(0, input);
        filter->setInputImageAtIndex(1, input);
        filter->setEyeEnhancerFilter(eyeFilter());
        filter->setOpacity(opacity);
        // The bundle passes itself because it has the forward mappings for points, angles and
        // scale. These read mMapPoint, so createImage must have rebuilt it for this render first.
        filter->remapCoordinate(this);
    }
    // With the enhancers set up, the filters chain as every bundle's do.
    return KXCoreStackBundle::createFiltersImage(params, input, out);
}

int KXCoreStackBundlePortrait::createBrushImage(KXCoreStackCreateImageParams& params, KXCoreStackCacheEntry* entry,
                                                KXCoreImage*& out)
{
    // Remembered to tell a cached mask from a new one. If the base gives back this same image, the
    // eyes and mouth were blended into it by an earlier call and the work below is skipped.
    KXCoreImage* const before = entry ? entry->brushImage() : nullptr;
    KX_TRY(KXCoreStackBundle::createBrushImage(params, entry, out));
    if (!out || out == before)
        return kKXNoError;
    // The face's mask is enlarged by the eyes and the mouth, which may lie outside the skin.
    KXSharedPtrCpp<KXCoreImage> mask = KXSharedPtrCpp<KXCoreImage>::adopt(out);
    out = nullptr;
    const float scale = params.completeScaleFactor();
    KXSharedPtrCpp<KXCoreImage> extras[2];
    if (KXCoreFilterEyeEnhancer* const eyes = eyeFilter())
        extras[0] = eyes->maskImage(this, scale);
    if (KXCoreFilterMouthEnhancer* const mouth = mouthFilter())
        extras[1] = mouth->maskImage(this, scale);
    for (const KXSharedPtrCpp<KXCoreImage>& extra : extras) {
        if (!extra)
            continue;
        KXCoreFilterBlendMasks blend;
        // Taking the maximum joins the areas without adding them up: where the face mask has 0.2
        // and the eye mask 0.9, the result is 0.9.
        blend.setBlendMode(KXBlendMode('mMAX'));
        blend.setInputImageAtIndex(0, mask.get());
        blend.setInputImageAtIndex(1, extra.get());
        mask = blend.outputImage();
    }
    // Storing the enlarged mask is what lets the next call leave early at the comparison with
    // before.
    if (entry)
        entry->setBrushImage(mask);
    out = mask.detach();
    return kKXNoError;
}

// Geometry.

int KXCoreStackBundlePortrait::rotate(const KXCoreRotateParams& params)
{
    // The base turns first, then the filters that hold a face position, then the thumbnail. The
    // first failure returns at once, with the earlier parts already turned. The skin filter has no
    // step here; addFaceMask gives it a width but no centre or angle.
    KX_TRY(KXCoreStackBundle::rotate(params));
    if (KXCoreFilterFaceEnhancer* const face = faceFilter())
        KX_TRY(face->rotate(params));
    if (KXCoreFilterEyeEnhancer* const eyes = eyeFilter())
        KX_TRY(eyes->rotate(params));
    if (KXCoreFilterMouthEnhancer* const mouth = mouthFilter())
        KX_TRY(mouth->rotate(params));
    if (mThumbnail)
        KX_TRY(mThumbnail->rotate(params));
    return kKXNoError;
}

// Comparing and copying.

bool KXCoreStackBundlePortrait::operator==(const KXCoreStackBundle& other) const
{
    // Only the type test is added here: age, gender, identity and thumbnail are not compared by
    // this override.
    return dynamic_cast<const KXCoreStackBundlePortrait*>(&other) && KXCoreStackBundle::operator==(other);
}

int KXCoreStackBundlePortrait::initWithBundleInfo(KXCoreStackBundleInfo* info)
{
    KX_TRY(KXCoreStackBundle::initWithBundleInfo(info));
    return kKXNoError;
}

int KXCoreStackBundlePortrait::resetName(KXCoreStackResetNameParams& params)
{
    KX_TRY(KXCoreStackBundle::resetName(params));
    // Set after the base's reset, so that this is the preset ID that remains.
    setPresetStyleID(QString::fromLatin1(kResetStyleID));
    return kKXNoError;
}

// Carries over what is known about the face; a source of another kind is ignored. The thumbnail is
// not among the copied values, and the copy takes the source's identity in place of its own.
void KXCoreStackBundlePortrait::copyAuxProperties(KXCoreStackBundle* source)
{
    const auto* const face = dynamic_cast<const KXCoreStackBundlePortrait*>(source);
    if (!face)
        return;
    mAutoDetected = face->mAutoDetected;
    mAge = face->mAge;
    mGender = face->mGender;
    mAutoDefault = face->mAutoDefault;
    mIsPreset = face->mIsPreset;
    mFaceID = face->mFaceID;
}

// The archive.

int KXCoreStackBundlePortrait::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackBundle::createInfo(delegate, info));
    // A null delegate counts as an ordinary archive and gets the full face data.
    if (delegate && delegate->context() == kKXCoreStackArchiveContextStyle) {
        // A style holds no face: no mask, no geometry, no thumbnail, age, gender or identity.
        info->remove(kKXCoreStackBundleKeyMask);
        if (const CFArrayRef items = info->get<CFArrayRef>(kKXCoreStackKeyItems)) {
            const CFMutableArrayPtr stripped = CFArray::make();
            for (CFIndex i = 0; i < items->count(); ++i) {
                const CFDictionaryRef item = CFCast<CFDictionary>(items->at(i));
                if (!item) {
                    // An entry that is not a dictionary is passed on unchanged, so the array keeps
                    // its length and order; the filters are found by place.
                    stripped->append(CFTypePtr::retain(items->at(i)));
                    continue;
                }
                // The item and its parameters are both copied before anything is removed, so that
                // dictionaries shared with another holder keep their face data.
                const CFMutableDictionaryPtr copy = item->copy();
                const QString filterClass = item->get<QString>(kKXCoreStackKeyFilterClass);
                if (const CFDictionaryRef params = item->get<CFDictionaryRef>(kKXCoreStackKeyFilterParams)) {
                    const CFMutableDictionaryPtr values = params->copy();
                    if (filterClass == QLatin1String("KXCoreFilterSkinEnhancer"))
                        KXCoreFilterSkinEnhancer::removeFace(values.get());
                    else if (filterClass == QLatin1String("KXCoreFilterFaceEnhancer"))
                        KXCoreFilterFaceEnhancer::removeFace(values.get());
                    else if (filterClass == QLatin1String("KXCoreFilterEyeEnhancer"))
                        KXCoreFilterEyeEnhancer::removeEyes(values.get());
                    else if (filterClass == QLatin1String("KXCoreFilterMouthEnhancer"))
                        KXCoreFilterMouthEnhancer::removeMouth(values.get());
                    copy->set(kKXCoreStackKeyFilterParams, values);
                }
                stripped->append(copy);
            }
            info->set(kKXCoreStackKeyItems, stripped);
        }
        info->set(kKXPortraitAutoDefault, mAutoDefault);
        // Written as false whatever mIsPreset holds.
        info->set(kKXPortraitIsPreset, false);
        return kKXNoError;
    }
    // The thumbnail's keys are merged into the bundle's own dictionary and not nested under one
    // key. loadInfo relies on this when it gives the same dictionary to the holder.
    if (mThumbnail) {
        CFMutableDictionaryPtr thumbnail;
        KX_TRY(mThumbnail->createInfo(thumbnail));
        for (const auto& [key, value] : *thumbnail)
            info->set(key.get(), value);
    }
    info->set(kKXPortraitAutoDefault, mAutoDefault);
    info->set(kKXPortraitAutoDetected, mAutoDetected);
    info->set(kKXPortraitAge, mAge);
    info->set(kKXPortraitGender, mGender);
    info->set(kKXPortraitFaceID, mFaceID);
    info->set(kKXPortraitIsPreset, mIsPreset);
    return kKXNoError;
}

int KXCoreStackBundlePortrait::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::loadInfo(delegate, info));
    if (childCount() < 4) {
        // Archives of three items gain the face filter of the kind's definition, placed where the eye filter has
        // the face.
        KX_TRY(insertFilterWithClassNameAtIndex(QString::fromLatin1(kKind.items[3].filterClass), nullptr, 3));
        KXCoreFilterFaceEnhancer* const face = faceFilter();
        KXCoreFilterEyeEnhancer* const eyes = eyeFilter();
        // faceFilter still gives null if the bundle has fewer than four items after the insertion,
        // and such an archive is refused.
        KX_REQUIRE(face, kKXErrBadData);
        if (eyes)
            face->setFace(eyes->faceCenter(), eyes->faceWidth(), eyes->faceAngle());
    }
    KXCoreFilterRasterImageData* holder = nullptr;
    KX_TRY(thumbnailHolder(holder));
    KX_TRY(holder->loadInfo(info));
    mAutoDetected = CFDictionaryGet<bool>(info, kKXPortraitAutoDetected);
    mAge = CFDictionaryGet<float>(info, kKXPortraitAge);
    mGender = CFDictionaryGet<float>(info, kKXPortraitGender);
    mAutoDefault = CFDictionaryGet<bool>(info, kKXPortraitAutoDefault);
    // Age and gender have to be read before this point, because loadAutoDefault picks the style by
    // them.
    if (mAutoDefault && mobileSafe())
        KX_TRY(loadAutoDefault());
    mIsPreset = CFDictionaryGet<bool>(info, kKXPortraitIsPreset);
    // An archive without an identity leaves the one made by the constructor in place.
    if (info && info->contains(kKXPortraitFaceID))
        mFaceID = CFDictionaryGet<QString>(info, kKXPortraitFaceID);
    return kKXNoError;
}

// Reloads settings only: age, gender, the detection flag and the thumbnail stay as they are. An
// automatic default is therefore chosen by the age and gender that the bundle already holds.
int KXCoreStackBundlePortrait::reloadInfo(CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::reloadInfo(info));
    mAutoDefault = CFDictionaryGet<bool>(info, kKXPortraitAutoDefault);
    if (mAutoDefault && mobileSafe())
        KX_TRY(loadAutoDefault());
    if (info && info->contains(kKXPortraitFaceID))
        mFaceID = CFDictionaryGet<QString>(info, kKXPortraitFaceID);
    return kKXNoError;
}

// Images for face finding.

int KXCoreStackBundlePortrait::createScaledImage(IKXCoreStackCtrlr* ctrlr, float scale, KXCoreImage*& out)
{
    out = nullptr;
    KXCoreStackCreateImageParams params(QString::fromLatin1(kFindFacesRenderID));
    params.setImageType(QStringLiteral("original_image"));
    params.setScaleFactor(scale);
    params.setDisableColorCorrection(true);
    // A null controller fails here as well, since casting null gives null.
    auto* const stack = dynamic_cast<KXCoreStackCtrlr*>(ctrlr);
    KX_REQUIRE(stack, kKXErrBadParam);
    KX_TRY(stack->createImage(params, out));
    return kKXNoError;
}

// Renders the photo at the given scale into pixels and waits for the result. The caller owns the
// reference returned in out.
int KXCoreStackBundlePortrait::createScaledPixels(IKXCoreStackCtrlr* ctrlr, float scale, __KXImage*& out)
{
    out = nullptr;
    KXCoreImage* created = nullptr;
    // A missing controller has already failed in createScaledImage, which is why ctrlr is used
    // below without a check.
    KX_TRY(createScaledImage(ctrlr, scale, created));
    const KXSharedPtrCpp<KXCoreImage> image = KXSharedPtrCpp<KXCoreImage>::adopt(created);
    KX_REQUIRE(image, kKXErrFailed);
    auto job = KXMakeShared<KXCorePixelJob>(image, ctrlr->preferGPU() ? KXCorePixelJob::kRenderModeGPU
                                                                      : KXCorePixelJob::kRenderModeCPU);
    job->setThreads(ctrlr->maxCPUs());
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job));
    KX_REQUIRE(job->pixels(), kKXErrFailed);
    // The job owns its pixels and goes away with this function, so they need a reference of their
    // own.
    out = KXRetainC(job->pixels()).detach();
    return kKXNoError;
}

// The face set-up.

int KXCoreStackBundlePortrait::addFaceMask(_KXRectF face)
{
    if (KXCoreFilterSkinEnhancer* const skin = skinEnhancer())
        skin->setFaceWidth(face.width);
    if (KXCoreFilterEyeEnhancer* const eyes = eyeFilter()) {
        eyes->setFaceWidth(face.width);
        eyes->setFaceAngle(0);
        eyes->setFaceCenter(KXRectFCenter(face));
    }
    if (KXCoreFilterFaceEnhancer* const shape = faceFilter())
        shape->setFace(KXRectFCenter(face), face.width, 0);

    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    const _KXRectF photo = ctrlr ? ctrlr->origImageRectAt100() : _KXRectF {};
    const float longer = std::max(photo.width, photo.height);
    // For a photo of 4500 by 3000, s is 450 / 4500 = 0.1, so a face of 800 by 1000 at (1000, 500)
    // gives a mask of about 80 by 100 at (100, 50).
    const float s = kMaskResolution / longer;
    const _KXRect r = KXRectFToKXRectISQ(KXRectFScale(face, s));
    KXImagePtr maskPixels = KXImageMake(r, 8, 1);
    KX_REQUIRE(maskPixels, kKXErrMemory);
    // An ellipse inscribed in the rectangle, with a soft edge one mask pixel wide.
    const float cx = float(r.x) + float(r.width) / 2;
    const float cy = float(r.y) + float(r.height) / 2;
    const float rx = float(r.width) / 2;
    const float ry = float(r.height) / 2;
    // Distances are squeezed onto a circle with the shorter half-axis as radius. With rx 40 and ry
    // 50 the radius is 40: a pixel 45 below the centre has dy 36 and v clamped to 1, stored as
    // 255; one 49 below has dy 39.2 and v 0.8, stored as 204.
    const float radius = std::min(rx, ry);
    {
        // The inner block ends the write access before the mask is handed on.
        KXImageAccess access(maskPixels.get());
        for (int y = r.y; y < r.y + r.height; ++y) {
            uint8_t* const row = access.WriteRow<uint8_t>(y, r.x, r.width);
            for (int x = r.x; x < r.x + r.width; ++x) {
                const float dx = (float(x) - cx) * radius / rx;
                const float dy = (float(y) - cy) * radius / ry;
                const float v = std::min(1.0f, std::max(0.0f, radius - std::sqrt(dx * dx + dy * dy)));
                // Coordinates run from the mask's own origin, but the row pointer starts at r.x,
                // hence the subtraction.
                row[x - r.x] = uint8_t(v * 255 + 0.5f);
            }
        }
    }
    // The scale 1 / s leads from mask pixels back to the photo, 10 for an s of 0.1. A failure here
    // or in the thumbnail is only logged: the face stays set up and the function still reports
    // success.
    KX_LOGGED(addPortraitMask(maskPixels.get(), 1 / s, KXCoreStackCreateMaskParams {}));

    // The smaller factor makes the face's longer side 26 pixels: 800 by 1000 gives 0.026, a face
    // of about 21 by 26. Rendering at that scale avoids making the whole photo at full size.
    const float t = std::min(kThumbnailHeight / face.width, kThumbnailHeight / face.height);
    __KXImage* scaled = nullptr;
    if (KX_LOGGED(createScaledPixels(ctrlr, t, scaled)) == kKXNoError) {
        const KXImagePtr pixels = KXImagePtr::adopt(scaled);
        KX_LOGGED(addThumbImage(pixels.get(), KXRectFToKXRectISQ(KXRectFScale(face, t))));
    }
    return kKXNoError;
}

int KXCoreStackBundlePortrait::addThumbImage(__KXImage* pixels, _KXRect rect)
{
    float f = kThumbnailHeight / float(rect.height);
    // Must be worked out before the loop, which changes f. A rectangle of 100 by 130 has f 0.2 and
    // gives 20 by 26.
    const _KXRect size {0, 0, int(float(rect.width) * f + 0.5f), int(float(rect.height) * f + 0.5f)};
    KXImagePtr cut;
    KX_TRY(KXImageCreateCrop(pixels, rect, cut.out()));
    // Bilinear sampling skips source pixels when it shrinks to less than half, so large reductions
    // are made by halving first. Each halving doubles what remains of the factor: 0.2 becomes 0.4,
    // then 0.8, which is left to the blit.
    while (f < 0.5f) {
        KXImagePtr half;
        KX_TRY(KXImageCreateOneMip(cut.get(), 1, half.out()));
        cut = std::move(half);
        f *= 2;
    }
    // The thumbnail takes its pixel format from the source; only the bounds differ.
    KXImageCreateParams create {};
    KX_TRY(KXImageGetCreateParams(pixels, &create));
    create.bounds = size;
    KXImagePtr thumbnail;
    KX_TRY(KXImageCreateWithParams3(create, thumbnail.out()));
    KX_TRY(KXImageBlit(cut.get(), KXImageGetBounds(cut.get()), thumbnail.get(), size, kKXBlitModeBilinear));
    // Eight bits, without transparency.
    KXImagePtr opaque;
    KX_TRY(KXImageCreateConverted(thumbnail.get(), 8, thumbnail->colorPlanes(), opaque.out()));
    setThumbImage(opaque.get());
    return kKXNoError;
}

// The default styles.

void KXCoreStackBundlePortrait::loadDefaultStyleMap()
{
    StyleMap& map = styleMap();
    {
        // Cleared first, so that a failure further down leaves no styles from an earlier load. The
        // lock is then released and the slow queries run without it; look-ups in the meantime find
        // nothing.
        const std::lock_guard lock(map.mutex);
        map.styles.clear();
    }
    const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
    if (!service)
        return;
    KXSharedPtrCpp<KXNDPresetCategory> category;
    if (KX_LOGGED(service->getCategoryCopy(kKXNDUsageStyle, QStringLiteral("portrait"), portraitPluginID(), category))
            != kKXNoError
        || !category)
        return;
    KXSharedPtrCpp<IKXNDServicePresetIterator> presets;
    if (KX_LOGGED(service->presetsByCategoryCopy(category.get(), true, presets)) != kKXNoError || !presets)
        return;
    std::map<QString, QByteArray> found;
    KXNDPresetWrapper* preset = nullptr;
    // The iterator lends its presets.
    while (presets->next(&preset)) {
        const QString name = preset->name();
        // Only factory presets count, so a user's style that is also called Default cannot take
        // its place. The prefix matches the names that defaultStyleName builds. If a name occurs
        // twice, the later preset wins.
        if (preset->factory() && (name == QLatin1String("Default") || name.startsWith(QLatin1String("Default*"))))
            found[name] = QByteArray::fromStdString(preset->uuid());
    }
    const std::lock_guard lock(map.mutex);
    map.styles = std::move(found);
}

QByteArray KXCoreStackBundlePortrait::styleUUIDForName(const QString& name)
{
    StyleMap& map = styleMap();
    const std::lock_guard lock(map.mutex);
    // A missing name gives an empty array, which defaultStyleUUID takes as no such style.
    return map.styles[name];
}

// Builds a preset name from gender, age bracket and strength. Gender 2, age 34.6 and strength 1
// round to 2 and 35 and give "Default*F31Subtle".
QString KXCoreStackBundlePortrait::defaultStyleName() const
{
    const int gender = roundedValue(mGender);
    const int age = roundedValue(mAge);
    // Zero means not known; without both values the general style is used.
    if (gender < 1 || age < 1)
        return QStringLiteral("Default");
    const QString letter = gender == 1 ? QStringLiteral("M") : QStringLiteral("F");
    // A bracket is named by its lowest age: 15 falls in 1, 16 and 30 in 16, 31 and 49 in 31, and
    // 50 upward in 50.
    const QString bracket = age < 16 ? QStringLiteral("1")
                          : age < 31 ? QStringLiteral("16")
                          : age < 50 ? QStringLiteral("31")
                                     : QStringLiteral("50");
    static const char* const kStrengths[] {"Off", "Subtle", "Strong"};
    const int strength = std::clamp(getDefaultStyle(), 0, 2);
    return QStringLiteral("Default*") + letter + bracket + QLatin1String(kStrengths[strength]);
}

QByteArray KXCoreStackBundlePortrait::defaultStyleUUID() const
{
    const QByteArray uuid = styleUUIDForName(defaultStyleName());
    // Falls back to the general style when the map has none for this face. The result is still
    // empty if that one is missing too.
    return uuid.isEmpty() ? styleUUIDForName(QStringLiteral("Default")) : uuid;
}

// Removes the stored skin colour from the style's first skin filter, so that loading the style
// does not bring another face's colour along. The dictionary is changed in place, so the style
// must belong to the caller, as the one freshly read in loadAutoDefault does.
void KXCoreStackBundlePortrait::fixUpStyle(CFDictionaryRef& style)
{
    const CFArrayRef items = CFDictionaryGet<CFArrayRef>(style, kKXCoreStackKeyItems);
    if (!items)
        return;
    for (CFIndex i = 0; i < items->count(); ++i) {
        const CFDictionaryRef item = CFCast<CFDictionary>(items->at(i));
        if (!item || item->get<QString>(kKXCoreStackKeyClassID) != QLatin1String("KXCoreFilterSkinEnhancer"))
            continue;
        if (const CFDictionaryRef params = item->get<CFDictionaryRef>(kKXCoreStackKeyFilterParams))
            const_cast<CFDictionary*>(params)->remove(kKXPortraitEnhancerSkinColor);
        return;
    }
}

int KXCoreStackBundlePortrait::loadAutoDefault()
{
    const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
    KX_REQUIRE(service, kKXErrNotFound);
    KXSharedPtrCpp<KXNDPresetWrapper> preset;
    KX_TRY(service->getPresetCopy(defaultStyleUUID().toStdString(), preset));
    KX_REQUIRE(preset && preset->data(), kKXErrNotFound);
    // Owns the whole tree that was read; style only points into it, so this has to live until the
    // reload is done.
    const CFTypePtr read = CFPropertyListRead(preset->data());
    CFDictionaryRef style = CFCast<CFDictionary>(read.get());
    KX_REQUIRE(style, kKXErrBadData);
    fixUpStyle(style);
    // The base's version is named on purpose. A style can carry the automatic default flag, and
    // this class's reloadInfo would then call loadAutoDefault again without end.
    KX_TRY(KXCoreStackBundle::reloadInfo(style));
    return kKXNoError;
}
