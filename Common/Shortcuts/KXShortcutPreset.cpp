/*
 * Holds one key-to-sequence map per preset, searches it by key or by sequence, and converts it to
 * and from the JSON in which a style is stored. A load runs from raw bytes through the parser into
 * a rebuilt map, and is then completed from the factory defaults so that keys absent from the
 * stored form still get an entry. Both the defaults and the test for supported keys come from the
 * shared shortcut manager, so loading relies on that instance. Lookups and comparisons see this
 * platform's half of each pair, while storing and merging handle both halves.
 */
#include "Common/Shortcuts/KXShortcutPreset.h"

#include "Common/Shortcuts/KXShortcutManager.h"
#include "Common/Utilities/KXQtSysInfo.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Foundation/CFData.h"

#include <QJsonDocument>
#include <QMetaEnum>
#include <QSet>

namespace {

// These member names are the stored format. If one changes, styles already saved under the old
// name no longer read back: without a recognised version member, for instance, the load fails.
constexpr QLatin1String kShortcuts("shortcuts");
constexpr QLatin1String kMac("mac");
constexpr QLatin1String kWin("win");
constexpr QLatin1String kStyleID("style_id");
constexpr QLatin1String kVersion("version");

/// This platform's half of a pair; the Mac has the first, everyone else the second.
const QKeySequence& half(const std::pair<QKeySequence, QKeySequence>& pair)
{
    return KXQtSysInfo::isMacPlatform() ? pair.first : pair.second;
}

// The writable twin: the reference lets a caller replace one half and leave the other as it was.
QKeySequence& half(std::pair<QKeySequence, QKeySequence>& pair)
{
    return KXQtSysInfo::isMacPlatform() ? pair.first : pair.second;
}

} // namespace

KXShortcutPreset::KXShortcutPreset(const QString& name, const KeyMap& map)
    : mName(name)
    , mShortcutKeyMap(map)
{
}

// The copy starts unmodified whatever the source says, because the assignment doesn't carry that
// flag and the member initializer sets it to false.
KXShortcutPreset::KXShortcutPreset(const KXShortcutPreset& other)
    : CBaseCore()
{
    *this = other;
}

KXShortcutPreset& KXShortcutPreset::operator=(const KXShortcutPreset& other)
{
    if (this != &other) {
        mStyleID = other.mStyleID;
        mName = other.mName;
        mFactory = other.mFactory;
        mVersion = other.mVersion;
        mShortcutKeyMap = other.mShortcutKeyMap;
    }
    return *this;
}

// Two presets that differ only in the other platform's sequences compare equal.
bool KXShortcutPreset::operator==(const KXShortcutPreset& other) const
{
    return mStyleID == other.mStyleID && mName == other.mName && mFactory == other.mFactory
        && mVersion == other.mVersion && areShortcutKeyMapsEqual(mShortcutKeyMap, other.mShortcutKeyMap);
}

Vyn::ShortcutKey KXShortcutPreset::key(const QKeySequence& sequence) const
{
    // A linear search in the map's ascending key order, so the first hit is the lowest key. An
    // empty sequence matches the first key that is unassigned on this platform.
    for (auto entry = mShortcutKeyMap.cbegin(); entry != mShortcutKeyMap.cend(); ++entry) {
        if (half(entry.value()) == sequence)
            return entry.key();
    }
    return Vyn::UNDEFINED;
}

QKeySequence KXShortcutPreset::value(const Vyn::ShortcutKey& key) const
{
    const auto entry = mShortcutKeyMap.constFind(key);
    return entry == mShortcutKeyMap.cend() ? QKeySequence() : half(entry.value());
}

void KXShortcutPreset::setKeySequence(Vyn::ShortcutKey key, const QKeySequence& sequence)
{
    // Reads the whole pair first so that the other platform's half survives the insert. A key not
    // yet in the map starts from two empty sequences.
    std::pair<QKeySequence, QKeySequence> pair = mShortcutKeyMap.value(key);
    half(pair) = sequence;
    mShortcutKeyMap.insert(key, pair);
}

bool KXShortcutPreset::areShortcutKeyMapsEqual(const KeyMap& a, const KeyMap& b)
{
    // With equal sizes, finding each key of one map in the other proves that the key sets are the
    // same, so no second pass is needed.
    if (a.size() != b.size())
        return false;
    for (auto entry = a.cbegin(); entry != a.cend(); ++entry) {
        const auto other = b.constFind(entry.key());
        if (other == b.cend())
            return false;
        if (half(entry.value()) != half(other.value()))
            return false;
    }
    return true;
}

const KXShortcutPreset& KXShortcutPreset::defaultPreset()
{
    return KXShortcutManager::instance()->defaultPreset();
}

int KXShortcutPreset::createInfo(bool withStyleID, QByteArray& info) const
{
    QJsonObject document;
    document.insert(kShortcuts, saveShortcutMap());
    if (withStyleID && !mStyleID.isEmpty())
        document.insert(kStyleID, mStyleID);
    // The number written is the constant 1, not the preset's own version.
    document.insert(kVersion, 1);
    info = QJsonDocument(document).toJson(QJsonDocument::Indented);
    return kKXNoError;
}

int KXShortcutPreset::createData(bool withStyleID, CFDataRef& data) const
{
    QByteArray info;
    if (const int status = createInfo(withStyleID, info))
        return KX_LOGGED(status);
    data = CFData::make(info).detach();
    return kKXNoError;
}

