#pragma once

#include "Common/KXCoreEdit/Controllers/PCStackUserSnapshot.h"

#include <deque>

/// The ordered user snapshots of one layer, which a new manager starts with the original snapshot of, and the
/// reference snapshot of automatic snapshots, which is kept apart from the list and never written. Owned by the
/// layer, and used on its document's thread.
class PCStackUserSnapshotMgr : public CBaseCore {
public:
    PCStackUserSnapshotMgr();

    /// Appends the snapshot, with a reference of the manager's own.
    int appendSnapshot(PCStackUserSnapshot* snapshot);
    /// Appends a new snapshot (neither original nor automatic) and lends it out: the manager holds its only reference.
    int makeSnapshot(CFDataRef data, const QString& name, PCStackUserSnapshot*& snapshot);
    /// Replaces the data; the snapshot counts as made by hand from now on.
    int updateSnapshot(PCStackUserSnapshot* snapshot, CFDataRef data);
    int renameSnapshot(PCStackUserSnapshot* snapshot, const QString& name);
    /// Takes the snapshot out of the list; 1016 when it isn't there.
    int deleteSnapshot(PCStackUserSnapshot* snapshot);

    int count() const { return int(mSnapshots.size()); }
    /// Borrowed; null (and 1006 logged) outside the list.
    PCStackUserSnapshot* snapshotAtIndex(int index) const;
    /// The first snapshot whose name matches in any letter case, borrowed, or null.
    PCStackUserSnapshot* snapshotWithName(const QString& name) const;

    PCStackUserSnapshot* autoSnapshotReference() const { return mAutoReference.get(); }
    void setAutoSnapshotReference(PCStackUserSnapshot* snapshot);
    /// The date-time name, with " - N" behind it where the list already has it in any letter case.
    QString createUniqueAutoName() const;

    /// Drops every snapshot, the original too, and the reference.
    void clear();
    /// A deep copy, owned by the caller, that shares the snapshots' data blocks.
    int createCopy(PCStackUserSnapshotMgr*& copy) const;

    /// A 32-bit count and the snapshots' records. Reading empties the manager first; on a failure the snapshots read
    /// so far stay.
    int write(__KXStream* stream) const;
    int read(__KXStream* stream);

private:
    std::deque<PCStackUserSnapshotPtr> mSnapshots;
    PCStackUserSnapshotPtr mAutoReference;
};

using PCStackUserSnapshotMgrPtr = KXSharedPtrCpp<PCStackUserSnapshotMgr>;
