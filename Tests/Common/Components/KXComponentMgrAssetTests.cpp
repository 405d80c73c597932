/*
 * Checks the asset record's helpers: conversion to and from JSON, type names, path normalizing,
 * matching an installed asset with its manifest entry, the download estimate and the install
 * order. Most JSON tests write a record, read it back and write it again, since the second text
 * must equal the first even where reading has normalized a value. Paths are compared in normalized
 * form, while checksums must match exactly.
 */
#include "Common/Components/KXComponentMgrUtils.h"
#include "Tests/Support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

namespace {

QJsonObject toJson(const KXComponentMgrAsset& asset)
{
    QJsonObject json;
    KXComponentMgrUtils::assetToJson(asset, json);
    return json;
}

// Text that doesn't parse gives an empty object, which leaves the asset at its defaults.
KXComponentMgrAsset fromJson(const QByteArray& text)
{
    KXComponentMgrAsset asset;
    KXComponentMgrUtils::jsonToAsset(QJsonDocument::fromJson(text).object(), asset);
    return asset;
}

KXComponentMgrAsset sized(KXComponentAssetType type, int64_t size, QString name = {})
{
    KXComponentMgrAsset asset;
    asset.type = type;
    asset.size = size;
    asset.name = std::move(name);
    return asset;
}

} // namespace

TEST(ComponentAsset, DefaultRecordWritesTheFixedKeysAndReadsBackAsDefault)
{
    const QJsonObject json = toJson({});
    // In alphabetical order, as `keys` returns them. Optional keys such as "url_size",
    // "requirements" and "expiration" are absent while they hold nothing.
    const QStringList expected {"active",  "checksum", "compress", "created_date", "description",
                                "factory", "metadata", "name",     "path",         "size",
                                "subtype", "type",     "url",      "uuid",         "version"};
    EXPECT_EQ(json.keys(), expected);
    EXPECT_EQ(json.value("type"), QJsonValue(""));
    EXPECT_EQ(json.value("created_date"), QJsonValue(""));
    // Compares the JSON instead of the records, so any field that reading changed and writing
    // shows would be found.
    EXPECT_EQ(toJson(fromJson(QJsonDocument(json).toJson())), json);
}

TEST(ComponentAsset, FullRecordSurvivesARoundTrip)
{
    QTemporaryDir folder;
    KXComponentMgrAsset asset;
    asset.uuid = "u-1";
    asset.active = true;
    asset.url = "https://example.invalid/a.zip";
    asset.urlChecksum = "abc";
    // Beyond 32 bits, so a narrower integer anywhere on the way would change the value.
    asset.urlSize = 5'000'000'000;
    // Backslashes and outer separators, to be written as "grain/fine.png".
    asset.name = "\\grain\\fine.png\\";
    asset.path = "/grain/fine.png";
    asset.version = 7;
    // Models pass 2 GB, and the install plan adds these up.
    asset.size = 5'000'000'000;
    asset.checksum = "def";
    asset.type = kKXComponentAssetTypeFilmGrain;
    asset.compress = "zip";
    asset.factory = asset.blockingUpdate = asset.forceOnStart = asset.requiresRestart = asset.silentUpdate = true;
    asset.notificationType = "badge";
    asset.updateText = "new";
    asset.expiration = QDateTime(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::UTC);
    // The milliseconds are there to be lost: dates are written in whole seconds, so 7:08:09.999
    // comes back as 7:08:09.
    asset.createdDate = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 999), Qt::UTC);
    asset.requirements = {.platform = "win", .vram = 4096, .minOS = "10.0"};
    asset.dependencies = {"a", "b"};
    asset.installedPath = KXQtPath(folder.path() + "/fine.png");

    const QJsonObject json = toJson(asset);
    EXPECT_EQ(json.value("name"), QJsonValue("grain/fine.png"));
    EXPECT_EQ(json.value("created_date"), QJsonValue("2024-05-06T07:08:09Z"));
    const KXComponentMgrAsset read = fromJson(QJsonDocument(json).toJson());
    EXPECT_EQ(read.urlSize, 5'000'000'000);
    EXPECT_EQ(read.size, 5'000'000'000);
    EXPECT_EQ(read.path, "grain/fine.png");
    EXPECT_EQ(read.createdDate, QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), Qt::UTC));
    EXPECT_EQ(read.expiration, asset.expiration);
    EXPECT_EQ(read.requirements.vram, 4096);
    EXPECT_EQ(read.dependencies, asset.dependencies);
    EXPECT_EQ(read.installedPath, asset.installedPath);
    EXPECT_TRUE(read.isValid());
    EXPECT_TRUE(read.isCompressed());
    // The records themselves differ, in the path's leading slash for one, but the normalized form
    // must stay the same when written again.
    EXPECT_EQ(toJson(read), json);
}

