#include "Common/KXCoreML/Store/KXCoreMLModelPrivate.h"

#include "Common/KXCoreML/Inference/KXCoreMLFeatureProvider.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveWriterFlat.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveWriterZip.h"
#include "Common/KXCoreML/Store/KXCoreMLBatchHandOver.h"
#include "Common/KXCoreML/Store/KXCoreMLValidationSamples.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXUtils.h"

#include <thread>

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

CFDictionaryRef KXCoreMLModelPrivate::manifest() const
{
    return mReader ? mReader->manifest().toCFDictionary() : nullptr;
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
        if (supportsModelInfo(info, device, params.ignoreAllowDeny()))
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
        KX_TRY(compileModel(params, device, reader, info, writer, compiled));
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

int KXCoreMLModelPrivate::compileModel(const KXCoreMLConfigureParams& params,
                                       const std::shared_ptr<KXCoreMLDevice>& device, KXCoreMLArchiveReader* reader,
                                       const KXCoreMLModelInfo& entry, KXCoreMLArchiveWriter* writer,
                                       KXCoreMLModelInfo& compiled)
{
    compiled = {};
    KX_REQUIRE(writer, kKXErrNoObject);
    CFDataPtr bytes;
    KXCoreMLModelType type = kKXCoreMLModelTypeNone;
    KX_TRY(compileModelData(params, device, reader, entry, bytes.out(), type));
    compiled = KXCoreMLModelInfo::createCompiled(type, entry.file());
    return KX_LOGGED(writer->writeFile(compiled.file(), bytes));
}

int KXCoreMLModelPrivate::compileModelData(const KXCoreMLConfigureParams&, const std::shared_ptr<KXCoreMLDevice>&,
                                           KXCoreMLArchiveReader*, const KXCoreMLModelInfo&, CFDataRef* compiled,
                                           KXCoreMLModelType& type)
{
    if (compiled)
        *compiled = nullptr;
    type = kKXCoreMLModelTypeNone;
    return kKXErrNotImplemented;
}

bool KXCoreMLModelPrivate::supportsModelInfo(const KXCoreMLModelInfo&, const std::shared_ptr<KXCoreMLDevice>&,
                                             bool) const
{
    return false;
}

namespace {

/// The provider's item count; a negative one has no items.
uint64_t itemCount(const IKXCoreMLFeatureProvider* provider)
{
    return uint64_t(std::max<int64_t>(provider->batchCount(), 0));
}

/// The items of one engine call; a batch size of 0 counts as 1.
uint64_t batchSize(const KXCoreMLEvaluateParams& params)
{
    return std::max<uint64_t>(params.maxBatchSize(), 1);
}

/// One unnamed value for each declared value.
std::vector<KXCoreMLFeatureValue> emptyValues(size_t count)
{
    return std::vector<KXCoreMLFeatureValue>(count);
}

} // namespace

int KXCoreMLModelPrivate::bindBatchInputs(const KXCoreMLEvaluateParams& params, IKXCoreMLFeatureProvider* provider,
                                          uint64_t first, uint64_t count, std::vector<KXCoreMLFeatureValue>& inputs)
{
    std::vector<KXCoreMLShape> shapes;
    for (const KXCoreMLValueInfo& info : mInputInfos)
        shapes.push_back(info.shape());
    KX_REQUIRE(inputs.size() == mInputInfos.size(), kKXErrBadParam);
    for (size_t i = 0; i < inputs.size(); ++i)
        inputs[i].setName(mInputInfos[i].name());
    KX_TRY(provider->shapeForTensors(params, mInputInfos.data(), mInputInfos.size(), int64_t(first), shapes.data()));
    for (size_t i = 0; i < shapes.size(); ++i) {
        // The runtime declares a free dimension as -1, so whatever is below 1 holds this call's items.
        for (int64_t dimension = 0; dimension < shapes[i].size(); ++dimension) {
            if (shapes[i][dimension] <= 0)
                shapes[i][dimension] = int64_t(count);
        }
        shapes[i].broadcast(mInputInfos[i].shape().size());
        KX_REQUIRE(shapes[i].matchesFlexiable(mInputInfos[i].shape()), kKXErrBadParam);
    }
    KX_TRY(allocateInputTensors(mInputInfos.data(), shapes.data(), shapes.size(), inputs.data()));
    return kKXNoError;
}

int KXCoreMLModelPrivate::evaluate(const KXCoreMLEvaluateParams& params, IKXCoreMLFeatureProvider* provider,
                                   __KXProgress* progress)
{
    const bool pipelined
        = !params.validationDump() && params.maxThreads() > 1 && itemCount(provider) / batchSize(params) > 1;
    return KX_LOGGED(pipelined ? evaluatePipelined(params, provider, progress)
                               : evaluateSerial(params, provider, progress));
}

int KXCoreMLModelPrivate::evaluateSerial(const KXCoreMLEvaluateParams& params, IKXCoreMLFeatureProvider* provider,
                                         __KXProgress* progress)
{
    const uint64_t items = itemCount(provider);
    const uint64_t perCall = batchSize(params);
    std::vector<KXCoreMLFeatureValue> inputs = emptyValues(mInputInfos.size());
    std::vector<KXCoreMLFeatureValue> outputs = emptyValues(mOutputInfos.size());
    for (uint64_t first = 0; first < items;) {
        const uint64_t count = std::min(perCall, items - first);
        KX_TRY(KXProgressCheckCancel(progress));
        KX_TRY(bindBatchInputs(params, provider, first, count, inputs));
        KX_TRY(provider->inputBatchTensors(params, inputs.data(), inputs.size(), int64_t(first)));
        for (size_t i = 0; i < outputs.size(); ++i)
            outputs[i].setName(mOutputInfos[i].name());
        KX_TRY(evaluateBatch(inputs.data(), inputs.size(), outputs.data(), outputs.size()));
        if (params.validationDump())
            KXCoreMLValidationSamples::writeValidationSample(name(), params.jobID(), first, inputs, outputs);
        KX_TRY(provider->outputBatchTensors(params, outputs.data(), outputs.size(), int64_t(first)));
        first += count;
        KX_TRY(KXProgressDoProgressUpdateStage(progress, int64_t(first)));
    }
    return kKXNoError;
}

int KXCoreMLModelPrivate::evaluatePipelined(const KXCoreMLEvaluateParams& params, IKXCoreMLFeatureProvider* provider,
                                            __KXProgress* progress)
{
    KXCoreMLBatchHandOver prepared;
    KXCoreMLBatchHandOver evaluated;
    int preparation = kKXNoError;
    int evaluation = kKXNoError;
    std::thread preparing([&] { preparation = prepareBatches(prepared, evaluated, params, provider, progress); });
    std::thread evaluating([&] { evaluation = evaluateBatches(prepared, evaluated, params, provider, progress); });
    const int delivery = KX_LOGGED(deliverBatches(prepared, evaluated, params, provider, progress));
    if (delivery != kKXNoError || KXProgressGetCancel(progress)) {
        prepared.stop();
        evaluated.stop();
    }
    evaluating.join();
    preparing.join();
    // The stage nearest the caller speaks first.
    for (const int status : {delivery, evaluation, preparation}) {
        if (status != kKXNoError)
            return status;
    }
    return KXProgressGetCancel(progress) ? kKXErrCancelled : kKXNoError;
}

namespace {

/// How the preparing and the evaluating stage end: a cancel outranks the stage's own status, and a stage that ends in
/// failure stops both hand-overs, so that the stages beside it end too.
int endStage(int status, __KXProgress* progress, KXCoreMLBatchHandOver& prepared, KXCoreMLBatchHandOver& evaluated)
{
    if (KXProgressGetCancel(progress))
        status = kKXErrCancelled;
    if (status != kKXNoError) {
        prepared.stop();
        evaluated.stop();
    }
    return status;
}

} // namespace

int KXCoreMLModelPrivate::prepareBatches(KXCoreMLBatchHandOver& prepared, KXCoreMLBatchHandOver& evaluated,
                                         KXCoreMLEvaluateParams params, IKXCoreMLFeatureProvider* provider,
                                         __KXProgress* progress)
{
    const uint64_t items = itemCount(provider);
    const uint64_t perCall = batchSize(params);
    int status = kKXNoError;
    for (uint64_t first = 0; first < items && !prepared.stopped();) {
        KXCoreMLBatch batch {emptyValues(mInputInfos.size()), std::min(perCall, items - first), first, kKXNoError};
        status = KXProgressCheckCancel(progress);
        if (status == kKXNoError)
            status = bindBatchInputs(params, provider, first, batch.count, batch.values);
        if (status == kKXNoError)
            status = KX_LOGGED(
                provider->inputBatchTensors(params, batch.values.data(), batch.values.size(), int64_t(first)));
        // A failed batch goes on too: it tells the next stage why nothing more comes.
        batch.status = status;
        first += batch.count;
        prepared.put(std::move(batch));
        if (status != kKXNoError)
            break;
    }
    return endStage(status, progress, prepared, evaluated);
}

int KXCoreMLModelPrivate::evaluateBatches(KXCoreMLBatchHandOver& prepared, KXCoreMLBatchHandOver& evaluated,
                                          [[maybe_unused]] KXCoreMLEvaluateParams params,
                                          IKXCoreMLFeatureProvider* provider, __KXProgress* progress)
{
    uint64_t expected = itemCount(provider);
    int status = kKXNoError;
    while (expected > 0 && !prepared.stopped() && !evaluated.stopped()) {
        std::vector<KXCoreMLFeatureValue> outputs = emptyValues(mOutputInfos.size());
        std::optional<KXCoreMLBatch> inputs = prepared.take();
        if (!inputs)
            break;
        if (inputs->status != kKXNoError) {
            status = KX_LOGGED(inputs->status);
        } else if (inputs->count > expected) {
            // The provider's item count changed under the evaluation.
            status = KX_LOGGED(kKXErrGeneric);
        } else {
            expected -= inputs->count;
            status = KXProgressCheckCancel(progress);
            if (status == kKXNoError) {
                for (size_t i = 0; i < outputs.size(); ++i)
                    outputs[i].setName(mOutputInfos[i].name());
                status = KX_LOGGED(
                    evaluateBatch(inputs->values.data(), inputs->values.size(), outputs.data(), outputs.size()));
            }
        }
        const uint64_t count = inputs->count;
        const uint64_t first = inputs->first;
        inputs.reset();
        evaluated.put({std::move(outputs), count, first, status});
        if (status != kKXNoError)
            break;
    }
    return endStage(status, progress, prepared, evaluated);
}

int KXCoreMLModelPrivate::deliverBatches(KXCoreMLBatchHandOver& prepared, KXCoreMLBatchHandOver& evaluated,
                                         const KXCoreMLEvaluateParams& params, IKXCoreMLFeatureProvider* provider,
                                         __KXProgress* progress)
{
    uint64_t expected = itemCount(provider);
    uint64_t done = 0;
    int status = kKXNoError;
    if (expected == 0)
        return kKXNoError;
    while (!prepared.stopped() && !evaluated.stopped()) {
        std::optional<KXCoreMLBatch> outputs = evaluated.take();
        if (!outputs)
            break;
        if (outputs->status != kKXNoError) {
            status = KX_LOGGED(outputs->status);
            break;
        }
        if (status = KXProgressCheckCancel(progress); status != kKXNoError)
            break;
        status = KX_LOGGED(provider->outputBatchTensors(params, outputs->values.data(), outputs->values.size(),
                                                        int64_t(outputs->first)));
        if (status != kKXNoError)
            break;
        if (outputs->count > expected) {
            status = KX_LOGGED(kKXErrGeneric);
            break;
        }
        expected -= outputs->count;
        done += outputs->count;
        if (status = KX_LOGGED(KXProgressDoProgressUpdateStage(progress, int64_t(done))); status != kKXNoError)
            break;
        if (expected == 0)
            return kKXNoError;
    }
    if (status != kKXNoError)
        evaluated.stop();
    return status;
}
