/*
 * Small helpers for the diagnostic reports: text quoting and conversion, a timestamp, and a copy
 * of the application log.
 */
#include "Common/KXCoreML/Inference/KXCoreMLReportUtils.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXProduct.h"

#include <ctime>

// For example, a"b becomes "a""b". Commas and line breaks need no change inside the quotes.
std::string csvQuoted(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string utf8StringFromCFString(CFStringRef string)
{
    return string ? string->toStdString() : std::string();
}

std::string currentLocalTimestamp()
{
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    // The reentrant form fills a local struct, so threads don't share a static result.
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

void copyAppLogToReportFolder(__KXProduct* product, CFURLRef folder)
{
    if (!folder)
        return;
    CFURLPtr log;
    KXProductGetLogFilePathCopy(product, log.out());
    // A failed path lookup also ends here, through the null URL.
    if (!log || !KXFileMgrPathExists(log)) {
        KXLog("Inference: Failed to locate app log for compile report copy err=%d", 0);
        return;
    }
    const QString last = log->lastPathComponent();
    // A unique name keeps earlier copies in the folder; "app.log" stands in when the path has no
    // last component.
    const CFURLPtr destination = KXAdoptC(
        KXFileMgrCreateUniquePathName(folder, CFString::make(last.isEmpty() ? QString("app.log") : last).get(), true));
    if (!destination) {
        KXLog("Inference: Failed to create app log destination for compile report copy");
        return;
    }
    if (const int status = KXFileMgrCopyFile(log, destination); status != kKXNoError)
        KXLog("Inference: Failed to copy app log for compile report err=%d", status);
}
