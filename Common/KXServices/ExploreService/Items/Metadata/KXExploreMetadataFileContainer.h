#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreLockStripes.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataFile.h"

#include <QList>
#include <QMap>

#include <mutex>

/// The sidecars of one photo or video, at most one of each kind. It guards them itself.
class KXExploreMetadataFileContainer {
public:
    KXExploreMetadataFileContainer() = default;
    KXExploreMetadataFileContainer& operator=(const KXExploreMetadataFileContainer& other);

    /// The tag in the owner's record and the key in the JSON form, which the owner sets once.
    void setPersistableIDToUse(int tag, const QString& jsonKey);
    int persistableID() const { return mTag; }

    bool isEmpty() const { return files().isEmpty(); }
    void clear();
    /// In the order of their kinds.
    void metadataFiles(QList<KXExploreMetadataFile>& list) const { list = files().values(); }
    void removeMetadataFile(int type);
    /// Stores the file unless its size and time are those already known. Returns true when it did, and `updated` then
    /// tells whether it replaced one.
    bool updateMetadataFile(const KXExploreMetadataFile* file, bool& updated);

    /// The older, binary form, which is only read.
    int readBytesV1(KXExplorePersistableStream& stream);
    int readBytesV2(KXExplorePersistableStream& stream);
    /// An empty container writes nothing, here and to JSON.
    void writeBytes(KXExplorePersistableStream& stream) const;
    void showJson(QJsonObject& json) const;
    QJsonObject toJson() const;
    /// Files of other kinds stay.
    void fromJson(const QJsonObject& json);

private:
    static inline const QString kNoKey;

    QMap<int, KXExploreMetadataFile> files() const;

    int mTag = 0;
    /// Shared by all containers that use the key.
    const QString* mJsonKey = &kNoKey;
    /// A stripe: nothing else is locked while it is held.
    std::mutex& mutex() const { return KXExploreLockStripes::of(this); }
    QMap<int, KXExploreMetadataFile> mFiles; // Guarded by `mutex()`.
};
