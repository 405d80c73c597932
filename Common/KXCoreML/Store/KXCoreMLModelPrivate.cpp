#include "Common/KXCoreML/Store/KXCoreMLModelPrivate.h"

#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Platform/Core/KXErrors.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

/// The tensors of one engine call.
struct KXCoreMLModelPrivate::Batch {
    int64_t index = 0;
    int64_t count = 0;
    std::vector<KXCoreMLFeatureValue> inputs;
    std::vector<KXCoreMLFeatureValue> outputs;
};

namespace {

/// Hands batches from one stage of the pipeline to the next. Closing it wakes both sides for good.
template <class T>
class Channel {
public:
    bool push(std::unique_ptr<T> item)
    {
        std::unique_lock lock(mMutex);
        mChanged.wait(lock, [this] { return mClosed || mItems.size() < kCapacity; });
        if (mClosed)
            return false;
        mItems.push_back(std::move(item));
        mChanged.notify_all();
        return true;
    }

    /// Null once the channel is finished and empty, or closed.
    std::unique_ptr<T> pop()
    {
        std::unique_lock lock(mMutex);
        mChanged.wait(lock, [this] { return !mItems.empty() || mClosed || mFinished; });
        if (mItems.empty())
            return nullptr;
        std::unique_ptr<T> item = std::move(mItems.front());
        mItems.pop_front();
        mChanged.notify_all();
        return item;
    }

    /// No more items will come; those queued are still delivered.
    void finish()
    {
        std::lock_guard lock(mMutex);
        mFinished = true;
        mChanged.notify_all();
    }

    /// Drops what is queued and stops both sides.
    void close()
    {
        std::lock_guard lock(mMutex);
        mClosed = true;
        mItems.clear();
        mChanged.notify_all();
    }

private:
    /// One batch waits while the next is being made, which bounds the memory of a long job.
    static constexpr size_t kCapacity = 1;

    std::mutex mMutex;
    std::condition_variable mChanged;
    std::deque<std::unique_ptr<T>> mItems; // Guarded by `mMutex`.
    bool mFinished = false;                // Guarded by `mMutex`.
    bool mClosed = false;                  // Guarded by `mMutex`.
};

/// The first failure of any stage; later ones are dropped.
class SharedStatus {
public:
    bool set(int status)
    {
        std::lock_guard lock(mMutex);
        if (mStatus == kKXNoError)
            mStatus = status;
        return status == kKXNoError;
    }
    int get() const
    {
        std::lock_guard lock(mMutex);
        return mStatus;
    }

private:
    mutable std::mutex mMutex;
    int mStatus = kKXNoError; // Guarded by `mMutex`.
};

} // namespace

int KXCoreMLModelPrivate::extractDataCopy(CFStringRef name, CFDataRef* data)
{
    KX_REQUIRE(data, kKXErrBadParam);
    *data = nullptr;
    KX_REQUIRE(mReader, kKXErrNoObject);
    return KX_LOGGED(mReader->extractDataCopy(name, data));
}

CFStringRef KXCoreMLModelPrivate::name() const
{
    return mReader ? mReader->name() : nullptr;
}

void KXCoreMLModelPrivate::setArchiveReader(KXCoreMLArchiveReader* reader)
{
    mReader = KXSharedPtrCpp<KXCoreMLArchiveReader>::retain(reader);
    mModelEntry = {};
}

int KXCoreMLModelPrivate::compileWithArchive(const KXCoreMLConfigureParams&, const std::shared_ptr<KXCoreMLDevice>&,
                                             KXCoreMLArchiveReader*, KXCoreMLArchiveWriter** writer)
{
    if (writer)
        *writer = nullptr;
    return KX_NOT_BUILT("compiled model archives");
}

int KXCoreMLModelPrivate::compileModelToArchive(const KXCoreMLConfigureParams&, const std::shared_ptr<KXCoreMLDevice>&,
                                                KXCoreMLArchiveReader*, const KXCoreMLModelInfo&,
                                                KXCoreMLArchiveWriter*)
{
    return KX_NOT_BUILT("compiled model archives");
}

int KXCoreMLModelPrivate::compileModel(const KXCoreMLConfigureParams&, const std::shared_ptr<KXCoreMLDevice>&,
                                       KXCoreMLArchiveReader*, const KXCoreMLModelInfo&, CFDataRef* compiled,
                                       KXCoreMLModelType& type)
{
    if (compiled)
        *compiled = nullptr;
    type = kKXCoreMLModelTypeNone;
    return kKXErrNotImplemented;
}

bool KXCoreMLModelPrivate::supportsModel(const KXCoreMLModelInfo&, const std::shared_ptr<KXCoreMLDevice>&, bool) const
{
    return false;
}

