/*
 * Holds two small bundles, each around one filter: a colour mixer and a colour look-up table.
 * Their accessors fetch the filter from item 0 on each call, so a bundle with a missing or
 * different filter reads as 0, null or false and ignores writes. Each has one step of its own: the
 * mixer adds blending options after loading, and the table receives the image rectangle before
 * rendering.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorAdjustment.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorEnhancer.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterColorTable.h"

// The filter must stay the first item, because colorEnhancerFilter looks for it at index 0.
const KXCoreStackBundleKind KXCoreStackBundleColorAdjustment::kKind {
    .classIDs = {"bundle_color_adjustment"},
    .className = "KXCoreStackBundleColorAdjustment",
    .items = {{"KXCoreFilterColorEnhancer"}},
};

KX_REGISTER_BUNDLE(KXCoreStackBundleColorAdjustment);

const KXCoreStackBundleKind KXCoreStackBundleColorTable::kKind {
    .classIDs = {"bundle_color_table"},
    .className = "KXCoreStackBundleColorTable",
    .items = {{"KXCoreFilterColorTable"}},
};

KX_REGISTER_BUNDLE(KXCoreStackBundleColorTable);

int KXCoreStackBundleColorAdjustment::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    int status = KXCoreStackBundle::loadInfo(delegate, info);
    // Attempted only after a successful load. If it fails, its status becomes the result of the
    // whole load.
    if (status == kKXNoError)
        status = makeBlendingOptions();
    // A cancelled load is an ordinary outcome: it is returned to the caller but not logged as an
    // error.
    if (status != kKXNoError && status != kKXErrCancelled)
        KX_LOGGED(status);
    return status;
}

bool KXCoreStackBundleColorAdjustment::mobileSafe()
{
    // Without a mask the answer is true; the colour values are never consulted.
    return hasMask() ? mask()->mobileSafe() : true;
}

KXCoreFilterColorEnhancer* KXCoreStackBundleColorAdjustment::colorEnhancerFilter() const
{
    return filterAtIndex<KXCoreFilterColorEnhancer>(0);
}

float KXCoreStackBundleColorAdjustment::hue(int i) const
{
    const KXCoreFilterColorEnhancer* const filter = colorEnhancerFilter();
    // The colour index goes to the filter unchanged, here and in the other accessors of the mixer;
    // no range check is made at this level.
    return filter ? filter->hue(i) : 0;
}

void KXCoreStackBundleColorAdjustment::setHue(int i, float value)
{
    // Without the filter the value is dropped silently. The setters report nothing back, so a
    // caller that needs to know must read the value again.
    if (KXCoreFilterColorEnhancer* const filter = colorEnhancerFilter())
        filter->setHue(i, value);
}

float KXCoreStackBundleColorAdjustment::sat(int i) const
{
    const KXCoreFilterColorEnhancer* const filter = colorEnhancerFilter();
    return filter ? filter->sat(i) : 0;
}

void KXCoreStackBundleColorAdjustment::setSat(int i, float value)
{
    if (KXCoreFilterColorEnhancer* const filter = colorEnhancerFilter())
        filter->setSat(i, value);
}

float KXCoreStackBundleColorAdjustment::brightness(int i) const
{
    const KXCoreFilterColorEnhancer* const filter = colorEnhancerFilter();
    return filter ? filter->brightness(i) : 0;
}

void KXCoreStackBundleColorAdjustment::setBrightness(int i, float value)
{
    if (KXCoreFilterColorEnhancer* const filter = colorEnhancerFilter())
        filter->setBrightness(i, value);
}

float KXCoreStackBundleColorAdjustment::range(int i) const
{
    const KXCoreFilterColorEnhancer* const filter = colorEnhancerFilter();
    return filter ? filter->range(i) : 0;
}

void KXCoreStackBundleColorAdjustment::setRange(int i, float value)
{
    if (KXCoreFilterColorEnhancer* const filter = colorEnhancerFilter())
        filter->setRange(i, value);
}

KXCoreFilterColorTable* KXCoreStackBundleColorTable::colorTableFilter() const
{
    return filterAtIndex<KXCoreFilterColorTable>(0);
}

CFStringRef KXCoreStackBundleColorTable::tableName() const
{
    const KXCoreFilterColorTable* const filter = colorTableFilter();
    // The string is the filter's parameter, handed out without a copy of its own. Null therefore
    // means either no filter or no value for the key.
    return filter ? filter->paramCFString(kKXColorTableName) : nullptr;
}

CFStringRef KXCoreStackBundleColorTable::categoryName() const
{
    const KXCoreFilterColorTable* const filter = colorTableFilter();
    return filter ? filter->paramCFString(kKXColorTableCategory) : nullptr;
}

bool KXCoreStackBundleColorTable::isUserTable() const
{
    const KXCoreFilterColorTable* const filter = colorTableFilter();
    return filter && filter->paramBool(kKXColorTableUser);
}

int KXCoreStackBundleColorTable::prepareToCreateImage(KXCoreStackCreateImageParams& params)
{
    const int status = KXCoreStackBundle::prepareToCreateImage(params);
    // Cancellation passes through without a log entry, other errors are logged, and neither
    // reaches the rectangle below.
    if (status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    KXCoreFilterColorTable* const filter = colorTableFilter();
    // The rectangle is fetched anew at each preparation, as it belongs to the controller and not
    // to the saved settings.
    if (IKXCoreStackCtrlr* const ctrlr = stackCtrlr(); ctrlr && filter)
        filter->setFilteredImageRectAt100(ctrlr->filteredImageRectAt100());
    return status;
}
