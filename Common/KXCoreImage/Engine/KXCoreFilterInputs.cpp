#include "Common/KXCoreImage/Engine/KXCoreFilterInputs.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/GPU/KXGPUSpirvCode.h"

#include <algorithm>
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

/// The first picture that the filter draws from and lacks, or -1: its GPU program (or `requiredInputCount`) says how
/// many it draws from, and on the CPU `cpuInputCount` where the CPU path reads fewer.
int missingInputIndex(const KXCoreFilter& filter, KXGPUDeviceType engine, bool onCPU = false)
{
    const KXGPUSpirvCode* program
        = filter.useQPainter() || !filter.hasSpirvCode() ? nullptr : filter.fragmentListingSpirV();
    const int cpuNeeded = onCPU ? filter.cpuInputCount() : -1;
    const int needed
        = cpuNeeded >= 0 ? cpuNeeded : std::max(program ? samplerCount(*program) : 0, filter.requiredInputCount());
    const int count = filter.inputImageCountForRender(engine);
    int held = 0;
    while (held < needed && held < count && filter.inputImageAtIndexForRender(held, engine))
        ++held;
    return held == needed ? -1 : held;
}

std::string missingInputText(const KXCoreFilter& filter, int index)
{
    const char* name = filter.inputName(index);
    return filter.name() + " lacks "
         + (name ? std::string(name) + " (input " + std::to_string(index) + ")" : "input " + std::to_string(index));
}

} // namespace

int KXCoreFilterCheckInputs(const KXCoreFilter& filter, KXGPUDeviceType engine, bool drawsNothing, bool onCPU)
{
    if (const char* missing = drawsNothing ? nullptr : filter.missingData()) {
        KXLog("%s lacks %s", filter.name().c_str(), missing);
        return KX_LOGGED(kKXErrMissingData);
    }
    const int missing = missingInputIndex(filter, engine, onCPU);
    if (missing < 0)
        return kKXNoError;
    KXLog("%s", missingInputText(filter, missing).c_str());
    return KX_LOGGED(kKXErrMissingInput);
}

std::string KXCoreFilterDescribeMissingInput(const KXCoreImage* image, KXGPUDeviceType engine)
{
    const auto find = [engine](const auto& self, const KXCoreImage* at, int depth) -> std::string {
        const KXCoreFilter* filter = at && depth < 16 ? at->rootFilter() : nullptr;
        if (!filter)
            return {};
        if (const int missing = missingInputIndex(*filter, engine); missing >= 0)
            return missingInputText(*filter, missing);
        for (int i = 0; i < filter->inputImageCount(); ++i) {
            if (std::string text = self(self, filter->inputImageAtIndex(i), depth + 1); !text.empty())
                return text;
        }
        return {};
    };
    return find(find, image, 0);
}

const KXCoreFilter* KXCoreFilterFindLacking(const KXCoreImage* image)
{
    // Graphs are shallow where something is lacking (a mask under a blur); the depth only bounds a cyclic one.
    const auto find = [](const auto& self, const KXCoreImage* at, int depth) -> const KXCoreFilter* {
        const KXCoreFilter* filter = at && depth < 16 ? at->rootFilter() : nullptr;
        if (!filter || filter->missingData())
            return filter;
        for (int i = 0; i < filter->inputImageCount(); ++i) {
            if (const KXCoreFilter* lacking = self(self, filter->inputImageAtIndex(i), depth + 1))
                return lacking;
        }
        return nullptr;
    };
    return find(find, image, 0);
}

int KXCoreFilterCheckImage(const KXCoreImage* image)
{
    const KXCoreFilter* lacking = KXCoreFilterFindLacking(image);
    if (!lacking)
        return kKXNoError;
    KXLog("%s lacks %s", lacking->name().c_str(), lacking->missingData());
    return KX_LOGGED(kKXErrMissingData);
}
