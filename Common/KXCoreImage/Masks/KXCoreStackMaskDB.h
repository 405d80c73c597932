#pragma once

#include <QHash>
#include <QString>

/// A kind of mask.
using KXCoreStackMaskID = uint32_t;
inline constexpr KXCoreStackMaskID kKXCoreStackMaskIDNone = 0;

/// The kinds of mask by class identifier. It is filled at start-up, and only read afterwards. The library registers
/// none itself.
class KXCoreStackMaskDB {
public:
    static KXCoreStackMaskDB* sharedInstance();

    void add(const QString& classID, KXCoreStackMaskID maskID) { mMaskIDs.insert(classID, maskID); }
    KXCoreStackMaskID classIDToMaskID(const QString& classID) const
    {
        return mMaskIDs.value(classID, kKXCoreStackMaskIDNone);
    }

private:
    QHash<QString, KXCoreStackMaskID> mMaskIDs;
};
