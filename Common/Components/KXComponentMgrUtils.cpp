/*
 * Converts asset records to and from JSON, maps asset types to their texts and support folders,
 * and holds the rules for matching and ordering assets. Tables drive both directions of the
 * conversion for plain text and flag fields, while the remaining fields are handled by hand in
 * `assetToJson` and `jsonToAsset`. `reconcileInstalledAsset` builds on the same JSON form to tell
 * whether a record changed. The functions keep no state between calls; names and asset paths pass
 * through `normalizePath`, and dates through the UTC helpers, on the way in and out.
 */
#include "Common/Components/KXComponentMgrUtils.h"

#include <QJsonArray>
#include <QVariant>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>

namespace {

// Two lookups index the table by enum value and `stringToAssetType` searches it by text, so a new
// type needs its row at the position of its value.
struct AssetTypeInfo {
    KXComponentAssetType type;
    const char16_t* text;
    KXProductSupportType supportType;
};

// Indexed by the type's value.
constexpr std::array<AssetTypeInfo, 20> kAssetTypes {{
    {kKXComponentAssetTypeNone, u"", kKXProductSupportNone},
    {kKXComponentAssetTypeCameraProfile, u"cameraprofile", kKXProductSupportNone},
    {kKXComponentAssetTypeLensProfile, u"lensprofile", kKXProductSupportNone},
    {kKXComponentAssetTypeTexture, u"texture", kKXProductSupportTextures},
    {kKXComponentAssetTypeBorder, u"border", kKXProductSupportBorders},
    {kKXComponentAssetTypeBackground, u"background", kKXProductSupportBackgrounds},
    {kKXComponentAssetTypeLut, u"lut", kKXProductSupportColorTables},
    {kKXComponentAssetTypeBrush, u"brush", kKXProductSupportCustomBrushes},
    {kKXComponentAssetTypeSunflare, u"sunflare", kKXProductSupportSunFlare},
    {kKXComponentAssetTypeSky, u"sky", kKXProductSupportSky},
    {kKXComponentAssetTypeFilmGrain, u"filmgrain", kKXProductSupportFilmGrain},
    {kKXComponentAssetTypePreset, u"preset", kKXProductSupportNone},
    {kKXComponentAssetTypeStyle, u"style", kKXProductSupportNone},
    {kKXComponentAssetTypeAIModel, u"aimodel", kKXProductSupportAIModels},
    {kKXComponentAssetTypeVectorDB, u"vectordb", kKXProductSupportNone},
    {kKXComponentAssetTypeAppData, u"appdata", kKXProductSupportNone},
    {kKXComponentAssetTypePhotoSample, u"photosample", kKXProductSupportNone},
    {kKXComponentAssetTypeTemplate, u"template", kKXProductSupportNone},
    {kKXComponentAssetTypeWatermark, u"watermark", kKXProductSupportWatermarks},
    {kKXComponentAssetTypeDoubleExposure, u"doubleexposure", kKXProductSupportDoubleExposures},
}};

// The record's plain keys, each once, for both directions.
struct StringKey {
    const char* key;
    QString KXComponentMgrAsset::*field;
    bool optional;
};
// The last column matters for writing only: an optional key is left out when its text is empty,
// the others are written even then. Reading turns a missing key into an empty text, so both forms
// come back alike.
constexpr StringKey kStringKeys[] {
    {"uuid", &KXComponentMgrAsset::uuid, false},
    {"url", &KXComponentMgrAsset::url, false},
    {"url_checksum", &KXComponentMgrAsset::urlChecksum, true},
    {"description", &KXComponentMgrAsset::description, false},
    {"checksum", &KXComponentMgrAsset::checksum, false},
    {"subtype", &KXComponentMgrAsset::subtype, false},
    {"compress", &KXComponentMgrAsset::compress, false},
    {"metadata", &KXComponentMgrAsset::metadata, false},
    {"notification_type", &KXComponentMgrAsset::notificationType, true},
    {"update_text", &KXComponentMgrAsset::updateText, true},
};

struct BoolKey {
    const char* key;
    bool KXComponentMgrAsset::*field;
    bool optional;
};
// An optional flag is written only when true, which loses nothing because a missing flag reads as
// false.
constexpr BoolKey kBoolKeys[] {
    {"active", &KXComponentMgrAsset::active, false},
    {"factory", &KXComponentMgrAsset::factory, false},
    {"blocking_update", &KXComponentMgrAsset::blockingUpdate, true},
    {"force_on_start", &KXComponentMgrAsset::forceOnStart, true},
    {"requires_restart", &KXComponentMgrAsset::requiresRestart, true},
    {"silent_update", &KXComponentMgrAsset::silentUpdate, true},
};

/// A JSON number that is a whole number within the range of `T`, else 0.
template <typename T>
T wholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return 0;
    const double number = value.toDouble();
    // Doubles hold integers exactly only up to 2^53; that bound also keeps the cast below defined.
    constexpr double kExact = 9007199254740992.0;
    // For `int32_t` the type's own limits apply, so 3000000000 gives 0; for `int64_t` the 2^53
    // bound is the narrower one. A fraction such as 2.5 fails the `trunc` test below and gives 0
    // rather than 2.
    const double low = std::max<double>(static_cast<double>(std::numeric_limits<T>::min()), -kExact);
    const double high = std::min<double>(static_cast<double>(std::numeric_limits<T>::max()), kExact);
    if (std::trunc(number) != number || number < low || number > high)
        return 0;
    return static_cast<T>(number);
}

