#pragma once

#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveReader.h"
#include "Common/KXCoreML/Tensor/KXCoreMLFeatureValue.h"
#include "Common/KXCoreML/Tensor/KXCoreMLValueInfo.h"

#include <memory>
#include <vector>

class IKXCoreMLFeatureProvider;
class KXCoreMLBatchHandOver;

/// What every engine shares: the model's inputs and outputs, its device, archive and model entry, and the batch loop.
/// An engine is configured or compiled by one thread; afterwards the pipelined batch loop allocates the inputs of one
/// batch on one thread while another batch runs on a second, so `allocateInputTensors` and `evaluateBatch` must not
/// change the engine.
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
    virtual int allocateInputTensors(const KXCoreMLValueInfo* infos, const KXCoreMLShape* shapes, uint64_t count,
                                     KXCoreMLFeatureValue* values)
        = 0;
    virtual int evaluateBatch(const KXCoreMLFeatureValue* inputs, uint64_t inputCount, KXCoreMLFeatureValue* outputs,
                              uint64_t outputCount)
        = 0;
    /// Runs the provider's items batch by batch: pipelined when the parameters allow more than one thread, there are
    /// at least two full batches and no validation samples are wanted, else on the calling thread.
    virtual int evaluate(const KXCoreMLEvaluateParams& params, IKXCoreMLFeatureProvider* provider,
                         __KXProgress* progress);
    /// One model entry compiled for the device, as bytes of the given model type. The base compiles nothing (1025).
    virtual int compileModelData(const KXCoreMLConfigureParams& params, const std::shared_ptr<KXCoreMLDevice>& device,
                                 KXCoreMLArchiveReader* reader, const KXCoreMLModelInfo& entry, CFDataRef* compiled,
                                 KXCoreMLModelType& type);
    virtual bool supportsModelInfo(const KXCoreMLModelInfo& entry, const std::shared_ptr<KXCoreMLDevice>& device,
                                   bool ignoreAllowDeny) const;
    /// Compiles one model entry and writes it under its own name; `compiled` describes what was written.
    virtual int compileModel(const KXCoreMLConfigureParams& params, const std::shared_ptr<KXCoreMLDevice>& device,
                             KXCoreMLArchiveReader* reader, const KXCoreMLModelInfo& entry,
                             KXCoreMLArchiveWriter* writer, KXCoreMLModelInfo& compiled);

    /// Gives the batch of `count` items from `first` one tensor per declared input, shaped as the provider asks: a
    /// dimension that it leaves free holds the batch's items, and the shape must then fit the declared one (1005).
    int bindBatchInputs(const KXCoreMLEvaluateParams& params, IKXCoreMLFeatureProvider* provider, uint64_t first,
                        uint64_t count, std::vector<KXCoreMLFeatureValue>& inputs);
    /// The two loops of `evaluate`: every call on this thread, or preparing, evaluating and delivering at once.
    int evaluateSerial(const KXCoreMLEvaluateParams& params, IKXCoreMLFeatureProvider* provider,
                       __KXProgress* progress);
    int evaluatePipelined(const KXCoreMLEvaluateParams& params, IKXCoreMLFeatureProvider* provider,
                          __KXProgress* progress);

    /// The archive's name; null without an archive.
    CFStringRef name() const;
    /// The archive's manifest; null without an archive.
    CFDictionaryRef manifest() const;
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

    /// The stages of the pipelined loop: `prepared` runs from the first to the second, `evaluated` from the second to
    /// the third, which is the calling thread. Each works on its own copy of the parameters.
    int prepareBatches(KXCoreMLBatchHandOver& prepared, KXCoreMLBatchHandOver& evaluated, KXCoreMLEvaluateParams params,
                       IKXCoreMLFeatureProvider* provider, __KXProgress* progress);
    int evaluateBatches(KXCoreMLBatchHandOver& prepared, KXCoreMLBatchHandOver& evaluated,
                        KXCoreMLEvaluateParams params, IKXCoreMLFeatureProvider* provider, __KXProgress* progress);
    int deliverBatches(KXCoreMLBatchHandOver& prepared, KXCoreMLBatchHandOver& evaluated,
                       const KXCoreMLEvaluateParams& params, IKXCoreMLFeatureProvider* provider,
                       __KXProgress* progress);
};
