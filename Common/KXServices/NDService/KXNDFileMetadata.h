#pragma once

#include "Platform/Core/CBaseCore.h"

#include <QDateTime>
#include <QJsonObject>

#include <cstdint>
#include <string>

/// What the settings service last saw of one sidecar on disk. Stored as a compact JSON object of "exists",
/// "timestamp", "size" and "last_checked". No lock: holders serialise.
class KXNDFileMetadata : public CBaseCore {
public:
    bool changed() const { return mChanged; }
    void setChanged(bool changed) { mChanged = changed; }
    bool exists() const { return mExists; }
    void setExists(bool exists);
    QDateTime timestamp() const { return mTimestamp; }
    void setTimestamp(const QDateTime& timestamp);
    uint64_t size() const { return mSize; }
    void setSize(uint64_t size);
    /// Seconds since 1970 UTC.
    int64_t lastChecked() const { return mLastChecked; }
    void setLastChecked(int64_t seconds);

    int toJson(QJsonObject& object) const;
    int fromJson(const QJsonObject& object);
    int toText(std::string& text) const;
    int fromText(const std::string& text);
    /// Whether a stored text is a record of this kind: an object with "size" and "last_checked".
    static bool isValidText(const std::string& text);

private:
    bool mChanged = false;
    bool mExists = false;
    QDateTime mTimestamp;
    uint64_t mSize = 0;
    int64_t mLastChecked = 0;
};
