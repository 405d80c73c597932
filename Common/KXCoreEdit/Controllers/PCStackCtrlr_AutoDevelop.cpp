/*
 * Brings the region layers, detected faces and noise reduction into line with the switches stored
 * in the automatic development bundle; without that bundle the updates do nothing. Each public
 * step follows one pattern: it records changes in the caller's message, or makes and sends its own
 * when listeners wait, and passes it down so that nested steps do not send separately. The enable
 * methods first let the update methods create what is missing, then set each layer or face on or
 * off. Choices made by hand are remembered in the bundle, so that switching off and on again
 * restores them.
 */
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleAdjustmentRaw.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleChildAutoDevelop.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundlePortrait.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackAutoDevelop.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBroadcaster.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackConfig.h"
#include "Common/KXCoreEdit/Controllers/PCStackConfigOpFacetta.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupPortrait.h"
#include "Platform/Core/KXErrors.h"

// Automatic development's own layers in a layer stack: the local adjustment layers of the photo's regions, the
// Facetta faces and the AI noise reduction, kept in step with the automatic development bundle.

namespace {

/// The caller's message, or one of our own when listeners wait and none was given; `own` says which.
KXSharedPtrC<KXCoreStackChangeMsg> messageFor(KXCoreStackBroadcaster* broadcaster, KXCoreStackChangeMsg* given,
                                              bool& own)
{
    // The result may be null: with no message given and no listeners, nobody needs the changes. A
    // given message is never sent by the method that received it.
    own = !given && broadcaster && broadcaster->hasListeners();
    if (own) {
        auto made = KXMakeShared<KXCoreStackChangeMsg>();
        // Layers made or switched automatically must not move the user's target.
        made->setAllowTargetChange(false);
        return KXSharedPtrC<KXCoreStackChangeMsg>::retain(made.get());
    }
    return KXSharedPtrC<KXCoreStackChangeMsg>::retain(given);
}

void recordChange(KXCoreStackChangeMsg* message, KXCoreStackBundle* bundle)
{
    // Callers pass their message on unchecked, so null is accepted and records nothing.
    if (!message)
        return;
    (void)KX_LOGGED(message->addChange(kKXCoreStackChangeModify, bundle->parent()->classID(), bundle));
}

KXCoreStackBundleChildAutoDevelop* autoDevelopOf(PCStackCtrlr* ctrlr)
{
    return dynamic_cast<KXCoreStackBundleChildAutoDevelop*>(ctrlr->autoDevelopBundle());
}

/// The local adjustment layers of the group that automatic development made (those with regions), in order.
std::vector<KXCoreStackBundleAdjustmentNew*> regionLayers(KXCoreStackGroup* group)
{
    // Layers without region categories are left out, which keeps adjustments made by hand out of
    // every automatic change. A null group gives an empty list.
    std::vector<KXCoreStackBundleAdjustmentNew*> layers;
    for (int i = 0; group && i < group->childCount(); ++i)
        if (auto* layer = dynamic_cast<KXCoreStackBundleAdjustmentNew*>(group->bundleAtIndex(i));
            layer && !layer->autoAdjustmentCategories().empty())
            layers.push_back(layer);
    return layers;
}

std::vector<KXCoreStackBundlePortrait*> autoDetectedFaces(KXCoreStackGroup* group)
{
    std::vector<KXCoreStackBundlePortrait*> faces;
    for (int i = 0; group && i < group->childCount(); ++i)
        if (auto* face = dynamic_cast<KXCoreStackBundlePortrait*>(group->bundleAtIndex(i));
            face && face->autoDetected())
            faces.push_back(face);
    return faces;
}

} // namespace

// The given categories are first resolved to a known region, and layers are matched by that
// region's complete set, so a layer sharing only some categories is no match. The result is
// borrowed.
KXCoreStackBundle* PCStackCtrlr::autoDevelopLocalAdjustmentLayer(const std::set<uint32_t>& categories)
{
    KXCoreStackAutoDevelopRegionInfo region;
    KXCoreStackGroup* group = adjustmentGroup();
    if (!group || !KXCoreStackAutoDevelop::localAdjustmentRegionInfo(categories, region))
        return nullptr;
    for (KXCoreStackBundleAdjustmentNew* layer : regionLayers(group))
        if (layer->autoAdjustmentCategories() == region.categories)
            return layer;
    return nullptr;
}

int PCStackCtrlr::removeAutoDevelopLocalAdjustmentLayer(const std::set<uint32_t>& categories,
                                                        KXCoreStackChangeMsg* given)
{
    // A missing layer counts as already removed and is no error.
    KXCoreStackBundle* layer = autoDevelopLocalAdjustmentLayer(categories);
    if (!layer)
        return kKXNoError;
    bool own = false;
    const KXSharedPtrC<KXCoreStackChangeMsg> message = messageFor(broadcaster(), given, own);
    // Earlier changes noted for the layer are dropped first, so the message does not report a
    // modification of a layer that is going away.
    if (message)
        message->removeChangesForBundle(layer);
    KX_TRY(removeBundle(layer, message.get()));
    if (own && message)
        KX_TRY(broadcaster()->sendMessage(message.get()));
    return kKXNoError;
}