/// The arrangement of the install order: sorted by key, then the even positions rising and the odd ones falling.
template <typename T, typename Key>
void arrange(std::vector<T>& items, Key key)
{
    if (items.size() < 2)
        return;
    std::vector<T> sorted = items;
    std::ranges::stable_sort(sorted, {}, key);
    // With equal keys throughout, the caller's order stays. Without this return, equal items a, b,
    // c would come out as a, c, b.
    if (std::invoke(key, sorted.front()) == std::invoke(key, sorted.back()))
        return;
    std::vector<T> result;
    result.reserve(sorted.size());
    for (size_t i = 0; i < sorted.size(); i += 2)
        result.push_back(std::move(sorted[i]));
    // Signed, because the index steps from 1 to -1 to end the loop. Keys 1 2 3 4 5 give 1 3 5 and
    // then 4 2; keys 1 2 3 4 give 1 3 and then 4 2. The largest thus lies in the middle and the
    // smallest at the front.
    const auto count = static_cast<std::ptrdiff_t>(sorted.size());
    for (std::ptrdiff_t i = count % 2 == 0 ? count - 1 : count - 2; i >= 1; i -= 2)
        result.push_back(std::move(sorted[i]));
    items = std::move(result);
}

// Counts a zero or negative size as 0, so that it can't lower the total of its group.
int64_t installSize(const KXComponentMgrAsset& asset)
{
    return asset.size < 1 ? 0 : asset.size;
}

} // namespace

// Adds to `json` without clearing it, so keys already there that this function doesn't write
// remain. Start from an empty object when the result is to be compared or stored.
void KXComponentMgrUtils::assetToJson(const KXComponentMgrAsset& asset, QJsonObject& json)
{
    for (const StringKey& entry : kStringKeys) {
        const QString& value = asset.*entry.field;
        if (!entry.optional || !value.isEmpty())
            json.insert(QLatin1String(entry.key), value);
    }
    for (const BoolKey& entry : kBoolKeys) {
        if (!entry.optional || asset.*entry.field)
            json.insert(QLatin1String(entry.key), asset.*entry.field);
    }
    json.insert(u"name", normalizePath(asset.name));
    json.insert(u"path", normalizePath(asset.path));
    json.insert(u"version", asset.version);
    json.insert(u"size", qint64 {asset.size});
    json.insert(u"type", assetTypeToString(asset.type));
    json.insert(u"created_date", stringFromDateToUTC(asset.createdDate));
    // Left out unless positive; `jsonToAsset` reads the missing key as 0.
    if (asset.urlSize > 0)
        json.insert(u"url_size", qint64 {asset.urlSize});
    if (!asset.expiration.isNull())
        json.insert(u"expiration", stringFromDateToUTC(asset.expiration));

    const KXComponentMgrAsset::Requirements& requirements = asset.requirements;
    // The object appears only when at least one requirement is set, and then holds just those that
    // are.
    if (!requirements.platform.isEmpty() || requirements.vram != 0 || !requirements.minOS.isEmpty()) {
        QJsonObject object;
        if (!requirements.platform.isEmpty())
            object.insert(u"platform", requirements.platform);
        if (requirements.vram != 0)
            object.insert(u"vram", requirements.vram);
        if (!requirements.minOS.isEmpty())
            object.insert(u"minOS", requirements.minOS);
        json.insert(u"requirements", object);
    }
    if (!asset.dependencies.isEmpty())
        json.insert(u"dependencies", QJsonArray::fromStringList(asset.dependencies));
    if (!asset.installedPath.isEmpty())
        json.insert(u"installed_path", asset.installedPath.toJson());
}

