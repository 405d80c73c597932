/*
 * Changes the bundles of a stack and tells the broadcaster's listeners what happened. The
 * modifying calls share one pattern: save the old state where it is needed, change the bundle or
 * group, and send a change message once the stack is in its new state. Callers that make several
 * insertions or removals can pass in a message, which is then filled but not sent. Target changes
 * have a notification of their own, and a live update temporarily switches off slow bundles. When
 * nobody listens the changes still happen and no message is built.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleIterator.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBroadcaster.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBundleParams.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackFlattenInfo.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackPath.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <algorithm>

namespace {

/// The old archive of a bundle about to change, owned by the caller.
int oldInfoOf(KXCoreStackBundle* bundle, CFMutableDictionaryPtr& info)
{
    // Must be called before the change, since the bundle no longer holds its old values
    // afterwards.
    KX_TRY(bundle->createInfo(nullptr, info));
    return kKXNoError;
}

QString classIDOrNone(KXCoreStackBundle* bundle)
{
    return bundle ? bundle->classID() : QString("None");
}

} // namespace

// A null bundle is logged, whereas a bundle whose parent is not a group just gives null.
KXCoreStackGroup* KXCoreStackGroupFromBundle(KXCoreStackBundle* bundle)
{
    if (!bundle) {
        KX_LOGGED(kKXErrNoObject);
        return nullptr;
    }
    return dynamic_cast<KXCoreStackGroup*>(bundle->parent());
}

int KXCoreStackCtrlr::insertBundleAtIndex(KXCoreStackGroup* group, int index, KXCoreStackBundle* bundle,
                                          const QString& context)
{
    KX_REQUIRE(group && bundle, kKXErrNotFound);
    KX_TRY(group->insertNodeAtIndex(bundle, index));
    // Finalizing comes after the insertion, when the bundle already has its place in the group,
    // and before the message, so that listeners do not meet an unfinished bundle.
    KX_TRY(bundle->finalize(this, false));
    resortModelIfNeeded();
    if (mBroadcaster && mBroadcaster->hasListeners()) {
        const auto message = KXMakeShared<KXCoreStackChangeMsg>();
        message->setContextMsg(context);
        // A change that cannot be recorded is only logged, because the insertion itself has
        // already succeeded.
        KX_LOGGED(message->addChange(kKXCoreStackChangeInsert, group->classID(), bundle));
        message->setRebuildMaps(bundle->rebuildMaps());
        mBroadcaster->sendMessage(message);
    }
    return kKXNoError;
}

// With a message from the caller the change is added to it and the caller has to send it; with
// null a message is made and sent at once.
int KXCoreStackCtrlr::insertBundleAtIndex(KXCoreStackGroup* group, int index, KXCoreStackBundle* bundle,
                                          KXCoreStackChangeMsg* msg)
{
    KX_REQUIRE(group && bundle, kKXErrNotFound);
    KX_TRY(group->insertNodeAtIndex(bundle, index));
    KX_TRY(bundle->finalize(this, false));
    resortModelIfNeeded();
    if (mBroadcaster && mBroadcaster->hasListeners()) {
        if (msg) {
            KX_LOGGED(msg->addChange(kKXCoreStackChangeInsert, group->classID(), bundle));
            // Combined with the earlier value so that one bundle cannot cancel another's request:
            // false from the first and true from the second gives true, in either order.
            msg->setRebuildMaps(msg->rebuildMaps() || bundle->rebuildMaps());
        } else {
            const auto message = KXMakeShared<KXCoreStackChangeMsg>();
            KX_LOGGED(message->addChange(kKXCoreStackChangeInsert, group->classID(), bundle));
            message->setRebuildMaps(bundle->rebuildMaps());
            mBroadcaster->sendMessage(message);
        }
    }
    return kKXNoError;
}

int KXCoreStackCtrlr::moveBundleToIndex(KXCoreStackBundle* bundle, int index)
{
    KX_REQUIRE(bundle, kKXErrBadParam);
    KXCoreStackGroup* group = dynamic_cast<KXCoreStackGroup*>(bundle->parent());
    KX_REQUIRE(group, kKXErrNotFound);
    const int from = group->indexOfNode(bundle);
    // Moving a bundle to where it already sits neither invalidates anything nor tells the
    // listeners.
    if (from == index)
        return kKXNoError;
    KX_TRY(group->moveChild(from, index));
    // The bundle that now sits where the chain changed draws on a new input.
    const int changed = std::clamp(std::max(from, index), 0, std::max(group->childCount() - 1, 0));
    // Moving from 1 to 3 and from 3 to 1 in a group of five both give 3, the highest position
    // whose content changed. The clamp caps an index past the end, so 9 gives 4 in that group.
    if (KXCoreStackBundle* below = group->bundleAtIndex(changed))
        below->invalidateEffectImage();
    if (!mBroadcaster || !mBroadcaster->hasListeners())
        return kKXNoError;
    const auto message = KXMakeShared<KXCoreStackChangeMsg>();
    const auto change = KXMakeShared<KXCoreStackChange>();
    change->setType(kKXCoreStackChangeMove);
    change->setBundle(bundle);
    change->setGroupID(group->classID());
    change->setSrcIndex(from);
    change->setDstIndex(index);
    const int status = message->addChange(change);
    if (status == kKXNoError)
        mBroadcaster->sendMessage(message);
    // The move is already done at this point, so an error here means that the listeners were not
    // told, not that the bundle stayed where it was.
    return KX_LOGGED(status);
}

int KXCoreStackCtrlr::removeBundle(KXCoreStackBundle* bundle, KXCoreStackChangeMsg* msg)
{
    KX_REQUIRE(bundle, kKXErrBadParam);
    // Keeps the bundle alive to the end of the call, since the group may hold the last reference
    // and the bundle is still compared with the target after its removal.
    const auto held = KXSharedPtrCpp<KXCoreStackBundle>::retain(bundle);
    KXCoreStackGroup* group = dynamic_cast<KXCoreStackGroup*>(bundle->parent());
    KX_REQUIRE(group, kKXErrNotFound);
    KXSharedPtrCpp<KXCoreStackChangeMsg> own;
    // The deletion is recorded while the bundle is still in its group, but a message made here is
    // sent only after the removal. A message passed in by the caller is left for the caller to
    // send.
    if (mBroadcaster && mBroadcaster->hasListeners()) {
        if (msg) {
            KX_LOGGED(msg->addChange(kKXCoreStackChangeDelete, group->classID(), bundle));
            msg->setRebuildMaps(msg->rebuildMaps() || bundle->rebuildMaps());
        } else {
            own = KXMakeShared<KXCoreStackChangeMsg>();
            KX_LOGGED(own->addChange(kKXCoreStackChangeDelete, group->classID(), bundle));
            own->setRebuildMaps(bundle->rebuildMaps());
        }
    }
    KX_TRY(group->removeNode(bundle));
    // The stack must not keep a target that is no longer part of it; clearing it sends the target
    // notification before the deletion message.
    if (bundle == mTargetBundle.get())
        setTargetBundle(nullptr);
    if (own)
        mBroadcaster->sendMessage(own);
    return kKXNoError;
}

// `rebuildMaps` counts only when `setRebuildMaps` is true; otherwise the message keeps its own
// default. `oldInfo` may be null.
void KXCoreStackCtrlr::sendModify(KXCoreStackBundle* bundle, CFDictionaryRef oldInfo, bool rebuildMaps,
                                  bool setRebuildMaps)
{
    if (!mBroadcaster || !mBroadcaster->hasListeners())
        return;
    const auto message = KXMakeShared<KXCoreStackChangeMsg>();
    KXCoreStackGroup* group = dynamic_cast<KXCoreStackGroup*>(bundle->parent());
    // The old state is attached only if the change was added, because otherwise `lastChange` would
    // not be this change.
    if (KX_LOGGED(message->addChange(kKXCoreStackChangeModify, group ? group->classID() : QString(), bundle))
            == kKXNoError
        && oldInfo)
        message->lastChange()->setOldInfo(oldInfo);
    if (setRebuildMaps)
        message->setRebuildMaps(rebuildMaps);
    mBroadcaster->sendMessage(message);
}

int KXCoreStackCtrlr::resetBundle(KXCoreStackBundle* bundle)
{
    KX_REQUIRE(bundle, kKXErrBadParam);
    CFMutableDictionaryPtr oldInfo;
    KX_TRY(oldInfoOf(bundle, oldInfo));
    KX_TRY(bundle->reset());
    sendModify(bundle, oldInfo.get(), false, false);
    return kKXNoError;
}

int KXCoreStackCtrlr::reloadBundle(KXCoreStackBundle* bundle, const __CFDictionary* info)
{
    KX_REQUIRE(bundle && info, kKXErrBadParam);
    CFMutableDictionaryPtr oldInfo;
    KX_TRY(oldInfoOf(bundle, oldInfo));
    KX_TRY(bundle->reloadInfo(info));
    // `rebuildMaps` is read after the reload and so reflects the new content.
    sendModify(bundle, oldInfo.get(), bundle->rebuildMaps(), true);
    return kKXNoError;
}

int KXCoreStackCtrlr::resetBundleName(KXCoreStackBundle* bundle, const QString& name)
{
    KX_REQUIRE(bundle, kKXErrBadParam);
    CFMutableDictionaryPtr oldInfo;
    KX_TRY(oldInfoOf(bundle, oldInfo));
    // An empty name resets the whole bundle, not just its name.
    if (name.isEmpty()) {
        KX_TRY(bundle->reset());
    } else {
        KXCoreStackResetNameParams params;
        params.setName(name);
        KX_TRY(bundle->resetName(params));
    }
    sendModify(bundle, oldInfo.get(), false, false);
    return kKXNoError;
}

// Reports bundles that the caller has already changed, all in one message and without their old
// state. The pointers must not be null.
int KXCoreStackCtrlr::bundlesChanged(const std::vector<KXCoreStackBundle*>& bundles)
{
    if (!mBroadcaster || !mBroadcaster->hasListeners())
        return kKXNoError;
    const auto message = KXMakeShared<KXCoreStackChangeMsg>();
    for (KXCoreStackBundle* bundle : bundles) {
        KXCoreStackGroup* group = dynamic_cast<KXCoreStackGroup*>(bundle->parent());
        KX_LOGGED(message->addChange(kKXCoreStackChangeModify, group ? group->classID() : QString(), bundle));
    }
    mBroadcaster->sendMessage(message);
    return kKXNoError;
}

KXCoreStackBundle* KXCoreStackCtrlr::bundleForPath(const KXCoreStackPath& path)
{
    KXCoreStackGroup* group = groupWithClassID(path.groupID());
    if (!group)
        return nullptr;
    // An index other than -1 decides alone, and the bundle identifier is then not compared. With
    // -1 the first child of that class identifier is taken; if it is not a bundle the result is
    // null and the search does not go on.
    if (path.bundleIndex() != -1)
        return group->bundleAtIndex(path.bundleIndex());
    for (KXCoreStackNode* child : group->children()) {
        if (child->classID() == path.bundleID())
            return dynamic_cast<KXCoreStackBundle*>(child);
    }
    return nullptr;
}

// Unlike the bundle calls, inserting or removing a group sends no message, so a caller whose
// listeners must know has to tell them.
int KXCoreStackCtrlr::insertGroupAtIndex(KXCoreStackGroup* group, int index)
{
    KX_TRY(mStackModel->insertNodeAtIndex(group, index));
    return kKXNoError;
}

int KXCoreStackCtrlr::removeGroup(KXCoreStackGroup* group)
{
    KX_TRY(mStackModel->removeNode(group));
    return kKXNoError;
}

KXCoreStackGroup* KXCoreStackCtrlr::groupWithClassID(const QString& classID)
{
    return mStackModel->groupWithClassID(classID);
}

// Accepts any node with that class identifier, so it can be true where `groupWithClassID` gives
// null.
bool KXCoreStackCtrlr::hasGroupWithID(const QString& classID)
{
    return mStackModel->nodeWithClassID(classID) != nullptr;
}

KXCoreStackGroup* KXCoreStackCtrlr::lastGroup()
{
    return dynamic_cast<KXCoreStackGroup*>(mStackModel->lastChild());
}

QList<QString> KXCoreStackCtrlr::getGroupIDs()
{
    QList<QString> ids;
    for (KXCoreStackNode* child : mStackModel->children())
        ids.append(child->classID());
    return ids;
}

void KXCoreStackCtrlr::setTargetBundle(KXCoreStackBundle* bundle)
{
    // Compared before the assignment, which would otherwise hide the difference. The new target is
    // stored before the notification goes out, so a listener that asks for the target gets the new
    // one. Setting the same bundle again notifies nobody, and null clears the target.
    const bool changes = bundle != mTargetBundle.get();
    if (logUITargeting())
        KXLog("Filter targeting: stack target change previous=%s requested=%s willNotify=%d",
              qPrintable(classIDOrNone(mTargetBundle.get())), qPrintable(classIDOrNone(bundle)), int(changes));
    mTargetBundle = KXSharedPtrC<KXCoreStackBundle>::retain(bundle);
    if (changes && mBroadcaster)
        mBroadcaster->sendDidChangeTargetBundle(bundle);
}

// For callers that must change the target without listeners reacting; it also skips the log.
void KXCoreStackCtrlr::setTargetBundleNoMessage(KXCoreStackBundle* bundle)
{
    mTargetBundle = KXSharedPtrC<KXCoreStackBundle>::retain(bundle);
}

KXCoreStackMaskBundle* KXCoreStackCtrlr::targetMaskBundle()
{
    KXCoreStackMaskGroup* mask = mTargetBundle ? mTargetBundle->mask() : nullptr;
    return mask ? mask->targetMaskBundle() : nullptr;
}

void KXCoreStackCtrlr::beginLiveUpdate(KXCoreStackBundle* bundle)
{
    // Set before the walk, so live mode is on even when the iterator cannot be initialized.
    mLiveUpdate = true;
    KXCoreStackBundleIterator iterator;
    if (KX_LOGGED(iterator.initializeFromBundle(bundle)) != kKXNoError)
        return;
    while (KXCoreStackBundle* previous = iterator.previous()) {
        // Only bundles that are enabled now are switched off and remembered. One that was already
        // disabled is left out, so `endLiveUpdate` does not turn it on by mistake.
        if (previous->slow() && previous->enabled()) {
            mLiveUpdateBundles.push_back(previous);
            previous->setEnabled(false);
            // The effect image was made with the bundle in its other state, so it has to be
            // renewed here and again when the bundle is switched back on.
            previous->invalidateEffectImage();
        }
    }
}

// Returns true only if bundles were switched back on, which tells the caller whether the picture
// has to be drawn again. The list is emptied so that a second call changes nothing.
bool KXCoreStackCtrlr::endLiveUpdate()
{
    const bool had = !mLiveUpdateBundles.empty();
    for (KXCoreStackBundle* bundle : mLiveUpdateBundles) {
        bundle->setEnabled(true);
        bundle->invalidateEffectImage();
    }
    mLiveUpdateBundles.clear();
    mLiveUpdate = false;
    return had;
}

// Collects the bundles whose masks ask for flattening, from the last backwards, then the groups in
// model order. An empty stack has no last bundle and goes straight to the groups, and an iterator
// that fails is logged and skips only the bundles.
void KXCoreStackCtrlr::shouldFlatten(KXCoreStackFlattenInfo& info)
{
    if (KXCoreStackBundle* last = mStackModel->lastBundle()) {
        KXCoreStackBundleIterator iterator;
        if (KX_LOGGED(iterator.initializeFromBundle(last)) == kKXNoError) {
            // Starts with `last` itself, so that the bundle the iterator was set up from is
            // examined too.
            for (KXCoreStackBundle* bundle = last; bundle; bundle = iterator.previous()) {
                if (bundle->shouldFlattenMask())
                    info.addBundle(bundle);
            }
        }
    }
    for (KXCoreStackNode* child : mStackModel->children()) {
        if (auto* group = dynamic_cast<KXCoreStackGroup*>(child); group && group->shouldFlatten())
            info.addGroup(group);
    }
}

void KXCoreStackCtrlr::invalidateAll()
{
    mStackModel->invalidateAll();
}
