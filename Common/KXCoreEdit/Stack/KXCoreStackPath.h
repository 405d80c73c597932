#pragma once

#include <QString>

/// Names a place in an edit stack (a group, a bundle in it and its index), so that hosts, presets and controllers
/// can refer to a bundle without holding it. A copy carries the display name too.
class KXCoreStackPath {
public:
    KXCoreStackPath() = default;
    KXCoreStackPath(const QString& groupID, const QString& bundleID)
        : mGroupID(groupID)
        , mBundleID(bundleID)
    {
    }
    KXCoreStackPath(const QString& groupID, const QString& bundleID, int bundleIndex, int secondIndex,
                    const QString& key)
        : mGroupID(groupID)
        , mBundleID(bundleID)
        , mBundleIndex(bundleIndex)
        , mSecondIndex(secondIndex)
        , mKey(key)
    {
    }
    KXCoreStackPath(const KXCoreStackPath&) = default;
    KXCoreStackPath& operator=(const KXCoreStackPath&) = default;
    virtual ~KXCoreStackPath() = default;

    bool operator==(const KXCoreStackPath&) const = default;

    const QString& groupID() const { return mGroupID; }
    void setGroupID(const QString& id) { mGroupID = id; }
    const QString& bundleID() const { return mBundleID; }
    void setBundleID(const QString& id) { mBundleID = id; }
    const QString& bundleDisplayName() const { return mBundleDisplayName; }
    void setBundleDisplayName(const QString& name) { mBundleDisplayName = name; }
    int bundleIndex() const { return mBundleIndex; }
    void setBundleIndex(int index) { mBundleIndex = index; }

    bool isValid() const { return !mGroupID.isEmpty(); }
    bool isCrop() const { return mGroupID == QLatin1String("group_crop_doc"); }
    bool isText() const { return mGroupID == QLatin1String("group_text_doc"); }
    /// The six fields run together.
    QString toString() const
    {
        return mGroupID + mBundleID + mBundleDisplayName + QString::number(mBundleIndex) + QString::number(mSecondIndex)
             + mKey;
    }

private:
    QString mGroupID;
    QString mBundleID;
    QString mBundleDisplayName;
    int mBundleIndex = -1;
    int mSecondIndex = -1;
    QString mKey;
};
