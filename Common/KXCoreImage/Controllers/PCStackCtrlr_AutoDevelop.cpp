/*
 * Keeps the portrait group's automatically detected faces in step with the automatic development
 * bundle. Configuring for editing queues a face search when none has run yet, and otherwise goes
 * straight to the update. The update enables the detected faces, loads their automatic defaults
 * and records each one in a change message. Both paths do nothing unless the bundle exists, is
 * enabled and has Facetta on.
 */
#include "Common/KXCoreImage/Controllers/PCStackCtrlr.h"

#include "Common/KXCoreImage/Bundles/KXCoreStackBundleChildAutoDevelop.h"
#include "Common/KXCoreImage/Bundles/KXCoreStackBundlePortrait.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackBroadcaster.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreImage/Controllers/KXCoreStackConfig.h"
#include "Common/KXCoreImage/Controllers/PCStackConfigOpFacetta.h"
#include "Common/KXCoreImage/Stack/KXCoreStackGroupPortrait.h"
#include "Platform/Core/KXErrors.h"

// Automatic development's own layers in a layer stack: the local adjustment layers of the photo's regions, the
// Facetta faces and the AI noise reduction, kept in step with the automatic development bundle.

namespace {

/// The caller's message, or one of our own when listeners wait and none was given; `own` says which.
KXSharedPtrC<KXCoreStackChangeMsg> messageFor(KXCoreStackBroadcaster* broadcaster, KXCoreStackChangeMsg* given,
                                              bool& own)
{
    // With a message given, `own` is false and sending stays with the caller. With neither a given
    // message nor listeners the result is null, which callers must allow for.
    own = !given && broadcaster && broadcaster->hasListeners();
    if (own) {
        auto made = KXMakeShared<KXCoreStackChangeMsg>();
        made->setAllowTargetChange(false);
        return KXSharedPtrC<KXCoreStackChangeMsg>::retain(made.get());
    }
    return KXSharedPtrC<KXCoreStackChangeMsg>::retain(given);
}

// A failure to record is logged and dropped, so it can't stop an update that has already changed
// the bundle.
void recordChange(KXCoreStackChangeMsg* message, KXCoreStackBundle* bundle)
{
    if (!message || !bundle)
        return;
    auto* group = dynamic_cast<KXCoreStackGroup*>(bundle->parent());
    (void)KX_LOGGED(message->addChange(kKXCoreStackChangeModify, group ? group->classID() : QString(), bundle));
}

} // namespace

int PCStackCtrlr::configureAutoDevelopForEditing(KXCoreStackConfig& config)
{
    KX_TRY(configureAutoDevelopFacettaForEditing(config));
    return kKXNoError;
}

int PCStackCtrlr::configureAutoDevelopFacettaForEditing(KXCoreStackConfig& config)
{
    auto* autoDevelop = dynamic_cast<KXCoreStackBundleChildAutoDevelop*>(autoDevelopBundle());
    if (!autoDevelop || !autoDevelop->enabled() || !autoDevelop->facettaEnabled())
        return kKXNoError;
    if (KXCoreStackChangeMsg* message = config.changeMsg())
        message->setAllowTargetChange(false);
    KXCoreStackGroup* group = nullptr;
    KX_TRY(makePortraitGroup(group));
    auto* portrait = dynamic_cast<KXCoreStackGroupPortrait*>(group);
    KX_REQUIRE(portrait, kKXErrMemory);
    // The search is left to the configuration's operations, so this returns before any face is
    // updated.
    if (!portrait->facesSearched()) {
        const auto op = KXMakeShared<PCStackConfigOpFacetta>();
        KX_TRY(op->initialize(this, config.changeMsg()));
        KX_TRY(config.addOp(op.get()));
        return kKXNoError;
    }
    KX_TRY(updateAutoDevelopFacetta(config.changeMsg()));
    return kKXNoError;
}

int PCStackCtrlr::updateAutoDevelopFacetta(KXCoreStackChangeMsg* given)
{
    // Checked again because this method can be called without the configuring step above.
    auto* autoDevelop = dynamic_cast<KXCoreStackBundleChildAutoDevelop*>(autoDevelopBundle());
    if (!autoDevelop || !autoDevelop->enabled() || !autoDevelop->facettaEnabled())
        return kKXNoError;
    bool own = false;
    const KXSharedPtrC<KXCoreStackChangeMsg> message = messageFor(broadcaster(), given, own);
    if (message)
        message->setAllowTargetChange(false);
    KXCoreStackGroup* group = nullptr;
    KX_TRY(makePortraitGroup(group));
    auto* portrait = dynamic_cast<KXCoreStackGroupPortrait*>(group);
    KX_REQUIRE(portrait, kKXErrMemory);
    if (!portrait->facesSearched()) {
        // The caller runs the face search.
        if (message)
            message->setInsertFacetta(true);
    } else if (autoDevelop->facettaNeedUpdate(modelID())) {
        // Comes before the loop so that faces inserted here are also enabled and given their
        // defaults.
        KX_TRY(portrait->insertInactiveFaces(message.get()));
        for (int i = 0; i < portrait->childCount(); ++i) {
            auto* face = dynamic_cast<KXCoreStackBundlePortrait*>(portrait->bundleAtIndex(i));
            // Children that aren't portrait bundles, or weren't detected automatically, keep their
            // state and values.
            if (!face || !face->autoDetected())
                continue;
            face->setEnabled(true);
            KX_TRY(face->loadAutoDefault());
            recordChange(message.get(), face);
        }
    }
    // Only a message made here is sent, once, after all faces are done; an earlier failure returns
    // without sending it.
    if (own && message)
        KX_TRY(broadcaster()->sendMessage(message.get()));
    return kKXNoError;
}
