/*
 * Matches the photo's colours to a reference picture by means of a table computed on demand.
 * Storing a reference clears the table, and the next `prepareToCreateImage` notices the gap,
 * renders the photo below this bundle at a small scale, compares it with the reference and stores
 * the result in the filter. Later renders reuse that table until it is cleared or replaced.
 * Archiving carries the reference and, in some contexts, the table, so loading can restore both
 * without a new comparison.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleMatchColor.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleIterator.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackEndImageCreationDelegate.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackArchiveDelegates.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterRotationTransform.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlit.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterRasterImage.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterMatchColor.h"

namespace {

constexpr CFStringRef kRefPixels = CFSTR("ref_pixels");
constexpr CFStringRef kColorData = CFSTR("color_data");
constexpr CFStringRef kColorDataDimension = CFSTR("color_data_dimension");
// A fixed render ID of its own keeps the comparison render apart from the render that triggered
// it, and lets its cached images be dropped by name afterwards.
const QString kRenderID = QStringLiteral("PCStackCtrlr::createMatchColorImage");

} // namespace

const KXCoreStackBundleKind KXCoreStackBundleMatchColor::kKind {
    .classIDs = {"bundle_match_color"},
    .className = "KXCoreStackBundleMatchColor",
    .items = {{"KXCoreFilterMatchColor"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleMatchColor);

KXCoreStackBundleMatchColor::KXCoreStackBundleMatchColor()
    : mReference(KXMakeShared<KXCoreFilterRasterImage>())
{
    // Sets LZW, a lossless method, for the reference pixels.
    mReference->setCompressionMode(KXCoreFilterRasterImageData::kCompressionLZW);
}

KXCoreStackBundleMatchColor::~KXCoreStackBundleMatchColor() = default;

KXCoreFilterMatchColor* KXCoreStackBundleMatchColor::matchColorFilter() const
{
    return filterAtIndex<KXCoreFilterMatchColor>(0);
}

__KXImage* KXCoreStackBundleMatchColor::refPixels() const
{
    return mReference->image();
}

// The table was computed against the previous reference, so it is cleared together with its
// dimension. That makes `needToMatchColors` true for a non-null reference, and the dropped effect
// image forces a render that fills the table again. With null pixels nothing is computed.
void KXCoreStackBundleMatchColor::setRefPixels(__KXImage* pixels)
{
    mReference->setImage(pixels);
    if (KXCoreFilterMatchColor* const filter = matchColorFilter()) {
        filter->setColorData(nullptr);
        filter->setColorDataDim(0);
    }
    invalidateEffectImage();
}

int KXCoreStackBundleMatchColor::createMatchColorData(__KXImage* image, __KXImage* reference, CFDataPtr& data,
                                                      int& dimension)
{
    return KX_LOGGED(KXCoreFilterMatchColor::createMatchColorData(image, reference, data, dimension));
}

// Fits the photo into the 300 by 300 square. A 6000 by 4000 photo gives 300 / 6000 = 0.05 and so a
// render of about 300 by 200.
float KXCoreStackBundleMatchColor::computeReferenceScaleFactor(const _KXRectF& rect)
{
    return KXRectFCalcScaleFactorNoClamp(rect, KXRectFMake(0, 0, kReferenceSide, kReferenceSide));
}

// True only with a reference, a match colour filter and no table yet. `prepareToCreateImage`
// relies on the filter test when it later uses the filter without a null check.
bool KXCoreStackBundleMatchColor::needToMatchColors() const
{
    const KXCoreFilterMatchColor* const filter = matchColorFilter();
    return refPixels() && filter && !filter->hasColorData();
}

int KXCoreStackBundleMatchColor::reset()
{
    KX_TRY(KXCoreStackBundle::reset());
    // The reference goes as well as the table; with either one left, the bundle would still carry
    // part of the old match.
    mReference->setImage(nullptr);
    if (KXCoreFilterMatchColor* const filter = matchColorFilter()) {
        filter->setColorData(nullptr);
        filter->setColorDataDim(0);
    }
    return kKXNoError;
}

int KXCoreStackBundleMatchColor::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    const KXCoreFilterMatchColor* const filter = matchColorFilter();
    const CFDataRef data = filter ? filter->colorData() : nullptr;
    const int dimension = filter ? filter->colorDataDim() : 0;
    KX_TRY(KXCoreStackBundle::createInfo(delegate, info));
    // The reference is written in every context, so a preset without the table can still compute
    // one for the photo it is applied to.
    if (refPixels()) {
        CFMutableDictionaryPtr reference;
        KX_TRY(mReference->createInfo(reference));
        info->set(kRefPixels, reference);
    }
    // The table belongs to this photo: presets and styles leave it out.
    const int context = delegate ? delegate->context() : -1;
    // Contexts 2 and 3 leave the table out, and so does an archive made without a delegate. Data
    // and dimension are written as a pair, because the table can't be read without its dimension.
    if (delegate && context != 2 && context != 3 && data) {
        info->set(kColorData, data);
        info->set(kColorDataDimension, dimension);
    }
    return kKXNoError;
}

// Takes the status of the base load as `loaded` and passes a failure on. It then checks that item
// 0 exists and holds the match colour filter, which is what allows both callers to use
// `matchColorFilter()` unchecked.
int KXCoreStackBundleMatchColor::readInfo(CFDictionaryRef, int loaded)
{
    KX_TRY(loaded);
    KXCoreFilterMatchColor* const filter = matchColorFilter();
    KX_REQUIRE(stackItemAtIndex(0) && filter, kKXErrBadData);
    return kKXNoError;
}

int KXCoreStackBundleMatchColor::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_REQUIRE(info, kKXErrBadParam);
    const CFDictionaryRef reference = info->get<CFDictionaryRef>(kRefPixels);
    const CFDataRef data = info->get<CFDataRef>(kColorData);
    const int dimension = info->get<int>(kColorDataDimension);
    // Reference and table are retained before the base class loads, so they stay valid whatever
    // that load does with the dictionary.
    const CFDictionaryPtr keptReference = CFDictionaryPtr::retain(reference);
    const CFDataPtr keptData = CFDataPtr::retain(data);
    KX_TRY(readInfo(info, KXCoreStackBundle::loadInfo(delegate, info)));
    if (keptReference)
        KX_TRY(mReference->loadInfo(keptReference.get()));
    // The table is replaced even when the archive has none. The filter then holds null, and the
    // next render computes a table if there is a reference. This comes after the base load, which
    // may have replaced the item and its filter.
    matchColorFilter()->setColorData(keptData.get());
    matchColorFilter()->setColorDataDim(dimension);
    return kKXNoError;
}

// Follows the same order as `loadInfo`, with the base class's reload in place of its load.
int KXCoreStackBundleMatchColor::reloadInfo(CFDictionaryRef info)
{
    KX_REQUIRE(info, kKXErrBadParam);
    const CFDictionaryPtr keptReference = CFDictionaryPtr::retain(info->get<CFDictionaryRef>(kRefPixels));
    const CFDataPtr keptData = CFDataPtr::retain(info->get<CFDataRef>(kColorData));
    const int dimension = info->get<int>(kColorDataDimension);
    KX_TRY(readInfo(info, KXCoreStackBundle::reloadInfo(info)));
    if (keptReference)
        KX_TRY(mReference->loadInfo(keptReference.get()));
    matchColorFilter()->setColorData(keptData.get());
    matchColorFilter()->setColorDataDim(dimension);
    return kKXNoError;
}

int KXCoreStackBundleMatchColor::createMatchColorImage(KXSharedPtrCpp<KXCoreImage>& image)
{
    image = nullptr;
    // The photo below a bundle is what the photo's stack controller builds.
    auto* const ctrlr = dynamic_cast<PCStackCtrlr*>(stackCtrlr());
    KX_REQUIRE(ctrlr, kKXErrNoObject);
    __KXImage* const reference = refPixels();
    KX_REQUIRE(reference, kKXErrBadData);
    const _KXRectF referenceFrame = KXRectToKXRectF(KXImageGetBounds(reference));
    const _KXRectF photoFrame = ctrlr->origImageRectAt100();
    // If the aspect ratios are not similar, the photo is turned by 90 degrees, as with a landscape
    // reference and a portrait photo. This reduces the distortion when it is later stretched to
    // the reference's frame.
    const float angle = KXRectFSimilarAspectRatios(referenceFrame, photoFrame) ? 0 : 90;
    const float scale = computeReferenceScaleFactor(photoFrame);

    KXCoreStackBundleIterator iterator;
    KX_TRY(iterator.initializeFromBundle(this));
    KXCoreStackEndImageCreationDelegate end;
    // The render ends at the bundle before this one. If it included this bundle,
    // `prepareToCreateImage` would still find no table and start the same render again.
    end.setEndBundle(iterator.renderPrevious());
    KXCoreStackCreateImageParams params(kRenderID);
    params.setScaleFactor(scale);
    params.setCreateImageDelegate(&end);
    KXCoreImage* made = nullptr;
    const int status = ctrlr->createImage(params, made);
    // The image is adopted before the status is checked, so one that was returned along with an
    // error is released too.
    const KXSharedPtrCpp<KXCoreImage> below = KXAdopt(made);
    KX_TRY(status);
    ctrlr->invalidateRenderID(kRenderID);

    KXCoreFilterRotationTransform rotation;
    rotation.setInputImage(below.get());
    rotation.setAngle(angle);
    const KXSharedPtrCpp<KXCoreImage> rotated = rotation.outputImage();
    KXCoreFilterBlit blit;
    blit.setInputImage(rotated.get());
    // Stretches the whole turned photo onto the reference's frame, so both pictures cover the same
    // area in the comparison. A 300 by 200 render is enlarged to 1500 by 1000 for a reference of
    // that size.
    blit.setSrcR(rotated->extent());
    blit.setDstR(referenceFrame);
    image = blit.outputImage();
    return kKXNoError;
}

int KXCoreStackBundleMatchColor::createMatchColorPixels(KXImagePtr& pixels)
{
    pixels = nullptr;
    KXSharedPtrCpp<KXCoreImage> image;
    KX_TRY(createMatchColorImage(image));
    // The controller needs no null check here, since `createMatchColorImage` has already failed
    // without one.
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    const auto job = KXMakeShared<KXCorePixelJob>(image, KXCorePixelJob::kRenderModeCPU);
    job->setDepth(8);
    job->setKXImageDataSourceType(kKXImageDataSourceMemory);
    job->setUseGPU(ctrlr->preferGPU(), false);
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job));
    // The job is local and goes away on return, so the caller's pointer takes its own reference to
    // the pixels.
    pixels = KXImagePtr::retain(job->pixels());
    return kKXNoError;
}

int KXCoreStackBundleMatchColor::prepareToCreateImage(KXCoreStackCreateImageParams&)
{
    // Usually the end of the work: once a table exists, preparing a render costs nothing here.
    // After a failure below the filter still has no table, so the next render tries again.
    if (!needToMatchColors())
        return kKXNoError;
    KXImagePtr current;
    KX_TRY(createMatchColorPixels(current));
    CFDataPtr data;
    int dimension = 0;
    KX_TRY(createMatchColorData(current.get(), refPixels(), data, dimension));
    KXCoreFilterMatchColor* const filter = matchColorFilter();
    filter->setColorData(data.get());
    filter->setColorDataDim(dimension);
    return kKXNoError;
}
