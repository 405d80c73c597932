#pragma once

#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Platform/Core/KXSharedPtr.h"

#include <vector>

class KXNDPresetWrapper;

/// Uploads the develop settings of photos, each tied to its photo, in one call of batches. The job holds the settings
/// records it was given; its stored record keeps only their UUIDs, so a job read back from it fetches the settings
/// again and sends them as they are then. Queued jobs of the kind merge into one.
class KXCloudConnectStoreSettingsJob final : public KXCloudConnectControllerJob {
public:
    struct Entry {
        KXSharedPtrCpp<KXNDPresetWrapper> settings;
        QString photoGuid;
    };

    explicit KXCloudConnectStoreSettingsJob(KXCloudConnectController* controller);

    void addEntry(KXNDPresetWrapper* settings, const QString& photoGuid);
    const std::vector<Entry>& entries() const;

    QString description() const override;
    /// For `kAny` only: whether an entry is of the photo.
    bool matches(KXCloudConnectJobType kind, const QString& guid) const override;
    bool removeGuid(const QString& guid) override;
    int aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs) override;
    QJsonObject toJson() const override;
    void fromJson(const QJsonObject& record) override;
    int execute() override;

private:
    std::vector<Entry> mEntries; // Changed only while the job is queued, under the queue lock.
};
