#include "Common/KXCoreImage/Engine/KXCoreFilterInputs.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/GPU/KXGPUSpirvCode.h"

#include <mutex>
#include <unordered_map>

namespace {

/// How many pictures a program samples. The render path reflects the shared code object when it builds a pipeline;
/// this reflects a copy of its own, once for each program, so that the CPU path never waits for or races with it.
int samplerCount(const KXGPUSpirvCode& program)
{
    static auto& counts = *new std::unordered_map<const uint32_t*, int>;
    static std::mutex mutex;
    std::scoped_lock lock(mutex);
    const auto [entry, added] = counts.try_emplace(program.code(), 0);
    if (added) {
        KXGPUSpirvCode copy(program.code(), uint32_t(program.workdCount()));
        entry->second = copy.initialize(false) == kKXNoError ? int(copy.samplerBindingSlots().size()) : 0;
    }
    return entry->second;
}

} // namespace

int KXCoreFilterCheckInputs(const KXCoreFilter& filter, KXGPUDeviceType engine)
{
    const KXGPUSpirvCode* program
        = filter.useQPainter() || !filter.hasSpirvCode() ? nullptr : filter.fragmentListingSpirV();
    if (!program)
        return kKXNoError;
    const int needed = samplerCount(*program);
    const int count = filter.inputImageCountForRender(engine);
    int held = 0;
    while (held < needed && held < count && filter.inputImageAtIndexForRender(held, engine))
        ++held;
    if (held == needed)
        return kKXNoError;
    KXLog("%s draws from %d pictures, and picture %d is missing", filter.name().c_str(), needed, held + 1);
    return KX_LOGGED(kKXErrMissingInput);
}
