/*
 * Finds the place names for a position: getMappingData asks the cache first, then builds a URL,
 * downloads the answer, parses it and stores it for the next time. Static helpers around it take
 * the position out of a photo's metadata and write the names back. The singleton, its shutdown
 * flag and the settings share one lock, while the cache belongs to the instance and is set up
 * before the first look-up.
 */
#include "Common/KXServices/ExploreService/Items/Location/KXMappingService.h"

#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/Location/KXMappingCache.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/Remote/Http/KXHttp.h"
#include "Common/Utilities/KXQtLocationUtils.h"
#include "Platform/Core/KXErrors.h"

#include <QGeoCoordinate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

namespace {

constexpr int kConnectTimeoutMs = 2000;
const QString kReverseGeocodingPath = QStringLiteral("/v1/geocode/reverse");

std::mutex sSingletonLock;
KXSharedPtrCpp<KXMappingService> sSingleton; // Guarded by `sSingletonLock`.
bool sShutdown = false;                      // Guarded by `sSingletonLock`.
KXMappingService::Settings sSettings;        // Guarded by `sSingletonLock`.

// Returns a copy, so callers get a server and key that belong together and do not hold the lock
// while using them.
KXMappingService::Settings settings()
{
    std::lock_guard lock(sSingletonLock);
    return sSettings;
}

std::string placeText(const QGeoCoordinate& position)
{
    return position.toString(QGeoCoordinate::DegreesMinutesSecondsWithHemisphere).toStdString();
}

} // namespace

void KXMappingService::setSettings(const Settings& settings)
{
    std::lock_guard lock(sSingletonLock);
    sSettings = settings;
}

QString KXMappingService::getMapServiceReverseGeoCodingKey()
{
    return settings().apiKey;
}

QString KXMappingService::getMapServiceTilingKey()
{
    return settings().tileToken;
}

KXMappingService* KXMappingService::sharedInstance()
{
    std::lock_guard lock(sSingletonLock);
    if (sShutdown)
        return nullptr;
    // Created on first use, under the lock, so that threads calling at once get the same instance.
    if (!sSingleton)
        sSingleton = KXMakeShared<KXMappingService>();
    return sSingleton.get();
}

void KXMappingService::shutdown()
{
    // Declared outside the locked block so that the reference is dropped after the lock is
    // released; a destructor run here cannot then block on, or be blocked by, sSingletonLock. The
    // flag keeps sharedInstance from creating a new instance afterwards.
    KXSharedPtrCpp<KXMappingService> instance;
    {
        std::lock_guard lock(sSingletonLock);
        sShutdown = true;
        instance = std::move(sSingleton);
    }
}

KXMappingService::KXMappingService() = default;
KXMappingService::~KXMappingService() = default;

int KXMappingService::initializeCache(const KXQtPath& folder)
{
    // The member is set without a lock, which is why this has to precede the look-ups. If open
    // fails the object remains, and getMappingData skips its look-up because isOpen is false.
    mCache = KXMakeShared<KXMappingCache>();
    KX_TRY(mCache->open(folder));
    return kKXNoError;
}

void KXMappingService::logResult(const char* outcome, const QGeoCoordinate& position, const MappingData& data) const
{
    if (mLoggingLevel <= 0)
        return;
    KXLogUTF8("Mapping Service: Lookup for %s %s: %s/%s/%s/%s.\n", placeText(position).c_str(), outcome,
              data.city.toUtf8().constData(), data.county.toUtf8().constData(), data.state.toUtf8().constData(),
              data.country.toUtf8().constData());
}

int KXMappingService::getMappingData(const QGeoCoordinate& position, MappingData& data)
{
    if (mCache && mCache->isOpen()) {
        MappingData cached;
        KX_TRY(mCache->lookup(position, cached));
        // The cache reports a miss as success with empty names, so the names themselves are
        // compared. A stored entry whose four names are all empty likewise counts as a miss, and
        // the service is asked again.
        if (cached != MappingData()) {
            logResult("found a cache hit", position, cached);
            data = cached;
            return kKXNoError;
        }
    }
    QUrl url;
    KX_TRY(getLocationUrlForKey(position, url));
    KX_REQUIRE(url.isValid(), kKXErrFailed);
    int httpStatus = 0;
    QByteArray body;
    KX_TRY(downloadLocationData(url, kConnectTimeoutMs, httpStatus, body));
    // Clears data before parsing, so after a failure here the caller holds no names from an
    // earlier call.
    KX_TRY(getLocationFromResponse(body, data));
    logResult("from provider returned", position, data);
    if (mCache)
        KX_TRY(mCache->store(position, data));
    return kKXNoError;
}

