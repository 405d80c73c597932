#include "Common/KXCoreImage/GPU/KXGPUSamplerMgr.h"

#include "Platform/Core/KXErrors.h"

#include <QHashFunctions>
#include <QScopeGuard>

int KXGPUSamplerMgr::initialize(KXGPUDevice* device)
{
    mDevice = device;
    mTable = std::make_unique<Entry[]>(kCapacity);
    return kKXNoError;
}

int KXGPUSamplerMgr::samplerForDesc(const KXGPUSamplerDesc& desc, std::shared_ptr<KXGPUSampler>& sampler)
{
    sampler.reset();
    const QString key = desc.key();
    KX_REQUIRE(!key.isEmpty(), kKXErrBadData);
    KX_REQUIRE(mTable, kKXErrBadData);

    const size_t hash = qHash(key, 0);
    for (size_t probe = 0; probe < kCapacity; ++probe) {
        Entry& entry = mTable[(hash + probe) % kCapacity];
        if (claimUnlessReady(entry))
            KX_TRY(fill(entry, key, desc));
        if (entry.key == key) {
            sampler = entry.sampler;
            return kKXNoError;
        }
    }
    return KX_LOGGED(kKXErrBadData);
}

/// Returns true when the caller must fill the entry, and false once it is ready. Waits while another thread fills it.
bool KXGPUSamplerMgr::claimUnlessReady(Entry& entry)
{
    for (State state = entry.state; state != State::Ready; state = entry.state) {
        if (state == State::Filling)
            entry.state.wait(State::Filling);
        else if (entry.state.compare_exchange_weak(state, State::Filling))
            return true;
    }
    return false;
}

/// A failure leaves the entry empty, so that a later request can try again.
int KXGPUSamplerMgr::fill(Entry& entry, const QString& key, const KXGPUSamplerDesc& desc)
{
    const auto publish = qScopeGuard([&entry] {
        entry.state = entry.sampler ? State::Ready : State::Empty;
        entry.state.notify_all();
    });

    std::shared_ptr<KXGPUSampler> sampler;
    KX_TRY(createSampler(desc, sampler));
    KX_REQUIRE(sampler, kKXErrBadData);
    entry.key = key;
    entry.sampler = std::move(sampler);
    return kKXNoError;
}
