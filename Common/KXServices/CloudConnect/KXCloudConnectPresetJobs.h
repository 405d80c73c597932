#pragma once

#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"

#include <string>
#include <vector>

/// Uploads presets (develop presets, styles, search presets and the other usages of the settings service) with every
/// category they belong to, and the ancestors of those, that the server lacks; then marks all of them synchronised.
/// A new job waits half a second, so that saves in a row gather.
class KXCloudConnectStorePresetsJob final : public KXCloudConnectControllerJob {
public:
    /// Jobs whose presets hold this many bytes or more take part in no merge.
    static constexpr qint64 kMergeSizeLimit = 1000000;
    static constexpr int kWaitMs = 500;

    explicit KXCloudConnectStorePresetsJob(KXCloudConnectController* controller);

    /// The job's GUIDs (`guids`) name the same presets, for callers that look jobs up by them.
    void setPresetUUIDs(std::vector<std::string> uuids);
    const std::vector<std::string>& presetUUIDs() const { return mUuids; }

    QString description() const override;
    /// For `kAny` and the job's kind: whether the GUID is one of the presets.
    bool matches(KXCloudConnectJobType kind, const QString& guid) const override;
    bool removeGuid(const QString& guid) override;
    /// The base's answer, and only while the presets' data stays below the limit.
    bool canAggregate() const override;
    int aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs) override;
    QJsonObject toJson() const override;
    void fromJson(const QJsonObject& record) override;
    int execute() override;

    /// The label of a preset usage in descriptions: "NDE", "Preset", "Style", "Search Preset", "Smart Album".
    static QString usageLabel(int usage);

private:
    mutable qint64 mTotalSize = 0; ///< The presets' data, once computed.
    std::vector<std::string> mUuids;
};

/// Uploads preset categories: each one's preview into the user's cloud file storage, the records to the server, the
/// synchronised mark into the settings service, and an asset record for each preview.
class KXCloudConnectStorePresetCategoryJob final : public KXCloudConnectControllerJob {
public:
    explicit KXCloudConnectStorePresetCategoryJob(KXCloudConnectController* controller);

    /// The job's GUIDs (`guids`) name the same categories.
    void setCategoryUUIDs(std::vector<std::string> uuids);
    const std::vector<std::string>& categoryUUIDs() const { return mUuids; }

    QString description() const override;
    /// For `kAny` and the job's kind: whether the GUID is one of the categories.
    bool matches(KXCloudConnectJobType kind, const QString& guid) const override;
    bool removeGuid(const QString& guid) override;
    int aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs) override;
    QJsonObject toJson() const override;
    void fromJson(const QJsonObject& record) override;
    int execute() override;

    /// "assets/UUID.jpg": where a category's preview is stored.
    static QString previewStoragePath(const QString& uuid);

private:
    std::vector<std::string> mUuids;
};
