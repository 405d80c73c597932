#include "Common/KXCoreImage/GPU/KXGPUPassCache.h"

#include "Common/KXCoreImage/GPU/KXGPUPass.h"
#include "Common/KXCoreImage/GPU/KXGPUShaderVariables.h"
#include "Platform/Core/KXErrors.h"

int KXGPUPassCache::checkoutPass(KXGPUPipeline* pipeline, std::shared_ptr<KXGPUPass>& pass)
{
    pass.reset();
    KX_REQUIRE(pipeline, kKXErrBadData);

    QMutexLocker locker(&mMutex);
    if (const auto free = mFreePasses.find(pipeline); free != mFreePasses.end()) {
        pass = std::move(mFreePasses.extract(free).mapped());
    } else {
        std::shared_ptr<KXGPUPass> created;
        KX_TRY(createPass(pipeline, created));
        KX_REQUIRE(created, kKXErrNoObject);
        KX_TRY(created->initialize(pipeline));
        pass = std::move(created);
    }
    mCheckedOutPasses.insert(pass);
    return kKXNoError;
}

int KXGPUPassCache::checkinPass(const std::shared_ptr<KXGPUPass>& pass)
{
    KX_REQUIRE(pass, kKXErrNoObject);

    QMutexLocker locker(&mMutex);
    KX_REQUIRE(mCheckedOutPasses.erase(pass) == 1, kKXErrBadData);
    pass->reset();

    // A uniform that a filter leaves unset must read 0, whoever used the pass before.
    if (KXGPUShaderVariables* variables = pass->shaderVariables())
        variables->clearValues();

    if (!pass->isReusable())
        return removePassLocked(pass);
    mFreePasses.emplace(pass->pipeline(), pass);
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
    std::erase_if(mFreePasses, [&](const auto& entry) { return entry.second == pass; });
    return kKXNoError;
}
