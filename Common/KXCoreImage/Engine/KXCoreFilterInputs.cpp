#include "Common/KXCoreImage/Engine/KXCoreFilterInputs.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/GPU/KXGPUSpirvCode.h"

int KXCoreFilterCheckInputs(const KXCoreFilter& filter, KXGPUDeviceType engine)
{
    const KXGPUSpirvCode* program
        = filter.useQPainter() || !filter.hasSpirvCode() ? nullptr : filter.fragmentListingSpirV();
    if (!program)
        return kKXNoError;
    const int needed = int(program->samplerBindingSlots().size());
    const int count = filter.inputImageCountForRender(engine);
    int held = 0;
    while (held < needed && held < count && filter.inputImageAtIndexForRender(held, engine))
        ++held;
    if (held == needed)
        return kKXNoError;
    KXLog("%s draws from %d pictures, and picture %d is missing", filter.name().c_str(), needed, held + 1);
    return KX_LOGGED(kKXErrMissingInput);
}
