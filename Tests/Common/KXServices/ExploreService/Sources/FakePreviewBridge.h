/*
 * Stands in for the preview generator in tests: the test fills sets of names and keys, the code
 * under test calls the bridge, and the test reads back the recorded calls. One mutex guards all
 * the state. One condition variable serves both directions: it tells the test that a request has
 * come in, and tells held requests that they may go on.
 */
#pragma once

#include "Common/KXServices/ExploreService/Items/Location/KXPhotoLocation.h"
#include "Common/KXServices/ExploreService/Service/IExplorePreviewBridge.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

/// A host's preview generator that renders nothing: it answers from sets that the test fills and records every call
/// in order, as "request:NAME", "invalidate:NAME", "update:NAME". Any thread may call it.
class FakePreviewBridge : public IExplorePreviewBridge {
public:
    int requestPreview(KXPhotoLocation* location, bool& hasPreview, bool& valid) override
    {
        const std::string name = nameOf(location);
        {
            std::unique_lock lock(mMutex);
            mCalls.push_back("request:" + name);
            ++mRequestsRunning;
            // Wakes `waitForRunningRequest`. The wait below gives up the mutex while requests are
            // held, so the test can see the count above 0 and change the sets meanwhile.
            mChanged.notify_all();
            mChanged.wait(lock, [this] { return !mHoldRequests; });
            --mRequestsRunning;
            // Looked up after the hold, so a preview given while the request waited counts.
            hasPreview = mWithPreview.contains(name);
            // `valid` is only ever lowered here; for other names it keeps the value the caller put
            // in.
            if (mInvalid.contains(name))
                valid = false;
        }
        return 0;
    }
    int updatePreview(KXPhotoLocation* location) override { return record("update:", location); }
    int invalidatePreview(KXPhotoLocation* location) override { return record("invalidate:", location); }
    int getPreview(const KXExploreKey&, bool, __KXImage*& image) override
    {
        image = nullptr;
        return 0;
    }
    bool hasPreview(const KXExploreKey& key) override
    {
        std::lock_guard lock(mMutex);
        return mWithPreviewKeys.contains(key);
    }
    void pausePreviews() override { record("pause"); }
    void resumePreviews() override { record("resume"); }
    int getSettingsCopy(const KXExploreKey&, KXNDPresetWrapper*& settings) override
    {
        settings = nullptr;
        return 0;
    }
    void hasPreviewData(const KXExploreKey&, int, bool& result) override { result = false; }

    /// The photo of this file name has a preview, by name and by key.
    void givePreview(const std::string& name, const KXExploreKey& key)
    {
        std::lock_guard lock(mMutex);
        mWithPreview.insert(name);
        mWithPreviewKeys.insert(key);
    }
    void markInvalid(const std::string& name)
    {
        std::lock_guard lock(mMutex);
        mInvalid.insert(name);
    }
    /// While held, every `requestPreview` waits inside the call.
    void holdRequests(bool hold)
    {
        std::lock_guard lock(mMutex);
        mHoldRequests = hold;
        mChanged.notify_all();
    }
    // Needs `holdRequests(true)` first: a request that isn't held raises and lowers the count
    // under one lock, so no other thread sees it above 0. Gives false after 30 seconds.
    bool waitForRunningRequest()
    {
        std::unique_lock lock(mMutex);
        return mChanged.wait_for(lock, std::chrono::seconds(30), [this] { return mRequestsRunning > 0; });
    }
    std::vector<std::string> calls() const
    {
        std::lock_guard lock(mMutex);
        return mCalls;
    }
    void clearCalls()
    {
        std::lock_guard lock(mMutex);
        mCalls.clear();
    }

private:
    static std::string nameOf(KXPhotoLocation* location)
    {
        return location ? location->name().toStdString() : std::string("<none>");
    }
    int record(const char* what, KXPhotoLocation* location = nullptr)
    {
        std::lock_guard lock(mMutex);
        // Without a location the entry is the bare word: "pause", or "update:" for a null
        // location. `requestPreview` calls `nameOf` itself and so records its placeholder for
        // null.
        mCalls.push_back(std::string(what) + (location ? nameOf(location) : std::string()));
        return 0;
    }

    mutable std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mCalls;
    std::set<std::string> mWithPreview;
    std::set<KXExploreKey> mWithPreviewKeys;
    std::set<std::string> mInvalid;
    bool mHoldRequests = false;
    int mRequestsRunning = 0;
};
