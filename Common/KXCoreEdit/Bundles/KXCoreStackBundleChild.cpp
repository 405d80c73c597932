/*
 * Keeps a bundle without a filter of its own in step with one item of its parent bundle. Values
 * are read from and written to that item under the covered keys, while mChildData holds a snapshot
 * of them that is refreshed on archiving, comparing and resetting, and replaced on loading. The
 * parent is borrowed and may be null, so the methods either fail, do nothing or fall back on the
 * snapshot. The details variant adds a chroma notification and a hot-pixel check that reads the
 * snapshot.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleChild.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleColorTone.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Platform/Core/KXDictionary.h"

namespace {

constexpr CFStringRef kChildData = CFSTR("child_data");
constexpr const char* kDevelopItemClass = "KXCoreFilterRAWDecodeStage2";

} // namespace

KXCoreStackBundleChild::KXCoreStackBundleChild(const std::list<CFStringRef>& keys, CFStringRef enableKey)
    : mKeys(keys.begin(), keys.end())
    , mItemClassID(QString::fromUtf8(kDevelopItemClass))
    , mEnableKey(enableKey)
{
}

KXCoreStackBundleColorTone* KXCoreStackBundleChild::colorToneBundle() const
{
    return dynamic_cast<KXCoreStackBundleColorTone*>(mParentBundle);
}

KXCoreStackItem* KXCoreStackBundleChild::parentStackItem() const
{
    return mParentBundle ? mParentBundle->stackItemWithClassID(mItemClassID) : nullptr;
}

KXCoreStackItem* KXCoreStackBundleChild::stackItemWithClassID(const QString& classID) const
{
    return mParentBundle ? mParentBundle->stackItemWithClassID(classID) : nullptr;
}

// Although const, this replaces the mutable snapshot whenever there is a parent. Keys for which
// the filter has no value are left out, and a parent without the item yields an empty dictionary,
// not null.
CFDictionaryPtr KXCoreStackBundleChild::createChildData() const
{
    if (!mParentBundle)
        return mChildData;
    const CFMutableDictionaryPtr data = CFDictionary::make();
    if (const KXCoreStackItem* const item = parentStackItem(); item && item->filter()) {
        for (const CFStringRef key : mKeys) {
            if (const CFTypeRef value = item->filter()->parameter(key))
                data->set(key, CFTypePtr::retain(const_cast<CFTypeRef>(value)));
        }
    }
    mChildData = data;
    return data;
}

void KXCoreStackBundleChild::loadChildData(CFDictionaryRef data)
{
    KXCoreStackItem* const item = parentStackItem();
    if (!data || !item)
        return;
    // Keys missing from the archive keep the value the item already has, so a partial archive
    // changes only what it names.
    for (const CFStringRef key : mKeys) {
        if (const CFTypeRef value = data->value(key))
            item->setParameter(key, value);
    }
}

int KXCoreStackBundleChild::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    KX_REQUIRE(mParentBundle, kKXErrNoObject);
    KX_TRY(KXCoreStackBundle::createInfo(delegate, info));
    info->set(kChildData, createChildData());
    return kKXNoError;
}

// Shared by loadInfo() and reloadInfo(), which differ only in the base call they pass as `reload`;
// both reject a null `info` first.
template <class Reload>
int KXCoreStackBundleChild::loadChild(CFDictionaryRef info, Reload&& reload)
{
    // A failing base load is reported: the values would otherwise be taken from an archive that didn't load.
    const CFDictionaryRef data = KXUtilsCFDictionaryGetCFDictionary(info, kChildData);
    // Taken before the reload, which may change the enabled state. If it did, the virtual
    // setEnabled() runs again below, so that the parent's switch follows too.
    const bool wasEnabled = enabled();
    KX_TRY(reload());
    // Stored before the parent check, so a child loaded without a parent still has its values for
    // createChildData() to return.
    setChildData(data);
    if (!mParentBundle)
        return kKXNoError;
    loadChildData(data);
    if (enabled() != wasEnabled)
        setEnabled(enabled());
    return kKXNoError;
}

int KXCoreStackBundleChild::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    KX_REQUIRE(info, kKXErrBadParam);
    KX_TRY(loadChild(info, [&] { return KXCoreStackBundle::loadInfo(delegate, info); }));
    return kKXNoError;
}

int KXCoreStackBundleChild::reloadInfo(CFDictionaryRef info)
{
    KX_REQUIRE(info, kKXErrBadParam);
    KX_TRY(loadChild(info, [&] { return KXCoreStackBundle::reloadInfo(info); }));
    return kKXNoError;
}

void KXCoreStackBundleChild::setEnabled(bool enabled)
{
    // The node's own state changes even without a parent; only the parent's switch and the redraw
    // are skipped then.
    KXCoreStackNode::setEnabled(enabled);
    if (!mParentBundle) {
        KX_LOGGED(kKXErrNoObject);
        return;
    }
    if (KXCoreStackItem* const item = parentStackItem())
        item->setParamBool(mEnableKey, enabled);
    mParentBundle->invalidateEntireImage();
}

int KXCoreStackBundleChild::resetName(KXCoreStackResetNameParams&)
{
    KX_REQUIRE(mParentBundle, kKXErrNoObject);
    KXCoreStackItem* const item = parentStackItem();
    for (const CFStringRef key : mKeys)
        mParentBundle->resetStackItemKey(item, key);
    // Called for its side effect: the snapshot must show the reset values, since childData() reads
    // it without asking the item.
    createChildData();
    return kKXNoError;
}

bool KXCoreStackBundleChild::isDefault()
{
    const KXCoreStackItem* const item = parentStackItem();
    if (!item)
        return true;
    // A feature whose switch was moved is not at its default, even if each covered value is.
    if (mEnableKey && !item->isKeyDefault(mEnableKey))
        return false;
    for (const CFStringRef key : mKeys) {
        if (!item->isKeyDefault(key))
            return false;
    }
    return true;
}

bool KXCoreStackBundleChild::operator==(const KXCoreStackBundle& other) const
{
    const auto* const child = dynamic_cast<const KXCoreStackBundleChild*>(&other);
    if (!child)
        return false;
    // Compares the covered values only; the enabled state plays no part unless its key is among
    // them. Two children without any data are equal, one with and one without are not.
    const CFDictionaryPtr mine = createChildData();
    const CFDictionaryPtr theirs = child->createChildData();
    if (!mine || !theirs)
        return !mine && !theirs;
    return KXUtilsCFDictionaryEqual(mine.get(), theirs.get());
}

const KXCoreStackBundleKind KXCoreStackBundleChildDetails::kKind {
    .classIDs = {"bundle_details"},
    .className = "KXCoreStackBundleChildDetails",
};

KX_REGISTER_BUNDLE(KXCoreStackBundleChildDetails);

KXCoreStackBundleChildDetails::KXCoreStackBundleChildDetails()
    : KXCoreStackBundleChild(KXCoreStackBundleColorTone::detailKeys(), kKXDevelopEnableDetails)
{
}

int KXCoreStackBundleChildDetails::reloadInfo(CFDictionaryRef info)
{
    KX_TRY(KXCoreStackBundleChild::reloadInfo(info));
    // Told only after a successful reload, when the parent's item already holds the new values.
    if (IKXCoreStackCtrlr* const ctrlr = stackCtrlr())
        ctrlr->changedChromaPixels();
    return kKXNoError;
}

// Compares with the snapshot, not the live filter, so ask before reloadInfo(), which replaces the
// snapshot with the archive's data. An archive without child data counts as unchanged.
bool KXCoreStackBundleChildDetails::hotPixelsChanged(CFDictionaryRef info) const
{
    const CFDictionaryRef archived = info ? KXUtilsCFDictionaryGetCFDictionary(info, CFSTR("child_data")) : nullptr;
    if (!archived)
        return false;
    return KXUtilsCFDictionaryGetValueBool(archived, kKXDevelopRemoveHotPixels)
        != KXUtilsCFDictionaryGetValueBool(childData(), kKXDevelopRemoveHotPixels);
}
