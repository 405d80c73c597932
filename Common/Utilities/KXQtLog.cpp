#include "Common/Utilities/KXQtLog.h"

#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXStream.h"

#include <QDateTime>
#include <QDebug>
#include <QMutex>

namespace KXQtLog {

QString defaultPrefix(const LogParams& params)
{
    const QString time = QStringLiteral("%1 ").arg(static_cast<quint32>(QDateTime::currentMSecsSinceEpoch()));
    return params.name.isEmpty() ? time : time + ' ' + params.name + ' ';
}

bool defaultFilter(int level, const LogParams& params)
{
    return level <= params.level;
}

QString arg(qint64 number, const QString& text)
{
    return QString::number(number) + text;
}

QString arg(qint64 first, const QString& firstText, qint64 second, const QString& secondText)
{
    return arg(first, firstText) + arg(second, secondText);
}

void write(const LogParams& params, const QString& message)
{
    if (params.flags & kLogToConsole) {
        QMessageLogger().debug() << (params.prefix(params) + message).toLocal8Bit().constData();
    }
    if (!(params.flags & kLogToFile)) {
        return;
    }
    const std::string text = message.toStdString();
    if (!params.stream) {
        KXLogNoArgs(text);
        return;
    }
    // A service's threads share its stream, and streams don't lock.
    static QBasicMutex streamMutex;
    const QMutexLocker lock(&streamMutex);
    static_cast<void>(KXStreamWrite(params.stream, text.data(), text.size()));
}

} // namespace KXQtLog
