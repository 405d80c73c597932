/*
 * Reads the settings records of a photo from the service, type by type, and offers their uuids on
 * the clipboard. The clipboard is touched only after every type has been read, so a failed lookup
 * leaves its earlier contents in place and the error in mResult. constructMimePayload and
 * parseMimePayload are a pair: a change to the format of one needs the same change in the other.
 */
#include "Common/KXServices/NDService/KXNDCopyCmd.h"

#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/KXServices/NDService/KXNDUuid.h"
#include "Platform/Core/KXErrors.h"

#include <QClipboard>
#include <QDataStream>
#include <QGuiApplication>
#include <QMimeData>

KXNDCopyCmd::KXNDCopyCmd(const QString& photo)
    : mPhoto(photo)
{
}

KXNDCopyCmd::~KXNDCopyCmd() = default;

void KXNDCopyCmd::redo()
{
    const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
    // redo can run more than once, so records of an earlier run are dropped first.
    mSettings.clear();
    QList<std::string> types;
    mResult = KX_LOGGED(service->getSettingTypesForPhoto(mPhoto, types));
    if (mResult != kKXNoError)
        return;
    QList<std::string> uuids;
    for (const std::string& type : types) {
        QString photo = mPhoto;
        KXSharedPtrCpp<KXNDPresetWrapper> record;
        mResult = KX_LOGGED(service->getSettingForPhotoCopy(photo, type, record));
        if (mResult != kKXNoError)
            return;
        // A type without a record is left out of the payload and is not an error.
        if (!record)
            continue;
        uuids.append(record->uuid());
        mSettings[type] = record;
    }
    auto* data = new QMimeData;
    data->setData(KXNDService::kNDMimeType, constructMimePayload(uuids));
    // The clipboard takes ownership of data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

QByteArray KXNDCopyCmd::constructMimePayload(const QList<std::string>& uuids)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    // The uuid "ab" takes 8 bytes: 4 for the count, which is 4, and 2 for each character.
    for (const std::string& uuid : uuids)
        stream << QString::fromStdString(uuid);
    return payload;
}

void KXNDCopyCmd::parseMimePayload(const QByteArray& payload, QList<std::string>& uuids)
{
    uuids.clear();
    // Qt checks a string's claimed length against what the stream holds: a string cut short ends the reading. The
    // uuids are only looked up, and only the service's own form of uuid ever names a file (`presetFilePath`).
    QDataStream stream(payload);
    while (!stream.atEnd()) {
        QString text;
        stream >> text;
        // The uuids read before the broken string stay in the list.
        if (stream.status() != QDataStream::Ok)
            return;
        if (!text.isEmpty())
            uuids.append(text.toStdString());
    }
}
