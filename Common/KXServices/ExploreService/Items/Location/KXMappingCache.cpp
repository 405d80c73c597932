/*
 * Keeps place names in a LevelDB database, one JSON entry for each stored position. store writes
 * an entry under a hash of its position; lookup ignores the keys and walks the entries until one
 * lies near enough. open must succeed first, or both return kKXErrDatabase.
 */
#include "Common/KXServices/ExploreService/Items/Location/KXMappingCache.h"

#include "Common/Utilities/KXLevelDBUtils.h"
#include "Platform/Core/KXErrors.h"

#include <QGeoCoordinate>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <leveldb/db.h>

namespace {

/// Positions closer than this share their place names.
constexpr double kSamePlaceMetres = 200.0;
// Must not be 0, since an entry with version 0 counts as unusable.
constexpr int kEntryVersion = 1;
constexpr int kEntrySource = 1;

// The fixed seed and byte order give a position the same key in every run, so storing it again
// replaces its entry. The hash says nothing about nearness, which is why lookup cannot seek by it.
std::string keyOf(const QGeoCoordinate& position)
{
    const quint64 hash = qHash(position, 0);
    char bytes[sizeof(hash)];
    qToLittleEndian(hash, bytes);
    return std::string(bytes, sizeof(bytes));
}

struct Entry {
    int version = 0;
    int source = 0;
    QGeoCoordinate position;
    KXMappingService::MappingData data;
    QDateTime fetched;

    // Both tests are needed. Bytes that are not JSON parse to an empty object, which gives version
    // 0 but latitude 0 and longitude 0, a valid position.
    bool usable() const { return version != 0 && position.isValid(); }

    QByteArray toJson() const
    {
        const QJsonObject json {{"vrs", version},
                                {"src", source},
                                {"lat", position.latitude()},
                                {"lng", position.longitude()},
                                {"cty", data.city},
                                {"cnty", data.county},
                                {"st", data.state},
                                {"cntry", data.country},
                                {"time", fetched.toString(Qt::ISODate)}};
        return QJsonDocument(json).toJson(QJsonDocument::Compact);
    }

    static Entry fromJson(const QByteArray& bytes)
    {
        const QJsonObject json = QJsonDocument::fromJson(bytes).object();
        Entry entry;
        entry.version = json["vrs"].toInt();
        entry.source = json["src"].toInt();
        entry.position = QGeoCoordinate(json["lat"].toDouble(), json["lng"].toDouble());
        // Filled by position, so the order must match the members of MappingData: city, county,
        // state, country.
        entry.data = {json["cty"].toString(), json["cnty"].toString(), json["st"].toString(), json["cntry"].toString()};
        entry.fetched = QDateTime::fromString(json["time"].toString(), Qt::ISODate);
        return entry;
    }
};

} // namespace

KXMappingCache::KXMappingCache() = default;
KXMappingCache::~KXMappingCache() = default;

int KXMappingCache::open(const KXQtPath& folder)
{
    // The old database is closed first, because LevelDB lets a folder be open only once. If
    // opening then fails, the cache stays closed.
    mDatabase.reset();
    leveldb::Options options;
    options.create_if_missing = true;
    options.paranoid_checks = true;
    leveldb::DB* database = nullptr;
    const leveldb::Status status
        = KXLevelDBUtils::open(options, folder, KXLevelDBUtils::kDatabaseIntentCache, &database);
    KX_REQUIRE(status.ok() && database, kKXErrDatabase);
    mDatabase.reset(database);
    return kKXNoError;
}

int KXMappingCache::lookup(const QGeoCoordinate& position, KXMappingService::MappingData& data) const
{
    data = {};
    KX_REQUIRE(mDatabase, kKXErrDatabase);
    const std::unique_ptr<leveldb::Iterator> iterator(mDatabase->NewIterator(leveldb::ReadOptions()));
    KX_REQUIRE(iterator, kKXErrMemory);
    // Takes the first match in key order, not the nearest: with entries 150 and 20 metres away,
    // either may answer. Exactly 200 metres is no match.
    for (iterator->SeekToFirst(); iterator->Valid(); iterator->Next()) {
        const leveldb::Slice value = iterator->value();
        const Entry entry = Entry::fromJson(QByteArray(value.data(), static_cast<qsizetype>(value.size())));
        if (entry.usable() && entry.position.distanceTo(position) < kSamePlaceMetres) {
            data = entry.data;
            return kKXNoError;
        }
    }
    // Finding nothing is no error; the caller sees it from the empty names.
    return kKXNoError;
}

int KXMappingCache::store(const QGeoCoordinate& position, const KXMappingService::MappingData& data)
{
    KX_REQUIRE(mDatabase, kKXErrDatabase);
    // The time of storing is kept in the entry, but lookup goes by version and position alone.
    const Entry entry {kEntryVersion, kEntrySource, position, data, QDateTime::currentDateTime()};
    const QByteArray value = entry.toJson();
    const leveldb::Status status = mDatabase->Put(leveldb::WriteOptions(), keyOf(position),
                                                  leveldb::Slice(value.constData(), size_t(value.size())));
    KX_REQUIRE(status.ok(), kKXErrRecord);
    return kKXNoError;
}
