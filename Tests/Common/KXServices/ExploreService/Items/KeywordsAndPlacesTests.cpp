/*
 * Runs the keyword model, the mapping service, photo locations and the keyword-list helpers
 * without a real catalog or map server. Keyword lists go through a record store in memory, so a
 * test can save, reload or overwrite the stored bytes. Place look-ups go over HTTP to a loopback
 * server, whose request count shows whether an answer came from the cache. The mapping settings
 * are static and shared by every service in the process, so each test that sets them clears them
 * again at its end.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreMLClassification.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/Location/KXMappingService.h"
#include "Common/KXServices/ExploreService/Items/Location/KXPhotoLocation.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreHierarchicalKeywordsModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreUtils.h"
#include "Common/KXServices/ExploreService/Vocabulary/IExploreNamedRecords.h"
#include "Common/Remote/Http/KXHttp.h"
#include "SyncServer/LoopbackServer.h"
#include "Tests/Support/SmallDisk.h"
#include "Tests/Support/TestSupport.h"

#include <QGeoCoordinate>
#include <QJsonArray>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace {

// Keeps records in a map that a test can also read and write directly. A key that was never stored
// gives an empty value with no error, because the look-up in get creates the entry.
class MemoryRecords : public IExploreNamedRecords {
public:
    int get(const QString& key, QByteArray& value) override
    {
        value = records[key];
        return kKXNoError;
    }
    int put(const QString& key, const QByteArray& value) override
    {
        records[key] = value;
        return kKXNoError;
    }
    std::map<QString, QByteArray> records;
};

// Builds a reply with one feature in it. The feature's type is a parameter, so that a test can
// also send a type that the service does not take.
QJsonObject answer(const QString& type, const QJsonObject& properties)
{
    return {{"type", "FeatureCollection"},
            {"features", QJsonArray {QJsonObject {{"type", type}, {"properties", properties}}}}};
}

// The first mapping test's server compares each request with this constant, and its log check
// searches every line for the same text.
const QString kApiKey = QStringLiteral("0123456789abcdef0123456789abcdef");

} // namespace

TEST(HierarchicalKeywords, FormsAndLookups)
{
    using Model = KXExploreHierarchicalKeywordsModel;
    // Each separator is replaced by itself, so an empty level stays: A||C has nothing between its
    // two signs, which leaves two spaces there. Condensing goes the other way and drops the spaces
    // around each level, however uneven they are.
    EXPECT_EQ(Model::formatHierarchicalKeyword("A|B|C"), "A < B < C");
    EXPECT_EQ(Model::formatHierarchicalKeyword("A||C"), "A <  < C");
    EXPECT_EQ(Model::condenseHierarchicalKeyword(" A <B < C "), "A|B|C");
    // A keyword matches a stored path by the whole path or by one of its levels, with case
    // ignored: dogs is the second level of Animals|Dogs.
    EXPECT_TRUE(Model::keywordInHierarchicalList("dogs", {"Animals|Dogs"}));
    EXPECT_TRUE(Model::keywordInHierarchicalList("animals|dogs", {"Animals|Dogs"}));
    EXPECT_FALSE(Model::keywordInHierarchicalList("Cats", {"Animals|Dogs"}));

    Model model;
    int updates = 0;
    QObject::connect(&model, &Model::updated, [&] { ++updates; });
    // The trailing separator is dropped before the path is stored. The second add therefore finds
    // the same path, returns false and sends no further signal, which leaves the count at 1.
    EXPECT_TRUE(model.add("Animals|Dogs|", true));
    EXPECT_FALSE(model.add("Animals|Dogs", true));
    EXPECT_EQ(updates, 1);
    QString normalized;
    // Normalizing gives the stored spelling of a path that starts at the root. ANIMALS|dogs
    // becomes Animals|Dogs, while Dogs alone is refused because it is not a first level; the list
    // search above does accept a lower level.
    EXPECT_TRUE(model.normalizeKeywordToMKL("animals", normalized));
    EXPECT_EQ(normalized, "Animals");
    EXPECT_TRUE(model.normalizeKeywordToMKL("ANIMALS|dogs", normalized));
    EXPECT_EQ(normalized, "Animals|Dogs");
    EXPECT_FALSE(model.normalizeKeywordToMKL("Dogs", normalized));
    // The form of the text decides here, not the model's content: x < y was never added.
    EXPECT_TRUE(model.isHierarchicalKeyword("x < y"));
    EXPECT_FALSE(model.remove("Cats"));
    EXPECT_EQ(updates, 1);

    MemoryRecords database;
    ASSERT_OK(model.save(&database));
    Model loaded;
    ASSERT_OK(loaded.load(&database));
    // The second load replaces what the first one read. If it appended instead, the list compared
    // below would hold the keyword twice.
    ASSERT_OK(loaded.load(&database));
    EXPECT_EQ(loaded.hierarchicalKeywords(), std::vector<QString> {"Animals|Dogs"});
    EXPECT_EQ(loaded.makeFormattedList(), std::vector<QString> {"Animals < Dogs"});

    // Only the strings of the stored list are keywords: a number or a null in it adds no empty one.
    database.records["Hierarchical_Keywords"] = R"({"Keywords": ["Sea|Waves", 3, null, true]})";
    Model mixed;
    ASSERT_OK(mixed.load(&database));
    EXPECT_EQ(mixed.hierarchicalKeywords(), std::vector<QString> {"Sea|Waves"});
}

// A save whose write is slow and a keyword added while it writes: the list last stored holds the keyword, whichever
// save reaches the database first.
TEST(HierarchicalKeywords, AKeywordAddedWhileTheListIsWrittenIsStoredByTheNextSave)
{
    // Holds up the first write inside put. Waiting on the condition gives up the mutex, so a
    // second put could enter and store its list while the first one still waits.
    class SlowFirstWrite : public MemoryRecords {
    public:
        int put(const QString& key, const QByteArray& value) override
        {
            std::unique_lock lock(mutex);
            if (writes++ == 0) {
                writing = true;
                changed.notify_all();
                // The wait ends when the test releases it, or after 300 ms at the latest, so the
                // write finishes even if the release is late.
                changed.wait_for(lock, std::chrono::milliseconds(300), [&] { return released; });
            }
            // The value was built before the wait. If two saves could overlap in put, the second
            // would store both keywords here and the first would then overwrite them with
            // Animals|Dogs alone.
            records[key] = value;
            return kKXNoError;
        }
        std::mutex mutex;
        std::condition_variable changed;
        int writes = 0;
        bool writing = false;
        bool released = false;
    };
    KXExploreHierarchicalKeywordsModel model;
    model.add("Animals|Dogs", false);
    SlowFirstWrite database;
    std::thread first([&] { EXPECT_OK(model.save(&database)); });
    {
        std::unique_lock lock(database.mutex);
        // Once writing is set, the first save has already turned its list into bytes. The keyword
        // added by the second thread can therefore not be part of that first write.
        database.changed.wait(lock, [&] { return database.writing; });
    }
    std::thread second([&] {
        model.add("Animals|Cats", false);
        EXPECT_OK(model.save(&database));
    });
    // Gives the second thread time to add its keyword and start its save while the first write is
    // still held. The expected result does not depend on how far it gets.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        // The flag changes under the mutex that the waiting put uses for its check, so the change
        // cannot slip in between that check and the sleep.
        const std::lock_guard lock(database.mutex);
        database.released = true;
    }
    database.changed.notify_all();
    first.join();
    second.join();
    KXExploreHierarchicalKeywordsModel loaded;
    ASSERT_OK(loaded.load(&database));
    std::vector<QString> stored = loaded.hierarchicalKeywords();
    // Sorted before comparing, since the test is about which keywords were stored and not about
    // their order.
    std::sort(stored.begin(), stored.end());
    EXPECT_EQ(stored, (std::vector<QString> {"Animals|Cats", "Animals|Dogs"}));
}

TEST(MappingService, AsksOnceForNearbyPhotosAndNeverLogsTheKey)
{
    KXHttp::startup();
    // Answers by latitude: the harbour at about -33 gets a usable feature, a place above 10 gets
    // one whose type is spelled with a small f, and another path or key gets 404.
    LoopbackServer server([](const HttpRequest& request) {
        if (request.path() != "/v1/geocode/reverse" || request.query().value("apiKey") != kApiKey)
            return HttpReply {404, {}};
        const double lat = request.query().value("lat").toDouble();
        if (lat > 10)
            return HttpReply::json(answer("feature", {{"city", "Nowhere"}}));
        return HttpReply::json(answer("Feature", {{"city", "Valparaíso"}, {"country", "Chile"}}));
    });
    KXMappingService::setSettings({server.url(), kApiKey, "pk.token"});
    std::vector<std::string> lines;
    // The handler writes into a local vector, so the previous handler is put back before the
    // vector goes out of scope.
    const KXLogHandler previous = KXLogSetHandler([&](std::string_view line) { lines.emplace_back(line); });

    QTemporaryDir folder;
    KXMappingService service;
    service.setLoggingLevel(1);
    ASSERT_OK(service.initializeCache(KXQtPath(folder.path(), true)));
    const QGeoCoordinate harbour(-33.0458, -71.6197);
    KXMappingService::MappingData data;
    ASSERT_OK(service.getMappingData(harbour, data));
    EXPECT_EQ(data.city, "Valparaíso");
    EXPECT_EQ(data.country, "Chile");
    EXPECT_TRUE(data.state.isEmpty());
    EXPECT_EQ(server.requests().size(), 1u);

    KXMappingService::MappingData nearby;
    // A point 150 m east of the harbour is answered from the cache, and one 250 m east causes a
    // second request. The distance within which a cached place is reused lies between the two.
    ASSERT_OK(service.getMappingData(harbour.atDistanceAndAzimuth(150, 90), nearby));
    EXPECT_EQ(nearby, data);
    EXPECT_EQ(server.requests().size(), 1u);
    ASSERT_OK(service.getMappingData(harbour.atDistanceAndAzimuth(250, 90), nearby));
    EXPECT_EQ(server.requests().size(), 2u);

    // Latitude 45 gets the feature with the misspelled type. The reply is valid JSON with status
    // 200, yet the look-up fails and the city in it does not count as an answer.
    EXPECT_EQ(service.getMappingData(QGeoCoordinate(45, 7), nearby), kKXErrMemory);
    KXLogSetHandler(previous);
    // Without this check the loop below would also pass if nothing had been logged at all.
    EXPECT_FALSE(lines.empty());
    for (const std::string& line : lines)
        EXPECT_EQ(line.find(kApiKey.toStdString()), std::string::npos) << line;
    EXPECT_EQ(KXMappingService::getMapServiceTilingKey(), "pk.token");
    KXMappingService::setSettings({});
}

// A place that the cache's disk refuses is a failure of the look-up though its names are given, and the places cached
// before still answer, in this run and the next.
TEST(MappingService, APlaceThatTheDiskRefusesFailsAndKeepsTheCachedOnes)
{
    KXHttp::startup();
    LoopbackServer server([](const HttpRequest& request) {
        // The city echoes the requested latitude, so different places get different names and a
        // mixed-up cache entry would show.
        return HttpReply::json(answer("Feature", {{"city", request.query().value("lat")}, {"country", "Chile"}}));
    });
    KXMappingService::setSettings({server.url(), kApiKey, {}});
    SmallDisk disk(4 << 20);
    if (!disk.made())
        GTEST_SKIP() << "mounting a small disk takes root";
    const KXQtPath folder(disk.filePath("places"), true);
    const QGeoCoordinate harbour(-33.0458, -71.6197);
    {
        KXMappingService service;
        ASSERT_OK(service.initializeCache(folder));
        KXMappingService::MappingData data;
        // The harbour is cached while the disk still has room. It is the place that must outlive
        // the failed write.
        ASSERT_OK(service.getMappingData(harbour, data));
        disk.fill();
        // Places far apart, so that each is asked for and stored, until one reaches the full disk.
        int status = kKXNoError;
        // The latitudes rise from -59.99 in steps of 0.01 degree, a little over 1 km, which is
        // well beyond the distance at which a cached place is reused. The loop ends at the first
        // look-up that fails.
        for (int i = 1; i <= 2'000 && status == kKXNoError; ++i) {
            KXMappingService::MappingData far;
            status = service.getMappingData(QGeoCoordinate(-60 + i * 0.01, 10), far);
            // This is checked after the failing call too: the names are filled in although the
            // status reports that they could not be stored.
            EXPECT_EQ(far.country, "Chile");
        }
        EXPECT_EQ(status, kKXErrRecord);
        // The count is taken after the failure, so an unchanged count below proves that the
        // harbour came from the cache.
        const size_t asked = server.requests().size();
        KXMappingService::MappingData again;
        ASSERT_OK(service.getMappingData(harbour, again));
        EXPECT_EQ(again, data);
        EXPECT_EQ(server.requests().size(), asked);
    }
    disk.freeUp();
    // A new service on the same folder has nothing in memory, so its answer can come only from
    // what the first one left on disk.
    KXMappingService service;
    ASSERT_OK(service.initializeCache(folder));
    const size_t asked = server.requests().size();
    KXMappingService::MappingData kept;
    ASSERT_OK(service.getMappingData(harbour, kept));
    EXPECT_FALSE(kept.city.isEmpty());
    EXPECT_EQ(server.requests().size(), asked) << "the cached place answers without a request";
    KXMappingService::setSettings({});
}

// A map server that answers anything but 200, or that can't be reached at all, is a failure of the look-up: 1003.
TEST(MappingService, AServerThatFailsOrCantBeReachedGivesTheFailure)
{
    KXHttp::startup();
    QTemporaryDir folder;
    QUrl gone;
    {
        LoopbackServer server([](const HttpRequest&) { return HttpReply {500, {}}; });
        KXMappingService::setSettings({server.url(), kApiKey, {}});
        KXMappingService service;
        ASSERT_OK(service.initializeCache(KXQtPath(folder.path(), true)));
        KXMappingService::MappingData data;
        EXPECT_EQ(service.getMappingData(QGeoCoordinate(-33, -71), data), kKXErrFailed);
        // The address is kept while the server runs. The server ends with this block, so the same
        // address then refuses the connection.
        gone = server.url();
    }
    // A server that has gone, and no server set at all: the request is made and can't be sent.
    for (const QUrl& server : {gone, QUrl()}) {
        KXMappingService::setSettings({server, kApiKey, {}});
        KXMappingService service;
        // All three rounds use the same cache folder and the same position. A failed look-up that
        // left an entry behind would let a later round succeed.
        ASSERT_OK(service.initializeCache(KXQtPath(folder.path(), true)));
        KXMappingService::MappingData data;
        EXPECT_EQ(service.getMappingData(QGeoCoordinate(-33, -71), data), kKXErrFailed)
            << server.toString().toStdString();
        QUrl url;
        // Building the address needs no server: even with an empty server setting the call
        // succeeds and the path is complete.
        EXPECT_OK(KXMappingService::getLocationUrlForKey(QGeoCoordinate(-33, -71), url));
        EXPECT_EQ(url.path(), "/v1/geocode/reverse");
    }
    KXMappingService::setSettings({});
}

TEST(MappingService, FillsOnlyMissingPlaceNames)
{
    auto metadata = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(new KXExploreMetadataProperties);
    metadata->setLocationCity("Viña del Mar");
    // In decimal degrees, 33 + 2/60 + 43.9/3600 is about 33.0455, and 71 + 37/60 + 38.3/3600 is
    // about 71.6273. South and west make both negative.
    metadata->setGPS(QString::fromUtf8("33°2'43.9\" S 71°37'38.3\" W"));
    // The record already has a city, which stays, while the empty state and country take the given
    // names.
    ASSERT_OK(KXMappingService::populatePhotoMetadata(metadata.get(), {"Valparaíso", "", "Valparaíso", "Chile"}));
    EXPECT_EQ(metadata->locationCity(), "Viña del Mar");
    EXPECT_EQ(metadata->locationState(), "Valparaíso");
    EXPECT_EQ(metadata->locationCountry(), "Chile");

    KXExplorePhoto photo;
    QGeoCoordinate position;
    // A photo without metadata is no error. The call succeeds and leaves an invalid position, so a
    // caller must check the position as well as the status.
    ASSERT_OK(KXMappingService::getGpsLocationForPhoto(&photo, &position));
    EXPECT_FALSE(position.isValid());
    photo.setMetadata(metadata.get());
    ASSERT_OK(KXMappingService::getGpsLocationForPhoto(&photo, &position));
    EXPECT_NEAR(position.latitude(), -33.0455, 1e-3);
    EXPECT_NEAR(position.longitude(), -71.6273, 1e-3);

    // What the caller must hand in: a photo and a position to fill, a metadata record to write into.
    EXPECT_EQ(KXMappingService::getGpsLocationForPhoto(nullptr, &position), kKXErrBadParam);
    EXPECT_EQ(KXMappingService::getGpsLocationForPhoto(&photo, nullptr), kKXErrBadParam);
    EXPECT_EQ(KXMappingService::populatePhotoMetadata(nullptr, {"Valparaíso", "", "Valparaíso", "Chile"}),
              kKXErrBadParam);
}

TEST(MappingService, SingletonEndsWithShutdown)
{
    ASSERT_NE(KXMappingService::sharedInstance(), nullptr);
    EXPECT_EQ(KXMappingService::sharedInstance(), KXMappingService::sharedInstance());
    // After shutdown the accessor returns null and does not make a new instance. The other mapping
    // tests here build services of their own and do not depend on it.
    KXMappingService::shutdown();
    EXPECT_EQ(KXMappingService::sharedInstance(), nullptr);
}

TEST(PhotoLocations, AnswerWithoutTheCatalog)
{
    KXPhotoLocation* location = nullptr;
    ASSERT_OK(KXPhotoLocationFactory::initialize(KXQtPath("/a/folder", true), location));
    const auto folder = KXSharedPtrCpp<KXPhotoLocation>::adopt(location);
    EXPECT_FALSE(folder->isFile());
    EXPECT_TRUE(folder->isValid());
    // The type is photo although the location is not a file, so the item type does not tell a
    // folder from a picture.
    EXPECT_EQ(folder->itemType(), kExploreItemTypePhoto);
    EXPECT_FALSE(folder->exploreKey().isValid());

    // A location made from a key has no path to go by. With no catalog to ask, its type stays
    // unknown and its name and path are empty.
    ASSERT_OK(
        KXPhotoLocationFactory::initialize(KXExploreKey(QString("guid"), KXExploreKey::kOriginCloudConnect), location));
    const auto cloud = KXSharedPtrCpp<KXPhotoLocation>::adopt(location);
    EXPECT_TRUE(cloud->isCloudConnect());
    EXPECT_EQ(cloud->itemType(), kExploreItemTypeUnknown);
    EXPECT_FALSE(cloud->isFile());
    EXPECT_TRUE(cloud->name().isEmpty());
    EXPECT_TRUE(cloud->path().isEmpty());

    QList<KXPhotoLocation*> list;
    // Equal paths are not merged: each gives a location of its own, and the two compare equal by
    // value. The list holds raw pointers, which the caller must release.
    KXPhotoLocationFactory::initialize(std::vector<KXQtPath> {KXQtPath("/a.jpg"), KXQtPath("/a.jpg")}, list);
    ASSERT_EQ(list.size(), 2);
    EXPECT_TRUE(*list[0] == *list[1]);
    KXPhotoLocationUtil::Release(list);
}

TEST(ExploreUtils, OrderedListsAndKeywordDedup)
{
    const QMap<QString, int> order {{"a", 5}, {"b", 1}, {"c", 5}, {"d", 3}};
    // The list is ordered by number. Both a and c have 5, and the later key takes the place, so a
    // drops out and b, d, c remain. Renumbering closes the gaps to 0, 1, 2.
    EXPECT_EQ(KXExploreUtils::createOrderedList(order), QList<QString>({"b", "d", "c"}));
    QMap<QString, int> renumbered;
    KXExploreUtils::recomputeOrderedMap(order, renumbered);
    EXPECT_EQ(renumbered, (QMap<QString, int> {{"b", 0}, {"d", 1}, {"c", 2}}));
    int index = 7;
    // A key that is in the map but lost its place to another is found with index -1. A key that is
    // not in the map gives false.
    EXPECT_TRUE(KXExploreUtils::findComputedIndex(order, QString("a"), index));
    EXPECT_EQ(index, -1);
    EXPECT_FALSE(KXExploreUtils::findComputedIndex(order, QString("z"), index));

    QList<KXExploreUtils::t_AIKeywordEntry> keywords {
        {"Dog", 1, "x"}, {"cat", 2, "x"}, {"dog", 3, "y"}, {"DOG", 4, "y"}};
    // Dog takes out dog, and DOG, now current, takes out Dog: one of each keyword is left.
    KXExploreUtils::dedupKeylume(keywords);
    ASSERT_EQ(keywords.size(), 2);
    EXPECT_EQ(keywords[0].keyword, "cat");
    EXPECT_EQ(keywords[1].classID, 4);

    // Keywords are sorted as names are everywhere else in the product: numbers by value, case ignored.
    KXExploreMLClassification classification;
    const auto places = KXMakeShared<KXExploreMLClassification::Data>();
    places->type = KXExploreUtils::kAIKeywords_MapBoxClasses;
    // The number is read as a decimal: 1.10 equals 1.1 and comes before 1.5, while area 2 comes
    // before area 10.
    for (const char* place : {"Zone 1.5", "area 10", "zone 1.10", "Area 2"})
        places->entries.push_back({QString(), 0, QString::fromUtf8(place), 0, true});
    classification.addClassification(places.get());
    QList<KXExploreUtils::t_AIKeywordEntry> sorted;
    KXExploreUtils::createKeywordList(nullptr, &classification, false, true, sorted);
    QStringList sortedWords;
    for (const auto& entry : sorted)
        sortedWords.append(entry.keyword);
    EXPECT_EQ(sortedWords, QStringList({"Area 2", "area 10", "zone 1.10", "Zone 1.5"}));

    const _KXRectF rect {1.5f, 2, 3, 4};
    EXPECT_EQ(KXExploreUtils::rectFromJson(KXExploreUtils::rectToJson(rect)), rect);
    // Coordinates that the JSON leaves out are read as 0.
    EXPECT_EQ(KXExploreUtils::vec3FromJson({{"x", 1}}), (_KXVec3F {1, 0, 0}));
}

// An item that holds no analysis records (a folder, an album, a video read as a base item) gives no classification,
// and a list asked for without an item has no folder to name: each part that is missing is skipped.
TEST(ExploreUtils, RefusesWhatItCannotTake)
{
    const auto photo = KXMakeShared<KXExplorePhoto>();
    photo->setPath(KXQtPath("/photos/Holiday/IMG_1.jpg"));
    KXExploreMLClassification classification;
    const auto places = KXMakeShared<KXExploreMLClassification::Data>();
    places->type = KXExploreUtils::kAIKeywords_MapBoxClasses;
    places->entries.push_back({QString(), 0, "Harbour", 0, true});
    classification.addClassification(places.get());

    struct Case {
        const char* name;
        const KXExploreBaseItem* item;
        const KXExploreMLClassification* classification;
        QStringList keywords;
    };
    const Case cases[] = {
        {"no classification", photo.get(), nullptr, {"Holiday"}},
        {"no item", nullptr, &classification, {"Harbour"}},
        {"neither", nullptr, nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list starts with an old entry, so the case without item and classification also
        // shows that the call empties the list first.
        QList<KXExploreUtils::t_AIKeywordEntry> keywords {{"stale", 1, "x"}};
        KXExploreUtils::createKeywordList(c.item, c.classification, true, true, keywords);
        QStringList words;
        for (const auto& entry : keywords)
            words.append(entry.keyword);
        EXPECT_EQ(words, c.keywords);
    }
}
