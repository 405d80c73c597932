/*
 * Keeps a set of keyword paths in memory, converts them between their stored and displayed forms,
 * and loads and saves them as one JSON record. `add`, `remove` and `load` pass every path through
 * `internalNormalize`, so the set holds no path that ends in a bar. Comparison inside the set is
 * case-sensitive, while the lookup helpers that ignore case walk the entries one by one. `load`
 * changes the set without emitting `updated`.
 */
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreHierarchicalKeywordsModel.h"

#include "Common/KXServices/ExploreService/Vocabulary/IExploreNamedRecords.h"
#include "Platform/Core/KXErrors.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Drops a single bar, so "Animals||" keeps one and still splits into "Animals" and an empty level.
QString withoutOneTrailingBar(QString text)
{
    if (text.endsWith(u'|'))
        text.chop(1);
    return text;
}

} // namespace

QString KXExploreHierarchicalKeywordsModel::internalNormalize(QString text)
{
    // Strips all trailing bars: "Animals|Dogs||" becomes "Animals|Dogs", and a text of nothing but
    // bars becomes empty.
    while (text.endsWith(u'|'))
        text.chop(1);
    return text;
}

QString KXExploreHierarchicalKeywordsModel::formatHierarchicalKeyword(const QString& text)
{
    return withoutOneTrailingBar(text).split(u'|').join(QStringLiteral(" < "));
}

QString KXExploreHierarchicalKeywordsModel::condenseHierarchicalKeyword(const QString& text)
{
    // Trimming removes the spaces around "<", so "Animals < Dogs" gives "Animals|Dogs". A text
    // that already uses bars is a single level here and keeps them.
    QStringList levels = withoutOneTrailingBar(text).split(u'<');
    for (QString& level : levels)
        level = level.trimmed();
    return levels.join(u'|');
}

bool KXExploreHierarchicalKeywordsModel::keywordInHierarchicalList(const QString& keyword, const QStringList& list)
{
    const bool isPath = keyword.contains(u'|');
    for (const QString& entry : list) {
        const QStringList levels = entry.split(u'|');
        for (const QString& level : levels)
            if (level.compare(keyword, Qt::CaseInsensitive) == 0)
                return true;
        // A joined prefix of two or more levels contains a bar, so a keyword without one can't
        // match below.
        if (!isPath)
            continue;
        // Single levels were compared above, so prefixes start at two. "animals|dogs" matches
        // "Animals|Dogs|Puppies" at count 2, but "Dogs|Puppies" doesn't, because a prefix starts
        // at the first level.
        for (qsizetype count = 2; count <= levels.size(); ++count)
            if (levels.first(count).join(u'|').compare(keyword, Qt::CaseInsensitive) == 0)
                return true;
    }
    return false;
}

bool KXExploreHierarchicalKeywordsModel::add(const QString& keyword, bool notify)
{
    bool inserted = false;
    {
        QWriteLocker lock(&mLock);
        // A duplicate leaves the set as it was. "Dogs" and "dogs" are different entries.
        inserted = mKeywords.insert(internalNormalize(keyword)).second;
    }
    if (inserted && notify)
        emit updated();
    return inserted;
}

bool KXExploreHierarchicalKeywordsModel::remove(const QString& keyword)
{
    bool removed = false;
    {
        QWriteLocker lock(&mLock);
        // Erases this one path: removing "Animals" leaves "Animals|Dogs" in place.
        removed = mKeywords.erase(internalNormalize(keyword)) > 0;
    }
    if (removed)
        emit updated();
    return removed;
}

std::vector<QString> KXExploreHierarchicalKeywordsModel::hierarchicalKeywords() const
{
    QReadLocker lock(&mLock);
    // A copy in no particular order, which stays valid after the lock is released.
    return {mKeywords.begin(), mKeywords.end()};
}

std::vector<QString> KXExploreHierarchicalKeywordsModel::makeFormattedList() const
{
    std::vector<QString> list = hierarchicalKeywords();
    for (QString& keyword : list)
        keyword = formatHierarchicalKeyword(keyword);
    return list;
}

bool KXExploreHierarchicalKeywordsModel::isHierarchicalKeyword(const QString& text) const
{
    // A separator is enough, whether or not the path is stored. Other texts must match an entry
    // exactly, case included.
    if (text.contains(u'<') || text.contains(u'|'))
        return true;
    QReadLocker lock(&mLock);
    return mKeywords.contains(text);
}

bool KXExploreHierarchicalKeywordsModel::normalizeKeywordToMKL(const QString& keyword, QString& normalized) const
{
    normalized = keyword;
    QReadLocker lock(&mLock);
    for (const QString& entry : mKeywords) {
        // An exact match is passed over here, but the loop below still finds it at its full
        // length.
        if (entry.compare(keyword, Qt::CaseInsensitive) == 0 && entry != keyword) {
            normalized = entry;
            return true;
        }
    }
    for (const QString& entry : mKeywords) {
        const QStringList levels = entry.split(u'|');
        // With "Animals|Dogs" stored, "animals" gives "Animals" at count 1, while "dogs" alone
        // finds nothing. If several entries fit, the set's iteration order decides.
        for (qsizetype count = 1; count <= levels.size(); ++count) {
            const QString path = levels.first(count).join(u'|');
            if (path.compare(keyword, Qt::CaseInsensitive) == 0) {
                normalized = path;
                return true;
            }
        }
    }
    return false;
}

int KXExploreHierarchicalKeywordsModel::load(IExploreNamedRecords* database)
{
    QWriteLocker lock(&mLock);
    QByteArray value;
    const int status = database->get(kRecordName, value);
    const QJsonDocument document = QJsonDocument::fromJson(value);
    // An empty or unparsable value gives a null document, so nothing is added and the status alone
    // reports the outcome.
    if (!document.isNull())
        for (const QJsonValue& keyword : document.object()["Keywords"].toArray())
            if (keyword.isString())
                mKeywords.insert(internalNormalize(keyword.toString()));
    return status;
}

QJsonObject KXExploreHierarchicalKeywordsModel::jsonOf(const std::unordered_set<QString>& keywords)
{
    QJsonArray array;
    // The set has no fixed order, so equal sets may produce different JSON text.
    for (const QString& keyword : keywords)
        array.append(keyword);
    return {{"Keywords", array}};
}

QJsonObject KXExploreHierarchicalKeywordsModel::toJson(const std::unordered_set<QString>& keywords) const
{
    // The list's lock is taken once, here or by the caller that saves; taking it twice could wait on a writer forever.
    QReadLocker lock(&mLock);
    return jsonOf(keywords);
}

int KXExploreHierarchicalKeywordsModel::save(IExploreNamedRecords* database) const
{
    // The list stays locked until it is stored: a keyword added meanwhile is stored by the save that follows the
    // addition, never overwritten by an older copy of the list that is written after it.
    QReadLocker lock(&mLock);
    return database->put(kRecordName, QJsonDocument(jsonOf(mKeywords)).toJson(QJsonDocument::Indented));
}

int KXExploreHierarchicalKeywordsModel::save(IExploreNamedRecords* database,
                                             const std::unordered_set<QString>& keywords) const
{
    QReadLocker lock(&mLock);
    // Writes the caller's set under the record name that `load` reads, and leaves `mKeywords`
    // unchanged.
    return database->put(kRecordName, QJsonDocument(jsonOf(keywords)).toJson(QJsonDocument::Indented));
}
