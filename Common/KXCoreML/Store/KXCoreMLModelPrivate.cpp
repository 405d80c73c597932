#include "Common/KXCoreML/Store/KXCoreMLModelPrivate.h"

#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveWriterFlat.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveWriterZip.h"
#include "Common/KXCoreML/Store/KXCoreMLValidationSamples.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXUtils.h"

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

int KXCoreMLModelPrivate::compileWithArchive(const KXCoreMLConfigureParams& params,
                                             const std::shared_ptr<KXCoreMLDevice>& device,
                                             KXCoreMLArchiveReader* reader, KXCoreMLArchiveWriter** writer)
{
    KX_REQUIRE(writer, kKXErrBadParam);
    *writer = nullptr;
    KX_REQUIRE(reader && device && params.compiledURL() && mReader, kKXErrNoObject);
    std::vector<KXCoreMLModelInfo> selected;
    for (const KXCoreMLModelInfo& info : mReader->manifest().modelInfos()) {
        if (supportsModel(info, device, params.ignoreAllowDeny()))
            selected.push_back(info);
    }
    KX_REQUIRE(!selected.empty(), kKXErrNotFound);
    const CFURLRef compiled = params.compiledURL();
    KX_REQUIRE(!KXFileMgrPathExists(compiled), kKXErrNameTaken);

    const CFURLPtr inner = compiled->parent();
    const CFURLPtr outer = inner ? inner->parent() : nullptr;
    KX_REQUIRE(inner && outer, kKXErrMemory);
    if (!KXFileMgrPathExists(outer))
        KX_TRY(KXFileMgrCreateDirectory(outer));
    if (!KXFileMgrPathExists(inner))
        KX_TRY(KXFileMgrCreateDirectory(inner));
    const CFURLPtr temporary = CFURL::fromPath(compiled->path() + ".tmp");
    KX_REQUIRE(temporary, kKXErrMemory);

    KXSharedPtrCpp<KXCoreMLArchiveWriter> output;
    if (reader->type() && reader->type()->isEqualTo(*kKXCoreMLArchiveTypeZip))
        output = KXMakeShared<KXCoreMLArchiveWriterZip>();
    else
        output = KXMakeShared<KXCoreMLArchiveWriterFlat>();
    KX_REQUIRE(output, kKXErrMemory);

    const int status = [&]() -> int {
        if (KXFileMgrPathExists(temporary))
            KX_TRY(KXFileMgrDeleteFile(temporary));
        KX_TRY(output->create(temporary, reader->encryptVersion(), reader->encryptEverything()));
        KX_TRY(copyArchiveEntries(reader, output));
        KX_TRY(compileModels(params, device, reader, output, selected));
        KX_TRY(output->close());
        if (KXFileMgrPathExists(compiled))
            KX_TRY(KXFileMgrDeleteFile(compiled));
        return KX_LOGGED(KXFileMgrMoveFile(temporary, compiled));
    }();
    if (status != kKXNoError) {
        output.reset();
        if (KXFileMgrPathExists(temporary))
            KXFileMgrDeleteFile(temporary);
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    }
    *writer = output.detach();
    return kKXNoError;
}

int KXCoreMLModelPrivate::copyArchiveEntries(KXCoreMLArchiveReader* reader, KXCoreMLArchiveWriter* writer)
{
    KX_REQUIRE(reader && writer, kKXErrNoObject);
    const auto& models = reader->manifest().modelInfos();
    for (const CFStringPtr& name : reader->fileNames()) {
        if (name->isEqualTo(*kKXCoreMLArchiveManifestName))
            continue;
        const QString text = name->toQString();
        const bool belongsToModel = std::ranges::any_of(models, [&](const KXCoreMLModelInfo& info) {
            const QString file = CFStringToQString(info.file());
            return text == file || text.startsWith(file + "/");
        });
        if (belongsToModel)
            continue;
        CFDataPtr data;
        KX_TRY(reader->extractDataCopy(name, data.out()));
        KX_TRY(writer->writeFile(name, data));
    }
    return kKXNoError;
}

int KXCoreMLModelPrivate::findManifestModelEntry(const KXCoreMLModelInfo& info, CFDictionaryRef& entry) const
{
    entry = nullptr;
    const CFDictionaryRef manifest = mReader ? mReader->manifest().toCFDictionary() : nullptr;
    KX_REQUIRE(manifest, kKXErrBadParam);
    const CFArrayRef models = CFCast<CFArray>(manifest->value(CFSTR("models")));
    KX_REQUIRE(models, kKXErrNotFound);
    for (const CFTypePtr& element : *models) {
        const CFDictionaryRef model = CFCast<CFDictionary>(element);
        KXCoreMLModelInfo candidate;
        if (model && candidate.initialize(model) && candidate == info) {
            entry = model;
            return kKXNoError;
        }
    }
    return KX_LOGGED(kKXErrNotFound);
}

