/*
 * Reads the sync settings from config.json at construction and writes them back in save(), which
 * adds three values of this class to the JSON object that the inherited toJson() supplies.
 */
#include "Host/Sync/HostSyncConfig.h"

#include "Platform/Core/KXErrors.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

HostSyncConfig::HostSyncConfig(const QString& folder)
    : KXCloudConnectConfig(QDir(folder).filePath("secrets.json"))
    , mFolder(folder)
{
    QFile file(QDir(folder).filePath("config.json"));
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonObject json = QJsonDocument::fromJson(file.readAll()).object();
        mLastId = json["LastMessageID"].toString();
        mLastTime = QDateTime::fromString(json["LastMessageTimestamp"].toString(), Qt::ISODate);
        mFirstRunPending = json["FirstRunPending"].toBool();
        // The three members must be loaded before this point, because save() writes them out again
        // and would otherwise replace the stored values with defaults.
        if (fromJson(json))
            save();
    }
}

int HostSyncConfig::save()
{
    const std::lock_guard lock(mSaveMutex);
    QJsonObject json = toJson();
    json["LastMessageID"] = mLastId;
    // Kept in UTC to whole seconds: 14:00:00.750 at +02:00 is stored as 12:00:00Z.
    json["LastMessageTimestamp"] = mLastTime.isValid() ? mLastTime.toUTC().toString(Qt::ISODate) : QString();
    json["FirstRunPending"] = mFirstRunPending;
    QDir().mkpath(mFolder);
    // QSaveFile replaces config.json only on commit(), so a failed write leaves the previous
    // settings in place.
    QSaveFile file(QDir(mFolder).filePath("config.json"));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(json).toJson()) < 0 || !file.commit())
        return KX_LOGGED(kKXErrWrite);
    return kKXNoError;
}
