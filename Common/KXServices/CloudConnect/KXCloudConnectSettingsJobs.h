#pragma once

#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Platform/Core/KXSharedPtr.h"

#include <vector>

class KXNDPresetWrapper;

/// Uploads the develop settings of photos, each tied to its photo, in one call of batches. An entry queued by photo
/// alone reads the photo's settings when the job runs; one read back from its record fetches the settings of its UUID
/// again, so the job always sends the settings as they are. Queued jobs of the kind merge into one.
class KXCloudConnectStoreSettingsJob final : public KXCloudConnectControllerJob {
public:
    struct Entry {
        KXSharedPtrCpp<KXNDPresetWrapper> settings; ///< Null: the photo's own, read when the job runs.
        QString photoGuid;
    };

    explicit KXCloudConnectStoreSettingsJob(KXCloudConnectController* controller);
    KXCloudConnectStoreSettingsJob(KXCloudConnectJobType kind, KXCloudConnectController* controller);

    void addEntry(KXNDPresetWrapper* settings, const QString& photoGuid);
    /// Whether the queue operation's GUIDs or entries are there; entries come first.
    std::vector<Entry> entries() const;

    QString description() const override;
    /// For `kAny` and the job's kind: whether an entry is of the photo.
    bool matches(KXCloudConnectJobType kind, const QString& guid) const override;
    bool removeGuid(const QString& guid) override;
    int aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs) override;
    QJsonObject toJson() const override;
    void readJson(const QJsonObject& record) override;
    int execute(KXCloudConnect& facade) override;

private:
    std::vector<Entry> mEntries; // Changed only while the job is queued, under the queue lock.
};