int KXCoreMLModelPrivate::createAllowList(const std::shared_ptr<KXCoreMLDevice>& device, CFArrayPtr& list)
{
    list.reset();
    KX_REQUIRE(device && !device->executionProvider.empty(), kKXErrBadParam);
    const CFMutableDictionaryPtr rule = CFDictionary::make({
        {CFSTR("executionProviders"), CFArray::make({device->executionProvider})},
        {CFSTR("cpu"), (device->type & kKXCoreMLDeviceTypeCPU) != 0},
        {CFSTR("gpu"), (device->type & kKXCoreMLDeviceTypeGPU) != 0},
        {CFSTR("npu"), (device->type & kKXCoreMLDeviceTypeNPU) != 0},
    });
    KX_REQUIRE(rule, kKXErrMemory);
    if (device->id.vendorID >= 0) {
        rule->set(CFSTR("vendor"), device->id.vendorID);
        rule->set(CFSTR("devices"), device->id.deviceID >= 0 ? CFArray::make({device->id.deviceID}) : CFArray::make());
    }
    list = CFArray::make({rule});
    KX_REQUIRE(list, kKXErrMemory);
    return kKXNoError;
}

int KXCoreMLModelPrivate::compileModels(const KXCoreMLConfigureParams& params,
                                        const std::shared_ptr<KXCoreMLDevice>& device, KXCoreMLArchiveReader* reader,
                                        KXCoreMLArchiveWriter* writer, const std::vector<KXCoreMLModelInfo>& selected)
{
    const CFDictionaryRef manifest = mReader ? mReader->manifest().toCFDictionary() : nullptr;
    KX_REQUIRE(manifest && device && !selected.empty(), kKXErrBadParam);
    const CFMutableDictionaryPtr compiledManifest = manifest->copy();
    const CFMutableArrayPtr models = CFArray::make();
    KX_REQUIRE(compiledManifest && models, kKXErrMemory);
    for (const KXCoreMLModelInfo& info : selected) {
        KXCoreMLModelInfo compiled;
        KX_TRY(compileModelToArchive(params, device, reader, info, writer, compiled));
        KX_REQUIRE(!CFStringToQString(compiled.file()).isEmpty(), kKXErrBadParam);
        CFDictionaryRef entry = nullptr;
        KX_TRY(findManifestModelEntry(info, entry));
        const CFMutableDictionaryPtr copy = entry->copy();
        CFArrayPtr allowList;
        KX_TRY(createAllowList(device, allowList));
        copy->set(CFSTR("type"), KXCoreMLModelInfo::modelTypeString(compiled.type()));
        copy->set(CFSTR("file"), compiled.file());
        copy->set(CFSTR("allow_list"), allowList);
        models->append(copy);
    }
    KX_REQUIRE(models->count() > 0, kKXErrNotFound);
    compiledManifest->set(CFSTR("models"), models);
    CFDataPtr bytes;
    KX_TRY(KXUtilsCreatePropertyListData(compiledManifest, kCFPropertyListXMLFormat_v1_0, bytes.out()));
    return KX_LOGGED(writer->writeFile(kKXCoreMLArchiveManifestName, bytes));
}

int KXCoreMLModelPrivate::compileModelToArchive(const KXCoreMLConfigureParams& params,
                                                const std::shared_ptr<KXCoreMLDevice>& device,
                                                KXCoreMLArchiveReader* reader, const KXCoreMLModelInfo& entry,
                                                KXCoreMLArchiveWriter* writer, KXCoreMLModelInfo& compiled)
{
    compiled = {};
    KX_REQUIRE(writer, kKXErrNoObject);
    CFDataPtr bytes;
    KXCoreMLModelType type = kKXCoreMLModelTypeNone;
    KX_TRY(compileModel(params, device, reader, entry, bytes.out(), type));
    compiled = KXCoreMLModelInfo::createCompiled(type, entry.file());
    return KX_LOGGED(writer->writeFile(compiled.file(), bytes));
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

int KXCoreMLModelPrivate::runBatch(Batch& batch, const KXCoreMLEvaluateParams* dump)
{
    batch.outputs.clear();
    for (const KXCoreMLValueInfo& info : mOutputInfos)
        batch.outputs.emplace_back(info.name());
    KX_TRY(evaluateBatch(batch.inputs.data(), batch.inputs.size(), batch.outputs.data(), batch.outputs.size()));
    if (dump)
        KXCoreMLValidationSamples::writeValidationSample(name(), dump->jobID(), uint64_t(batch.index), batch.inputs,
                                                         batch.outputs);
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
        KX_TRY(runBatch(batch, params.validationDump() ? &params : nullptr));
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
