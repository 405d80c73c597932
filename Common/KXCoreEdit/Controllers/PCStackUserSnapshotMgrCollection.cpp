/*
 * Holds managers in the order they were added and stores them as a 32-bit count followed by each
 * manager's own record, in list order.
 */
#include "Common/KXCoreEdit/Controllers/PCStackUserSnapshotMgrCollection.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXStream.h"

void PCStackUserSnapshotMgrCollection::addSnapshotMgr(PCStackUserSnapshotMgr* manager)
{
    mManagers.push_back(KXRetain(manager));
}

PCStackUserSnapshotMgr* PCStackUserSnapshotMgrCollection::snapshotMgrAtIndex(int index) const
{
    if (index < 0 || index >= count()) {
        KX_LOGGED(kKXErrBadData);
        return nullptr;
    }
    return mManagers[size_t(index)].get();
}

int PCStackUserSnapshotMgrCollection::write(__KXStream* stream) const
{
    KX_TRY(KXStreamWriteUInt32(stream, uint32_t(mManagers.size())));
    for (const PCStackUserSnapshotMgrPtr& manager : mManagers)
        KX_TRY(manager->write(stream));
    return kKXNoError;
}

int PCStackUserSnapshotMgrCollection::read(__KXStream* stream)
{
    uint32_t stored = 0;
    KX_TRY(KXStreamReadUInt32(stream, &stored));
    for (uint32_t i = 0; i < stored; ++i) {
        const PCStackUserSnapshotMgrPtr manager = KXMakeShared<PCStackUserSnapshotMgr>();
        KX_TRY(manager->read(stream));
        // Joins the list only after its record has been read whole, so a failure drops the
        // half-filled manager with its pointer. Nothing is cleared beforehand: reading 3 managers
        // into a collection of 2 gives 5.
        mManagers.push_back(manager);
    }
    return kKXNoError;
}
