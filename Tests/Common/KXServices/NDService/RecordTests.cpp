/*
 * Checks the preset, category and photo-settings records in memory, with no service started. The
 * round-trip tests write a record to JSON or raw bytes, read that into a fresh record and compare
 * the two, so a field that is lost, defaulted or altered on the way shows up. The others check
 * searching, sorting, the accepted uuid form and the merging of a photo's metadata. Each test
 * builds its own records, so the order in which they run does not matter.
 */
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/NDService/KXNDPhotoSettings.h"
#include "Common/KXServices/NDService/KXNDPresetCategory.h"
#include "Common/KXServices/NDService/KXNDPresetIterators.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDUuid.h"
#include "Tests/Support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <future>

TEST(PresetRecord, ANewRecordWritesItsFixedKeysAndReadsBackItsDefaults)
{
    KXNDPresetWrapper record;
    QJsonObject json;
    ASSERT_OK(record.makeJsonMetadata(false, json));
    // `QJsonObject::keys()` gives the keys sorted, so this list has to be in that order too, and a
    // new fixed key goes in its sorted place rather than at the end.
    EXPECT_EQ(json.keys(), (QStringList {"add_separator_after", "corrupt", "created", "orvane", "permissions",
                                         "pluginID", "preset_version", "sort_order", "timestamp", "usage"}));
    EXPECT_EQ(json.value("sort_order").toInt(), 1000);

    KXNDPresetWrapper read;
    // With the key gone the reader falls back to a default of its own, 10000, which is not the
    // 1000 that a new record writes. A record that lacks the key therefore sorts differently from
    // a new one.
    json.remove("sort_order");
    ASSERT_OK(read.readJsonMetadata(false, json));
    EXPECT_EQ(read.sortOrder(), 10000);
    EXPECT_TRUE(read.visibleToUser());
    EXPECT_FALSE(read.changed());
    // An empty object and empty input are both errors, not records made of defaults.
    EXPECT_NE(read.readRawMetadata(false, "{}"), 0);
    EXPECT_NE(read.readRawMetadata(false, ""), 0);
}

TEST(PresetRecord, AUserHiddenPresetStaysHiddenButPlainInvisibilityReadsBackVisible)
{
    KXNDPresetWrapper invisible;
    invisible.setVisibleToUser(false);
    KXNDPresetWrapper hidden;
    hidden.setUserHidden(true);
    EXPECT_FALSE(hidden.visibleToUser());

    // Only the user's own hiding has to survive the stored form. `invisible` goes in with its
    // visibility off and comes back visible, while `hidden` comes back with both flags as they
    // were.
    std::string metadata;
    ASSERT_OK(invisible.makeRawMetadata(false, metadata));
    KXNDPresetWrapper readInvisible;
    ASSERT_OK(readInvisible.readRawMetadata(false, metadata));
    EXPECT_TRUE(readInvisible.visibleToUser());
    EXPECT_FALSE(readInvisible.userHidden());

    ASSERT_OK(hidden.makeRawMetadata(false, metadata));
    KXNDPresetWrapper readHidden;
    ASSERT_OK(readHidden.readRawMetadata(false, metadata));
    EXPECT_TRUE(readHidden.userHidden());
    EXPECT_FALSE(readHidden.visibleToUser());
    EXPECT_FALSE(readHidden.changed());

    // Clearing the user's flag has to bring visibility back as well, without a call to
    // `setVisibleToUser`.
    hidden.setUserHidden(false);
    ASSERT_OK(hidden.makeRawMetadata(false, metadata));
    KXNDPresetWrapper readShown;
    ASSERT_OK(readShown.readRawMetadata(false, metadata));
    EXPECT_FALSE(readShown.userHidden());
    EXPECT_TRUE(readShown.visibleToUser());
}

