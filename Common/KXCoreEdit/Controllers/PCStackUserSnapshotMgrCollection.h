#pragma once

#include "Common/KXCoreEdit/Controllers/PCStackUserSnapshotMgr.h"

/// The user snapshot managers of a document's layers, one for each layer in layer order, as the settings archive
/// stores them. Used on the document's thread.
class PCStackUserSnapshotMgrCollection : public CBaseCore {
public:
    /// Appends the manager, with a reference of the collection's own.
    void addSnapshotMgr(PCStackUserSnapshotMgr* manager);
    int count() const { return int(mManagers.size()); }
    /// Borrowed; null (and 1006 logged) outside the collection.
    PCStackUserSnapshotMgr* snapshotMgrAtIndex(int index) const;

    /// A 32-bit count and the managers' records. `read` is for a new collection; on a failure the managers read so
    /// far stay.
    int write(__KXStream* stream) const;
    int read(__KXStream* stream);

private:
    std::deque<PCStackUserSnapshotMgrPtr> mManagers;
};

using PCStackUserSnapshotMgrCollectionPtr = KXSharedPtrCpp<PCStackUserSnapshotMgrCollection>;
