#pragma once

#include "Platform/Core/CBaseCore.h"

#include <QObject>
#include <QReadWriteLock>
#include <QStringList>

#include <unordered_set>
#include <vector>

class IExploreNamedRecords;

/// The catalog's master list of keyword paths. A path is stored with its levels joined by "|" ("Animals|Dogs") and
/// shown with them joined by " < " ("Animals < Dogs").
///
/// Any thread may call it; `updated` is emitted after the list's lock is released, so a receiver may call back.
class KXExploreHierarchicalKeywordsModel : public QObject, public CBaseCore {
    Q_OBJECT

public:
    /// The name of the list's record in the catalog database.
    static inline const QString kRecordName = QStringLiteral("Hierarchical_Keywords");

    /// True when the path was new. Only then, and with `notify`, is `updated` emitted.
    bool add(const QString& keyword, bool notify);
    bool remove(const QString& keyword);

    std::vector<QString> hierarchicalKeywords() const;
    /// The paths in their display form.
    std::vector<QString> makeFormattedList() const;
    /// True for a text in either form, and for a stored path.
    bool isHierarchicalKeyword(const QString& text) const;
    /// The path, or leading levels of one, that `keyword` names when case is ignored. `normalized` is `keyword` when
    /// there is none.
    bool normalizeKeywordToMKL(const QString& keyword, QString& normalized) const;

    /// Adds the stored paths to those that the list has. Returns the database's code.
    int load(IExploreNamedRecords* database);
    int save(IExploreNamedRecords* database) const;
    int save(IExploreNamedRecords* database, const std::unordered_set<QString>& keywords) const;
    QJsonObject toJson(const std::unordered_set<QString>& keywords) const;

    static QString formatHierarchicalKeyword(const QString& text);
    static QString condenseHierarchicalKeyword(const QString& text);
    /// Whether a level of some path of `list`, or the leading levels of one, is `keyword` when case is ignored.
    static bool keywordInHierarchicalList(const QString& keyword, const QStringList& list);

signals:
    void updated();

private:
    static QString internalNormalize(QString text);
    static QJsonObject jsonOf(const std::unordered_set<QString>& keywords);

    mutable QReadWriteLock mLock;
    std::unordered_set<QString> mKeywords; // Guarded by `mLock`.
};
