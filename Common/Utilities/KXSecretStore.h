#pragma once

#include <QJsonObject>
#include <QString>

#include <mutex>

/// Where the library keeps its secrets (the sync's account secret and storage key, the component server's token): the
/// desktop's Secret Service where one runs on the session bus, else one JSON file that only its owner may read or write
/// (mode 0600). Settings hold only a reference ("secret-store:" and a name), never the value. Thread-safe: every
/// operation takes `mMutex`.
class KXSecretStore {
public:
    static constexpr const char* kReferencePrefix = "secret-store:";

    /// `fallbackFile` is the owner-only file used when no Secret Service answers.
    explicit KXSecretStore(const QString& fallbackFile);

    /// Stores `value` under `name` and returns its reference; an empty value removes it and returns empty text.
    QString put(const QString& name, const QString& value);
    /// The value that a reference names; empty when it names nothing.
    QString get(const QString& reference);
    void remove(const QString& reference);

    static bool isReference(const QString& text) { return text.startsWith(kReferencePrefix); }
    /// Whether the values live in the desktop's Secret Service.
    bool usesSecretService();
    QString fallbackFile() const { return mFile; }

private:
    bool serviceAvailable();
    bool servicePut(const QString& name, const QString& value);
    bool serviceGet(const QString& name, QString& value);
    void serviceRemove(const QString& name);
    QJsonObject readFile() const;
    bool writeFile(const QJsonObject& secrets) const;

    const QString mFile;
    std::mutex mMutex;
    int mService = -1; // -1 not asked yet, 0 absent, 1 present. Guarded by `mMutex`.
};