// Success does not promise a layer: the bundle stays null when the categories belong to no region
// or the photo lacks what the region requires. Otherwise the caller receives a reference, to a
// found layer as well as to a new one.
int PCStackCtrlr::makeAutoDevelopLocalAdjustmentLayer(KXAIQuickMask* mask, const std::set<uint32_t>& categories,
                                                      KXCoreStackBundle*& bundle, KXCoreStackChangeMsg* given)
{
    bundle = nullptr;
    KXCoreStackBundle* existing = autoDevelopLocalAdjustmentLayer(categories);
    KXCoreStackGroup* group = nullptr;
    // The group is made before the outcome is known, so it exists afterwards even if no layer is
    // added.
    KX_TRY(makeAdjustmentGroup(group));
    if (existing) {
        bundle = KXRetain(existing).detach();
        return kKXNoError;
    }
    KXCoreStackAutoDevelopRegionInfo region;
    if (!KXCoreStackAutoDevelop::localAdjustmentRegionInfo(categories, region))
        return kKXNoError;
    // A region with no required categories needs no mask at all; for the others a null mask counts
    // as the categories being absent.
    if (!region.requiredCategories.empty() && !(mask && mask->categoryExists(region.requiredCategories)))
        return kKXNoError;
    KXCoreStackBundle* made = nullptr;
    KX_TRY(createBundleInstance(
        bundleInfoWithClassIDStatic(QStringLiteral("group_adjustment"), QLatin1String(PCModel::kBundleAdjustmentNew)),
        made));
    const KXSharedPtrCpp<KXCoreStackBundle> layer = KXAdopt(made);
    auto* adjustment = static_cast<KXCoreStackBundleAdjustmentNew*>(layer.get());
    KX_TRY(adjustment->loadInfo(nullptr, region.settings.get()));
    adjustment->setOptionalBundleName(
        QStringLiteral("%1 - %2").arg(QLatin1String(KXCoreStackAutoDevelop::kMarketingName), region.name));
    // The categories are what mark the layer as automatic. Without them the next lookup would not
    // find it and a second layer would be made for the same region.
    adjustment->setAutoAdjustmentCategories(region.categories);
    bool own = false;
    const KXSharedPtrC<KXCoreStackChangeMsg> message = messageFor(broadcaster(), given, own);
    KX_TRY(insertBundleAtIndex(group, -1, adjustment, message.get()));
    if (own && message)
        KX_TRY(broadcaster()->sendMessage(message.get()));
    // Hands the caller a reference of its own, while the local one is released on return.
    bundle = KXSharedPtrCpp<KXCoreStackBundle>(layer).detach();
    return kKXNoError;
}

void PCStackCtrlr::setAutoDevelopEnabled(bool enable, KXCoreStackChangeMsg* given)
{
    KXCoreStackBundleChildAutoDevelop* autoDevelop = autoDevelopOf(this);
    if (!autoDevelop || autoDevelop->enabled() == enable)
        return;
    bool own = false;
    const KXSharedPtrC<KXCoreStackChangeMsg> message = messageFor(broadcaster(), given, own);
    // The switch is set before the calls below because they read it to decide whether layers and
    // faces may be on.
    autoDevelop->setEnabled(enable);
    recordChange(message.get(), autoDevelop);
    // The bundle's own sub-switch is passed back unchanged, so only the layers move. When
    // switching off with local adjustments on, the callee sees enabled before and after but not
    // active, stores each layer's state and turns the layers off.
    setAutoDevelopLocalAdjustmentsEnabled(autoDevelop->localAdjustmentsEnabled(), message.get());
    setAutoDevelopFacettaEnabled(autoDevelop->facettaEnabled(), message.get());
    (void)KX_LOGGED(updateAutoDevelopDenoiseAI(message.get()));
    if (own && message)
        (void)KX_LOGGED(broadcaster()->sendMessage(message.get()));
}

