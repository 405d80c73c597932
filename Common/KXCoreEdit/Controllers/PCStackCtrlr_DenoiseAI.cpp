/*
 * Switches AI denoising on and off, queues its work and pauses it while the user is interacting.
 * setDenoiseAIEnabled changes only the state, configureDenoiseAI wraps it with the ops and the
 * listener message, and configureDenoiseAIForEditing is the step that configureForEditing calls.
 * Pausing has two sources, a live update and a change of the denoise region; denoisePaused
 * combines them, and the begin and end methods pass its result to the bundle. A stack without a
 * denoise bundle is mostly a quiet no-op, but configureDenoiseAI returns kKXErrNotFound.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleChildAutoDevelop.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleDenoiseAI.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBroadcaster.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfig.h"
#include "Common/KXCoreEdit/Controllers/PCStackConfigOpDenoiseAI.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupRetouch.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

namespace {

// Null if the group is missing or the bundle is of another type, so callers need just this one
// check.
KXCoreStackBundleDenoiseAI* denoiseBundle(PCStackCtrlr* ctrlr)
{
    return ctrlr->denoiseAIGroup() ? dynamic_cast<KXCoreStackBundleDenoiseAI*>(ctrlr->denoiseAIBundle()) : nullptr;
}

// The change is filed under the parent group's class ID, so the bundle must sit in a group.
void addChangeFor(KXCoreStackChangeMsg* message, KXCoreStackBundleDenoiseAI* bundle)
{
    message->addChange(kKXCoreStackChangeModify, bundle->parent()->classID(), bundle);
}

} // namespace

bool PCStackCtrlr::denoiseAIEnabled()
{
    const KXCoreStackBundleDenoiseAI* bundle = denoiseBundle(this);
    return bundle && bundle->enabled();
}

bool PCStackCtrlr::denoiseAIAdjustable()
{
    const KXCoreStackBundleDenoiseAI* bundle = denoiseBundle(this);
    return bundle && bundle->enabled() && bundle->isAdjustable();
}

bool PCStackCtrlr::denoisePaused() const
{
    return liveUpdate() || mDenoiseROIChange;
}

// A given message is only filled in, and sending it is left to the caller. Without one, a message
// is created and sent here, provided there are listeners. Setting the state it already has changes
// nothing and reports nothing.
void PCStackCtrlr::setDenoiseAIEnabled(bool enable, KXCoreStackChangeMsg* given)
{
    KXCoreStackBundleDenoiseAI* bundle = denoiseBundle(this);
    if (!bundle || bundle->enabled() == enable)
        return;
    auto* autoDevelop = dynamic_cast<KXCoreStackBundleChildAutoDevelop*>(autoDevelopBundle());
    KXSharedPtrCpp<KXCoreStackChangeMsg> message = KXRetain(given);
    KXCoreStackBroadcaster* sender = broadcaster();
    if (!message && sender && sender->hasListeners())
        message = KXMakeShared<KXCoreStackChangeMsg>();
    // Keeps the automatic development's style in line with the switch: it is rewritten only if it
    // has a say on denoising and that differs from the new state.
    if (bool apply = false; autoDevelop && autoDevelop->shouldApplyDenoiseAI(apply) && apply != enable)
        autoDevelop->setDenoiseAIStyle(enable);
    bundle->setEnabled(enable);
    if (message) {
        message->setNeedsToBuildPixels(true);
        message->setNeedsToBuildBasePixels(true);
        addChangeFor(message, bundle);
        if (!given && sender)
            KX_LOGGED(sender->sendMessage(message));
    }
}

int PCStackCtrlr::configureDenoiseAI(KXCoreStackConfig& config, bool enable, bool adjustable)
{
    KXCoreStackGroupRetouch* retouch = retouchGroup();
    KXCoreStackBundleDenoiseAI* bundle = denoiseBundle(this);
    KX_REQUIRE(bundle, kKXErrNotFound);
    KXSharedPtrCpp<KXCoreStackChangeMsg> message;
    if (KXCoreStackBroadcaster* sender = broadcaster(); sender && sender->hasListeners())
        message = KXMakeShared<KXCoreStackChangeMsg>();
    // Both states are taken before the switch, since the choice of ops and the final message
    // depend on what changed.
    const bool wasEnabled = bundle->enabled();
    const bool wasAdjustable = bundle->isAdjustable();
    setDenoiseAIEnabled(enable, message);
    if (adjustable) {
        // Going from fixed to adjustable needs the chroma rebuilt if denoising was on or there are
        // retouch bundles. The rebuild is queued ahead of the denoise op, so that one starts from
        // rebuilt pixels.
        if (!wasAdjustable && (wasEnabled || (retouch && retouch->childCount() > 0))) {
            const auto rebuild = KXMakeShared<PCStackConfigOpRebuildChroma>();
            KX_TRY(rebuild->initialize(this));
            KX_TRY(config.addOp(rebuild.get()));
        }
        if (enable) {
            const auto denoise = KXMakeShared<PCStackConfigOpDenoiseAI>();
            KX_TRY(denoise->initialize(this, true));
            KX_TRY(config.addOp(denoise.get()));
        }
        KX_TRY(config.apply());
        KX_TRY(invalidateRetouchImage(true));
    } else {
        // Only switching off needs the rebuild here. The denoise op itself is queued by
        // configureForEditing, which also applies the rebuild added to the same config.
        if (wasEnabled && !enable) {
            const auto rebuild = KXMakeShared<PCStackConfigOpRebuildChroma>();
            KX_TRY(rebuild->initialize(this));
            KX_TRY(config.addOp(rebuild.get()));
        }
        KX_TRY(configureForEditing(config, 1.0f));
    }
    stackChanged(false);
    if (message) {
        // If the enabled state didn't change, setDenoiseAIEnabled returned early without recording
        // anything. On to on with adjustable going from false to true is such a case, so the
        // change is added here.
        if (bundle->enabled() == wasEnabled && bundle->isAdjustable() != wasAdjustable)
            addChangeFor(message, bundle);
        // setDenoiseAIEnabled may have asked for both builds, but the config has been applied by
        // now, so listeners are told that neither is needed.
        message->setNeedsToBuildPixels(false);
        message->setNeedsToBuildBasePixels(false);
        if (KXCoreStackBroadcaster* sender = broadcaster())
            KX_LOGGED(sender->sendMessage(message));
    }
    return kKXNoError;
}

int PCStackCtrlr::applyDenoiseAI(KXCoreStackConfig& config)
{
    const KXCoreStackBundleDenoiseAI* bundle = denoiseBundle(this);
    if (!bundle || !bundle->enabled() || !bundle->isAdjustable())
        return kKXNoError;
    return KX_LOGGED(configureDenoiseAI(config, true, false));
}

int PCStackCtrlr::configureDenoiseAIForEditing(KXCoreStackConfig& config, bool& queued)
{
    const KXCoreStackBundleDenoiseAI* bundle = denoiseBundle(this);
    if (!bundle)
        return kKXNoError;
    // A scaled or cloned copy doesn't denoise for editing.
    const bool enabled = bundle->enabled() && !isCopy();
    // An adjustable bundle gets past this test even when it is off or the stack is a copy; a fixed
    // one has to be enabled on a stack that isn't a copy.
    if (!bundle->isAdjustable() && !enabled)
        return kKXNoError;
    const auto denoise = KXMakeShared<PCStackConfigOpDenoiseAI>();
    KX_TRY(denoise->initialize(this, config.denoiseAIAdjustable()));
    KX_TRY(config.addOp(denoise.get()));
    queued = true;
    return kKXNoError;
}

void PCStackCtrlr::cancelDenoiseAI()
{
    if (KXCoreStackBundleDenoiseAI* bundle = denoiseBundle(this))
        bundle->cancelAdjustment();
}

void PCStackCtrlr::beginDenoiseROIChange()
{
    const bool wasPaused = denoisePaused();
    mDenoiseROIChange = true;
    // Only the change from running to paused reaches the bundle; if a live update has already
    // paused it, just the flag is set.
    if (!wasPaused)
        if (KXCoreStackBundleDenoiseAI* bundle = denoiseBundle(this))
            bundle->pause(true);
}

bool PCStackCtrlr::endDenoiseROIChange()
{
    if (!denoisePaused())
        return false;
    mDenoiseROIChange = false;
    KXCoreStackBundleDenoiseAI* bundle = denoiseBundle(this);
    // The state is read again after clearing the flag: if a live update is still going, this
    // passes true and the bundle stays paused.
    return bundle ? bundle->pause(denoisePaused()) : false;
}

void PCStackCtrlr::beginLiveUpdate(KXCoreStackBundle* changing)
{
    const bool wasPaused = denoisePaused();
    KXCoreStackCtrlr::beginLiveUpdate(changing);
    if (!wasPaused)
        if (KXCoreStackBundleDenoiseAI* bundle = denoiseBundle(this))
            bundle->pause(denoisePaused());
}

bool PCStackCtrlr::endLiveUpdate()
{
    if (!denoisePaused())
        return KXCoreStackCtrlr::endLiveUpdate();
    // The base class has to end the update first, because denoisePaused reads liveUpdate. Both
    // results are kept in variables so that neither call is skipped by the final "or".
    const bool ended = KXCoreStackCtrlr::endLiveUpdate();
    KXCoreStackBundleDenoiseAI* bundle = denoiseBundle(this);
    const bool resumed = bundle ? bundle->pause(denoisePaused()) : false;
    return resumed || ended;
}