// Expects a fresh record: version, expiration, requirements and installed path keep their former
// values when their keys are missing, and dependencies are appended to the list that is there. The
// other fields are overwritten in any case.
void KXComponentMgrUtils::jsonToAsset(const QJsonObject& json, KXComponentMgrAsset& asset)
{
    for (const StringKey& entry : kStringKeys)
        asset.*entry.field = json.value(QLatin1String(entry.key)).toString();
    for (const BoolKey& entry : kBoolKeys)
        asset.*entry.field = json.value(QLatin1String(entry.key)).toBool(false);
    asset.name = normalizePath(json.value(u"name").toString());
    asset.path = normalizePath(json.value(u"path").toString());

    // A variant conversion: a number to the nearest integer, or a string of decimal digits.
    bool converted = false;
    const qlonglong urlSize = json.value(u"url_size").toVariant().toLongLong(&converted);
    asset.urlSize = converted ? urlSize : 0;
    // A missing version keeps the record's own value, whereas one that is present but not a whole
    // number becomes 0.
    if (json.contains(u"version"))
        asset.version = wholeNumber<int32_t>(json.value(u"version"));
    asset.size = wholeNumber<int64_t>(json.value(u"size"));
    asset.type = stringToAssetType(json.value(u"type").toString());
    if (json.contains(u"expiration"))
        asset.expiration = dateFromStringUTC(json.value(u"expiration").toString());
    asset.createdDate = dateFromStringUTC(json.value(u"created_date").toString());

    if (json.contains(u"requirements")) {
        const QJsonObject object = json.value(u"requirements").toObject();
        asset.requirements.platform = object.value(u"platform").toString();
        asset.requirements.vram = wholeNumber<int32_t>(object.value(u"vram"));
        asset.requirements.minOS = object.value(u"minOS").toString();
    }
    if (json.contains(u"dependencies")) {
        for (const QJsonValue& dependency : json.value(u"dependencies").toArray())
            asset.dependencies.append(dependency.toString());
    }
    if (json.contains(u"installed_path"))
        asset.installedPath = KXQtPath::fromJson(json.value(u"installed_path"));
}

QString KXComponentMgrUtils::assetTypeToString(KXComponentAssetType type)
{
    // The range check comes before the index, since a value cast from an integer may lie outside
    // the table.
    if (type < 0 || static_cast<size_t>(type) >= kAssetTypes.size())
        return {};
    return QString::fromUtf16(kAssetTypes[type].text);
}

KXComponentAssetType KXComponentMgrUtils::stringToAssetType(const QString& text)
{
    if (text.isEmpty())
        return kKXComponentAssetTypeNone;
    // The comparison is exact, so "texture" is found but "Texture" is not; unknown texts become
    // the none type.
    const auto found = std::ranges::find_if(kAssetTypes, [&](const AssetTypeInfo& info) { return text == info.text; });
    return found == kAssetTypes.end() ? kKXComponentAssetTypeNone : found->type;
}

KXProductSupportType KXComponentMgrUtils::assetTypeToSupportType(KXComponentAssetType type)
{
    if (type < 0 || static_cast<size_t>(type) >= kAssetTypes.size())
        return kKXProductSupportNone;
    return kAssetTypes[type].supportType;
}

// Not a strict inverse of `assetTypeToSupportType`: the small variants share the type of their
// full ones, so `kKXProductSupportTexturesSmall` becomes the texture type, which maps back to
// `kKXProductSupportTextures`.
KXComponentAssetType KXComponentMgrUtils::supportTypeToAssetType(KXProductSupportType type)
{
    switch (type) {
    case kKXProductSupportAIModels: return kKXComponentAssetTypeAIModel;
    case kKXProductSupportFilmGrain: return kKXComponentAssetTypeFilmGrain;
    case kKXProductSupportBordersSmall:
    case kKXProductSupportBorders: return kKXComponentAssetTypeBorder;
    case kKXProductSupportTexturesSmall:
    case kKXProductSupportTextures: return kKXComponentAssetTypeTexture;
    case kKXProductSupportBackgrounds: return kKXComponentAssetTypeBackground;
    case kKXProductSupportColorTables: return kKXComponentAssetTypeLut;
    case kKXProductSupportCustomBrushes: return kKXComponentAssetTypeBrush;
    case kKXProductSupportWatermarks: return kKXComponentAssetTypeWatermark;
    case kKXProductSupportSunFlareSmall:
    case kKXProductSupportSunFlare: return kKXComponentAssetTypeSunflare;
    case kKXProductSupportSkySmall:
    case kKXProductSupportSky: return kKXComponentAssetTypeSky;
    case kKXProductSupportDoubleExposuresSmall:
    case kKXProductSupportDoubleExposures: return kKXComponentAssetTypeDoubleExposure;
    default: return kKXComponentAssetTypeNone;
    }
}

