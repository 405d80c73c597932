#pragma once

#include "Common/Shortcuts/KXShortcutKey.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Foundation/CFBase.h"

#include <QByteArray>
#include <QJsonObject>
#include <QKeySequence>
#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>
#include <utility>

/// One complete assignment of key sequences to the shortcut keys, with the identity of the style that stores it.
/// Each key has a sequence for the Mac and one for everywhere else; lookups use this platform's half.
class KXShortcutPreset : public CBaseCore {
public:
    using KeyMap = QMap<Vyn::ShortcutKey, std::pair<QKeySequence, QKeySequence>>;

    KXShortcutPreset() = default;
    KXShortcutPreset(const KXShortcutPreset& other);
    /// Leaves the modified flag alone.
    KXShortcutPreset& operator=(const KXShortcutPreset& other);
    ~KXShortcutPreset() override = default;

    /// The modified flag plays no part.
    bool operator==(const KXShortcutPreset& other) const;
    bool operator!=(const KXShortcutPreset& other) const { return !(*this == other); }

    const QString& name() const { return mName; }
    void setName(const QString& name) { mName = name; }
    const QString& styleID() const { return mStyleID; }
    void setStyleID(QString styleID) { mStyleID = std::move(styleID); }
    bool factory() const { return mFactory; }
    void setFactory(bool factory) { mFactory = factory; }
    /// Set by a load that had to merge the defaults in, so that the owner stores the preset again.
    bool modified() const { return mModified; }
    void setModified(bool modified) { mModified = modified; }
    int32_t version() const { return mVersion; }
    bool isValid() const { return !mStyleID.isEmpty(); }

    bool containsKey(const Vyn::ShortcutKey& key) const { return mShortcutKeyMap.contains(key); }
    bool containsValue(const QKeySequence& sequence) const { return key(sequence) != Vyn::UNDEFINED; }
    /// The lowest key with the sequence; `UNDEFINED` when none has it.
    Vyn::ShortcutKey key(const QKeySequence& sequence) const;
    QList<Vyn::ShortcutKey> keys() const { return mShortcutKeyMap.keys(); }
    /// Empty for a key that the preset lacks.
    QKeySequence value(const Vyn::ShortcutKey& key) const;
    /// Replaces this platform's half of one key's pair.
    void setKeySequence(Vyn::ShortcutKey key, const QKeySequence& sequence);
    bool isShortcutKeyMapsEqual(const KeyMap& map) const { return areShortcutKeyMapsEqual(mShortcutKeyMap, map); }

    /// The stored JSON document; with `withStyleID`, it names the style too.
    int createInfo(bool withStyleID, QByteArray& info) const;
    /// The same as data, which the caller releases.
    int createData(bool withStyleID, CFDataRef& data) const;
    /// 1005 for bytes that aren't JSON, 1016 without a version; the preset is then unchanged.
    int loadInfo(const QByteArray& info);
    /// Starts from the manager's default preset, then reads the stored form over it.
    int loadWithData(CFDataRef data);

protected:
    KXShortcutPreset(const QString& name, const KeyMap& map);
    friend class KXShortcutManager;

private:
    const KeyMap& shortcutKeyMap() const { return mShortcutKeyMap; }
    static bool areShortcutKeyMapsEqual(const KeyMap& a, const KeyMap& b);
    static const KXShortcutPreset& defaultPreset();
    void restoreShortcutMap(QJsonObject shortcuts);
    QJsonObject saveShortcutMap() const;
    bool mergeDefaultPresetShortcutKeyMapToShortcutKeyMap(KeyMap& map) const;

    QString mStyleID;
    QString mName;
    bool mFactory = false;
    int32_t mVersion = 1;
    bool mModified = false;
    KeyMap mShortcutKeyMap;
};
