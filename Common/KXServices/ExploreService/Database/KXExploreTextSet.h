#pragma once

#include <QString>

#include <mutex>
#include <shared_mutex>
#include <unordered_set>

/// A set of exact texts that any thread may use.
class KXExploreTextSet {
public:
    using Texts = std::unordered_set<QString>;

    /// These two tell whether the set changed.
    bool insert(const QString& text)
    {
        const std::unique_lock guard(mMutex);
        return mTexts.insert(text).second;
    }

    bool erase(const QString& text)
    {
        const std::unique_lock guard(mMutex);
        return mTexts.erase(text) > 0;
    }

    void assign(const Texts& texts)
    {
        const std::unique_lock guard(mMutex);
        mTexts = texts;
    }

    Texts texts() const
    {
        const std::shared_lock guard(mMutex);
        return mTexts;
    }

private:
    mutable std::shared_mutex mMutex;
    Texts mTexts; // Guarded by `mMutex`.
};