// Accepts exactly 64 lowercase hexadecimal digits. Uppercase digits are refused, in keeping with
// the case-sensitive checksum comparison in `installedAssetMatchesManifest`.
bool KXComponentMgrUtils::isChecksumText(const QString& text)
{
    return text.size() == 64
        && std::ranges::all_of(text, [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f'); });
}

// Turns "\Textures\Sky\" into "Textures/Sky". At most one slash goes from each end, and letter
// case stays as it is.
QString KXComponentMgrUtils::normalizePath(const QString& path)
{
    QString normalized = path;
    normalized.replace(u'\\', u'/');
    if (normalized.startsWith(u'/'))
        normalized.remove(0, 1);
    if (normalized.endsWith(u'/'))
        normalized.chop(1);
    return normalized;
}

// Takes the largest variant, not the sum. An entry without a positive `urlSize` counts with its
// `size`: with one of size 50 and no `urlSize`, and another of `urlSize` 30 and size 80, the
// result is 50. An empty list gives 0.
int64_t KXComponentMgrUtils::estimatedDownloadBytes(const std::vector<KXComponentMgrAsset>& assets)
{
    int64_t largest = 0;
    for (const KXComponentMgrAsset& asset : assets)
        largest = std::max(largest, asset.urlSize > 0 ? asset.urlSize : asset.size);
    return largest;
}

bool KXComponentMgrUtils::installedAssetMatchesManifest(const KXComponentMgrAsset& manifest,
                                                        const KXComponentMgrAsset& installed)
{
    // Compares the recorded checksums and doesn't read the installed file's content, only whether
    // its path exists. An empty manifest checksum never matches; without that test, two records
    // lacking a checksum would count as equal.
    return manifest.type == installed.type && manifest.normalizedPath() == installed.normalizedPath()
        && installed.installedPath.exists() && !manifest.checksum.isEmpty() && manifest.checksum == installed.checksum;
}

bool KXComponentMgrUtils::reconcileInstalledAsset(const KXComponentMgrAsset& manifest, KXComponentMgrAsset& installed,
                                                  bool& changed)
{
    changed = false;
    if (!installedAssetMatchesManifest(manifest, installed))
        return false;
    // The manifest's data wins, except for the installed path, which only the installed record
    // knows for this location.
    KXComponentMgrAsset candidate = manifest;
    candidate.installedPath = installed.installedPath;
    QJsonObject current;
    QJsonObject updated;
    assetToJson(installed, current);
    assetToJson(candidate, updated);
    // Comparing the JSON forms ignores differences that storing would remove anyway, such as a
    // backslash against a slash in the path. A changed `url` does count, and then `installed`
    // takes the manifest's data.
    if (current != updated) {
        installed = std::move(candidate);
        changed = true;
    }
    return true;
}

// Arranges the assets within each type by size, then the types by total size, and keeps each
// type's assets together. Say one type has sizes 10, 20, 30, another a single 5, a third a single
// 100: the first becomes 10 30 20 with total 60, the totals 5 60 100 become 5 100 60, and the
// result is 5 100 10 30 20.
void KXComponentMgrUtils::stableSortAssetsForInstall(std::vector<KXComponentMgrAsset>& assets)
{
    struct Group {
        std::vector<KXComponentMgrAsset> assets;
        int64_t total = 0;
    };
    // An ordered map, so types with equal totals enter the second arrangement by ascending type
    // value, whatever the input order.
    std::map<int32_t, Group> byType;
    for (KXComponentMgrAsset& asset : assets) {
        Group& group = byType[asset.type];
        // Must precede the move below, which leaves `asset` in an unspecified state.
        group.total += installSize(asset);
        group.assets.push_back(std::move(asset));
    }
    std::vector<Group> groups;
    groups.reserve(byType.size());
    for (auto& [type, group] : byType) {
        arrange(group.assets, installSize);
        groups.push_back(std::move(group));
    }
    arrange(groups, &Group::total);

    // The elements were moved from above, so the vector is emptied before the groups refill it.
    assets.clear();
    for (Group& group : groups)
        std::ranges::move(group.assets, std::back_inserter(assets));
}

QDateTime KXComponentMgrUtils::dateFromStringUTC(const QString& text)
{
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODate);
    if (!parsed.isValid())
        return {};
    // Keeps the clock time and labels it UTC. A text without a zone parses as local time, so
    // "2024-05-01T12:00:00" gives 12:00 UTC on a machine in any time zone, where a conversion
    // would shift it.
    return QDateTime(parsed.date(), parsed.time(), Qt::UTC);
}

QString KXComponentMgrUtils::stringFromDateToUTC(const QDateTime& date)
{
    if (date.isNull())
        return {};
    // The format carries whole seconds, so milliseconds are lost on the way through JSON.
    return date.toUTC().toString(Qt::ISODate);
}
