#pragma once

#include <QString>

class KXExploreKey;
class KXImageCacheCollection;

/// Says which disk caches hold a photo's previews. Not owned by the service; called on the engine's thread and on
/// the host's, possibly at once.
class IPreviewSvcDiskCacheProvider {
public:
    virtual ~IPreviewSvcDiskCacheProvider() = default;
    /// True when it has caches for the photo: `collection` then comes with one reference for the caller, and
    /// `saveToDiskCache` says whether the job writes its results there.
    virtual bool diskCacheForPhoto(const KXExploreKey& key, const QString& clientName,
                                   KXImageCacheCollection*& collection, bool& saveToDiskCache)
        = 0;
};
