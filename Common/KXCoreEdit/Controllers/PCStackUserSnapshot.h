#pragma once

#include "Platform/Foundation/CFBase.h"

#include <QString>

struct __KXStream;

/// A named, stored state of one layer's edits that the user can return to. Its data is the user-snapshot settings
/// archive of the layer (`PCStackArchive::createUserSnapshotArchive`); the original snapshot stands for the layer
/// without edits and has none. Used on the thread of the document that owns it.
class PCStackUserSnapshot : public CBaseCore {
public:
    PCStackUserSnapshot() = default;
    /// Holds a reference of its own to the data.
    PCStackUserSnapshot(CFDataRef data, const QString& name, bool original);

    CFDataRef data() const { return mData.get(); }
    /// Takes a reference to the new data before it lets the old go.
    void setData(CFDataRef data);
    /// "Original" for the original snapshot, whatever name was set.
    QString name() const;
    void setName(const QString& name) { mName = name; }
    bool original() const { return mOriginal; }
    void setOriginal(bool original);
    bool autoSave() const { return mAutoSave; }
    void setAutoSave(bool autoSave) { mAutoSave = autoSave; }

    /// Whether the two data blocks hold the same bytes; false without another snapshot. Two snapshots without data
    /// are equal.
    bool dataEqual(const PCStackUserSnapshot* other) const;
    /// A new snapshot, owned by the caller, that shares this one's data block and has its name and flags.
    int createCopy(PCStackUserSnapshot*& copy) const;

    /// The automatic name for the present moment: the locale's short date and its long time without the time zone.
    static QString createSnapshotName();

    /// A record with a header and a property list. `read` also takes the older record without the header.
    int write(__KXStream* stream) const;
    int read(__KXStream* stream);

protected:
    static int writeHeader(__KXStream* stream);
    static int readHeader(__KXStream* stream, bool& isBinary, unsigned& version);

private:
    int readBinary(__KXStream* stream);
    int readOlderForm(__KXStream* stream);

    CFDataPtr mData;
    QString mName;
    bool mOriginal = false;
    bool mAutoSave = false;
};

using PCStackUserSnapshotPtr = KXSharedPtrCpp<PCStackUserSnapshot>;
