#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Foundation/CFString.h"

#include <QString>

#include <list>
#include <set>

class KXCoreImage;
class KXCorePixelPair;
struct KXCoreRotateParams;
struct __KXImage;

inline constexpr CFStringRef kKXCoreStackKeyCachePixelsGuid = CFSTR("cache_pixels_guid");
inline constexpr CFStringRef kKXCoreStackKeyCachePixelsOrigin = CFSTR("cache_pixels_origin");

/// Where a cached item reads its pixels from.
struct KXCoreStackCachedItemReadParams {
    QString photoID;
    int threadCount = 0;
    /// Whether a pixel-pair read also makes a GPU texture, and whether that has mipmaps.
    bool textures = false;
    bool mipmap = true;
};

/// Where a cached item stores its pixels.
struct KXCoreStackCachedItemWriteParams {
    QString photoID;
    int threadCount = 0;
};

/// Pixels that a node computed once and keeps with the photo: a GUID and an origin in the node's archive, the pixels
/// in the photo settings cache under the photo ID and the GUID. Only pixels at 100 % are stored. No lock: its node's
/// thread uses it; the photo settings cache serialises its own reads and writes.
///
/// The GUID is always a plain name (letters, digits, '-', '_', '{', '}', '.'): one from an archive that isn't is
/// dropped, because it becomes a key of the cache's files.
class KXCoreStackCachedItem : public CBaseCore {
public:
    /// Null and 0 when `info` has no "cache_pixels_guid"; otherwise a new item (owned by the caller) loaded from it.
    static int create(CFDictionaryRef info, KXCoreStackCachedItem*& item);

    int loadInfo(CFDictionaryRef info);
    /// Writes both keys into `info`, or nothing when there is no GUID.
    int createInfo(CFMutableDictionaryRef info) const;
    void clearInfo(CFMutableDictionaryRef info) const;

    QString cachePixelsGuid() const { return mGuid; }
    _KXPoint cachePixelsOrigin() const { return mOrigin; }
    void setCachePixelsOrigin(_KXPoint origin) { mOrigin = origin; }
    bool dirty() const { return mDirty; }
    bool valid() const { return !mGuid.isEmpty(); }
    bool exists(const QString& photoID) const;

    /// Forgets the GUID and the origin; the dirty flag stays.
    void reset();
    /// Always `kKXErrNotImplemented`.
    int remove(const QString& photoID);
    /// A new GUID, without copying pixels.
    void makeUniqueNoCopy();
    /// A new GUID, under which the pixels read from `read` are stored with `write`. Pixels that are stored but can't be
    /// read fail the call and leave the item as it was; when nothing is stored, the item still gets a new GUID.
    int makeUnique(const KXCoreStackCachedItemReadParams& read, const KXCoreStackCachedItemWriteParams& write);

    /// Reads: 1016, unlogged, when nothing is stored. The caller owns what it gets.
    int getCachedPixelsCopy(const KXCoreStackCachedItemReadParams& read, __KXImage*& image) const;
    int getCachedPixelPairCopy(const KXCoreStackCachedItemReadParams& read, KXCorePixelPair*& pair) const;
    int createPixelsScaled(const KXCoreStackCachedItemReadParams& read, float scale, __KXImage*& out) const;
    /// The stored pixels at `scale`, drawn over `below` at their origin.
    int createImage(const KXCoreStackCachedItemReadParams& read, float scale, KXCoreImage* below,
                    KXCoreImage*& out) const;

    /// Stores pixels at scale 1 (any other scale stores nothing). A failed store leaves the GUID and origin that the
    /// item had, so that its archive never names pixels that were never stored.
    int save(const KXCoreStackCachedItemWriteParams& write, __KXImage* image, float scale, bool newGuid);
    int save(const KXCoreStackCachedItemWriteParams& write, KXCorePixelPair* pair, float scale, bool newGuid);
    /// Turns the stored pixels, which get a new GUID.
    int rotate(const KXCoreStackCachedItemReadParams& read, const KXCoreRotateParams& params, _KXPoint* origin);

    /// Whether a GUID read from an archive may name stored pixels.
    static bool isPlainName(const QString& name);

private:
    void applyOrigin(_KXRect bounds, __KXImage* image) const;

    QString mGuid;
    mutable _KXPoint mOrigin {0, 0};
    bool mDirty = false;
};

/// The GUIDs of all cached items of one layer of a photo, which the document controller hands to the photo settings
/// cache to schedule removals or to resolve what is still referenced.
class KXCoreStackCachedItemGroup : public CBaseCore {
public:
    int add(KXCoreStackCachedItem* item);
    void add(const QString& guid);
    int count() const { return int(mGuids.size()); }
    bool find(const QString& guid) const { return mGuids.contains(guid); }
    int purge();
    /// Empties this group; `other` is left as it is.
    int purgeUnused(KXCoreStackCachedItemGroup& other);
    void userRefList(std::list<QString>& list) const;
    void userRefSet(std::set<QString>& set) const;
    const QString& photoID() const { return mPhotoID; }
    void setPhotoID(const QString& photoID) { mPhotoID = photoID; }

private:
    std::set<QString> mGuids;
    QString mPhotoID;
};
