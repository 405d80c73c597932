#pragma once

struct __KXImage;
class KXNDApplyParams;

/// The host's renderer of a photo with its settings (`KXNDService::applySync`). The library holds no implementation.
/// It must accept concurrent calls with distinct parameter objects. On success the new image belongs to the caller;
/// `kKXErrCancelled` when the parameters' progress was cancelled.
class IKXNDServicePresetProcessor {
public:
    virtual ~IKXNDServicePresetProcessor() = default;
    virtual int process(KXNDApplyParams* params, __KXImage*& image) = 0;
};
