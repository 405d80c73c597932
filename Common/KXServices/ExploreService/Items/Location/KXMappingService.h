#pragma once

#include "Platform/Core/KXSharedPtr.h"

#include <QString>
#include <QUrl>

#include <atomic>
#include <mutex>

class KXExploreBaseItem;
class KXExploreMetadataProperties;
class KXMappingCache;
class KXQtPath;
class QGeoCoordinate;

/// Turns the position of a photo into place names, by asking a reverse-geocoding web service and remembering what it
/// answered. Any thread may look up; a request blocks it.
class KXMappingService : public CBaseCore {
public:
    struct MappingData {
        QString city;
        QString county;
        QString state;
        QString country;

        bool operator==(const MappingData&) const = default;
    };

    /// What the deployment supplies. Without a server, only the cache answers.
    struct Settings {
        QUrl server; ///< The scheme, host and port of the web service.
        QString apiKey;
        QString tileToken; ///< For the host's own map view.
    };

    static void setSettings(const Settings& settings);
    static QString getMapServiceReverseGeoCodingKey();
    static QString getMapServiceTilingKey();

    /// Borrowed. Null after `shutdown`, which is final.
    static KXMappingService* sharedInstance();
    static void shutdown();

    KXMappingService();
    ~KXMappingService() override;

    /// Called once, before any look-up. Without it nothing is remembered.
    int initializeCache(const KXQtPath& folder);
    /// Above 0, each result is logged.
    void setLoggingLevel(int level) { mLoggingLevel = level; }

    /// `data` is filled even when only storing the answer fails.
    int getMappingData(const QGeoCoordinate& position, MappingData& data);

    /// Leaves `position` invalid for a photo that has none.
    static int getGpsLocationForPhoto(const KXExploreBaseItem* item, QGeoCoordinate* position);
    /// Fills in the city, state and country, where the metadata has none.
    static int populatePhotoMetadata(KXExploreMetadataProperties* metadata, const MappingData& data);

    /// The URL holds the API key, so it must never be logged.
    static int getLocationUrlForKey(const QGeoCoordinate& position, QUrl& url);
    static int downloadLocationData(const QUrl& url, int connectTimeoutMs, int& httpStatus, QByteArray& body);
    static int getLocationFromResponse(const QByteArray& body, MappingData& data);

private:
    void logResult(const char* outcome, const QGeoCoordinate& position, const MappingData& data) const;

    std::atomic<int> mLoggingLevel = 0;
    KXSharedPtrCpp<KXMappingCache> mCache;
};
