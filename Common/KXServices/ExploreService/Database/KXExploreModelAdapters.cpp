/*
 * Feeds keyword and label text to Qt views as flat, one-column lists. Each adapter keeps its own
 * snapshot of strings in mRows, and the view calls read that snapshot, not the source model. A
 * source's updated signal starts a single-shot timer, whose timeout calls refresh to rebuild the
 * snapshot inside a model reset. The keywords adapter also refreshes in its constructor, and its
 * completion lookups scan the same sorted rows; the label adapter waits for the first update or a
 * direct call of refresh.
 */
#include "Common/KXServices/ExploreService/Database/KXExploreModelAdapters.h"

#include "Common/KXServices/ExploreService/Database/KXExploreKeywordsModel.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreHierarchicalKeywordsModel.h"
#include "Common/Utilities/NaturalStringCompare.h"

#include <algorithm>

namespace {

constexpr int kRefreshDelayMS = 1000;

QVariant rowText(const QModelIndex& index, int role, qsizetype rows, const std::function<QString(int)>& text)
{
    // index() builds indexes without a range check, so a row past the end of the snapshot is
    // caught here; isValid() already turns away negative rows.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole) || index.row() >= rows) {
        return {};
    }
    return text(index.row());
}

} // namespace

KXExploreKeywordsModelAdapter::KXExploreKeywordsModelAdapter(KXExploreKeywordsModel* keywords,
                                                             KXExploreHierarchicalKeywordsModel* hierarchy)
    : mKeywords(keywords)
    , mHierarchy(hierarchy)
{
    mTimer.setSingleShot(true);
    mTimer.setInterval(kRefreshDelayMS);
    // Starting a running timer begins the wait again, so a burst of signals ends in one refresh:
    // updates at 0, 300 and 900 ms rebuild the rows at about 1900 ms.
    const auto restart = [this] { mTimer.start(); };
    if (mKeywords) {
        connect(mKeywords, &KXExploreKeywordsModel::updated, this, restart);
    }
    if (mHierarchy) {
        connect(mHierarchy, &KXExploreHierarchicalKeywordsModel::updated, this, restart);
    }
    connect(&mTimer, &QTimer::timeout, this, &KXExploreKeywordsModelAdapter::refresh);
    refresh();
}

void KXExploreKeywordsModelAdapter::refresh()
{
    beginResetModel();
    QList<QString> rows;
    // The rows come from the hierarchy alone; the keywords model only triggers the refresh.
    // Without a hierarchy the list becomes empty.
    if (mHierarchy) {
        for (const QString& row : mHierarchy->makeFormattedList()) {
            rows.append(row);
        }
    }
    // This compares exactly, so "Sky" and "sky" both stay as rows, though contains() treats them
    // as equal.
    rows.removeDuplicates();
    std::sort(rows.begin(), rows.end(), [](const QString& left, const QString& right) {
        return NaturalStringCompare(left, right, Qt::CaseSensitive) < 0;
    });
    mRows = rows;
    mRowCount = int(mRows.size());
    endResetModel();
}

int KXExploreKeywordsModelAdapter::rowCount(const QModelIndex&) const
{
    return mRowCount;
}

int KXExploreKeywordsModelAdapter::columnCount(const QModelIndex&) const
{
    return 1;
}

QModelIndex KXExploreKeywordsModelAdapter::index(int row, int column, const QModelIndex&) const
{
    return createIndex(row, column);
}

QModelIndex KXExploreKeywordsModelAdapter::parent(const QModelIndex&) const
{
    return {};
}

QVariant KXExploreKeywordsModelAdapter::data(const QModelIndex& index, int role) const
{
    return rowText(index, role, mRows.size(), [this](int row) { return mRows[row]; });
}

Qt::ItemFlags KXExploreKeywordsModelAdapter::flags(const QModelIndex&) const
{
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

bool KXExploreKeywordsModelAdapter::contains(const QString& text) const
{
    return std::any_of(mRows.cbegin(), mRows.cend(),
                       [&text](const QString& row) { return row.compare(text, Qt::CaseInsensitive) == 0; });
}

bool KXExploreKeywordsModelAdapter::startsWith(const QString& text) const
{
    for (const QString& row : mRows) {
        // A row such as "Paris < France" splits into "Paris " and " France", and simplified()
        // strips the spaces, so "par" and "fra" both match. An empty text matches as soon as there
        // is a row.
        for (const QString& part : row.split(u'<', Qt::KeepEmptyParts)) {
            if (part.simplified().startsWith(text, Qt::CaseInsensitive)) {
                return true;
            }
        }
    }
    return false;
}

bool KXExploreKeywordsModelAdapter::suggest(const QString& text, QString& suggestion) const
{
    for (const QString& row : mRows) {
        // Only the start of the whole row counts here: "fra" gets no suggestion from "Paris <
        // France", although startsWith() accepts it.
        if (row.startsWith(text, Qt::CaseInsensitive)) {
            suggestion = row;
            return true;
        }
    }
    return false;
}

QString KXExploreKeywordsModelAdapter::longestStringInModel() const
{
    QString longest;
    for (const QString& row : mRows) {
        if (row.size() > longest.size()) {
            longest = row;
        }
    }
    return longest;
}

// Retains the labels model, where the keywords adapter only borrows its models. With a null model
// nothing is connected and refresh() returns early, so the list stays empty.
KXExploreLabelModelAdapter::KXExploreLabelModelAdapter(KXExploreLabelsModel* labels)
    : mLabels(KXRetain(labels))
{
    mTimer.setSingleShot(true);
    mTimer.setInterval(kRefreshDelayMS);
    if (mLabels) {
        connect(mLabels.get(), &KXExploreLabelsModel::updated, this, [this] { mTimer.start(); });
    }
    connect(&mTimer, &QTimer::timeout, this, &KXExploreLabelModelAdapter::refresh);
}

void KXExploreLabelModelAdapter::refresh()
{
    if (!mLabels) {
        return;
    }
    beginResetModel();
    const auto labels = mLabels->labels();
    mRows.assign(labels.cbegin(), labels.cend());
    endResetModel();
}

int KXExploreLabelModelAdapter::rowCount(const QModelIndex&) const
{
    return int(mRows.size());
}

int KXExploreLabelModelAdapter::columnCount(const QModelIndex&) const
{
    return 1;
}

QModelIndex KXExploreLabelModelAdapter::index(int row, int column, const QModelIndex&) const
{
    return createIndex(row, column);
}

QModelIndex KXExploreLabelModelAdapter::parent(const QModelIndex&) const
{
    return {};
}

QVariant KXExploreLabelModelAdapter::data(const QModelIndex& index, int role) const
{
    return rowText(index, role, qsizetype(mRows.size()), [this](int row) { return mRows[size_t(row)]; });
}

Qt::ItemFlags KXExploreLabelModelAdapter::flags(const QModelIndex&) const
{
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}
