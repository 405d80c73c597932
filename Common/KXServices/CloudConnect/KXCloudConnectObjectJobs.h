#pragma once

#include "Common/KXServices/CloudConnect/KXCloudConnectChange.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectController.h"
#include "Common/KXServices/ExploreService/Items/KXExploreChangeHint.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"

#include <map>
#include <mutex>
#include <vector>

class KXExploreBaseItem;

/// Uploads the records of catalog items (photos, versions, videos, folders, albums), read as they are when the job
/// runs, with the change hints that go with each. Queued jobs of the kind merge into one of at most 5000 items, 500
/// when it computes BlurHash texts.
///
/// Its entries name the items by GUID, each with its hints and a new flag. The payload lock guards them and both flags
/// and is held for the whole of `execute`, so that hints added while the job uploads are refused rather than lost.
class KXCloudConnectStoreObjectsJob final : public KXCloudConnectControllerJob {
public:
    static constexpr int kMaxMerged = 5000;
    static constexpr int kMaxMergedWithBlurHash = 500;
    /// The size of the previews that BlurHash texts are computed from.
    static constexpr int kBlurHashPreviewWidth = 160;
    static constexpr int kBlurHashPreviewHeight = 120;

    struct Entry {
        QString guid;
        std::vector<KXExploreServiceChangeHint> hints;
        bool isNew = false;
    };

    explicit KXCloudConnectStoreObjectsJob(KXCloudConnectController* controller);
    KXCloudConnectStoreObjectsJob(KXCloudConnectJobType kind, KXCloudConnectController* controller);

    /// Adds hints to the entry of the GUID of a job that isn't running; a set `isNew` marks the entry new. False,
    /// and nothing changes, when the job runs or holds no such GUID.
    bool addHints(const QString& guid, bool isNew, const std::vector<KXExploreServiceChangeHint>& hints);
    /// The entries in order, one for each item.
    std::vector<Entry> entries() const;
    void setEntries(const std::vector<Entry>& entries);
    void setComputeBlurHash(bool compute);
    bool computesBlurHash() const;
    /// Analog photos without metadata get it from their files before they are uploaded. Not stored.
    void setAnalogMetadata(bool analog);

    QString description() const override;
    bool matches(KXCloudConnectJobType kind, const QString& guid) const override;
    bool removeGuid(const QString& guid) override;
    KXCloudConnectControllerJob* clone() const override;
    int aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs) override;
    QJsonObject toJson() const override;
    void fromJson(const QJsonObject& record) override;
    int execute() override;

    /// Computes the photo's BlurHash from a small preview and writes it into the catalog; 1063 without the catalog.
    int computeBlurHash(KXCloudConnect& facade, KXExploreBaseItem* item);

private:
    void completeAnalogMetadata(KXExploreService* catalog, KXExploreBaseItem* item);

    mutable std::recursive_mutex mPayloadLock;
    bool mAnalogMetadata = false; // Guarded by `mPayloadLock`, as are the two below.
    bool mComputeBlurHash = false;
    std::vector<Entry> mEntries;
};

/// Removes the records of catalog items from the server, and by default tells the other clients. The items are named
/// by their catalog keys: GUID keys with their item types. A server that doesn't know the records (1111) ends the job
/// for good. The queue operations fill the keys before the job is queued; they aren't locked.
class KXCloudConnectDeleteObjectsJob final : public KXCloudConnectControllerJob {
public:
    explicit KXCloudConnectDeleteObjectsJob(KXCloudConnectController* controller);
    KXCloudConnectDeleteObjectsJob(KXCloudConnectJobType kind, KXCloudConnectController* controller);

    /// The items' keys, GUID keys of their types, in order.
    std::vector<KXExploreKey> keys() const;
    void setKeys(const std::vector<KXExploreKey>& keys);
    bool sendsMessages() const;
    /// A job that sends no messages takes part in no merge.
    void setSendMessages(bool send);

    QString description() const override;
    bool matches(KXCloudConnectJobType kind, const QString& guid) const override;
    KXCloudConnectControllerJob* clone() const override;
    int aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs) override;
    QJsonObject toJson() const override;
    void fromJson(const QJsonObject& record) override;
    int execute() override;

private:
    std::vector<KXExploreKey> mKeys;
    bool mSendMessages = true;
};

/// Posts change messages to the server's change bus. A 1098 never uses up the retries.
class KXCloudConnectStoreMessagesJob final : public KXCloudConnectControllerJob {
public:
    static constexpr int kMaxRetries = 3;

    explicit KXCloudConnectStoreMessagesJob(KXCloudConnectController* controller);
    KXCloudConnectStoreMessagesJob(KXCloudConnectJobType kind, KXCloudConnectController* controller);

    const std::vector<KXCloudConnectChange>& messages() const { return mMessages; }
    void setMessages(const std::vector<KXCloudConnectChange>& messages) { mMessages = messages; }

    QString description() const override;
    int aggregate(const std::vector<KXCloudConnectControllerJob*>& jobs) override;
    /// The messages in the wire form of the facade's sync service. An empty job, or one without a service to write
    /// them, writes an empty record, so it is never stored.
    QJsonObject toJson() const override;
    void fromJson(const QJsonObject& record) override;
    int execute() override;

private:
    /// Filled before the job is queued; not locked.
    std::vector<KXCloudConnectChange> mMessages;
};
