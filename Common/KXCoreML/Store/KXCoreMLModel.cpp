/*
 * Passes the calls on a model to one ONNX engine, held in mImpl. Only a configureWithArchive that
 * succeeds puts an engine there; compileWithArchive works on an engine of its own and drops it.
 * Without an engine the getters answer null, zero or false, lookups by index throw, and evaluate
 * and extractDataCopy fail with kKXErrNoObject. An evaluation runs the engine between the
 * provider's willEvaluate and didEvaluate, inside one progress stage that is closed on failure as
 * well as on success.
 */
#include "Common/KXCoreML/Store/KXCoreMLModel.h"

#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Common/KXCoreML/Inference/KXCoreMLModelONNX.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProgress.h"

#include <QCoreApplication>

#include <stdexcept>

KXCoreMLModel::KXCoreMLModel() = default;
KXCoreMLModel::~KXCoreMLModel() = default;

int KXCoreMLModel::startup(const KXCoreMLDeviceManagerParams& params,
                           std::vector<std::shared_ptr<KXCoreMLDevice>>& devices)
{
    return KX_LOGGED(KXCoreMLModelONNX::startupEngine(params, devices));
}

void KXCoreMLModel::shutdown()
{
    KXCoreMLModelONNX::shutdownEngine();
}

int KXCoreMLModel::configureWithArchive(const KXCoreMLConfigureParams& params,
                                        const std::shared_ptr<KXCoreMLDevice>& device, KXCoreMLArchiveReader* reader)
{
    // A caller without a reader or device asks for nothing that could fail: it is told so, but nothing is logged.
    if (!reader || !device)
        return kKXErrNoObject;
    // The engine is configured on the side and moved in last, so a failure leaves the model with
    // the engine it had, or with none.
    auto engine = std::make_unique<KXCoreMLModelONNX>();
    engine->setArchiveReader(reader);
    KX_TRY(engine->configureWithArchive(params, device, reader));
    mImpl = std::move(engine);
    return kKXNoError;
}

int KXCoreMLModel::compileWithArchive(const KXCoreMLConfigureParams& params,
                                      const std::shared_ptr<KXCoreMLDevice>& device, KXCoreMLArchiveReader* reader,
                                      KXCoreMLArchiveWriter** writer)
{
    // The out pointer is cleared before the other arguments are checked, so that a caller refused
    // for a missing reader, device or compiled URL finds null there and no stale pointer.
    KX_REQUIRE(writer, kKXErrBadParam);
    *writer = nullptr;
    KX_REQUIRE(reader && device && params.compiledURL(), kKXErrNoObject);
    // Local to this call: an engine that the model was configured with earlier stays in mImpl
    // untouched.
    auto engine = std::make_unique<KXCoreMLModelONNX>();
    engine->setArchiveReader(reader);
    return KX_LOGGED(engine->compileWithArchive(params, device, reader, writer));
}

int KXCoreMLModel::evaluate(const KXCoreMLEvaluateParams& params, IKXCoreMLFeatureProvider* provider,
                            __KXProgress* progress)
{
    KX_REQUIRE(provider && mImpl, kKXErrNoObject);
    // When willEvaluate fails, this call has no stage yet, and closing one then would end a stage
    // that isn't its own.
    bool stageBegun = false;
    const auto completeStage = [progress] {
        (void)KXProgressDoProgressUpdateStage(progress, KXProgressGetStageCount(progress));
        (void)KXProgressDoProgressEndStage(progress);
    };
    int status = provider->willEvaluate(params, this, progress);
    if (status == kKXNoError) {
        const int64_t count = provider->batchCount();
        // Set before the begin, so that a begin that reports an error is closed as well.
        stageBegun = true;
        status = KXProgressDoProgressBeginNextStage(
            progress, QCoreApplication::translate("KXCoreMLModel", "Using AI Magic"), count);
        if (status == kKXNoError)
            status = mImpl->evaluate(params, provider, progress);
    }
    // didEvaluate follows a failed willEvaluate too, and is told the status. Its own result is
    // dropped here, so that the caller gets the first error.
    if (status != kKXNoError) {
        (void)provider->didEvaluate(params, this, KX_LOGGED(status), progress);
        if (stageBegun)
            completeStage();
        return status;
    }
    // After a good run the provider's result counts: an error from it fails the evaluation.
    status = provider->didEvaluate(params, this, kKXNoError, progress);
    if (status != kKXNoError) {
        completeStage();
        return KX_LOGGED(status);
    }
    // A cancel that comes as the stage ends is returned too: the caller must not take the results as complete.
    status = KXProgressDoProgressUpdateStage(progress, KXProgressGetStageCount(progress));
    if (status != kKXNoError) {
        (void)KXProgressDoProgressEndStage(progress);
        return KX_LOGGED(status);
    }
    return KX_LOGGED(KXProgressDoProgressEndStage(progress));
}

CFStringRef KXCoreMLModel::engine() const
{
    return mImpl ? mImpl->engine() : nullptr;
}

uint64_t KXCoreMLModel::estimatedMemoryRequirements() const
{
    return mImpl ? mImpl->estimatedMemoryRequirements() : 0;
}

int KXCoreMLModel::extractDataCopy(CFStringRef name, CFDataRef* data)
{
    if (data)
        *data = nullptr;
    if (!mImpl)
        return kKXErrNoObject;
    return KX_LOGGED(mImpl->extractDataCopy(name, data));
}

uint64_t KXCoreMLModel::inputCount() const
{
    return mImpl ? mImpl->inputInfos().size() : 0;
}

const KXCoreMLValueInfo& KXCoreMLModel::inputInfoAtIndex(uint64_t index) const
{
    // Without an engine the count is 0, so even index 0 throws here and the null mImpl is not
    // dereferenced below.
    if (index >= inputCount())
        throw std::out_of_range("KXCoreMLModel::inputInfoAtIndex");
    return mImpl->inputInfos()[index];
}

uint64_t KXCoreMLModel::outputCount() const
{
    return mImpl ? mImpl->outputInfos().size() : 0;
}

const KXCoreMLValueInfo& KXCoreMLModel::outputInfoAtIndex(uint64_t index) const
{
    if (index >= outputCount())
        throw std::out_of_range("KXCoreMLModel::outputInfoAtIndex");
    return mImpl->outputInfos()[index];
}

namespace {

bool infoByName(const std::vector<KXCoreMLValueInfo>& infos, CFStringRef name, KXCoreMLValueInfo& info)
{
    const auto found = std::ranges::find_if(infos, [&](const KXCoreMLValueInfo& candidate) {
        return CFStringCompare(candidate.name(), name) == kCFCompareEqualTo;
    });
    if (found == infos.end())
        return false;
    info = *found;
    return true;
}

} // namespace

bool KXCoreMLModel::inputInfoByName(CFStringRef name, KXCoreMLValueInfo& info) const
{
    return mImpl && infoByName(mImpl->inputInfos(), name, info);
}

bool KXCoreMLModel::outputInfoByName(CFStringRef name, KXCoreMLValueInfo& info) const
{
    return mImpl && infoByName(mImpl->outputInfos(), name, info);
}

CFDictionaryRef KXCoreMLModel::manifest() const
{
    return mImpl ? mImpl->manifest() : nullptr;
}

CFStringRef KXCoreMLModel::name() const
{
    return mImpl ? mImpl->name() : nullptr;
}

std::shared_ptr<KXCoreMLDevice> KXCoreMLModel::device() const
{
    // Null for a model never configured, which the cache's checkinModel takes as a reason not to
    // keep it.
    return mImpl ? mImpl->device() : nullptr;
}
