#pragma once

#include <QMutex>
#include <QString>
#include <QWaitCondition>

#include <functional>
#include <set>
#include <vector>

class KXQtKeyedMutex;

/// Holds one key of a `KXQtKeyedMutex` until it is destroyed. With no mutex or an empty key it holds nothing.
class [[nodiscard]] KXQtKeyedMutexLocker {
public:
    KXQtKeyedMutexLocker(KXQtKeyedMutex* mutex, const QString& key);
    KXQtKeyedMutexLocker(KXQtKeyedMutexLocker&& other) noexcept;
    ~KXQtKeyedMutexLocker();

private:
    KXQtKeyedMutex* mMutex;
    QString mKey;
};

/// A lock for each text: many keys can be held at once, each by one holder. Not re-entrant, and not fair.
class KXQtKeyedMutex {
public:
    KXQtKeyedMutexLocker locker(const QString& key) { return {this, key}; }

    void lock(const QString& key);
    void unlock(const QString& key);

    /// Calls `action` for each key that nobody holds. No key is taken meanwhile, so `action` must not use this mutex.
    void forEachUnlocked(const std::vector<QString>& keys, std::function<void(const QString&)> action);

private:
    QMutex mGuard;
    QWaitCondition mKeyReleased;
    std::set<QString> mBusyKeys; ///< Guarded by `mGuard`.
};
