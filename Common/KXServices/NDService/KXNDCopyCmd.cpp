#include "Common/KXServices/NDService/KXNDCopyCmd.h"

#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/KXServices/NDService/KXNDUuid.h"
#include "Platform/Core/KXErrors.h"

#include <QClipboard>
#include <QDataStream>
#include <QGuiApplication>
#include <QMimeData>

namespace {

/// A uuid is 36 characters of two bytes each.
constexpr quint32 kUuidBytes = 72;

} // namespace

KXNDCopyCmd::KXNDCopyCmd(const QString& photo)
    : mPhoto(photo)
{
}

KXNDCopyCmd::~KXNDCopyCmd() = default;

void KXNDCopyCmd::redo()
{
    const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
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
        if (!record)
            continue;
        uuids.append(record->uuid());
        mSettings[type] = record;
    }
    auto* data = new QMimeData;
    data->setData(KXNDService::kNDMimeType, constructMimePayload(uuids));
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
}

QByteArray KXNDCopyCmd::constructMimePayload(const QList<std::string>& uuids)
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    for (const std::string& uuid : uuids)
        stream << QString::fromStdString(uuid);
    return payload;
}

void KXNDCopyCmd::parseMimePayload(const QByteArray& payload, QList<std::string>& uuids)
{
    uuids.clear();
    QDataStream stream(payload.left(kMaxPayloadSize));
    while (!stream.atEnd()) {
        // The length is checked before anything is read for it: a payload may claim up to 4 GB.
        quint32 bytes = 0;
        stream >> bytes;
        if (stream.status() != QDataStream::Ok)
            return;
        if (bytes == 0xFFFFFFFF || bytes == 0)
            continue;
        if (bytes != kUuidBytes)
            return;
        QByteArray units(int(bytes), Qt::Uninitialized);
        if (stream.readRawData(units.data(), int(bytes)) != int(bytes))
            return;
        QString text(int(bytes / 2), Qt::Uninitialized);
        for (int i = 0; i < text.size(); ++i)
            text[i] = QChar(ushort((uchar(units[2 * i]) << 8) | uchar(units[2 * i + 1])));
        if (!KXNDIsValidUuid(text))
            return;
        uuids.append(text.toStdString());
    }
}
