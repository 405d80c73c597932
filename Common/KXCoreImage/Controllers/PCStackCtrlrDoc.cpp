/*
 * Narrows a stack controller to two groups, crop and text. Setup makes only the crop bundle, and
 * the other methods work with whichever of the two groups exists at the time. The table from
 * settings part to group IDs drives reset, which either removes each group it finds or empties it
 * through revertGroup. Objects handed to callers leave with one reference of their own, and out
 * values are null after a failure.
 */
#include "Common/KXCoreImage/Controllers/PCStackCtrlrDoc.h"

#include "Common/KXCoreImage/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreImage/Bundles/KXCoreStackBundleCrop.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreImage/Controllers/PCStackSettings.h"
#include "Common/KXCoreImage/Stack/KXCoreStackGroup.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFDictionary.h"

namespace {

// Cancelling is an expected outcome, so its code goes back without a log entry; other failures are
// logged on the way.
int passOn(int status)
{
    return status == kKXErrCancelled ? status : KX_LOGGED(status);
}

} // namespace

PCStackCtrlrDoc::PCStackCtrlrDoc()
{
    setCtrlrClassID(QLatin1String(kStackCtrlrClassID));
}

PCStackCtrlrDoc::~PCStackCtrlrDoc() = default;

int PCStackCtrlrDoc::makeGroups()
{
    KXCoreStackBundleCrop* crop = nullptr;
    if (const int status = makeCropBundle(crop); status != kKXNoError)
        return passOn(status);
    return kKXNoError;
}

QList<QString> PCStackCtrlrDoc::groupIDsForStackPart(PCStackPart part)
{
    switch (part) {
    case kPCStackPartAll:
        return {QLatin1String(KXCoreStackSchema::kGroupCrop), QLatin1String(KXCoreStackSchema::kGroupText)};
    case kPCStackPartCrop: return {QLatin1String(KXCoreStackSchema::kGroupCrop)};
    case kPCStackPartText: return {QLatin1String(KXCoreStackSchema::kGroupText)};
    default: return {};
    }
}

bool PCStackCtrlrDoc::groupSupported(const QString& classID)
{
    // Unknown IDs also count as supported, because only the text group is refused.
    return classID != QLatin1String(KXCoreStackSchema::kGroupText);
}

int PCStackCtrlrDoc::availableSettings(PCStackSettings& settings)
{
    // Flags are only ever raised here, so the caller must pass settings that start cleared. A crop
    // group without children, or one whose bundle is still at its defaults, leaves both crop flags
    // untouched.
    if (KXCoreStackGroup* crop = groupWithClassID(QLatin1String(KXCoreStackSchema::kGroupCrop));
        crop && crop->childCount() > 0)
        if (KXCoreStackBundleCrop* bundle = cropBundle(); bundle && !bundle->isDefault()) {
            settings.setCrop(true);
            settings.setAutoCrop(bundle->autoCropEnabled());
        }
    if (KXCoreStackGroup* text = groupWithClassID(QLatin1String(KXCoreStackSchema::kGroupText));
        text && text->childCount() > 0)
        if (auto* bundle = dynamic_cast<KXCoreStackBundle*>(text->children().front()); bundle && !bundle->isDefault())
            settings.setText(true);
    settings.setFilteredImageRectAt100(filteredImageRectAt100());
    return kKXNoError;
}

int PCStackCtrlrDoc::createPresetInfo(PCStackSettings& settings, CFMutableDictionaryRef& info)
{
    info = nullptr;
    __CFDictionary* made = nullptr;
    const int status = createInfo(&settings, made);
    // Adopted before the status check, so a dictionary left behind by a failed createInfo is still
    // released.
    const CFMutableDictionaryPtr held = CFMutableDictionaryPtr::adopt(made);
    if (status != kKXNoError)
        return passOn(status);
    // The copy adds a reference and detach gives that one to the caller, while `held` drops its
    // own on return.
    info = CFMutableDictionaryPtr(held).detach();
    return kKXNoError;
}

int PCStackCtrlrDoc::applyInfo(CFDictionaryRef info, int)
{
    KX_REQUIRE(info, kKXErrNoObject);
    // The groups of the info replace this stack's through a snapshot of a stack loaded from it.
    return KX_NOT_BUILT("stack snapshots");
}

int PCStackCtrlrDoc::reset(PCStackPart part, bool remove, KXCoreStackChangeMsg* message)
{
    // A part outside the table yields an empty list, so reset then succeeds without touching
    // anything.
    for (const QString& id : groupIDsForStackPart(part)) {
        KXCoreStackGroup* group = groupWithClassID(id);
        if (!group)
            continue;
        const int status = remove ? removeGroup(group) : revertGroup(group, part == kPCStackPartAll, message);
        if (status != kKXNoError)
            return passOn(status);
    }
    return kKXNoError;
}

int PCStackCtrlrDoc::revertGroup(KXCoreStackGroup* group, bool, KXCoreStackChangeMsg* message)
{
    KX_REQUIRE(group, kKXErrNoObject);
    // Removing from the front moves the rest down, so index 0 stays right: three children take
    // three passes. A failure stops midway, with the earlier nodes already gone.
    while (group->childCount() > 0) {
        // This reference keeps the node alive through its own removal, until the pass ends.
        const KXSharedPtrCpp<KXCoreStackNode> node = KXRetain(group->nodeAtIndex(0));
        if (message)
            message->addChange(kKXCoreStackChangeDelete, group->classID(),
                               dynamic_cast<KXCoreStackBundle*>(node.get()));
        if (const int status = group->removeNodeAtIndex(0); status != kKXNoError)
            return passOn(status);
    }
    return kKXNoError;
}

int PCStackCtrlrDoc::createCopy(KXCoreStackCtrlr*& copy, const KXCoreStackCopyParams& params)
{
    copy = nullptr;
    const auto made = KXMakeShared<PCStackCtrlrDoc>();
    if (const int status = made->copy(this, params); status != kKXNoError)
        return passOn(status);
    copy = KXSharedPtrCpp<PCStackCtrlrDoc>(made).detach();
    return kKXNoError;
}
