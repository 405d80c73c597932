#pragma once

#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Document/KXImageFormatTypes.h"

#include <QMap>

#include <cstdint>

/// Describes one disk image cache: where its files and its index live, its quota and how it writes. The location is
/// the cache's identity in `KXImageCacheMgr`. The owner fills it before handing it to the manager and changes it no
/// more, save through the cache's own `moveLocation`; it takes no lock.
class KXImageCacheParams : public CBaseCore {
public:
    KXImageCacheParams() = default;

    /// Folder of the image files.
    KXQtPath location() const { return mLocation; }
    void setLocation(const KXQtPath& location) { mLocation = location; }
    /// Folder of the index database.
    KXQtPath databaseLocation() const { return mDatabaseLocation; }
    void setDatabaseLocation(const KXQtPath& location) { mDatabaseLocation = location; }
    /// Upper bound of the cache's file bytes. 0 switches the size bookkeeping and the quota thread off.
    uint64_t quota() const { return mQuota; }
    void setQuota(uint64_t bytes) { mQuota = bytes; }
    /// The cache deletes all its files when it is destroyed.
    bool purgeOnExit() const { return mPurgeOnExit; }
    void setPurgeOnExit(bool purge) { mPurgeOnExit = purge; }
    /// How many leading characters of an entry ID name its subfolder.
    int binSize() const { return mBinSize; }
    void setBinSize(int size) { mBinSize = size; }
    // Carried for the cache's clients; the cache itself reads none of these three.
    bool saveComposites() const { return mSaveComposites; }
    void setSaveComposites(bool save) { mSaveComposites = save; }
    bool fallback() const { return mFallback; }
    void setFallback(bool fallback) { mFallback = fallback; }
    QMap<int, _KXSize> sizeMap() const { return mSizeMap; }
    void setSizeMap(const QMap<int, _KXSize>& map) { mSizeMap = map; }
    /// The format of writes that name none, and of index records whose format is 0.
    KXImageFormatType imageFormatType() const { return mImageFormatType; }
    void setImageFormatType(KXImageFormatType type) { mImageFormatType = type; }
    /// Reads ask the image reader for a transparency channel.
    bool addTransparency() const { return mAddTransparency; }
    void setAddTransparency(bool add) { mAddTransparency = add; }

    bool valid() const { return !mLocation.isEmpty(); }

private:
    KXQtPath mLocation;
    KXQtPath mDatabaseLocation;
    uint64_t mQuota = 0;
    bool mPurgeOnExit = false;
    int mBinSize = 3;
    bool mSaveComposites = true;
    bool mFallback = false;
    QMap<int, _KXSize> mSizeMap;
    KXImageFormatType mImageFormatType = kKXImageFormatJPEG;
    bool mAddTransparency = true;
};
