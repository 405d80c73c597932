#pragma once

#include "Common/KXCoreImage/GPU/KXGPUSampler.h"

#include <atomic>
#include <memory>

/// A device's samplers, one for each distinct description. The table takes no lock, so that any number of recording
/// threads can ask at once; it never evicts, and holds up to kCapacity samplers.
class KXGPUSamplerMgr {
public:
    static constexpr size_t kCapacity = 256;

    virtual ~KXGPUSamplerMgr() = default;

    virtual int initialize(KXGPUDevice* device);

    int samplerForDesc(const KXGPUSamplerDesc& desc, std::shared_ptr<KXGPUSampler>& sampler);

protected:
    virtual int createSampler(const KXGPUSamplerDesc& desc, std::shared_ptr<KXGPUSampler>& sampler) = 0;

    KXGPUDevice* device() const { return mDevice; }

private:
    enum class State : uint8_t {
        Empty,
        Filling,
        Ready,
    };

    /// Only the thread that moved `state` to Filling writes the other members; once Ready they never change.
    struct Entry {
        std::atomic<State> state = State::Empty;
        QString key;
        std::shared_ptr<KXGPUSampler> sampler;
    };

    static bool claimUnlessReady(Entry& entry);
    int fill(Entry& entry, const QString& key, const KXGPUSamplerDesc& desc);

    KXGPUDevice* mDevice = nullptr;
    std::unique_ptr<Entry[]> mTable;
};
