/*
 * Runs the mask commands for a bundle: the arguments are checked, the bundle does the work, and a
 * change is then announced through announceModify. A step that fails returns before the
 * announcement, so no modification is sent for it.
 */
#include "Common/KXCoreImage/Controllers/KXCoreStackCtrlr.h"

#include "Common/KXCoreImage/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreImage/Masks/KXCoreStackMaskGroup.h"
#include "Platform/Core/KXErrors.h"

void KXCoreStackCtrlr::announceModify(KXCoreStackBundle* bundle)
{
    sendModify(bundle, nullptr, false, false);
}

int KXCoreStackCtrlr::makeMask(KXCoreStackBundle* bundle, KXCoreStackMaskGroup*& mask)
{
    mask = nullptr;
    KX_REQUIRE(bundle, kKXErrBadParam);
    // A mask that exists already is handed back without an announcement, since nothing changed.
    if ((mask = bundle->mask()))
        return kKXNoError;
    KX_TRY(bundle->makeMask(mask));
    announceModify(bundle);
    return kKXNoError;
}

int KXCoreStackCtrlr::invertMask(KXCoreStackBundle* bundle)
{
    KX_REQUIRE(bundle, kKXErrBadParam);
    KX_REQUIRE(bundle->mask(), kKXErrBadData);
    KX_TRY(bundle->invertMask());
    announceModify(bundle);
    return kKXNoError;
}

int KXCoreStackCtrlr::setMaskEnabled(KXCoreStackBundle* bundle, bool enabled)
{
    KX_REQUIRE(bundle, kKXErrBadParam);
    KX_REQUIRE(bundle->mask(), kKXErrBadData);
    KX_TRY(bundle->setMaskEnabled(enabled));
    announceModify(bundle);
    return kKXNoError;
}

// A copy is not announced as a modification, and a failed check leaves mask null.
int KXCoreStackCtrlr::copyMask(KXCoreStackBundle* bundle, KXCoreStackMaskGroup*& mask)
{
    mask = nullptr;
    KX_REQUIRE(bundle, kKXErrBadParam);
    KX_REQUIRE(bundle->mask(), kKXErrBadData);
    KX_TRY(bundle->copyMask(mask));
    return kKXNoError;
}

int KXCoreStackCtrlr::pasteMask(KXCoreStackBundle* bundle, KXCoreStackMaskGroup* mask)
{
    // Unlike inverting or enabling, a paste does not need the bundle to have a mask already.
    KX_REQUIRE(bundle && mask, kKXErrBadParam);
    KX_TRY(bundle->pasteMask(mask));
    announceModify(bundle);
    return kKXNoError;
}

int KXCoreStackCtrlr::resetMask(KXCoreStackBundle* bundle)
{
    KX_REQUIRE(bundle, kKXErrBadParam);
    KX_REQUIRE(bundle->mask(), kKXErrBadData);
    KX_TRY(bundle->resetMask(this));
    announceModify(bundle);
    return kKXNoError;
}

bool KXCoreStackCtrlr::canResetMask(KXCoreStackBundle* bundle)
{
    // A group with one child gives false, one with two gives true. resetMask itself asks only that
    // a mask exists.
    return bundle && bundle->mask() && bundle->mask()->childCount() > 1;
}

int KXCoreStackCtrlr::maskUpdated(KXCoreStackBundle* bundle)
{
    KX_REQUIRE(bundle, kKXErrBadParam);
    KX_REQUIRE(bundle->mask(), kKXErrBadData);
    bundle->invalidateBrushImage();
    announceModify(bundle);
    return kKXNoError;
}

int KXCoreStackCtrlr::reloadBundleMask(KXCoreStackBundle* bundle, KXCoreStackMaskGroup* mask)
{
    KX_REQUIRE(bundle, kKXErrBadParam);
    // The bundle gets a copy, so the caller's group itself is not handed over; a null mask passes
    // null to reloadMask. If copying fails, the bundle has not been touched yet.
    KXSharedPtrCpp<KXCoreStackMaskGroup> copy;
    if (mask)
        KX_TRY(mask->createCopy(copy.outRef()));
    KX_TRY(bundle->reloadMask(copy.get()));
    announceModify(bundle);
    return kKXNoError;
}
