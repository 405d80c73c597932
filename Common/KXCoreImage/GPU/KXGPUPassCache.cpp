/*
 * Moves passes between the free and the checked-out container under one mutex. A checkout takes a
 * free pass by its key or builds one, and a check-in files it under its pipeline's key again.
 */
#include "Common/KXCoreImage/GPU/KXGPUPassCache.h"

#include "Common/KXCoreImage/GPU/KXGPUPass.h"
#include "Platform/Core/KXErrors.h"

int KXGPUPassCache::checkoutPass(uint64_t key, std::shared_ptr<KXGPUPass>& pass)
{
    pass.reset();
    KX_REQUIRE(key != 0, kKXErrBadData);

    QMutexLocker locker(&mMutex);
    if (const auto free = mFreePasses.find(key); free != mFreePasses.end()) {
        pass = std::move(mFreePasses.extract(free).mapped());
    } else {
        std::shared_ptr<KXGPUPass> created;
        // If either step fails, no container has changed yet and the new pass is dropped.
        KX_TRY(createPass(key, created));
        KX_TRY(created->initialize(pipelineOf(key)));
        mAllPasses.insert(created);
        pass = std::move(created);
    }
    mCheckedOutPasses.insert(pass);
    return kKXNoError;
}

int KXGPUPassCache::checkinPass(const std::shared_ptr<KXGPUPass>& pass)
{
    QMutexLocker locker(&mMutex);
    KX_REQUIRE(pass, kKXErrNoObject);
    // Also stops a second check-in, which would put the pass in the free map twice.
    KX_REQUIRE(mCheckedOutPasses.contains(pass), kKXErrBadData);
    pass->reset();
    // Must come before the removal below, which refuses a checked-out pass.
    mCheckedOutPasses.erase(pass);
    mFreePasses.emplace(passKey(pass->pipeline()), pass);

    if (!pass->isReusable())
        KX_TRY(removePassLocked(pass));
    return kKXNoError;
}

int KXGPUPassCache::removePass(const std::shared_ptr<KXGPUPass>& pass)
{
    KX_REQUIRE(pass, kKXErrNoObject);

    QMutexLocker locker(&mMutex);
    return removePassLocked(pass);
}

int KXGPUPassCache::removePassLocked(const std::shared_ptr<KXGPUPass>& pass)
{
    KX_REQUIRE(pass, kKXErrNoObject);
    KX_REQUIRE(!mCheckedOutPasses.contains(pass), kKXErrBadData);
    // Compares passes, not keys, so others of the same pipeline stay free.
    std::erase_if(mFreePasses, [&](const auto& entry) { return entry.second == pass; });
    mAllPasses.erase(pass);
    return kKXNoError;
}
