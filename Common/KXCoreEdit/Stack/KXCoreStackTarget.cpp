/*
 * Each setter retains its object without looking at the other two, so the caller keeps bundle,
 * layer and controller matched.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackTarget.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"

KXCoreStackTarget::KXCoreStackTarget() = default;
KXCoreStackTarget::KXCoreStackTarget(const KXCoreStackTarget& other) = default;
KXCoreStackTarget& KXCoreStackTarget::operator=(const KXCoreStackTarget& other) = default;
KXCoreStackTarget::~KXCoreStackTarget() = default;

void KXCoreStackTarget::setBundle(KXCoreStackBundle* bundle)
{
    mBundle = KXRetain(bundle);
}

void KXCoreStackTarget::setLayer(KXCoreStackLayer* layer)
{
    mLayer = KXRetain(layer);
}

void KXCoreStackTarget::setStackCtrlr(KXCoreStackCtrlr* ctrlr)
{
    mStackCtrlr = KXRetain(ctrlr);
}

KXCoreStackGroup* KXCoreStackTarget::group() const
{
    // Looked up on every call, so the answer follows a bundle that changes parents; no bundle, or
    // a parent of another type, gives null.
    return mBundle ? dynamic_cast<KXCoreStackGroup*>(mBundle->parent()) : nullptr;
}
