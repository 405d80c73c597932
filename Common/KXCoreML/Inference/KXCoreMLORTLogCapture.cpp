/*
 * Maps session log identifiers to open capture files for the whole process. A scope opens the file
 * and owns the capture, while the map holds only a weak reference; find() returns shared
 * ownership, so a capture outlives its scope while a caller still uses it.
 */
#include "Common/KXCoreML/Inference/KXCoreMLORTLogCapture.h"

#include "Platform/Core/KXFileMgr.h"

#include <cstdlib>
#include <unordered_map>

namespace {

struct Registry {
    std::mutex mutex;
    std::unordered_map<std::string, std::weak_ptr<KXCoreMLORTLogCapture>> captures; // Guarded by `mutex`.
};

Registry& registry()
{
    static Registry instance;
    return instance;
}

} // namespace

KXCoreMLORTLogCaptureScope::KXCoreMLORTLogCaptureScope(const std::string& logID, CFURLRef url)
{
    if (logID.empty() || !url)
        return;
    const std::unique_ptr<char, decltype(&std::free)> path(KXFileMgrGetFileSystemRepresentationUTF8Copy(url),
                                                           std::free);
    if (!path)
        return;
    auto capture = std::make_shared<KXCoreMLORTLogCapture>();
    capture->mFile.open(path.get(), std::ios::out | std::ios::trunc);
    if (!capture->mFile.is_open())
        return;
    // Set only once the file is open, so an empty identifier tells the destructor that nothing was
    // registered.
    mLogID = logID;
    mCapture = std::move(capture);
    std::lock_guard lock(registry().mutex);
    registry().captures[mLogID] = mCapture;
}

KXCoreMLORTLogCaptureScope::~KXCoreMLORTLogCaptureScope()
{
    // Unregistering comes first, so that no new caller can find the capture while it closes.
    if (!mLogID.empty()) {
        std::lock_guard lock(registry().mutex);
        registry().captures.erase(mLogID);
    }
    if (mCapture) {
        // A caller of find() may still hold the capture; its mutex keeps the close from
        // interrupting a write made under the same lock.
        std::lock_guard lock(mCapture->mMutex);
        if (mCapture->mFile.is_open()) {
            mCapture->mFile.flush();
            mCapture->mFile.close();
        }
    }
}

std::shared_ptr<KXCoreMLORTLogCapture> KXCoreMLORTLogCaptureScope::find(const char* logID)
{
    if (!logID || !*logID)
        return nullptr;
    std::lock_guard lock(registry().mutex);
    const auto entry = registry().captures.find(logID);
    if (entry == registry().captures.end())
        return nullptr;
    std::shared_ptr<KXCoreMLORTLogCapture> capture = entry->second.lock();
    if (!capture)
        registry().captures.erase(entry);
    return capture;
}