TEST(ComponentAsset, ReadsMistypedValuesAsDefaults)
{
    // Each value tests one rule of reading. A string of digits counts as a number for "url_size"
    // but not for "size", a fraction is no version, and type names are case-sensitive.
    const KXComponentMgrAsset asset = fromJson(R"({"uuid": 5, "url_size": "123", "size": "9", "version": 1.5,
        "type": "Texture", "active": "true", "requirements": {"vram": 512},
        "dependencies": ["a", 3, "b"], "expiration": "2024-01-01T00:00:00+02:00"})");
    EXPECT_EQ(asset.uuid, "");
    EXPECT_EQ(asset.urlSize, 123);
    EXPECT_EQ(asset.size, 0);
    EXPECT_EQ(asset.version, 0);
    EXPECT_EQ(asset.type, kKXComponentAssetTypeNone);
    EXPECT_FALSE(asset.active);
    // The entry that is no string becomes empty instead of being dropped, so the others keep their
    // positions.
    EXPECT_EQ(asset.dependencies, QStringList({"a", "", "b"}));
    // The clock time is kept and the offset ignored: midnight UTC, not 22:00 of the day before.
    EXPECT_EQ(asset.expiration, QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC));

    const QJsonObject json = toJson(asset);
    // Only the requirement that is set is written, with no empty platform or system version beside
    // it.
    EXPECT_EQ(json.value("requirements").toObject(), QJsonObject({{"vram", 512}}));
    EXPECT_EQ(json.value("type"), QJsonValue(""));
    // Read from a string, but written back as a number.
    EXPECT_EQ(json.value("url_size").toInteger(), 123);

    // Reading into a record that is already filled changes only what the JSON names: a missing key
    // keeps the old value, while an empty "expiration" clears it.
    KXComponentMgrAsset kept;
    kept.version = 4;
    kept.expiration = QDateTime::currentDateTimeUtc();
    KXComponentMgrUtils::jsonToAsset(QJsonObject {}, kept);
    EXPECT_EQ(kept.version, 4);
    EXPECT_FALSE(kept.expiration.isNull());
    KXComponentMgrUtils::jsonToAsset(QJsonObject {{"expiration", ""}}, kept);
    EXPECT_TRUE(kept.expiration.isNull());
}

TEST(ComponentAsset, TypesMapBothWays)
{
    for (int value = 0; value <= 19; ++value) {
        const auto type = static_cast<KXComponentAssetType>(value);
        EXPECT_EQ(KXComponentMgrUtils::stringToAssetType(KXComponentMgrUtils::assetTypeToString(type)), type);
        const KXProductSupportType support = KXComponentMgrUtils::assetTypeToSupportType(type);
        // Some types may have no support type of their own, and there is no way back to check for
        // those.
        if (support != kKXProductSupportNone)
            EXPECT_EQ(KXComponentMgrUtils::supportTypeToAssetType(support), type) << value;
    }
    // One past the last type in the loop: an unknown value has an empty name instead of failing.
    EXPECT_EQ(KXComponentMgrUtils::assetTypeToString(static_cast<KXComponentAssetType>(20)), "");
    // The small variants share an asset type with the full ones, so this direction can't always be
    // reversed.
    EXPECT_EQ(KXComponentMgrUtils::supportTypeToAssetType(kKXProductSupportSkySmall), kKXComponentAssetTypeSky);
    EXPECT_EQ(KXComponentMgrUtils::supportTypeToAssetType(kKXProductSupportBordersSmall), kKXComponentAssetTypeBorder);
    EXPECT_EQ(KXComponentMgrUtils::supportTypeToAssetType(kKXProductSupportAppData), kKXComponentAssetTypeNone);
    EXPECT_EQ(KXComponentMgrUtils::assetTypeToSupportType(kKXComponentAssetTypeSunflare), kKXProductSupportSunFlare);
}

