/*
 * Turns tone curves into filter tables for three bundles: two looks that share one template, and a
 * tone enhancer with an automatic mode. Archive calls go to the bundle base first and to the
 * curves data second, on the same dictionary. Loading replaces the curve objects, so both load
 * paths end in updateCurves, which samples the curves and hands the tables to filter 0. The
 * automatic mode keeps two sets of slider values, the computed ones and the saved manual ones, and
 * writes one or the other into the stack item's parameters.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCurves.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterCrossProcess.h"
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterVintage.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterToneEnhancer.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Foundation/CFData.h"

#include <type_traits>

namespace {

// Holds the mode alone: the computed values aren't written under a key of their own and are
// computed again when needed.
constexpr CFStringRef kAutoAdjust = CFSTR("auto_adjust");

/// The tone sliders that the automatic mode sets, in the order in which the manual values are saved.
constexpr CFStringRef kManualKeys[] {kKXToneEnhancerExposure, kKXToneEnhancerBrightness, kKXToneEnhancerContrast,
                                     kKXToneEnhancerShadows,  kKXToneEnhancerHilites,    kKXToneEnhancerWhites,
                                     kKXToneEnhancerBlacks};

// Views the 256 rows of three floats as one run of 768, red, green and blue of entry 0 first. The
// span borrows the table, which has to outlive it.
std::span<const float> flat(const KXCoreStackBundleCurvesData::Table3& table)
{
    return {table.front().data(), table.size() * 3};
}

} // namespace

const KXCoreStackBundleKind KXCoreStackBundleCrossProcess::kKind {
    .classIDs = {"bundle_cross_process"},
    .className = "KXCoreStackBundleCrossProcess",
    .items = {{"KXCoreFilterCrossProcess"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleCrossProcess);

const KXCoreStackBundleKind KXCoreStackBundleVintage::kKind {
    .classIDs = {PCModel::kBundleVintage},
    .className = "KXCoreStackBundleVintage",
    .items = {{"KXCoreFilterVintage"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleVintage);

// Three archive IDs lead to this one class, so a bundle stored under either of the other two gets
// the same sliders, curves and comparison.
const KXCoreStackBundleKind KXCoreStackBundleToneEnhancer::kKind {
    .classIDs = {PCModel::kBundleToneEnhancer, PCModel::kBundleCurves, PCModel::kBundleTone},
    .className = "KXCoreStackBundleToneEnhancer",
    .items = {{"KXCoreFilterToneEnhancer"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleToneEnhancer);

// The curve looks.

template <class Filter>
int KXCoreStackBundleCurveLook<Filter>::reset()
{
    KX_TRY(KXCoreStackBundle::reset());
    // The curve objects are reset in place and not replaced, so pointers taken from rgbCurve() and
    // its siblings stay good.
    KX_TRY(KXCoreStackBundleCurvesData::reset());
    return kKXNoError;
}

template <class Filter>
int KXCoreStackBundleCurveLook<Filter>::createInfo(IKXCoreStackCreateArchiveDelegate* delegate,
                                                   CFMutableDictionaryPtr& info)
{
    // The base goes first: it gets the dictionary pointer by reference and can set it, whereas the
    // curves part needs a dictionary that is already there.
    KX_TRY(KXCoreStackBundle::createInfo(delegate, info));
    KX_TRY(KXCoreStackBundleCurvesData::createInfo(delegate, info.get()));
    return kKXNoError;
}

template <class Filter>
int KXCoreStackBundleCurveLook<Filter>::createInfoUndo(CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackBundle::createInfoUndo(info));
    // Writes the same keys as an archive does, through createInfo with a null delegate, so that
    // reloadInfo can read an undo state like an archive.
    KX_TRY(KXCoreStackBundleCurvesData::createInfoUndo(info.get()));
    return kKXNoError;
}

template <class Filter>
int KXCoreStackBundleCurveLook<Filter>::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::loadInfo(delegate, info));
    KX_TRY(KXCoreStackBundleCurvesData::loadInfo(info));
    // The load has put new curve objects into the slots; the filter still holds the table of the
    // old ones until this call.
    return updateCurves(rgbCurve(), redCurve(), greenCurve(), blueCurve());
}

template <class Filter>
int KXCoreStackBundleCurveLook<Filter>::reloadInfo(CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::reloadInfo(info));
    KX_TRY(KXCoreStackBundleCurvesData::reloadInfo(info));
    return updateCurves(rgbCurve(), redCurve(), greenCurve(), blueCurve());
}

template <class Filter>
int KXCoreStackBundleCurveLook<Filter>::initWithBundleInfo(KXCoreStackBundleInfo* info)
{
    KX_TRY(KXCoreStackBundle::initWithBundleInfo(info));
    KX_TRY(KXCoreStackBundleCurvesData::initWithBundleInfo(info));
    return kKXNoError;
}

template <class Filter>
bool KXCoreStackBundleCurveLook<Filter>::operator==(const KXCoreStackBundle& other) const
{
    // The cast gives null for the other look too, since each filter makes a class of its own. The
    // channel being edited isn't compared: two looks with equal curves are equal whichever curve
    // is open.
    const auto* const that = dynamic_cast<const KXCoreStackBundleCurveLook*>(&other);
    return that && KXCoreStackBundle::operator==(other) && curvesEqual(*that);
}

template <class Filter>
int KXCoreStackBundleCurveLook<Filter>::updateCurves(KXBezierCurve* master, KXBezierCurve* red, KXBezierCurve* green,
                                                     KXBezierCurve* blue)
{
    Filter* const filter = filterAtIndex<Filter>(0);
    // Curves left as they are keep the look's own: the filter's table, which a table of straight curves would replace,
    // so that a look loaded again renders as it did when it was made.
    if (areDefaultCurves({red, green, blue, master})) {
        KX_TRY(filter->updateCurves(Filter::defaultCurves()));
    } else {
        Table3 table;
        // The order matters: getCombinedCurvesData takes the entry at index 3 as the master and
        // the first three as the table's columns.
        getCombinedCurvesData({red, green, blue, master}, table);
        KX_TRY(filter->updateCurves(flat(table)));
    }
    // The cross process drops its effect image with a new table; the vintage look only hands the table on.
    if constexpr (std::is_same_v<Filter, KXCoreFilterCrossProcess>)
        invalidateEffectImage();
    return kKXNoError;
}

// The member bodies are in this source file, so a look with another filter needs its own
// instantiation here to link.
template class KXCoreStackBundleCurveLook<KXCoreFilterCrossProcess>;
template class KXCoreStackBundleCurveLook<KXCoreFilterVintage>;

// Tone enhancer.

void KXCoreStackBundleToneEnhancer::readAutoAdjust(CFDictionaryRef info)
{
    mAutoAdjust = info->get<bool>(kAutoAdjust);
    // Values computed earlier may belong to another state of the photo. Dropping them makes
    // prepareToCreateImage compute new ones before the next image.
    if (mAutoAdjust)
        mAutoAdjustValues.reset();
}

int KXCoreStackBundleToneEnhancer::reset()
{
    KX_TRY(KXCoreStackBundle::reset());
    // Cleared directly and not through setAutoAdjust, which could write the saved manual sliders
    // over the parameters that the base has just reset.
    mAutoAdjust = false;
    KX_TRY(KXCoreStackBundleCurvesData::reset());
    return kKXNoError;
}

int KXCoreStackBundleToneEnhancer::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackBundle::createInfo(delegate, info));
    info->set(kAutoAdjust, mAutoAdjust);
    KX_TRY(KXCoreStackBundleCurvesData::createInfo(delegate, info.get()));
    return kKXNoError;
}

int KXCoreStackBundleToneEnhancer::createInfoUndo(CFMutableDictionaryPtr& info)
{
    KX_TRY(KXCoreStackBundle::createInfoUndo(info));
    info->set(kAutoAdjust, mAutoAdjust);
    KX_TRY(KXCoreStackBundleCurvesData::createInfoUndo(info.get()));
    return kKXNoError;
}

int KXCoreStackBundleToneEnhancer::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::loadInfo(delegate, info));
    readAutoAdjust(info);
    KX_TRY(KXCoreStackBundleCurvesData::loadInfo(info));
    // The curve passed is the one already held for that channel, so this rebuilds both tables from
    // the loaded curves. A loaded channel outside 0 to 3 matches no slot in updateCurves, and the
    // four held curves are used all the same.
    return updateCurves(channel(), getCurve(channel()));
}

int KXCoreStackBundleToneEnhancer::reloadInfo(CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundle::reloadInfo(info));
    readAutoAdjust(info);
    KX_TRY(KXCoreStackBundleCurvesData::reloadInfo(info));
    return updateCurves(channel(), getCurve(channel()));
}

int KXCoreStackBundleToneEnhancer::initWithBundleInfo(KXCoreStackBundleInfo* info)
{
    KX_TRY(KXCoreStackBundle::initWithBundleInfo(info));
    KX_TRY(KXCoreStackBundleCurvesData::initWithBundleInfo(info));
    return kKXNoError;
}

int KXCoreStackBundleToneEnhancer::updateAutoAdjustValues()
{
    IKXCoreStackCtrlr* const ctrlr = stackCtrlr();
    // Outside a stack there is no photo to compute the values from.
    KX_REQUIRE(ctrlr, kKXErrNoObject);
    __KXImage* mip = nullptr;
    KX_TRY(ctrlr->createGammaCorrectedAutoMip(mip));
    // Takes over the reference that the controller's create call hands out, so the image is
    // released when the method ends.
    const KXImagePtr image = KXAdoptC(mip);
    CFMutableDictionaryPtr values;
    KXCoreFilterToneEnhancer::createAutoToneValues(image.get(), values);
    setAutoAdjustValues(values.get());
    return kKXNoError;
}

int KXCoreStackBundleToneEnhancer::setAutoAdjust(bool on, bool keepManualValues)
{
    // Needed beyond saving work: turning on twice would read the automatic values from the item
    // and save them as the manual ones.
    if (on == mAutoAdjust)
        return kKXNoError;
    KXCoreStackItem* const item = stackItemAtIndex(0);
    if (!on) {
        // Without `keepManualValues` the sliders stay where the automatic mode put them, and the
        // user goes on from there.
        if (keepManualValues && item) {
            for (size_t i = 0; i < std::size(kManualKeys); ++i)
                item->setParamFloat(kManualKeys[i], mManualValues[i]);
        }
        // Turning the mode on again then computes from the photo as it is by that time.
        mAutoAdjustValues.reset();
        mAutoAdjust = false;
        return kKXNoError;
    }
    // Must come before applyInfo below, which overwrites these sliders. An exposure of 0.3 is
    // saved in slot 0, replaced by the automatic one, and returns as 0.3 when the mode is turned
    // off.
    if (keepManualValues && item) {
        for (size_t i = 0; i < std::size(kManualKeys); ++i)
            mManualValues[i] = item->paramFloat(kManualKeys[i]);
    }
    // Without a controller the mode still turns on, with the values left for prepareToCreateImage.
    // If the computation fails, the method returns before the flag is set and the mode stays off.
    if (!mAutoAdjustValues && stackCtrlr())
        KX_TRY(updateAutoAdjustValues());
    if (mAutoAdjustValues && item)
        item->applyInfo(mAutoAdjustValues.get());
    mAutoAdjust = true;
    return kKXNoError;
}

int KXCoreStackBundleToneEnhancer::prepareToCreateImage(KXCoreStackCreateImageParams&)
{
    // Fills in values that a load has dropped or that couldn't be computed when the mode was
    // turned on. A failure here stops the image.
    if (mAutoAdjust && !mAutoAdjustValues)
        KX_TRY(updateAutoAdjustValues());
    if (mAutoAdjust) {
        // Applied before the image is made even if the values are old, so that sliders changed
        // since then don't show while the mode is on.
        if (KXCoreStackItem* const item = stackItemAtIndex(0))
            item->applyInfo(mAutoAdjustValues.get());
    }
    return kKXNoError;
}

int KXCoreStackBundleToneEnhancer::updateCurves(KXBezierCurveType type, KXBezierCurve* curve)
{
    KXCoreFilterToneEnhancer* const filter = filterAtIndex<KXCoreFilterToneEnhancer>(0);
    // Puts the given curve in its channel's place for this call; the slots themselves don't
    // change. The curves are read without a null check, so the one passed for a valid channel must
    // exist.
    const auto curveOf = [&](KXBezierCurveType channel) { return channel == type ? curve : getCurve(channel); };
    KXBezierCurve* const rgb = curveOf(0);
    Table3 master, channels;
    // The filter takes three columns here as well, so the master fills all of them: entry i holds
    // the same value three times.
    getRGBCurvesData({rgb, rgb, rgb}, master);
    filter->setCurves1(CFData::make(master.data(), CFIndex(sizeof(master))).get());
    // The colour curves go in uncombined, unlike in the curve looks: the master has its own table
    // in this filter.
    getRGBCurvesData({curveOf(1), curveOf(2), curveOf(3)}, channels);
    filter->setCurves2(CFData::make(channels.data(), CFIndex(sizeof(channels))).get());
    invalidateEffectImage();
    return kKXNoError;
}

// Compares the three sliders that are not in kManualKeys and so stay under the user's control in
// automatic mode.
bool KXCoreStackBundleToneEnhancer::areNonAutoAdjustValuesEqual(KXCoreStackItem* a, KXCoreStackItem* b) const
{
    const auto* const mine = a ? dynamic_cast<const KXCoreFilterToneEnhancer*>(a->filter()) : nullptr;
    const auto* const theirs = b ? dynamic_cast<const KXCoreFilterToneEnhancer*>(b->filter()) : nullptr;
    // Two items without this filter count as equal, one with and one without as different.
    if (!mine || !theirs)
        return !mine && !theirs;
    for (const CFStringRef key : {kKXToneEnhancerCompression, kKXToneEnhancerDetail, kKXToneEnhancerClarity}) {
        if (mine->paramFloat(key) != theirs->paramFloat(key))
            return false;
    }
    return true;
}

bool KXCoreStackBundleToneEnhancer::operator==(const KXCoreStackBundle& other) const
{
    const auto* const that = dynamic_cast<const KXCoreStackBundleToneEnhancer*>(&other);
    if (!that || mAutoAdjust != that->mAutoAdjust)
        return false;
    // In automatic mode the seven computed sliders depend on the photo and are left out. Two
    // photos with exposures of 0.2 and 0.5 still compare equal here if the mode is on in both and
    // the remaining sliders and blending options match.
    const bool base = mAutoAdjust ? areNonAutoAdjustValuesEqual(stackItemAtIndex(0), that->stackItemAtIndex(0))
                                        && areBlendingOptionsEqual(blendingOptionsItem(), that->blendingOptionsItem())
                                  : KXCoreStackBundle::operator==(other);
    return base && curvesEqual(*that);
}

bool KXCoreStackBundleToneEnhancer::mobileSafe()
{
    // Without a mask the answer is yes; with one, the mask alone decides.
    return hasMask() ? mask()->mobileSafe() : true;
}
