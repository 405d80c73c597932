/*
 * Writes a bundle into a dictionary and reads it back. `createInfo` lets the base node fill the
 * dictionary first and then adds the bundle's own parts. `loadInfo` builds new parts from it,
 * while `reloadInfo` loads into the items the bundle already has and drops the cached effect so
 * that the next render shows the restored values. Undo dictionaries and snapshots are both made by
 * `createInfo`; a snapshot comes back through `reloadInfo` unless its instruction says otherwise.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"

#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackInstruction.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"
#include "Platform/Core/KXDictionary.h"

// A bundle's archive: the node's dictionary, the mask group, the names, the blending options, the instruction and the
// settings of its kind. In-place reloads and snapshots. The settings of the kind are read only once everything else
// has loaded: a load that fails leaves them as they were.

int KXCoreStackBundle::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    // Without a delegate, as for undo and snapshots, the optional name is written; a delegate can
    // decline it.
    const bool optionalNames = !delegate || delegate->saveOptionalBundleName();
    KX_TRY(KXCoreStackNode::createInfo(delegate, info));
    if (mMask) {
        CFMutableDictionaryPtr maskInfo;
        KX_TRY(mMask->createInfo(delegate, maskInfo));
        info->set(kKXCoreStackBundleKeyMask, maskInfo);
    }
    // The key is removed in the other case, so the dictionary holds no optional name whatever the
    // base node put there.
    if (!mOptionalBundleName.isEmpty() && optionalNames)
        info->set(kKXCoreStackBundleKeyOptionalName, mOptionalBundleName);
    else
        info->remove(kKXCoreStackBundleKeyOptionalName);
    if (!mPresetStyleID.isEmpty())
        info->set(kKXCoreStackBundleKeyPresetStyleID, mPresetStyleID);
    if (mBlendingOptions) {
        // A blending options item that cannot archive itself fails the whole archive: a dictionary without it would
        // load as a bundle without blending.
        CFMutableDictionaryPtr itemInfo;
        KX_TRY(mBlendingOptions->createInfo(delegate, itemInfo));
        info->set(kKXCoreStackKeyBlendingOptions, itemInfo);
    }
    writeSettings(info);
    if (mInstruction) {
        CFMutableDictionaryPtr instructionInfo;
        KX_TRY(mInstruction->createInfo(instructionInfo));
        info->set(kKXCoreStackBundleKeyInstruction, instructionInfo);
    }
    return kKXNoError;
}

// The full archive without its mask. Since `reloadBaseInfo` skips a mask that is absent, restoring
// this dictionary leaves the mask the bundle has at that moment alone.
int KXCoreStackBundle::createInfoUndo(CFMutableDictionaryPtr& info)
{
    KX_TRY(createInfo(nullptr, info));
    info->remove(kKXCoreStackBundleKeyMask);
    return kKXNoError;
}

// Replaces the mask group instead of loading into the old one. The new group is installed and
// given its parent before its contents are read, so a read that fails leaves the new group in
// place, not the former one. The cached brush goes first, as it was drawn from the old mask.
int KXCoreStackBundle::loadMask(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef maskInfo)
{
    mMask.reset();
    invalidateBrushImage();
    KXSharedPtrCpp<KXCoreStackMaskGroup> mask;
    KX_TRY(KXCoreStackMaskGroup::createMaskGroup(initialMaskType(), mask.outRef()));
    mMask = mask;
    mMask->setParent(this);
    KX_TRY(mMask->loadInfo(delegate, maskInfo));
    return kKXNoError;
}

int KXCoreStackBundle::loadBlendingOptions(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef itemInfo)
{
    // An item that fails to load leaves the one the bundle had in place: one without its filter would break every
    // render of the bundle. The rest of the archive still loads.
    const KXSharedPtrCpp<KXCoreStackItem> item = KXMakeShared<KXCoreStackItem>();
    KX_TRY(item->loadInfo(delegate, itemInfo));
    item->setParent(this);
    setStackItemBlendingOptions(item);
    return kKXNoError;
}

int KXCoreStackBundle::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    if (const int status = loadBaseInfo(delegate, info); status != kKXNoError)
        return status;
    readSettings(info);
    return kKXNoError;
}

// Loads all but the settings of the kind. A mask, blending item or instruction missing from the
// dictionary leaves the bundle's present one untouched. A blending item that fails is only logged;
// a failure in the node, the mask or the instruction ends the load.
int KXCoreStackBundle::loadBaseInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    const CFDictionaryRef maskInfo = KXUtilsCFDictionaryGetCFDictionary(info, kKXCoreStackBundleKeyMask);
    const CFDictionaryRef itemInfo = KXUtilsCFDictionaryGetCFDictionary(info, kKXCoreStackKeyBlendingOptions);
    const CFDictionaryRef instructionInfo = KXUtilsCFDictionaryGetCFDictionary(info, kKXCoreStackBundleKeyInstruction);
    // A delegate can keep masks from being loaded; without one they are.
    const bool loadMasks = delegate ? delegate->shouldLoadMask2() : true;

    KX_TRY(KXCoreStackNode::loadInfo(delegate, info));
    if (loadMasks && maskInfo)
        KX_TRY(loadMask(delegate, maskInfo));
    mOptionalBundleName = CFDictionaryGet<QString>(info, kKXCoreStackBundleKeyOptionalName);
    mPresetStyleID = CFDictionaryGet<QString>(info, kKXCoreStackBundleKeyPresetStyleID);
    if (itemInfo)
        KX_LOGGED(loadBlendingOptions(delegate, itemInfo));
    if (instructionInfo) {
        const KXSharedPtrCpp<KXCoreStackInstruction> instruction = KXAdopt(createInstructionInstance());
        // Loaded before it is installed, so a failure keeps the earlier instruction.
        KX_TRY(instruction->loadInfo(instructionInfo));
        mInstruction = instruction;
    }
    return kKXNoError;
}

int KXCoreStackBundle::reloadInfo(CFDictionaryRef info)
{
    if (const int status = reloadBaseInfo(info); status != kKXNoError)
        return status;
    readSettings(info);
    return kKXNoError;
}

// Restores the bundle in place: items keep their identity and only take new values, so pointers to
// them stay valid. The instruction isn't read here.
int KXCoreStackBundle::reloadBaseInfo(CFDictionaryRef info)
{
    // Without a dictionary, every key would read as absent and the bundle would be switched off.
    KX_REQUIRE(info, kKXErrBadParam);
    // The cast is static, so the node type has to be checked first; a bundle without a parent
    // group simply has no group cache to reset.
    KXCoreStackGroup* const group = parent() && parent()->type() == kKXCoreStackNodeTypeGroup
                                      ? static_cast<KXCoreStackGroup*>(parent())
                                      : nullptr;
    const CFArrayRef items = CFDictionaryGet<CFArrayRef>(info, kKXCoreStackKeyItems);
    const CFDictionaryRef maskInfo = KXUtilsCFDictionaryGetCFDictionary(info, kKXCoreStackBundleKeyMask);
    const CFDictionaryRef itemInfo = KXUtilsCFDictionaryGetCFDictionary(info, kKXCoreStackKeyBlendingOptions);
    const bool enabledFlag = KXUtilsCFDictionaryGetValueBool(info, kKXCoreStackKeyEnabled);

    if (items) {
        // Fewer entries than children are accepted: with three children and two entries, children
        // 0 and 1 are loaded and child 2 stays as it is. Four entries are refused before an item
        // is touched, since `stackItemAtIndex` would have no fourth child to give.
        KX_REQUIRE(items->count() <= childCount(), kKXErrBadData);
        for (CFIndex i = 0; i < items->count(); ++i) {
            KXCoreStackItem* const item = stackItemAtIndex(int(i));
            KX_TRY(item->loadInfo(nullptr, CFCast<CFDictionary>(items->at(i))));
        }
    }
    if (maskInfo) {
        KX_TRY(loadMask(nullptr, maskInfo));
        invalidateBrushImage();
    }
    if (itemInfo) {
        // An existing blending item is loaded in place, like the other items.
        if (mBlendingOptions)
            KX_TRY(mBlendingOptions->loadInfo(nullptr, itemInfo));
        else {
            // Installed only once it loaded: an item without its filter couldn't blend.
            const KXSharedPtrCpp<KXCoreStackItem> item = KXMakeShared<KXCoreStackItem>();
            KX_TRY(item->loadInfo(nullptr, itemInfo));
            item->setParent(this);
            setStackItemBlendingOptions(item);
        }
    }
    mOptionalBundleName = CFDictionaryGet<QString>(info, kKXCoreStackBundleKeyOptionalName);
    mPresetStyleID = CFDictionaryGet<QString>(info, kKXCoreStackBundleKeyPresetStyleID);
    // The qualified call runs the node's own version, not an override further down.
    KXCoreStackNode::setEnabled(enabledFlag);
    // `createImage` reuses a cached effect without looking at the parameters, so the old picture
    // would stay on screen without this.
    invalidateEffectImage();
    if (group)
        group->resetCachePixels();
    return kKXNoError;
}

// The caller receives one reference and has to release it. The output is null after a failure.
int KXCoreStackBundle::createInfoSnapShot(KXCoreStackSnapShotInfo*& snapshot)
{
    snapshot = nullptr;
    CFMutableDictionaryPtr info;
    KX_TRY(createInfo(nullptr, info));
    const KXSharedPtrCpp<KXCoreStackSnapShotInfo> made = KXMakeShared<KXCoreStackSnapShotInfo>();
    made->setInfo(info);
    // `made` is const, so a second pointer is built from it to be detached; the count stays right
    // when `made` goes out of scope.
    snapshot = KXSharedPtrCpp<KXCoreStackSnapShotInfo>(made).detach();
    return kKXNoError;
}

int KXCoreStackBundle::reloadInfoSnapShot(KXCoreStackSnapShotInfo* snapshot, KXCoreStackReloadSnapShotParams& params)
{
    KX_REQUIRE(snapshot, kKXErrBadParam);
    KX_TRY(reloadInfoSnapShot(snapshot->info(), params));
    return kKXNoError;
}

// The instruction is loaded into a temporary only to learn its command. For `kCmdApply` the call
// succeeds with the bundle unchanged; with another command, or without an instruction, the whole
// dictionary is reloaded.
int KXCoreStackBundle::reloadInfoSnapShot(CFDictionaryRef info, KXCoreStackReloadSnapShotParams&)
{
    if (const CFDictionaryRef instructionInfo
        = KXUtilsCFDictionaryGetCFDictionary(info, kKXCoreStackBundleKeyInstruction)) {
        const KXSharedPtrCpp<KXCoreStackInstruction> instruction = KXAdopt(createInstructionInstance());
        KX_TRY(instruction->loadInfo(instructionInfo));
        if (instruction->cmd() == KXCoreStackInstruction::kCmdApply)
            return kKXNoError;
    }
    KX_TRY(reloadInfo(info));
    return kKXNoError;
}
