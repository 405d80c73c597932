#pragma once

#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QByteArray>
#include <QList>
#include <QUndoCommand>

#include <map>
#include <string>

/// Puts the uuids of a photo's settings records on the clipboard, for the paste command. The GUI thread only.
///
/// The payload, of type `KXNDService::kNDMimeType`, is the uuids one after another, each a `QDataStream` string: a
/// 32-bit big-endian byte count and the characters as big-endian UTF-16.
class KXNDCopyCmd final : public QUndoCommand {
public:
    explicit KXNDCopyCmd(const QString& photo);
    ~KXNDCopyCmd() override;

    void redo() override;
    void undo() override {}
    int result() const { return mResult; }

    static QByteArray constructMimePayload(const QList<std::string>& uuids);
    /// Empty strings are passed over; reading stops at the first string that the payload cuts short.
    static void parseMimePayload(const QByteArray& payload, QList<std::string>& uuids);

private:
    QString mPhoto;
    std::map<std::string, KXSharedPtrCpp<KXNDPresetWrapper>> mSettings;
    int mResult = 0;
};
