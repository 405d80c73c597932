#pragma once

#include "Common/Utilities/KXQtPathFilter.h"

#include <QDateTime>

struct KXQtDirEntry {
    KXQtPath path;
    quint64 size = 0;   ///< 0 for a folder.
    QDateTime created;  ///< UTC, in whole seconds.
    QDateTime modified; ///< UTC, in whole seconds.
};

/// Lists the entries of one folder that pass a filter, in the disk's order. Belongs to one thread at a time.
///
/// A link is listed as what it points to. One that is dangling, or that would send a recursive scan round in a circle,
/// is left out.
class KXQtDirIterator {
public:
    /// The caller owns the iterator.
    static KXQtDirIterator* makeIterator(const KXQtPath& folder, const KXQtPathFilter& filter);

    virtual ~KXQtDirIterator() = default;

    /// False, with `entry` untouched, once there is nothing more.
    virtual bool next(KXQtDirEntry& entry) = 0;

    /// True until `next` has returned false.
    bool hasNext() const { return !mIsAtEnd; }

    /// A folder that can't be read lists like an empty one; this tells them apart. 0 unless the listing is incomplete.
    int error() const { return mError; }

    /// A hint that sizes and times aren't needed. They are filled in all the same.
    void setLoadFileData(bool loadFileData) { mLoadFileData = loadFileData; }

protected:
    KXQtDirIterator(const KXQtPath& folder, const KXQtPathFilter& filter)
        : mFolder(folder)
        , mFilter(filter)
    {
    }

    KXQtPath mFolder;
    KXQtPathFilter mFilter;
    bool mIsAtEnd = false;
    bool mLoadFileData = true;
    int mError = 0;
};
