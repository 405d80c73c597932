#pragma once

#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"

#include <string>
#include <utility>
#include <vector>

/// Unlinks develop settings from photos on the server: each entry is a photo GUID and a settings UUID. A failed
/// job is not tried again. Queued jobs of the kind merge into one.
class KXCloudConnectDeleteSettingsJob final : public KXCloudConnectControllerJob {
public:
    using Link = std::pair<QString, std::string>;

    explicit KXCloudConnectDeleteSettingsJob(KXCloudConnectController* controller);

    void setEntries(std::vector<Link> entries) { mEntries = std::move(entries); }
    const std::vector<Link>& entries() const { return mEntries; }

    QString description() const override;
    bool matches(KXCloudConnectJobType, const QString&) const override { return false; }
    bool removeGuid(const QString& guid) override;
    int aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs) override;
    QJsonObject toJson() const override;
    void fromJson(const QJsonObject& record) override;
    int execute() override;

private:
    std::vector<Link> mEntries; // Changed only while the job is queued, under the queue lock.
};

/// Deletes preset categories on the server, with their preview files in the storage and their asset records.
class KXCloudConnectDeletePresetCategoryJob final : public KXCloudConnectControllerJob {
public:
    explicit KXCloudConnectDeletePresetCategoryJob(KXCloudConnectController* controller);

    void setCategoryUUIDs(std::vector<QString> uuids) { mUuids = std::move(uuids); }
    const std::vector<QString>& categoryUUIDs() const { return mUuids; }

    QString description() const override;
    bool matches(KXCloudConnectJobType kind, const QString& guid) const override;
    bool removeGuid(const QString& guid) override;
    /// The UUIDs of the given jobs one after another, duplicates kept.
    int aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs) override;
    QJsonObject toJson() const override;
    void fromJson(const QJsonObject& record) override;
    int execute() override;

private:
    std::vector<QString> mUuids;
};
