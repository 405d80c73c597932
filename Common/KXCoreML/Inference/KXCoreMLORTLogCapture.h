#pragma once

#include "Platform/Foundation/CFURL.h"

#include <fstream>
#include <memory>
#include <mutex>
#include <string>

/// The file that receives every runtime message of one session while a diagnostic compilation runs.
class KXCoreMLORTLogCapture {
public:
    std::mutex mMutex;
    std::ofstream mFile; // Guarded by `mMutex`.
};

/// Opens a capture for a session's log identifier and registers it for as long as it lives. A file that can't be
/// opened is skipped silently.
class KXCoreMLORTLogCaptureScope {
public:
    KXCoreMLORTLogCaptureScope(const std::string& logID, CFURLRef url);
    ~KXCoreMLORTLogCaptureScope();
    KXCoreMLORTLogCaptureScope(const KXCoreMLORTLogCaptureScope&) = delete;
    KXCoreMLORTLogCaptureScope& operator=(const KXCoreMLORTLogCaptureScope&) = delete;

    /// The capture registered under an identifier; empty when there is none or it has closed.
    static std::shared_ptr<KXCoreMLORTLogCapture> find(const char* logID);

private:
    std::string mLogID;
    std::shared_ptr<KXCoreMLORTLogCapture> mCapture;
};
