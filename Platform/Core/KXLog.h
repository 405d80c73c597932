#pragma once

#include <cstdarg>
#include <functional>
#include <string>
#include <string_view>

// The process-wide log. Any thread may write to it. Lines go to the handler that the host sets, and to standard error
// when the environment variable KX_LOG_STDERR is set.

#define KX_PRINTF(formatIndex, firstArgument) __attribute__((format(printf, formatIndex, firstArgument)))

enum KXLogLevel : int { kKXLogLevelError = 1, kKXLogLevelWarning = 2, kKXLogLevelInfo = 3, kKXLogLevelDebug = 4 };

/// Receives each line without its line break, on the thread that logs it, one line at a time. It must not log.
using KXLogHandler = std::function<void(std::string_view line)>;

/// Replaces the handler, and returns the previous one.
KXLogHandler KXLogSetHandler(KXLogHandler handler);

/// Records a failure and where it was seen; success and a cancel aren't recorded. Returns `code`.
int KXLogEvent(int code, const char* file, int line);

void KXLog(const char* format, ...) KX_PRINTF(1, 2);
void KXLogUTF8(const char* format, ...) KX_PRINTF(1, 2);

/// Writes a line that names its level, the area it comes from and, unless it is 0, a status code.
void KXLogWithParams(int level, const char* origin, int code, const char* format, ...) KX_PRINTF(4, 5);

/// Writes `text` as it stands.
void KXLogNoArgs(std::string_view text);

/// Whether the environment variable KX_DEBUG_ASSERT is set. Called after a GPU failure: a good place for a breakpoint.
bool KXLogGetDebugAssert();

std::string KXUtilsFormat(const char* format, ...) KX_PRINTF(1, 2);
std::string KXUtilsVFormat(const char* format, va_list arguments) KX_PRINTF(1, 0);
void KXUtilsLogVFormat(const std::string& format, va_list arguments);
