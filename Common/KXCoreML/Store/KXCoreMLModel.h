#pragma once

#include "Common/KXCoreML/Store/KXCoreMLModelPrivate.h"

struct KXCoreMLDeviceManagerParams;

/// A model ready to run on one device: what the model cache lends to jobs. A facade over one engine; a model is used
/// by one job at a time.
class KXCoreMLModel {
public:
    KXCoreMLModel();
    ~KXCoreMLModel();

    /// Brings the engines up and appends their devices to `devices`.
    static int startup(const KXCoreMLDeviceManagerParams& params,
                       std::vector<std::shared_ptr<KXCoreMLDevice>>& devices);
    /// Every model must be gone by then.
    static void shutdown();

    int configureWithArchive(const KXCoreMLConfigureParams& params, const std::shared_ptr<KXCoreMLDevice>& device,
                             KXCoreMLArchiveReader* reader);
    /// Compiles into the parameters' compiled URL; the model keeps no engine afterwards.
    int compileWithArchive(const KXCoreMLConfigureParams& params, const std::shared_ptr<KXCoreMLDevice>& device,
                           KXCoreMLArchiveReader* reader, KXCoreMLArchiveWriter** writer);

    /// The provider's callbacks around the batches, with the progress stage "Using AI Magic".
    int evaluate(const KXCoreMLEvaluateParams& params, IKXCoreMLFeatureProvider* provider, __KXProgress* progress);

    CFStringRef engine() const;
    uint64_t estimatedMemoryRequirements() const;
    int extractDataCopy(CFStringRef name, CFDataRef* data);

    uint64_t inputCount() const;
    /// The index must lie below the count (none on a model never configured); beyond it std::out_of_range is thrown.
    const KXCoreMLValueInfo& inputInfoAtIndex(uint64_t index) const;
    uint64_t outputCount() const;
    const KXCoreMLValueInfo& outputInfoAtIndex(uint64_t index) const;
    /// The first declared input (output) of exactly that name; false, leaving `info` alone, when there is none.
    bool inputInfoByName(CFStringRef name, KXCoreMLValueInfo& info) const;
    bool outputInfoByName(CFStringRef name, KXCoreMLValueInfo& info) const;
    /// Borrowed; null without an engine.
    CFDictionaryRef manifest() const;
    CFStringRef name() const;
    std::shared_ptr<KXCoreMLDevice> device() const;

private:
    std::unique_ptr<KXCoreMLModelPrivate> mImpl;
};
