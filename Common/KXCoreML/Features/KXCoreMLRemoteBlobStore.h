#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

/// Named binary blobs that travel with a remote inference job: the provider's inputs go up, the service's outputs come
/// down. Copies share the blobs until either changes. One job uses a store on one thread at a time.
class KXCoreMLRemoteBlobStore {
public:
    /// Under a new UUID name, which it returns.
    QString store(const QByteArray& data);
    /// Replaces a blob of the same name; false for an empty name.
    bool store(const QString& name, const QByteArray& data);
    /// Leaves `data` alone when there is no such blob.
    bool load(const QString& name, QByteArray& data) const;

    int64_t blobCount() const { return mBlobs.size(); }
    int64_t totalBytes() const;
    /// What the blobs take as padded Base64, which decides whether a request carries them inline.
    int64_t totalEncodedBase64Bytes() const;
    static int64_t encodedBase64Size(int64_t bytes);

    void clear() { mBlobs = {}; }

private:
    QHash<QString, QByteArray> mBlobs;
};
