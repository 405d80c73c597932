/*
 * Keeps an ordered list of user snapshots and, apart from it, a reference to an automatic one. A
 * new manager starts with the original snapshot, while copying and reading clear the list first
 * and fill it from their source. The list shares ownership of its snapshots, and lookups and
 * makeSnapshot return borrowed pointers. The stream form is a count followed by that many snapshot
 * records, without the automatic reference.
 */
#include "Common/KXCoreEdit/Controllers/PCStackUserSnapshotMgr.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXStream.h"

#include <algorithm>

PCStackUserSnapshotMgr::PCStackUserSnapshotMgr()
{
    mSnapshots.push_back(KXMakeShared<PCStackUserSnapshot>(nullptr, QStringLiteral("Original"), true));
}

int PCStackUserSnapshotMgr::appendSnapshot(PCStackUserSnapshot* snapshot)
{
    KX_REQUIRE(snapshot, kKXErrNoObject);
    mSnapshots.push_back(KXRetain(snapshot));
    return kKXNoError;
}

int PCStackUserSnapshotMgr::makeSnapshot(CFDataRef data, const QString& name, PCStackUserSnapshot*& snapshot)
{
    snapshot = nullptr;
    KX_REQUIRE(data, kKXErrNoObject);
    KX_REQUIRE(!name.isEmpty(), kKXErrBadData);
    const PCStackUserSnapshotPtr made = KXMakeShared<PCStackUserSnapshot>(data, name, false);
    mSnapshots.push_back(made);
    // The pointer is borrowed from the list; a caller that needs it beyond deleteSnapshot or clear
    // must retain it.
    snapshot = made.get();
    return kKXNoError;
}

int PCStackUserSnapshotMgr::updateSnapshot(PCStackUserSnapshot* snapshot, CFDataRef data)
{
    KX_REQUIRE(snapshot && data, kKXErrNoObject);
    snapshot->setData(data);
    // Data stored through this call clears the auto-save mark, even if the snapshot had been saved
    // automatically before.
    snapshot->setAutoSave(false);
    return kKXNoError;
}

int PCStackUserSnapshotMgr::renameSnapshot(PCStackUserSnapshot* snapshot, const QString& name)
{
    KX_REQUIRE(snapshot, kKXErrNoObject);
    KX_REQUIRE(!name.isEmpty(), kKXErrBadData);
    snapshot->setName(name);
    return kKXNoError;
}

int PCStackUserSnapshotMgr::deleteSnapshot(PCStackUserSnapshot* snapshot)
{
    // The match is by object, not by name, so another snapshot with an equal name is never removed
    // instead.
    const auto found = std::find_if(mSnapshots.begin(), mSnapshots.end(),
                                    [&](const PCStackUserSnapshotPtr& held) { return held.get() == snapshot; });
    KX_REQUIRE(snapshot && found != mSnapshots.end(), kKXErrNotFound);
    mSnapshots.erase(found);
    return kKXNoError;
}

PCStackUserSnapshot* PCStackUserSnapshotMgr::snapshotAtIndex(int index) const
{
    // The check comes before the cast to size_t, which would turn -1 into a huge index.
    if (index < 0 || index >= count()) {
        KX_LOGGED(kKXErrBadData);
        return nullptr;
    }
    return mSnapshots[size_t(index)].get();
}

PCStackUserSnapshot* PCStackUserSnapshotMgr::snapshotWithName(const QString& name) const
{
    // Case is ignored and the first match in list order wins, so "original" finds a snapshot named
    // "Original".
    for (const PCStackUserSnapshotPtr& snapshot : mSnapshots)
        if (snapshot->name().compare(name, Qt::CaseInsensitive) == 0)
            return snapshot.get();
    return nullptr;
}

void PCStackUserSnapshotMgr::setAutoSnapshotReference(PCStackUserSnapshot* snapshot)
{
    mAutoReference = KXRetain(snapshot);
}

QString PCStackUserSnapshotMgr::createUniqueAutoName() const
{
    // The time is taken anew on each pass. If the plain name and the one ending in " - 1" are both
    // taken within the same moment, the third pass gives " - 2".
    for (int counter = 0;; ++counter) {
        QString candidate = PCStackUserSnapshot::createSnapshotName();
        if (counter > 0)
            candidate += QStringLiteral(" - %1").arg(counter);
        if (!snapshotWithName(candidate))
            return candidate;
    }
}

void PCStackUserSnapshotMgr::clear()
{
    mSnapshots.clear();
    mAutoReference = nullptr;
}

int PCStackUserSnapshotMgr::createCopy(PCStackUserSnapshotMgr*& copy) const
{
    copy = nullptr;
    const PCStackUserSnapshotMgrPtr made = KXMakeShared<PCStackUserSnapshotMgr>();
    // The constructor has already added an original snapshot; without this the copy would have
    // that one besides the copied ones.
    made->clear();
    for (const PCStackUserSnapshotPtr& snapshot : mSnapshots) {
        PCStackUserSnapshot* raw = nullptr;
        KX_TRY(snapshot->createCopy(raw));
        const PCStackUserSnapshotPtr snapshotCopy = KXAdopt(raw);
        made->mSnapshots.push_back(snapshotCopy);
    }
    if (mAutoReference) {
        PCStackUserSnapshot* raw = nullptr;
        KX_TRY(mAutoReference->createCopy(raw));
        made->mAutoReference = KXAdopt(raw);
    }
    // The caller gets a reference of its own, and the local one ends with the function. On an
    // earlier failure copy stays null and the partly filled manager is freed.
    copy = KXRetain(made.get()).detach();
    return kKXNoError;
}

int PCStackUserSnapshotMgr::write(__KXStream* stream) const
{
    KX_TRY(KXStreamWriteUInt32(stream, uint32_t(mSnapshots.size())));
    for (const PCStackUserSnapshotPtr& snapshot : mSnapshots)
        KX_TRY(snapshot->write(stream));
    return kKXNoError;
}

int PCStackUserSnapshotMgr::read(__KXStream* stream)
{
    // The stored list brings its own snapshots, so the present ones go first, including the one
    // from the constructor.
    clear();
    uint32_t stored = 0;
    KX_TRY(KXStreamReadUInt32(stream, &stored));
    for (uint32_t i = 0; i < stored; ++i) {
        const PCStackUserSnapshotPtr snapshot = KXMakeShared<PCStackUserSnapshot>();
        KX_TRY(snapshot->read(stream));
        // A snapshot joins the list only once it has been read in full; if the third of five
        // fails, the first two remain.
        mSnapshots.push_back(snapshot);
    }
    return kKXNoError;
}