void PCStackCtrlr::setAutoDevelopLocalAdjustmentsEnabled(bool enable, KXCoreStackChangeMsg* given)
{
    KXCoreStackBundleChildAutoDevelop* autoDevelop = autoDevelopOf(this);
    if (!autoDevelop)
        return;
    bool own = false;
    const KXSharedPtrC<KXCoreStackChangeMsg> message = messageFor(broadcaster(), given, own);
    // The previous state is read before the switch is changed; further down it decides whether the
    // layers' states are worth remembering.
    const bool wasEnabled = autoDevelop->localAdjustmentsEnabled();
    if (wasEnabled != enable) {
        autoDevelop->setLocalAdjustmentsEnabled(enable);
        recordChange(message.get(), autoDevelop);
    }
    const bool on = enable && autoDevelop->enabled();
    // Missing layers are created before the list below is collected, so new ones are covered by
    // the loop. Without pixels no mask can be made, and only existing layers are switched.
    if (on && hasPixels())
        if (const int status = updateAutoDevelopLocalAdjustmentLayers({}, {}, message.get()); status != kKXNoError) {
            // Cancelling ends the call silently; any other failure is logged, since nothing is
            // returned to the caller.
            if (status != kKXErrCancelled)
                KX_LOGGED(status);
            return;
        }
    for (KXCoreStackBundleAdjustmentNew* layer : regionLayers(adjustmentGroup())) {
        const std::set<unsigned>& categories = layer->autoAdjustmentCategories();
        bool target = false;
        // An enabled layer stays on and any remembered "off" for it is cleared. A disabled one is
        // turned on unless the bundle remembers that it was switched off by hand.
        if (on) {
            target = true;
            if (layer->enabled())
                autoDevelop->setLocalAdjustmentLayerEnabled(categories, true);
            else if (autoDevelop->localAdjustmentLayerDisabled(categories))
                target = false;
        } else if (wasEnabled) {
            // Saves the states just before the layers go off. With layer A on and layer B off,
            // both end up off, and switching on again brings back A only. If the switch was off
            // already, nothing is saved, because the layers' being off then says nothing about the
            // user's choice.
            autoDevelop->setLocalAdjustmentLayerEnabled(categories, layer->enabled());
        }
        // Only a real change is written and recorded, so repeated calls add no needless entries to
        // the message.
        if (layer->enabled() != target) {
            layer->setEnabled(target);
            recordChange(message.get(), layer);
        }
    }
    if (own && message)
        (void)KX_LOGGED(broadcaster()->sendMessage(message.get()));
}

// Works as the local adjustments do, with face IDs in place of region categories.
void PCStackCtrlr::setAutoDevelopFacettaEnabled(bool enable, KXCoreStackChangeMsg* given)
{
    KXCoreStackBundleChildAutoDevelop* autoDevelop = autoDevelopOf(this);
    if (!autoDevelop)
        return;
    bool own = false;
    const KXSharedPtrC<KXCoreStackChangeMsg> message = messageFor(broadcaster(), given, own);
    const bool wasEnabled = autoDevelop->facettaEnabled();
    if (wasEnabled != enable) {
        autoDevelop->setFacettaEnabled(enable);
        recordChange(message.get(), autoDevelop);
    }
    const bool on = enable && autoDevelop->enabled();
    // Run before the faces are collected, because the update may insert new ones.
    if (on)
        if (const int status = updateAutoDevelopFacetta(message.get()); status != kKXNoError) {
            if (status != kKXErrCancelled)
                KX_LOGGED(status);
            return;
        }
    for (KXCoreStackBundlePortrait* face : autoDetectedFaces(portraitGroup())) {
        bool target = false;
        if (on) {
            target = true;
            if (face->enabled())
                autoDevelop->setFaceEnabled(face->faceID(), true);
            else if (autoDevelop->faceDisabled(face->faceID()))
                target = false;
        } else if (wasEnabled) {
            // Remembers each face's state before it goes off, so a face switched off by hand stays
            // off when the switch returns.
            autoDevelop->setFaceEnabled(face->faceID(), face->enabled());
        }
        if (face->enabled() != target) {
            face->setEnabled(target);
            recordChange(message.get(), face);
        }
    }
    if (own && message)
        (void)KX_LOGGED(broadcaster()->sendMessage(message.get()));
}

