#pragma once

#include "Common/Components/KXComponentMgrAsset.h"
#include "Platform/Core/KXProduct.h"

#include <QJsonObject>

#include <vector>

/// The JSON form of asset records, their type strings and support types, and the comparisons and orderings that the
/// component manager applies to lists of them. Keeps no state; any thread may call it. Nothing here fails: a missing
/// or mistyped key gives the field's default.
class KXComponentMgrUtils {
public:
    /// Sets the asset's keys on `json`, leaving other keys alone. Optional keys are written only when they hold
    /// something, so a default record writes the same fifteen keys every time.
    static void assetToJson(const KXComponentMgrAsset& asset, QJsonObject& json);
    /// Fills `asset` from `json`. "version", "expiration", "requirements", "dependencies" and "installed_path" keep
    /// the record's values when their keys are absent.
    static void jsonToAsset(const QJsonObject& json, KXComponentMgrAsset& asset);

    /// Empty for none and for values outside the table.
    static QString assetTypeToString(KXComponentAssetType type);
    /// Exact and case-sensitive; none for any other text.
    static KXComponentAssetType stringToAssetType(const QString& text);
    /// The support type of a kind with a small and a large set is the large one.
    static KXProductSupportType assetTypeToSupportType(KXComponentAssetType type);
    static KXComponentAssetType supportTypeToAssetType(KXProductSupportType type);

    /// Whether the text is a SHA-256 digest as the server writes it: 64 lower-case hexadecimal digits. Checksums name
    /// files, so only such text may.
    static bool isChecksumText(const QString& text);
    /// Backslashes become slashes, and one leading and one trailing slash go. Nothing else changes.
    static QString normalizePath(const QString& path);

    /// The largest download of the list: the assets of one package share one download.
    static int64_t estimatedDownloadBytes(const std::vector<KXComponentMgrAsset>& assets);
    /// Same type and normalized path, the installed file present, and equal non-empty checksums.
    static bool installedAssetMatchesManifest(const KXComponentMgrAsset& manifest,
                                              const KXComponentMgrAsset& installed);
    /// When the two match, brings the installed record up to the manifest's, keeping its installed path, and sets
    /// `changed` when that differs in the JSON form. Returns whether they matched.
    static bool reconcileInstalledAsset(const KXComponentMgrAsset& manifest, KXComponentMgrAsset& installed,
                                        bool& changed);
    /// Groups the assets by type and orders each group and the groups by size, the smallest first and the second
    /// smallest last, so that a batch starts and ends with quick installs around the big ones.
    static void stableSortAssetsForInstall(std::vector<KXComponentMgrAsset>& assets);

private:
    /// Reads ISO 8601 text and takes its fields as UTC, so an offset in the text is not applied.
    static QDateTime dateFromStringUTC(const QString& text);
    /// ISO 8601 in UTC, to whole seconds; empty for a null date.
    static QString stringFromDateToUTC(const QDateTime& date);
};
