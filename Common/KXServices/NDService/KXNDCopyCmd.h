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
    /// A payload from the clipboard comes from any program: it is read only up to this size.
    static constexpr qsizetype kMaxPayloadSize = 64 * 1024;

    explicit KXNDCopyCmd(const QString& photo);
    ~KXNDCopyCmd() override;

    void redo() override;
    void undo() override {}
    int result() const { return mResult; }

    static QByteArray constructMimePayload(const QList<std::string>& uuids);
    /// Only well-formed uuids of the service's form come out; reading stops at the first string that is cut short,
    /// too long, or not a uuid, and at the size cap.
    static void parseMimePayload(const QByteArray& payload, QList<std::string>& uuids);

private:
    QString mPhoto;
    std::map<std::string, KXSharedPtrCpp<KXNDPresetWrapper>> mSettings;
    int mResult = 0;
};