int KXMappingService::getGpsLocationForPhoto(const KXExploreBaseItem* item, QGeoCoordinate* position)
{
    KX_REQUIRE(item && position, kKXErrBadParam);
    *position = QGeoCoordinate();
    const auto metadata = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(item->metadataCopy());
    if (!metadata)
        return kKXNoError;
    // Declared after the metadata pointer, so it is destroyed first: the record is unlocked before
    // the reference to it is dropped.
    KXExploreMetadataLocker lock(metadata.get());
    // A photo without a position is no error. The result is success with an invalid coordinate, so
    // callers must test isValid before looking it up.
    if (metadata->gpsEmpty() || metadata->gps().isEmpty())
        return kKXNoError;
    KX_TRY(KXQtLocationUtils::gpsDmsToCoordinates(metadata->gps(), position));
    return kKXNoError;
}

int KXMappingService::populatePhotoMetadata(KXExploreMetadataProperties* metadata, const MappingData& data)
{
    KX_REQUIRE(metadata, kKXErrBadParam);
    KXExploreMetadataLocker lock(metadata);
    // A field counts as missing when it is unset or holds empty text, and an empty answer is not
    // written. Each field is decided alone: with a city of Bergen already there and an answer of
    // Oslo, Oslo, Norway, the city stays Bergen while an absent state and country are filled in.
    if ((metadata->locationCityEmpty() || metadata->locationCity().isEmpty()) && !data.city.isEmpty())
        metadata->setLocationCity(data.city);
    if ((metadata->locationStateEmpty() || metadata->locationState().isEmpty()) && !data.state.isEmpty())
        metadata->setLocationState(data.state);
    if ((metadata->locationCountryEmpty() || metadata->locationCountry().isEmpty()) && !data.country.isEmpty())
        metadata->setLocationCountry(data.country);
    // Run after the setters so that the searchable text takes in the new place names.
    metadata->computeSearchableText();
    return kKXNoError;
}

int KXMappingService::getLocationUrlForKey(const QGeoCoordinate& position, QUrl& url)
{
    url.clear();
    KX_REQUIRE(position.isValid(), kKXErrBadParam);
    const Settings current = settings();
    // One snapshot supplies both server and key, even if setSettings runs meanwhile.
    url = current.server;
    url.setPath(kReverseGeocodingPath);
    // The key goes in last on purpose. Its percent-encoding can contain sequences such as %2B,
    // whose %2 a later arg call would take for a place marker. Longitude comes before latitude
    // here, the reverse of QGeoCoordinate's constructor.
    url.setQuery(QStringLiteral("lon=%1&lat=%2&apiKey=%3")
                     .arg(position.longitude())
                     .arg(position.latitude())
                     .arg(QString::fromLatin1(QUrl::toPercentEncoding(current.apiKey))));
    return kKXNoError;
}

int KXMappingService::downloadLocationData(const QUrl& url, int connectTimeoutMs, int& httpStatus, QByteArray& body)
{
    // The URL carries the service's key, so neither it nor the client's own log of it is ever written.
    httpStatus = 0;
    KXHttp http;
    http.setUrl(url);
    http.setConnectTimeout(connectTimeoutMs);
    // A request that could not be sent has no status, which like every status but 200 is a failure.
    const bool sent = http.get();
    httpStatus = sent ? http.httpResultCode() : 0;
    // The body is read after this test, so on failure the caller's body is left as it was.
    KX_REQUIRE(httpStatus == 200, kKXErrFailed);
    body = http.readAllBytes();
    return kKXNoError;
}

int KXMappingService::getLocationFromResponse(const QByteArray& body, MappingData& data)
{
    data = {};
    KX_REQUIRE(!body.isEmpty(), kKXErrNotFound);
    const QJsonDocument document = QJsonDocument::fromJson(body);
    KX_REQUIRE(document.isObject(), kKXErrMemory);
    const QJsonArray features = document.object()["features"].toArray();
    // An answer without features is a failure, so getMappingData stores nothing for it.
    KX_REQUIRE(!features.isEmpty(), kKXErrMemory);
    // Only the first feature is used, even if the answer lists several.
    const QJsonObject feature = features.first().toObject();
    KX_REQUIRE(feature["type"].toString() == "Feature" && feature["properties"].isObject(), kKXErrMemory);
    const QJsonObject properties = feature["properties"].toObject();
    // Absent properties become empty text, not errors: an answer with country Norway and city Oslo
    // alone leaves the state empty. The county is not read from the answer and stays empty.
    data.country = properties["country"].toString();
    data.state = properties["state"].toString();
    data.city = properties["city"].toString();
    return kKXNoError;
}