TEST(ComponentAsset, NormalizesOnlyTheSeparatorsAndOneEndSlashEach)
{
    // Only one slash goes from each end, so "//a//b//" keeps one on either side and its double
    // slash inside. Dot segments and letter case stay as they are.
    const std::pair<QString, QString> cases[] {
        {"\\a\\b\\", "a/b"}, {"//a//b//", "/a//b/"}, {"/", ""}, {"./a/../b", "./a/../b"}, {"A/B", "A/B"},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(KXComponentMgrUtils::normalizePath(input), expected) << qPrintable(input);

    KXComponentMgrAsset asset;
    asset.name = "/n/";
    // With an empty path the name stands in; once a path is set, it takes precedence.
    EXPECT_EQ(asset.normalizedPath(), "n");
    asset.path = "\\p";
    EXPECT_EQ(asset.normalizedPath(), "p");
}

TEST(ComponentAsset, InstalledMatchesManifestOnlyWithItsFileAndExactChecksum)
{
    QTemporaryDir folder;
    writeFile(folder.path() + "/t.png", "x");
    KXComponentMgrAsset manifest;
    manifest.type = kKXComponentAssetTypeTexture;
    manifest.path = "t.png";
    manifest.checksum = "ABC";
    manifest.description = "new";
    KXComponentMgrAsset installed = manifest;
    // Differs from the manifest's path only by its outer slashes, which normalizing removes, so it
    // still matches. The older description doesn't count either.
    installed.path = "/t.png/";
    installed.description = "old";
    installed.installedPath = KXQtPath(folder.path() + "/t.png");

    EXPECT_TRUE(KXComponentMgrUtils::installedAssetMatchesManifest(manifest, installed));
    KXComponentMgrAsset other = installed;
    other.checksum = "abc";
    EXPECT_FALSE(KXComponentMgrUtils::installedAssetMatchesManifest(manifest, other));
    other = installed;
    other.installedPath = KXQtPath(folder.path() + "/missing.png");
    EXPECT_FALSE(KXComponentMgrUtils::installedAssetMatchesManifest(manifest, other));
    // Two empty checksums are equal but prove nothing about the file, so they must not match.
    KXComponentMgrAsset empty = manifest;
    empty.checksum.clear();
    other = installed;
    other.checksum.clear();
    EXPECT_FALSE(KXComponentMgrUtils::installedAssetMatchesManifest(empty, other));

    // Starts true to show that a failed match resets it as well, and leaves the record untouched.
    bool changed = true;
    EXPECT_FALSE(KXComponentMgrUtils::reconcileInstalledAsset(empty, other, changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(other.description, "old");

    // Takes over the manifest's description but keeps the installed path, which the manifest
    // doesn't know. The second run below finds nothing left to change.
    EXPECT_TRUE(KXComponentMgrUtils::reconcileInstalledAsset(manifest, installed, changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(installed.description, "new");
    EXPECT_EQ(installed.installedPath, KXQtPath(folder.path() + "/t.png"));
    EXPECT_TRUE(KXComponentMgrUtils::reconcileInstalledAsset(manifest, installed, changed));
    EXPECT_FALSE(changed);
}

TEST(ComponentAsset, EstimatesTheLargestDownload)
{
    // The estimate is the largest single download, not the sum. The assets count as 100, 300 and
    // 200: the second by its archive size instead of its 5 bytes, the third by its plain size
    // because -1 is no size.
    std::vector<KXComponentMgrAsset> assets(3);
    assets[0].size = 100;
    assets[1].urlSize = 300;
    assets[1].size = 5;
    assets[2].urlSize = -1;
    assets[2].size = 200;
    EXPECT_EQ(KXComponentMgrUtils::estimatedDownloadBytes(assets), 300);
    EXPECT_EQ(KXComponentMgrUtils::estimatedDownloadBytes({}), 0);
}

TEST(ComponentAsset, InstallOrderRisesAndFallsWithinAndAcrossTypes)
{
    const auto sizesOf = [](const std::vector<KXComponentMgrAsset>& assets) {
        std::vector<int64_t> sizes;
        for (const KXComponentMgrAsset& asset : assets)
            sizes.push_back(asset.size);
        return sizes;
    };
    // In ascending order, every second asset from the first is placed going up, and the rest
    // follow going down: 1 2 3 4 5 gives 1 3 5, then 4 2. The last case, with no size above zero,
    // keeps its order.
    const std::pair<std::vector<int64_t>, std::vector<int64_t>> cases[] {
        {{5, 1, 3, 2, 4}, {1, 3, 5, 4, 2}}, {{1, 2, 3, 4}, {1, 3, 4, 2}}, {{1, 2}, {1, 2}}, {{0, -4, 0}, {0, -4, 0}}};
    for (const auto& [input, expected] : cases) {
        std::vector<KXComponentMgrAsset> assets;
        for (int64_t size : input)
            assets.push_back(sized(kKXComponentAssetTypeTexture, size));
        KXComponentMgrUtils::stableSortAssetsForInstall(assets);
        EXPECT_EQ(sizesOf(assets), expected);
    }

    // The same pattern applies to whole types by their size: 10, 20, 30 becomes 10, 30, 20, so the
    // largest stands in the middle.
    std::vector<KXComponentMgrAsset> groups {
        sized(kKXComponentAssetTypeBrush, 20, "brush"),
        sized(kKXComponentAssetTypeTexture, 30, "texture"),
        sized(kKXComponentAssetTypeBorder, 10, "border"),
    };
    KXComponentMgrUtils::stableSortAssetsForInstall(groups);
    EXPECT_EQ(groups[0].name, "border");
    EXPECT_EQ(groups[1].name, "texture");
    EXPECT_EQ(groups[2].name, "brush");

    // Equal sizes aren't settled by the order of arrival: the texture goes first although the
    // brush came first.
    std::vector<KXComponentMgrAsset> equal {sized(kKXComponentAssetTypeBrush, 5, "brush"),
                                            sized(kKXComponentAssetTypeTexture, 5, "texture")};
    KXComponentMgrUtils::stableSortAssetsForInstall(equal);
    EXPECT_EQ(equal[0].name, "texture");
}
