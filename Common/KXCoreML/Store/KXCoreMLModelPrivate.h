#pragma once

#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveReader.h"
#include "Common/KXCoreML/Tensor/KXCoreMLFeatureValue.h"
#include "Common/KXCoreML/Tensor/KXCoreMLValueInfo.h"

#include <memory>
#include <vector>

class IKXCoreMLFeatureProvider;

/// What every engine shares: the model's inputs and outputs, its device, archive and model entry, and the batch loop.
/// An engine is configured or compiled by one thread; afterwards the batch loop may allocate the inputs of one batch
/// while another runs, so `createInputTensors` and `evaluateBatch` must not change the engine.
class KXCoreMLModelPrivate {
public:
    virtual ~KXCoreMLModelPrivate() = default;

    virtual CFStringRef engine() const = 0;
    virtual uint64_t estimatedMemoryRequirements() const = 0;
    virtual int extractDataCopy(CFStringRef name, CFDataRef* data);
    virtual int configureWithArchive(const KXCoreMLConfigureParams& params,
                                     const std::shared_ptr<KXCoreMLDevice>& device, KXCoreMLArchiveReader* reader)
        = 0;
    /// Writes a new archive at the parameters' compiled URL that holds each supported model compiled for the device.
    virtual int compileWithArchive(const KXCoreMLConfigureParams& params, const std::shared_ptr<KXCoreMLDevice>& device,
                                   KXCoreMLArchiveReader* reader, KXCoreMLArchiveWriter** writer);
    /// One tensor for each input, in the engine's memory.
    virtual int createInputTensors(const KXCoreMLValueInfo* infos, const KXCoreMLShape* shapes, uint64_t count,
                                   KXCoreMLFeatureValue* values)
        = 0;
    virtual int evaluateBatch(const KXCoreMLFeatureValue* inputs, uint64_t inputCount, KXCoreMLFeatureValue* outputs,
                              uint64_t outputCount)
        = 0;
    /// Runs the provider's items batch by batch; pipelined when the parameters allow more than one thread.
    virtual int evaluate(const KXCoreMLEvaluateParams& params, IKXCoreMLFeatureProvider* provider,
                         __KXProgress* progress);
    virtual int compileModel(const KXCoreMLConfigureParams& params, const std::shared_ptr<KXCoreMLDevice>& device,
                             KXCoreMLArchiveReader* reader, const KXCoreMLModelInfo& entry, CFDataRef* compiled,
                             KXCoreMLModelType& type);
    virtual bool supportsModel(const KXCoreMLModelInfo& entry, const std::shared_ptr<KXCoreMLDevice>& device,
                               bool ignoreAllowDeny) const;
    /// Compiles one model entry and writes it under its own name; `compiled` describes what was written.
    virtual int compileModelToArchive(const KXCoreMLConfigureParams& params,
                                      const std::shared_ptr<KXCoreMLDevice>& device, KXCoreMLArchiveReader* reader,
                                      const KXCoreMLModelInfo& entry, KXCoreMLArchiveWriter* writer,
                                      KXCoreMLModelInfo& compiled);

    /// The archive's name; null without an archive.
    CFStringRef name() const;
    /// Also forgets the model entry.
    void setArchiveReader(KXCoreMLArchiveReader* reader);

    const std::vector<KXCoreMLValueInfo>& inputInfos() const { return mInputInfos; }
    const std::vector<KXCoreMLValueInfo>& outputInfos() const { return mOutputInfos; }
    const std::shared_ptr<KXCoreMLDevice>& device() const { return mDevice; }
    KXCoreMLArchiveReader* archiveReader() const { return mReader; }
    const KXCoreMLModelInfo& modelEntry() const { return mModelEntry; }

protected:
    std::vector<KXCoreMLValueInfo> mInputInfos;
    std::vector<KXCoreMLValueInfo> mOutputInfos;
    std::shared_ptr<KXCoreMLDevice> mDevice;
    KXSharedPtrCpp<KXCoreMLArchiveReader> mReader;
    KXCoreMLModelInfo mModelEntry;

private:
    int compileModels(const KXCoreMLConfigureParams& params, const std::shared_ptr<KXCoreMLDevice>& device,
                      KXCoreMLArchiveReader* reader, KXCoreMLArchiveWriter* writer,
                      const std::vector<KXCoreMLModelInfo>& selected);
    static int copyArchiveEntries(KXCoreMLArchiveReader* reader, KXCoreMLArchiveWriter* writer);
    int findManifestModelEntry(const KXCoreMLModelInfo& info, CFDictionaryRef& entry) const;
    static int createAllowList(const std::shared_ptr<KXCoreMLDevice>& device, CFArrayPtr& list);

    struct Batch;
    int prepareBatch(const KXCoreMLEvaluateParams& params, IKXCoreMLFeatureProvider* provider, Batch& batch);
    /// With `dump`, also saves the batch as a validation sample of the model.
    int runBatch(Batch& batch, const KXCoreMLEvaluateParams* dump = nullptr);
    int deliverBatch(const KXCoreMLEvaluateParams& params, IKXCoreMLFeatureProvider* provider, Batch& batch);
    int evaluateSerial(const KXCoreMLEvaluateParams& params, IKXCoreMLFeatureProvider* provider, __KXProgress* progress,
                       int64_t items);
    int evaluatePipelined(const KXCoreMLEvaluateParams& params, IKXCoreMLFeatureProvider* provider,
                          __KXProgress* progress, int64_t items);
};
