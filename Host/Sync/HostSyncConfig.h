/*
 * Answers the sync's questions about its host, partly with fixed values and partly from the last
 * message and first-run flag that it holds in memory. The setters change only the members; save()
 * carries them to disk, and the next object made on the same folder reads them back.
 */
#pragma once

#include "Common/KXServices/CloudConnect/IKXCloudPhotoBuilder.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectConfig.h"

#include <QDateTime>
#include <QDir>
#include <QString>

#include <mutex>

/// The sync's settings of one catalog, in DB/Sync/config.json; its secrets go to DB/Sync/secrets.json (owner-only)
/// where no Secret Service runs.
class HostSyncConfig final : public KXCloudConnectConfig {
public:
    /// Reads the settings kept in `folder`, if any.
    explicit HostSyncConfig(const QString& folder);

    bool isSyncHost() override { return true; }
    std::string getPluginID() override { return {}; }
    int getBuildNumber() override { return 1; }
    int getMajorVersion() override { return 1; }
    QString getClientType() override { return "kxhost"; }
    bool isEnabled() override { return true; }
    bool isFirstRunPending() override { return mFirstRunPending; }
    void setFirstRunPending(bool pending) override { mFirstRunPending = pending; }
    KXQtPath getCacheLocation() override { return KXQtPath(QDir(mFolder).filePath("Cache"), true); }
    KXQtPath getDatabaseLocation() override { return KXQtPath(mFolder, true); }
    void setLastMessageID(const QString& id) override { mLastId = id; }
    QString getLastMessageID() override { return mLastId; }
    void setLastMessageTimestamp(const QDateTime& time) override { mLastTime = time; }
    QDateTime getLastMessageTimestamp() override { return mLastTime; }
    qint64 getCacheQuota() override { return 0; }
    _KXSize getPreviewSize() override { return {1024, 1024}; }
    KXQtPhotoBuilder* createPhotoBuilder() override { return IKXCloudPhotoBuilder::create(); }
    // Returns kKXNoError, or kKXErrWrite if the file cannot be opened, written or committed.
    int save() override;

private:
    const QString mFolder;
    // Held for the whole of save(), so that two saves take turns from building the JSON to the
    // commit.
    std::mutex mSaveMutex;
    QString mLastId;
    QDateTime mLastTime;
    // Stays false when config.json cannot be opened or lacks the key.
    bool mFirstRunPending = false;
};