TEST(PresetRecord, FieldsSurviveTheStoredFormsAndCopies)
{
    KXNDPresetWrapper record;
    record.setName("Warm");
    record.setUsage(kKXNDUsagePreset);
    record.setPluginID({"a", "b"});
    record.setFavorite(true);
    // A negative value is not kept through the stored form: -1 reads back as 0 below.
    record.setPermissions(-1);
    record.setCreated(QDateTime(QDate(2024, 3, 7), QTime(13, 5, 9), Qt::UTC));
    // Adding and then removing a membership does not cancel out. No category is left, but "c1"
    // stays listed as a deleted membership, and that list has to survive storing.
    record.addCategoryMembership("c1");
    record.removeCategoryMembership("c1");
    // The bytes begin with a zero, so the length is given: 2 control bytes and the 8 of "settings"
    // make 10. Without it the array would end at the first zero and be empty.
    record.setData(CFData::make(QByteArray("\x00\x01settings", 10)).get(), true);
    EXPECT_NE(record.checksum(), 0);

    std::string metadata;
    std::string settings;
    ASSERT_OK(record.makeRawMetadata(false, metadata));
    ASSERT_OK(record.makeRawSettings(settings));
    KXNDPresetWrapper read;
    ASSERT_OK(read.readRawMetadata(false, metadata));
    ASSERT_OK(read.readRawSettings(settings));
    EXPECT_EQ(read.name(), "Warm");
    EXPECT_EQ(read.pluginID(), (std::vector<std::string> {"a", "b"}));
    EXPECT_EQ(read.created(), record.created());
    EXPECT_EQ(read.permissions(), 0);
    EXPECT_TRUE(read.categories().isEmpty());
    EXPECT_EQ(read.deletedCategoryMemberships(), QList<std::string> {"c1"});
    EXPECT_EQ(read.data()->toQByteArray(), QByteArray("\x00\x01settings", 10));

    KXNDPresetWrapper* copy = nullptr;
    ASSERT_OK(record.deepCopy(copy));
    const auto held = KXAdopt(copy);
    // The copy is a new preset: it has its own uuid and its own data object, so neither is shared
    // with the source.
    EXPECT_NE(held->uuid(), record.uuid());
    EXPECT_NE(held->data(), record.data());
    EXPECT_TRUE(KXNDIsValidUuid(held->uuid()));
    // A record that was never given data has no settings to write, which is reported as an error
    // rather than as an empty string.
    KXNDPresetWrapper empty;
    EXPECT_EQ(empty.makeRawSettings(settings), kKXErrNoObject);
}

TEST(PresetRecord, SearchMatchesFlagsExactly)
{
    KXNDPresetWrapper record;
    record.setUsage(kKXNDUsagePreset);
    record.setName("A");
    EXPECT_TRUE(record.matches({}));
    // An unset `favorite` is a condition, not a wildcard: the same empty search that matched a
    // line earlier stops matching once the record is a favorite. Name and usage do act as
    // wildcards when left out.
    record.setFavorite(true);
    EXPECT_FALSE(record.matches({}));
    EXPECT_TRUE(record.matches({.name = "A", .favorite = true, .usage = kKXNDUsagePreset}));
    EXPECT_FALSE(record.matches({.name = "a", .favorite = true}));
}

TEST(PresetCategory, OldNamesAreMigratedAndAMissingParentKeepsTheOldOne)
{
    KXNDPresetCategory category;
    QJsonObject json;
    ASSERT_OK(category.makeJsonData(json));
    EXPECT_EQ(json.value("uuid").toString(), "");
    EXPECT_FALSE(json.contains("default"));
    // The uuid is asked for only after the JSON is written. The JSON holds an empty one, and
    // `uuid()` then gives a valid one.
    EXPECT_TRUE(KXNDIsValidUuid(category.uuid()));

    KXNDPresetCategory read;
    read.setParentUUID("parent");
    // The object has no parent key, so the parent set before the read has to stay. The old name is
    // matched with its case: "Edit Color" becomes "Color Editor", while "edit color" below is kept
    // as it is.
    ASSERT_OK(read.readJsonData(QJsonObject {{"name", "Edit Color"}}));
    EXPECT_EQ(read.name(), "Color Editor");
    EXPECT_EQ(read.parentUUID(), "parent");
    ASSERT_OK(read.readJsonData(QJsonObject {{"name", "edit color"}}));
    EXPECT_EQ(read.name(), "edit color");
    EXPECT_NE(read.readRawData("{}"), 0);
}

