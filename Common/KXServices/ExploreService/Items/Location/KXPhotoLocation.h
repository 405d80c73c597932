#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/Utilities/KXQtPath.h"

#include <vector>

class KXExploreBaseItem;

/// Names a photo, by catalog key or by path, for code that works outside the catalog's records.
/// A location belongs to one thread. While the catalog service isn't running, what only it knows is empty.
class KXPhotoLocation : public CBaseCore {
public:
    ExploreItemType itemType() const { return mItemType; }

    virtual bool isFile() const = 0;
    virtual bool isValid() const = 0;
    virtual bool isRaw() const = 0;
    virtual bool isXMP() const = 0;
    virtual bool isVyn() const = 0;
    virtual bool isHeic() const { return path().isHeic(); }
    virtual bool isVideo() const = 0;
    virtual bool isVersion() const { return mItemType == kExploreItemTypeVersion; }
    virtual bool isAlbum() const { return mItemType == kExploreItemTypeAlbum; }
    virtual bool isSmartAlbum() const { return mItemType == kExploreItemTypeSmartAlbum2; }
    virtual bool isCloudConnect() const { return false; }
    virtual QString name() const = 0;
    virtual QString suffix() const { return path().suffix(); }
    virtual KXQtPath path() const = 0;
    virtual KXExploreKey exploreKey() const = 0;
    virtual QString guid() const = 0;

    bool operator==(const KXPhotoLocation& other) const { return equals(other); }

protected:
    virtual bool equals(const KXPhotoLocation& other) const = 0;

    ExploreItemType mItemType = kExploreItemTypeUnknown;
};

/// A location that asks the catalog. It remembers the path and the guid once it has learnt them.
class KXPhotoKeyLocation final : public KXPhotoLocation {
public:
    explicit KXPhotoKeyLocation(const KXExploreKey& key);

    bool isFile() const override;
    bool isValid() const override { return mKey.isValid(); }
    bool isRaw() const override;
    bool isXMP() const override { return false; }
    bool isVyn() const override { return false; }
    bool isVideo() const override { return mItemType == kExploreItemTypeVideo; }
    bool isCloudConnect() const override { return mKey.origin() == KXExploreKey::kOriginCloudConnect; }
    QString name() const override;
    KXQtPath path() const override;
    KXExploreKey exploreKey() const override { return mKey; }
    QString guid() const override;

private:
    bool equals(const KXPhotoLocation& other) const override { return mKey == other.exploreKey(); }
    KXSharedPtrCpp<KXExploreBaseItem> readItem() const;

    KXExploreKey mKey;
    mutable QString mGuid;
    mutable KXQtPath mPath;
};

/// A location that answers from its path, and asks the catalog only for the key and the guid.
class KXPhotoPathLocation final : public KXPhotoLocation {
public:
    explicit KXPhotoPathLocation(const KXQtPath& path)
        : mPath(path)
    {
        mItemType = kExploreItemTypePhoto;
    }

    bool isFile() const override { return !mPath.isFolder(); }
    bool isValid() const override { return !mPath.isEmpty(); }
    bool isRaw() const override;
    bool isXMP() const override { return mPath.isXMP(); }
    bool isVyn() const override { return mPath.isVyn(); }
    bool isVideo() const override { return mPath.isVideo(); }
    QString name() const override { return mPath.filename(); }
    KXQtPath path() const override { return mPath; }
    KXExploreKey exploreKey() const override;
    QString guid() const override;

private:
    bool equals(const KXPhotoLocation& other) const override { return mPath == other.path(); }

    KXQtPath mPath;
};

/// Makes locations, each with a reference for the caller. The list forms append.
class KXPhotoLocationFactory {
public:
    static int initialize(const KXExploreKey& key, KXPhotoLocation*& location);
    static int initialize(const KXQtPath& path, KXPhotoLocation*& location);
    static int initialize(const std::vector<KXExploreKey>& keys, QList<KXPhotoLocation*>& locations);
    static int initialize(const QList<KXQtPath>& paths, QList<KXPhotoLocation*>& locations);
    static int initialize(const std::vector<KXQtPath>& paths, QList<KXPhotoLocation*>& locations);
};

/// Adds or drops one reference to each location of a list, and leaves the list as it is.
class KXPhotoLocationUtil {
public:
    static void AddRef(const QList<KXPhotoLocation*>& locations);
    static void Release(const QList<KXPhotoLocation*>& locations);
    static void Release(const std::vector<KXPhotoLocation*>& locations);
};
