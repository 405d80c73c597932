/*
 * Formats log lines and delivers them to a handler, to standard error or to a list held by the
 * current thread. The formatting functions all end in KXLogNoArgs, which strips one line break and
 * picks the destination. The handler is shared by all threads under one mutex, while a hold
 * concerns only its own thread.
 */
#include "Platform/Core/KXLog.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLogHold.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

namespace {

struct Log {
    std::mutex mutex;
    KXLogHandler handler; // Guarded by `mutex`.
    // Read once, when the log is first used; later changes of the environment have no effect.
    const bool echoes = std::getenv("KX_LOG_STDERR") != nullptr;
};

/// Never destroyed, so that static destructors may log.
Log& sharedLog()
{
    static Log& log = *new Log;
    return log;
}

/// Where this thread's lines are kept instead of written, while a hold lives.
thread_local std::vector<std::string>* tHeldLines = nullptr;

} // namespace

// Remembers the outer hold's list for the destructor to restore, so holds must end in reverse
// order and on the thread that began them.
KXLogHold::KXLogHold(std::vector<std::string>& lines)
    : mPrevious(std::exchange(tHeldLines, &lines))
{
}

KXLogHold::~KXLogHold()
{
    tHeldLines = mPrevious;
}

KXLogHandler KXLogSetHandler(KXLogHandler handler)
{
    Log& log = sharedLog();
    const std::lock_guard lock(log.mutex);
    return std::exchange(log.handler, std::move(handler));
}

void KXLogNoArgs(std::string_view text)
{
    if (text.ends_with('\n'))
        text.remove_suffix(1);
    // Held lines reach neither standard error nor the handler, and need no lock because the list
    // belongs to this thread's hold.
    if (tHeldLines) {
        tHeldLines->emplace_back(text);
        return;
    }

    Log& log = sharedLog();
    // Held during the handler call too, so once KXLogSetHandler returns, the previous handler is
    // no longer running. A handler that sets a handler would lock the mutex twice.
    const std::lock_guard lock(log.mutex);
    if (log.echoes)
        std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    if (log.handler)
        log.handler(text);
}

int KXLogEvent(int code, const char* file, int line)
{
    if (code != kKXNoError && code != kKXErrCancelled)
        KXLog("Event %d on line %d of %s", code, line, file);
    return code;
}

void KXLog(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    KXLogNoArgs(KXUtilsVFormat(format, arguments));
    va_end(arguments);
}

void KXLogUTF8(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    KXUtilsLogVFormat(format, arguments);
    va_end(arguments);
}

void KXLogWithParams(int level, const char* origin, int code, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const std::string message = KXUtilsVFormat(format, arguments);
    va_end(arguments);

    const std::string status = code == kKXNoError ? std::string() : KXUtilsFormat(" (%d)", code);
    // Level 2, origin "Cache", code 5 and message "full" give "[2] Cache: full (5)". The message
    // is passed as an argument, so percent signs in it aren't read as a format.
    KXLog("[%d] %s: %s%s", level, origin ? origin : "", message.c_str(), status.c_str());
}

bool KXLogGetDebugAssert()
{
    static const bool enabled = std::getenv("KX_DEBUG_ASSERT") != nullptr;
    return enabled;
}

std::string KXUtilsFormat(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::string text = KXUtilsVFormat(format, arguments);
    va_end(arguments);
    return text;
}

std::string KXUtilsVFormat(const char* format, va_list arguments)
{
    va_list copy;
    // Measuring uses up an argument list, so it works on a copy and leaves the original for the
    // second pass.
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0)
        return {};

    std::string text(length, '\0');
    // The length excludes the terminating zero, which lands on the string's own terminator.
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    return text;
}

void KXUtilsLogVFormat(const std::string& format, va_list arguments)
{
    KXLogNoArgs(KXUtilsVFormat(format.c_str(), arguments));
}