int KXShortcutPreset::loadInfo(const QByteArray& info)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(info, &error);
    if (error.error != QJsonParseError::NoError)
        return KX_LOGGED(kKXErrBadParam);
    // Valid JSON that isn't an object, such as an array, gives an empty object here and so fails
    // the version check below.
    const QJsonObject object = document.object();
    if (!object.contains(kVersion))
        return KX_LOGGED(kKXErrNotFound);
    const int version = object.value(kVersion).toInt();
    if (object.contains(kShortcuts))
        restoreShortcutMap(object.value(kShortcuts).toObject());
    if (object.contains(kStyleID))
        mStyleID = object.value(kStyleID).toString();
    const KXShortcutPreset& defaults = defaultPreset();
    // Both conditions must hold to skip the merge. With both versions at 1 and one key remapped,
    // the maps differ, so the merge runs; it finds no key missing, leaves the map alone and yields
    // false.
    if (version >= defaults.mVersion && areShortcutKeyMapsEqual(mShortcutKeyMap, defaults.mShortcutKeyMap))
        return kKXNoError;
    mModified = mergeDefaultPresetShortcutKeyMapToShortcutKeyMap(mShortcutKeyMap);
    return kKXNoError;
}

int KXShortcutPreset::loadWithData(CFDataRef data)
{
    *this = defaultPreset();
    // The byte array borrows the data's memory without copying, which is enough because it is used
    // only within this call. Null data becomes an empty array, which fails to parse, and the
    // preset is left holding the defaults.
    const QByteArray bytes
        = data ? QByteArray::fromRawData(reinterpret_cast<const char*>(data->bytes()), qsizetype(data->length()))
               : QByteArray();
    if (const int status = loadInfo(bytes))
        return KX_LOGGED(status);
    return kKXNoError;
}

void KXShortcutPreset::restoreShortcutMap(QJsonObject shortcuts)
{
    // Keys absent from the stored form disappear here and come back only through the merge in
    // `loadInfo`.
    mShortcutKeyMap.clear();
    // The linear gradient was once the only gradient mask.
    if (shortcuts.contains(QLatin1String("ToolMaskBug")))
        shortcuts.insert(QLatin1String("ToolMaskBugLinear"), shortcuts.value(QLatin1String("ToolMaskBug")).toObject());
    const QMetaEnum meta = QMetaEnum::fromType<Vyn::ShortcutKey>();
    KXShortcutManager* manager = KXShortcutManager::instance();
    for (auto member = shortcuts.constBegin(); member != shortcuts.constEnd(); ++member) {
        bool known = false;
        const int value = meta.keyToValue(member.key().toUtf8().constData(), &known);
        const auto key = Vyn::ShortcutKey(known ? value : -1);
        if (!manager->isShortcutKeySupported(key))
            continue;
        const QJsonObject pair = member.value().toObject();
        // A key stored with empty sequences still gets an entry. That keeps a deliberately cleared
        // shortcut cleared, since the merge fills in only keys that the map lacks.
        mShortcutKeyMap.insert(key, {QKeySequence(pair.value(kMac).toString(), QKeySequence::NativeText),
                                     QKeySequence(pair.value(kWin).toString(), QKeySequence::NativeText)});
    }
}

QJsonObject KXShortcutPreset::saveShortcutMap() const
{
    const QMetaEnum meta = QMetaEnum::fromType<Vyn::ShortcutKey>();
    QJsonObject shortcuts;
    // Both halves are written, so a style saved on one platform keeps the other's sequences.
    for (auto entry = mShortcutKeyMap.cbegin(); entry != mShortcutKeyMap.cend(); ++entry) {
        const char* name = meta.valueToKey(entry.key());
        shortcuts.insert(QString::fromLatin1(name ? name : ""),
                         QJsonObject {{kMac, entry.value().first.toString(QKeySequence::PortableText)},
                                      {kWin, entry.value().second.toString(QKeySequence::PortableText)}});
    }
    return shortcuts;
}

bool KXShortcutPreset::mergeDefaultPresetShortcutKeyMapToShortcutKeyMap(KeyMap& map) const
{
    const KeyMap& defaults = defaultPreset().mShortcutKeyMap;
    QList<Vyn::ShortcutKey> missing;
    for (auto entry = defaults.cbegin(); entry != defaults.cend(); ++entry) {
        if (!map.contains(entry.key()))
            missing.append(entry.key());
    }
    // The halves are tracked apart, since a clash on one platform says nothing about the other. If
    // a stored key already has Ctrl+K in its second half and a missing default wants it there too,
    // the default joins with an empty second half and its first half intact.
    QSet<QKeySequence> usedFirst;
    QSet<QKeySequence> usedSecond;
    for (const auto& pair : std::as_const(map)) {
        usedFirst.insert(pair.first);
        usedSecond.insert(pair.second);
    }
    KXShortcutManager* manager = KXShortcutManager::instance();
    for (const Vyn::ShortcutKey key : std::as_const(missing)) {
        if (!manager->isShortcutKeySupported(key))
            continue;
        std::pair<QKeySequence, QKeySequence> pair = defaults.value(key);
        if (usedFirst.contains(pair.first))
            pair.first = QKeySequence();
        if (usedSecond.contains(pair.second))
            pair.second = QKeySequence();
        map.insert(key, pair);
    }
    return !missing.isEmpty();
}
