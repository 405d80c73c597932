#pragma once

#include "Common/Utilities/KXQtPath.h"

#include <concepts>
#include <functional>

struct __KXStream;

/// The sink of the services' switchable diagnostics. Status codes go through `KXLogEvent` instead.
namespace KXQtLog {

enum LogFlag : int {
    kLogToFile = 1,    ///< To the record's stream or, without one, to the library's log.
    kLogToConsole = 2, ///< To Qt's debug output, behind the record's prefix.
};

struct LogParams;

/// The time in milliseconds and the record's name.
QString defaultPrefix(const LogParams& params);
/// Accepts the levels up to the record's.
bool defaultFilter(int level, const LogParams& params);

/// How much a service logs, and where to. An owner that replaces its record while others log must lock for that.
struct LogParams {
    int level = 0; ///< Higher is more verbose.
    int flags = kLogToFile;
    QString name;
    KXQtPath path;                ///< The file that the owner opens for `stream`.
    __KXStream* stream = nullptr; ///< Borrowed.
    std::function<QString(const LogParams&)> prefix = defaultPrefix;
    std::function<bool(int level, const LogParams&)> filter = defaultFilter;
};

/// Writes a message, whatever the level. It brings its own line end. May be called from any thread.
void write(const LogParams& params, const QString& message);

/// A number in decimal followed by a text, as one part of a message.
QString arg(qint64 number, const QString& text);
/// Two numbers, each followed by its text.
QString arg(qint64 first, const QString& firstText, qint64 second, const QString& secondText);

/// Joins texts and numbers into one message and writes it, if the record's filter accepts the level; a refused line
/// is never built.
template <class... Parts>
void log(int level, const LogParams& params, const Parts&... parts)
{
    if (!params.filter(level, params)) {
        return;
    }
    QString message;
    const auto append = [&message]<class Part>(const Part& part) {
        if constexpr (std::integral<Part> || std::floating_point<Part>) {
            message += QString::number(+part);
        } else if constexpr (std::is_enum_v<Part>) {
            message += QString::number(static_cast<qint64>(part));
        } else {
            message += part;
        }
    };
    (append(parts), ...);
    write(params, message);
}

} // namespace KXQtLog
