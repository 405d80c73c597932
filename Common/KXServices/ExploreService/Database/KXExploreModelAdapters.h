#pragma once

#include "Platform/Core/KXSharedPtr.h"

#include <QAbstractItemModel>
#include <QTimer>

#include <vector>

class KXExploreHierarchicalKeywordsModel;
class KXExploreKeywordsModel;
class KXExploreLabelsModel;

/// The keyword paths in their display form, in natural order, for completing what the user types. The rows follow
/// the keyword models one second after their last change. It lives on the thread of the user interface.
class KXExploreKeywordsModelAdapter : public QAbstractItemModel {
    Q_OBJECT

public:
    /// Borrows both models, which must outlive it.
    KXExploreKeywordsModelAdapter(KXExploreKeywordsModel* keywords, KXExploreHierarchicalKeywordsModel* hierarchy);

    void refresh();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    /// Ignoring case, whether a row is `text`.
    bool contains(const QString& text) const;
    /// Ignoring case, whether a level of some row begins with `text`.
    bool startsWith(const QString& text) const;
    /// The first row that begins with `text`, ignoring case; `suggestion` is left alone when there is none.
    bool suggest(const QString& text, QString& suggestion) const;
    /// The first of the longest rows.
    QString longestStringInModel() const;

private:
    int mRowCount = 0;
    QList<QString> mRows;
    KXExploreKeywordsModel* mKeywords;
    KXExploreHierarchicalKeywordsModel* mHierarchy;
    QTimer mTimer;
};

/// The label names, for the user interface's lists. The rows follow the labels one second after their last change,
/// and are empty until then.
class KXExploreLabelModelAdapter : public QAbstractItemModel {
    Q_OBJECT

public:
    explicit KXExploreLabelModelAdapter(KXExploreLabelsModel* labels);

    void refresh();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    KXSharedPtrCpp<KXExploreLabelsModel> mLabels;
    QTimer mTimer;
    std::vector<QString> mRows;
};
