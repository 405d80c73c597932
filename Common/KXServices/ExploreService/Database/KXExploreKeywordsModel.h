#pragma once

#include "Platform/Core/CBaseCore.h"

#include <QObject>
#include <QString>

#include <shared_mutex>
#include <unordered_set>

/// A set of exact texts that any thread may change. `updated` is emitted after the set's lock is let go.
class KXExploreTextModel : public QObject, public CBaseCore {
    Q_OBJECT

public:
    using Texts = std::unordered_set<QString>;

signals:
    void updated();

protected:
    bool insert(const QString& text, bool notify);
    bool erase(const QString& text);
    void assign(const Texts& texts);
    Texts texts() const;

private:
    mutable std::shared_mutex mMutex;
    Texts mTexts; // Guarded by `mMutex`.
};

/// The flat keywords that the catalog offers.
class KXExploreKeywordsModel : public KXExploreTextModel {
    Q_OBJECT

public:
    /// True when the keyword was new; only then, and with `notify`, is `updated` emitted.
    bool addKeyword(const QString& keyword, bool notify) { return insert(keyword, notify); }
    /// True when the keyword was there.
    bool removeKeyword(const QString& keyword) { return erase(keyword); }
    /// Emits `updated` even when nothing changed.
    void setKeywords(const Texts& keywords) { assign(keywords); }
    Texts keywords() const { return texts(); }
};

/// The names of the labels that the catalog's photos carry.
class KXExploreLabelsModel : public KXExploreTextModel {
    Q_OBJECT

public:
    bool addLabel(const QString& label, bool notify) { return insert(label, notify); }
    void setLabels(const Texts& labels) { assign(labels); }
    Texts labels() const { return texts(); }
};
