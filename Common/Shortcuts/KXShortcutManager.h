#pragma once

#include "Common/Shortcuts/KXShortcutKey.h"

#include <QKeySequence>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <map>
#include <utility>

/// The single owner of the application's keyboard shortcuts, and of the command texts under which the shortcut
/// editor lists them.
class KXShortcutManager : public QObject {
    Q_OBJECT

public:
    /// The shared manager, made on the first call. The menu texts must be filled before.
    static KXShortcutManager* instance();

    explicit KXShortcutManager(QObject* parent);

    /// The command's text; empty for a key without one, and before the first manager loads the table.
    static QString commandText(const Vyn::ShortcutKey& key);
    static bool hasCommandText(const Vyn::ShortcutKey& key);

    /// Whether the sequence, every chord alike, is one that the application keeps for itself.
    static bool isReserved(const QKeySequence& sequence);
    /// Every entry of the factory key map, supported or not: the Mac's sequence first, then everyone else's.
    static std::map<Vyn::ShortcutKey, std::pair<QKeySequence, QKeySequence>> defaultKeyMap();

private:
    /// Fills the table once per process, from the translators and menu texts of the time.
    static void loadCommandText();

    static KXShortcutManager* sInstance;
    static QMap<Vyn::ShortcutKey, QString> sCommandTextMap;

public:
    /// The texts of the table in key order, one per key that has one.
    static QList<QString> sCommandTextList;
};