TEST(PresetIterators, SortedDropsDefaultOrderTwinsAndSortsNaturally)
{
    const auto make = [](const QString& name, int order) {
        auto record = new KXNDPresetWrapper;
        record->setName(name);
        record->setSortOrder(order);
        return record;
    };
    // Six records go in and five come out. "Twin" at 1000 is dropped because "Twin" at 5 exists,
    // but both "Pair" records stay, as neither has another order. The rest sort by order and then
    // by name, with numbers compared as numbers: 9 comes before 10, where a plain text comparison
    // would put "Look 10" first.
    const auto source = KXAdopt<IKXNDServicePresetIterator>(
        new KXNDPreloadedPresetIterator({make("Look 10", 1000), make("Look 9", 1000), make("Twin", 1000),
                                         make("Twin", 5), make("Pair", 1000), make("Pair", 1000)}));
    KXNDSortedPresetIterator sorted(source.get());
    QStringList names;
    KXNDPresetWrapper* preset = nullptr;
    while (sorted.next(&preset))
        names << QStringLiteral("%1:%2").arg(preset->name()).arg(preset->sortOrder());
    EXPECT_EQ(names, (QStringList {"Twin:5", "Look 9:1000", "Look 10:1000", "Pair:1000", "Pair:1000"}));
    // The call that ends the loop does not clear the pointer, so a caller has to go by the result
    // of `next`, not by a null.
    EXPECT_NE(preset, nullptr);
    EXPECT_EQ(sorted.count(), 5);
    // No source to read gives an empty list rather than a read through a null.
    EXPECT_EQ(KXNDSortedPresetIterator(nullptr).count(), 0);
}

TEST(PresetUuids, OnlyTheServicesOwnFormIsAUuid)
{
    EXPECT_TRUE(KXNDIsValidUuid(std::string("db5b11b7-4fe4-4c9b-a65e-a0961d1b462f")));
    // Three of these have the full 36 characters of a uuid: the "CAT_" one, the one with "x" for a
    // dash and the one with a slash. A check of the length alone would let them through.
    for (const char* hostile :
         {"../x", "CAT_db5b11b7-4fe4-4c9b-a65e-a0961d1b", "", "db5b11b7-4fe4-4c9b-a65e-a0961d1b462",
          "db5b11b7x4fe4-4c9b-a65e-a0961d1b462f", "db5b11b7-4fe4-4c9b-a65e-a0961d1b46/f"})
        EXPECT_FALSE(KXNDIsValidUuid(std::string(hostile))) << hostile;
}

TEST(PhotoSettingsRecord, MergingAPhotosMetadataTakesOnlyItsOwnRecordsLock)
{
    // The merge holds the photo's record; the incoming record's lock is its own to take, and taking it here as well
    // would wait on it for ever, as the record's lock is not taken twice by one thread.
    auto photo = KXMakeShared<KXNDPhotoSettings>();
    auto held = KXAdopt(new KXExploreMetadataProperties());
    held->setTitle("held");
    held->setChangedDate(QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));
    photo->setMetadata(held.get());
    auto incoming = KXAdopt(new KXExploreMetadataProperties());
    incoming->setTitle("incoming");
    incoming->setChangedDate(QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC));

    // The merge runs on a thread of its own so that a deadlock ends as a failure after 10 s
    // instead of hanging the run.
    auto merged = std::async(std::launch::async, [&] { photo->mergeMetadata(incoming.get()); });
    if (merged.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the merge still waits after 10 s";
        // The process ends here without unwinding, as the destructor of a future from `std::async`
        // waits for its thread, which would be stuck for good.
        std::_Exit(1);
    }
    const auto copy = KXAdopt(photo->metadataCopy());
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->title(), "incoming") << "the newer record is merged over the held one";
    EXPECT_TRUE(photo->changed());
}
