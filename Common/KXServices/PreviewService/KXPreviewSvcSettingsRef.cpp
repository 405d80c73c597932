/*
 * Builds the reference string from a list of settings records: each record becomes one text part,
 * and the parts go to the image cache's builder in the order of the list.
 */
#include "Common/KXServices/PreviewService/KXPreviewSvcSettingsRef.h"

#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Platform/Foundation/CFData.h"

#include <QCryptographicHash>

std::string KXPreviewSvcSettingsRef::part(const KXNDPresetWrapper* settings)
{
    std::string text = settings->uuid();
    if (CFDataRef data = settings->data()) {
        const QByteArray bytes(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), CFDataGetLength(data));
        // Keeps 16 hex digits, 8 of SHA-1's 20 bytes. Data that is present but empty still adds a
        // checksum.
        text += ":" + QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex().left(16).toStdString();
    }
    return text;
}

QString KXPreviewSvcSettingsRef::make(const std::vector<KXNDPresetWrapper*>& settings)
{
    std::vector<std::string> parts;
    for (const KXNDPresetWrapper* record : settings)
        parts.push_back(part(record));
    return KXImageCache::buildCacheRef(parts);
}