// The caller's sets are requests on top of what a new model ID makes necessary. Both are copied
// because the automatic additions and removals are merged into them.
int PCStackCtrlr::updateAutoDevelopLocalAdjustmentLayers(const std::set<std::set<uint32_t>>& toAdd,
                                                         const std::set<std::set<uint32_t>>& toRemove,
                                                         KXCoreStackChangeMsg* given)
{
    KX_REQUIRE(hasPixels(), kKXErrBadParam);
    KXCoreStackBundleChildAutoDevelop* autoDevelop = autoDevelopOf(this);
    if (!autoDevelop)
        return kKXNoError;
    bool own = false;
    const KXSharedPtrC<KXCoreStackChangeMsg> message = messageFor(broadcaster(), given, own);
    std::set<std::set<uint32_t>> add = toAdd;
    std::set<std::set<uint32_t>> remove = toRemove;
    const bool on = autoDevelop->enabled() && autoDevelop->localAdjustmentsEnabled();
    KXSharedPtrCpp<KXAIQuickMask> mask;
    // The mask is costly and is made only while the feature is on. When it is off the mask stays
    // null, and the code below treats every region as absent.
    if (on) {
        KXAIQuickMask* made = nullptr;
        KX_TRY(makeAIQuickMask(nullptr, made));
        mask = KXAdopt(made);
    }
    // The automatic choice of regions is tied to the model ID; while the bundle is up to date for
    // it, only the caller's own requests are carried out.
    if (autoDevelop->localAdjustmentsNeedUpdate(modelID())) {
        if (on)
            for (const std::set<uint32_t>& categories :
                 KXCoreStackAutoDevelop::defaultLocalAdjustmentRegionsCategories())
                if (!add.contains(categories) && mask && mask->categoryExists(categories))
                    add.insert(categories);
        for (KXCoreStackBundleAdjustmentNew* layer : regionLayers(adjustmentGroup()))
            if (!mask || !mask->categoryExists(layer->autoAdjustmentCategories())) {
                // Taken out of the additions too, so that a region the photo lacks is not made and
                // removed in the same pass. With a null mask this applies to every region layer.
                add.erase(layer->autoAdjustmentCategories());
                remove.insert(layer->autoAdjustmentCategories());
            }
    }
    // Going through the region table instead of the set gives new layers the table's order, and
    // leaves out requested categories that match no region there.
    if (on)
        for (const KXCoreStackAutoDevelopRegionInfo& region : KXCoreStackAutoDevelop::localAdjustmentRegionInfos())
            if (add.contains(region.categories) && mask && mask->categoryExists(region.categories)) {
                // Receives the reference the make method hands out and releases it on each round;
                // the group keeps the layer.
                KXSharedPtrCpp<KXCoreStackBundle> layer;
                KX_TRY(
                    makeAutoDevelopLocalAdjustmentLayer(mask.get(), region.categories, layer.outRef(), message.get()));
            }
    // The removals share the caller's message; without one, each removed layer is announced on its own.
    for (const std::set<uint32_t>& categories : remove)
        KX_TRY(removeAutoDevelopLocalAdjustmentLayer(categories, given));
    if (own && message)
        KX_TRY(broadcaster()->sendMessage(message.get()));
    return kKXNoError;
}

int PCStackCtrlr::updateAutoDevelopDenoiseAI(KXCoreStackChangeMsg* given)
{
    auto* autoDevelop = autoDevelopOf(this);
    bool apply = false;
    // The return value tells whether there is a decision at all; only then does the flag say on or
    // off. Without a decision the current noise reduction setting is left alone.
    if (!autoDevelop || !autoDevelop->shouldApplyDenoiseAI(apply))
        return kKXNoError;
    bool own = false;
    const KXSharedPtrC<KXCoreStackChangeMsg> message = messageFor(broadcaster(), given, own);
    setDenoiseAIEnabled(apply, message.get());
    if (own && message)
        KX_TRY(broadcaster()->sendMessage(message.get()));
    return kKXNoError;
}

// All three steps write into the message of the configuration, and the first failure skips the
// rest. The second step requires pixels, so the stack must have them before this is called.
int PCStackCtrlr::configureAutoDevelopForEditing(KXCoreStackConfig& config)
{
    KX_TRY(updateAutoDevelopDenoiseAI(config.changeMsg()));
    KX_TRY(updateAutoDevelopLocalAdjustmentLayers({}, {}, config.changeMsg()));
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
    // Faces cannot be updated before they have been searched for, so the search is queued as an
    // operation of the configuration and the direct update is skipped.
    if (!portrait->facesSearched()) {
        const auto op = KXMakeShared<PCStackConfigOpFacetta>();
        KX_TRY(op->initialize(this, config.changeMsg()));
        KX_TRY(config.addOp(op.get()));
        return kKXNoError;
    }
    KX_TRY(updateAutoDevelopFacetta(config.changeMsg()));
    return kKXNoError;
}

// Has an effect only while both the main switch and the face switch are on. A group that is not a
// portrait group is an error, because the search state can be read only from that type.
int PCStackCtrlr::updateAutoDevelopFacetta(KXCoreStackChangeMsg* given)
{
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
        // The inactive faces go in first, so the loop's count includes them and they are enabled
        // along with the ones already there.
        KX_TRY(portrait->insertInactiveFaces(message.get()));
        for (int i = 0; i < portrait->childCount(); ++i) {
            auto* face = dynamic_cast<KXCoreStackBundlePortrait*>(portrait->bundleAtIndex(i));
            // Faces that were not detected automatically keep their state and settings.
            if (!face || !face->autoDetected())
                continue;
            face->setEnabled(true);
            KX_TRY(face->loadAutoDefault());
            recordChange(message.get(), face);
        }
    }
    if (own && message)
        KX_TRY(broadcaster()->sendMessage(message.get()));
    return kKXNoError;
}