int KXCoreMLModelPrivate::prepareBatch(const KXCoreMLEvaluateParams& params, IKXCoreMLFeatureProvider* provider,
                                       Batch& batch)
{
    const uint64_t count = mInputInfos.size();
    std::vector<KXCoreMLShape> shapes;
    for (const KXCoreMLValueInfo& info : mInputInfos)
        shapes.push_back(info.shape());
    KX_TRY(provider->shapeForTensors(params, mInputInfos.data(), count, batch.index, shapes.data()));
    for (uint64_t i = 0; i < count; ++i) {
        // A dimension that the provider left free holds the items of this call.
        for (int64_t dimension = 0; dimension < shapes[i].size(); ++dimension) {
            if (shapes[i][dimension] <= 0)
                shapes[i][dimension] = batch.count;
        }
        shapes[i].broadcast(mInputInfos[i].shape().size());
        KX_REQUIRE(shapes[i].matchesFlexiable(mInputInfos[i].shape()), kKXErrBadParam);
    }
    batch.inputs.resize(count);
    KX_TRY(createInputTensors(mInputInfos.data(), shapes.data(), count, batch.inputs.data()));
    for (uint64_t i = 0; i < count; ++i)
        batch.inputs[i].setName(mInputInfos[i].name());
    return KX_LOGGED(provider->inputBatchTensors(params, batch.inputs.data(), count, batch.index));
}

int KXCoreMLModelPrivate::runBatch(Batch& batch)
{
    batch.outputs.clear();
    for (const KXCoreMLValueInfo& info : mOutputInfos)
        batch.outputs.emplace_back(info.name());
    KX_TRY(evaluateBatch(batch.inputs.data(), batch.inputs.size(), batch.outputs.data(), batch.outputs.size()));
    batch.inputs.clear();
    return kKXNoError;
}

int KXCoreMLModelPrivate::deliverBatch(const KXCoreMLEvaluateParams& params, IKXCoreMLFeatureProvider* provider,
                                       Batch& batch)
{
    return KX_LOGGED(provider->outputBatchTensors(params, batch.outputs.data(), batch.outputs.size(), batch.index));
}

int KXCoreMLModelPrivate::evaluate(const KXCoreMLEvaluateParams& params, IKXCoreMLFeatureProvider* provider,
                                   __KXProgress* progress)
{
    KX_REQUIRE(provider, kKXErrNoObject);
    const int64_t items = provider->batchCount();
    if (items <= 0)
        return kKXNoError;
    if (params.validationDump())
        KX_NOT_BUILT("validation sample dumps");
    const uint64_t perCall = std::max<uint64_t>(params.maxBatchSize(), 1);
    const bool pipelined = params.maxThreads() >= 2 && !params.validationDump() && uint64_t(items) > perCall;
    return KX_LOGGED(pipelined ? evaluatePipelined(params, provider, progress, items)
                               : evaluateSerial(params, provider, progress, items));
}

int KXCoreMLModelPrivate::evaluateSerial(const KXCoreMLEvaluateParams& params, IKXCoreMLFeatureProvider* provider,
                                         __KXProgress* progress, int64_t items)
{
    const auto perCall = int64_t(std::max<uint64_t>(params.maxBatchSize(), 1));
    for (int64_t index = 0; index < items; index += perCall) {
        KX_TRY(KXProgressCheckCancel(progress));
        Batch batch {index, std::min(perCall, items - index), {}, {}};
        KX_TRY(prepareBatch(params, provider, batch));
        KX_TRY(runBatch(batch));
        KX_TRY(deliverBatch(params, provider, batch));
        KX_TRY(KXProgressDoProgressUpdateStage(progress, index + batch.count));
    }
    return kKXNoError;
}

int KXCoreMLModelPrivate::evaluatePipelined(const KXCoreMLEvaluateParams& params, IKXCoreMLFeatureProvider* provider,
                                            __KXProgress* progress, int64_t items)
{
    const auto perCall = int64_t(std::max<uint64_t>(params.maxBatchSize(), 1));
    SharedStatus status;
    Channel<Batch> prepared;
    Channel<Batch> evaluated;
    const auto fail = [&](int code) {
        if (!status.set(code)) {
            prepared.close();
            evaluated.close();
        }
    };

    std::thread inputs([&] {
        for (int64_t index = 0; index < items && status.get() == kKXNoError; index += perCall) {
            auto batch = std::make_unique<Batch>(Batch {index, std::min(perCall, items - index), {}, {}});
            if (const int code = KXProgressCheckCancel(progress); code != kKXNoError)
                return fail(code);
            if (const int code = prepareBatch(params, provider, *batch); code != kKXNoError)
                return fail(code);
            if (!prepared.push(std::move(batch)))
                return;
        }
        prepared.finish();
    });
    std::thread engine([&] {
        while (auto batch = prepared.pop()) {
            if (const int code = runBatch(*batch); code != kKXNoError)
                return fail(code);
            if (!evaluated.push(std::move(batch)))
                return;
        }
        evaluated.finish();
    });

    while (auto batch = evaluated.pop()) {
        if (const int code = deliverBatch(params, provider, *batch); code != kKXNoError) {
            fail(code);
            break;
        }
        if (const int code = KXProgressDoProgressUpdateStage(progress, batch->index + batch->count);
            code != kKXNoError) {
            fail(code);
            break;
        }
    }
    inputs.join();
    engine.join();
    return status.get();
}
