/*
 * Keeps a process-wide table that maps a group class identifier to the manager of its bundle
 * definitions, and builds bundles from what it finds there. Registration fills the table, either
 * with a ready manager or with one parsed from JSON, and has to come before a lookup or a creation
 * that names the group. The creation calls look a definition up, make and initialise a bundle node
 * from it and, where asked, attach a plain colour mask or an AI mask. A new bundle stays in a
 * smart pointer until its last step has succeeded, so a failure part way releases it and leaves
 * the caller's pointer null.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfo.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfoMgr.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundleColor.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundlePixelBase.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Platform/Core/KXErrors.h"

namespace {

/// The managers by group class identifier, and one manager that collects every definition read from JSON (nothing
/// reads it back). Filled while the stack model is registered, before documents are built; not locked.
struct Catalogue {
    std::map<QString, KXSharedPtrCpp<KXCoreStackBundleInfoMgr>> managers;
    KXSharedPtrCpp<KXCoreStackBundleInfoMgr> all = KXMakeShared<KXCoreStackBundleInfoMgr>();
};

Catalogue& catalogue()
{
    // A function-local static is built on the first call, so the table already exists when other
    // start-up code registers into it.
    static Catalogue instance;
    return instance;
}

// The pointer is borrowed from the map's own reference, so callers use it at once and do not
// release it. An unknown group gives null, which each caller handles itself.
KXCoreStackBundleInfoMgr* managerFor(const QString& groupID)
{
    const auto found = catalogue().managers.find(groupID);
    return found == catalogue().managers.end() ? nullptr : found->second.get();
}

} // namespace

// A group can be registered once: a second call for the same identifier fails and leaves the first
// manager in place, so a replacement needs unRegisterBundleInfoMgr first. The table takes its own
// reference, and the caller keeps the one it had.
int KXCoreStackCtrlr::registerBundleInfoMgr(const QString& groupID, KXCoreStackBundleInfoMgr* manager)
{
    KX_REQUIRE(manager, kKXErrBadParam);
    KX_REQUIRE(!managerFor(groupID), kKXErrFailed);
    catalogue().managers[groupID] = KXSharedPtrCpp<KXCoreStackBundleInfoMgr>::retain(manager);
    return kKXNoError;
}

int KXCoreStackCtrlr::registerBundleInfoMgr(const QString& groupID, const char* json)
{
    const auto manager = KXMakeShared<KXCoreStackBundleInfoMgr>();
    KX_TRY(manager->registerBundleInfo(json));
    KX_TRY(catalogue().all->add(manager.get()));
    // The local reference ends with this function; the one taken by the other overload keeps the
    // manager alive.
    KX_TRY(registerBundleInfoMgr(groupID, manager));
    return kKXNoError;
}

// Erasing by key returns 0 or 1, so an identifier that was not registered gives kKXErrNotFound.
// Only the map entry goes; the collecting manager is not touched.
int KXCoreStackCtrlr::unRegisterBundleInfoMgr(const QString& groupID)
{
    KX_REQUIRE(catalogue().managers.erase(groupID) == 1, kKXErrNotFound);
    return kKXNoError;
}

KXCoreStackBundleInfo* KXCoreStackCtrlr::bundleInfoWithClassIDStatic(const QString& groupID, const QString& bundleID)
{
    KXCoreStackBundleInfoMgr* manager = managerFor(groupID);
    return manager ? manager->find(bundleID) : nullptr;
}

KXCoreStackBundleInfo* KXCoreStackCtrlr::bundleInfoWithClassID(const QString& groupID, const QString& bundleID)
{
    return bundleInfoWithClassIDStatic(groupID, bundleID);
}

std::vector<KXCoreStackBundleInfo*> KXCoreStackCtrlr::bundleInfos(const QString& groupID)
{
    KXCoreStackBundleInfoMgr* manager = managerFor(groupID);
    return manager ? manager->sortedBundleInfos() : std::vector<KXCoreStackBundleInfo*> {};
}

// The result follows the order of the requested identifiers and keeps repeats, but unknown ones
// are skipped: asking for a, x, b with x unknown gives two entries, so positions need not match
// the request.
std::vector<KXCoreStackBundleInfo*> KXCoreStackCtrlr::bundleInfos(const QString& groupID,
                                                                  const std::vector<QString>& bundleIDs)
{
    std::vector<KXCoreStackBundleInfo*> infos;
    if (KXCoreStackBundleInfoMgr* manager = managerFor(groupID)) {
        for (const QString& bundleID : bundleIDs) {
            if (KXCoreStackBundleInfo* info = manager->find(bundleID))
                infos.push_back(info);
        }
    }
    return infos;
}

// Asks every registered manager in turn, so the groups come back in the map's key order, not in
// the order of registration. No match gives an empty list.
std::vector<QString> KXCoreStackCtrlr::goupClassIDsForBundleClassID(const QString& bundleID)
{
    std::vector<QString> groups;
    for (const auto& [groupID, manager] : catalogue().managers) {
        if (manager->find(bundleID))
            groups.push_back(groupID);
    }
    return groups;
}

int KXCoreStackCtrlr::createBundleInstance(KXCoreStackBundleInfo* info, KXCoreStackBundle*& bundle)
{
    bundle = nullptr;
    KX_REQUIRE(info, kKXErrBadParam);
    auto node = KXAdopt(KXCoreStackNode::createNodeOfType(kKXCoreStackNodeTypeBundle, info->bundleClassID()));
    auto* made = dynamic_cast<KXCoreStackBundle*>(node.get());
    // This catches both a node that could not be made and one that is not a bundle, since
    // dynamic_cast gives null for either.
    KX_REQUIRE(made, kKXErrMemory);
    // The node is still owned here, so a failed initialisation releases it; only after success
    // does the detach below hand it to the caller.
    KX_TRY(made->initWithBundleInfo(info));
    (void)node.detach();
    bundle = made;
    return kKXNoError;
}

namespace {

/// A new bundle of the catalogue whose mask starts all black or all white; the caller owns it.
int createBundleWithColorMask(const QString& groupID, const QString& bundleID, bool white, KXCoreStackBundle*& bundle)
{
    bundle = nullptr;
    KXCoreStackBundleInfo* info = KXCoreStackCtrlr::bundleInfoWithClassIDStatic(groupID, bundleID);
    KX_REQUIRE(info, kKXErrBadParam);
    KXSharedPtrCpp<KXCoreStackBundle> made;
    KX_TRY(KXCoreStackCtrlr::createBundleInstance(info, made.outRef()));
    KXCoreStackMaskGroup* mask = nullptr;
    KX_TRY(made->makeMask(mask));
    // The colour is set on the mask group's last child, which therefore has to be a colour mask;
    // another kind, or no child, ends in kKXErrBadData.
    auto* base = dynamic_cast<KXCoreStackMaskBundleColor*>(mask->lastChild());
    KX_REQUIRE(base, kKXErrBadData);
    if (white)
        base->setColorWhite();
    else
        base->setColorBlack();
    bundle = made.detach();
    return kKXNoError;
}

} // namespace

int KXCoreStackCtrlr::createBundleInstanceWithBlackMask(const QString& groupID, const QString& bundleID,
                                                        KXCoreStackBundle*& bundle)
{
    KX_TRY(createBundleWithColorMask(groupID, bundleID, false, bundle));
    return kKXNoError;
}

int KXCoreStackCtrlr::createBundleInstanceWithWhiteMask(const QString& groupID, const QString& bundleID,
                                                        KXCoreStackBundle*& bundle)
{
    KX_TRY(createBundleWithColorMask(groupID, bundleID, true, bundle));
    return kKXNoError;
}

int KXCoreStackCtrlr::createBundleInstanceWithAIQuickMask(const QString& groupID, const QString& bundleID,
                                                          KXCorePixelPair* pixels,
                                                          const KXAIQuickMaskSelection& selection,
                                                          const KXCoreStackCreateMaskParams& params, bool paintOut,
                                                          const std::set<unsigned int>& categories, int,
                                                          KXCoreStackBundle*& bundle)
{
    bundle = nullptr;
    KXCoreStackBundleInfo* info = bundleInfoWithClassIDStatic(groupID, bundleID);
    KX_REQUIRE(info, kKXErrBadParam);
    KXSharedPtrCpp<KXCoreStackBundle> made;
    KX_TRY(createBundleInstance(info, made.outRef()));
    KXCoreStackMaskGroup* mask = nullptr;
    KX_TRY(made->makeMask(mask));
    KXCoreStackMaskBundleMaskAI2* ai = nullptr;
    KX_TRY(mask->makeMaskAI2(params, ai));
    // The pixels are set before savePixels is called on the mask.
    ai->setPixels(pixels);
    ai->setPaintOut(paintOut);
    KX_TRY(ai->savePixels(modelID()));
    // The selection is handed in with its categories: the categories go first, since new categories drop the
    // selection that was made from the old ones.
    ai->setCategories(categories);
    // The mask gets a copy of its own, so the caller's selection need not outlive this call.
    const auto copy = KXMakeShared<KXAIQuickMaskSelection>(selection);
    KX_TRY(ai->setSelection(copy.get()));
    bundle = made.detach();
    return kKXNoError;
}
