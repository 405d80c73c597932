#pragma once

#include <QString>

#include <string>

// The settings service names a preset by the UTF-8 bytes of its UUID.

inline std::string QStringToNdServiceUuid(const QString& text)
{
    return text.toStdString();
}

inline QString ndServiceUuidToQString(const std::string& uuid)
{
    return QString::fromStdString(uuid);
}
