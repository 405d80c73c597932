#pragma once

#include "Common/KXCoreImage/GPU/KXGPUResourceBinding.h"
#include "Common/KXCoreImage/GPU/KXGPUUboInfo.h"
#include "Platform/Core/KXKernel.h"

#include <map>
#include <set>

/// A SPIR-V module and what reflection tells of its interface. The words are borrowed and must outlive the object.
/// Once built it is read-only, and any thread may read it. Its address is part of the pipelines' keys.
class KXGPUSpirvCode {
public:
    KXGPUSpirvCode() = default;
    explicit KXGPUSpirvCode(const std::vector<uint32_t>& words);
    explicit KXGPUSpirvCode(std::vector<uint32_t>&&) = delete;
    KXGPUSpirvCode(const uint32_t* words, uint32_t wordCount);

    /// The one code object of an embedded kernel, as in `forKernel(KX_KERNEL(Blur_frag))`. It is reflected on first
    /// use and lives as long as the process. Null for null. Safe on any thread.
    static KXGPUSpirvCode* forKernel(const KXKernel* kernel);

    /// Reflects the module, taking its push constants for its uniform block if asked. Fails with kKXErrBadData for
    /// words that aren't a module.
    int initialize(bool usePushConstants);

    const uint32_t* code() const { return mWords; }
    uint64_t workdCount() const { return mWordCount; }
    uint64_t codeSizeInBytes() const { return mWordCount * sizeof(uint32_t); }

    KXGPUUboInfo* uboInfo() { return &mUboInfo; }
    const KXGPUUboInfo* uboInfo() const { return &mUboInfo; }
    void setUBOInfo(const KXGPUUboInfo& info) { mUboInfo = info; }
    bool hasUniforms() const { return mUboInfo.size > 0; }

    /// Every image and storage buffer, by binding, then kind.
    const std::vector<KXGPUResourceBindingDesc>& resourceBindings() const { return mResourceBindings; }
    bool hasResourceBinding(uint32_t binding, KXGPUResourceBindingKind kind) const;

    /// The bindings of the sampled images.
    const std::set<uint32_t>& samplerBindingSlots() const { return mSamplerBindingSlots; }
    /// The first binding seen for each sampled image's name.
    const std::map<QString, uint32_t>& samplerNames() const { return mSamplerNames; }

protected:
    void addResourceBinding(const QString& name, uint32_t binding, KXGPUResourceBindingKind kind);
    void addSampler(const QString& name, uint32_t binding);

private:
    void reflect(bool usePushConstants);

    const uint32_t* mWords = nullptr;
    uint64_t mWordCount = 0;
    KXGPUUboInfo mUboInfo;
    std::map<QString, uint32_t> mSamplerNames;
    std::set<uint32_t> mSamplerBindingSlots;
    std::vector<KXGPUResourceBindingDesc> mResourceBindings;
};
