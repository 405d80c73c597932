/*
 * Keeps blobs in a hash by name and works out their size, raw or as Base64, by walking all of them
 * on each call.
 */
#include "Common/KXCoreML/Features/KXCoreMLRemoteBlobStore.h"

#include <QUuid>

QString KXCoreMLRemoteBlobStore::store(const QByteArray& data)
{
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces);
    mBlobs.insert(name, data);
    return name;
}

bool KXCoreMLRemoteBlobStore::store(const QString& name, const QByteArray& data)
{
    if (name.isEmpty())
        return false;
    mBlobs.insert(name, data);
    return true;
}

bool KXCoreMLRemoteBlobStore::load(const QString& name, QByteArray& data) const
{
    const auto blob = mBlobs.constFind(name);
    if (blob == mBlobs.constEnd())
        return false;
    data = *blob;
    return true;
}

int64_t KXCoreMLRemoteBlobStore::totalBytes() const
{
    int64_t total = 0;
    for (const QByteArray& blob : mBlobs)
        total += blob.size();
    return total;
}

int64_t KXCoreMLRemoteBlobStore::totalEncodedBase64Bytes() const
{
    int64_t total = 0;
    // Summed blob by blob, since each is padded on its own: two blobs of 1 byte take 8 characters,
    // not 4.
    for (const QByteArray& blob : mBlobs)
        total += encodedBase64Size(blob.size());
    return total;
}

int64_t KXCoreMLRemoteBlobStore::encodedBase64Size(int64_t bytes)
{
    // Rounds up to whole groups of three: 4 bytes give 8.
    return bytes <= 0 ? 0 : 4 * ((bytes + 2) / 3);
}
