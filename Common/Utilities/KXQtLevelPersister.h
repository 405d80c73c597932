#pragma once

#include "Common/Utilities/KXQtPath.h"

#include <QJsonDocument>
#include <QMap>

/// Keeps a whole map of JSON documents as one LevelDB store. The callers of one store take turns.
class KXQtLevelPersister {
public:
    KXQtLevelPersister() = delete;

    /// Adds the store's records to `documents`. A missing store is made, empty.
    static int read(const KXQtPath& folder, QMap<QString, QJsonDocument>& documents);

    /// Replaces the store. The old one stays whole until the new one is complete.
    static int write(const KXQtPath& folder, const QMap<QString, QJsonDocument>& documents);
};
