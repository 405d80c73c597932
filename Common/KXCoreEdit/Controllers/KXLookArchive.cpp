#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXServices/NDService/IKXLookArchive.h"
#include "Platform/Core/KXErrors.h"

// The editing model's answer to the settings service below it: the look of a settings archive, for a preset.

namespace {

class KXLookArchive final : public IKXLookArchive {
public:
    int createLookArchive(CFDataRef settings, bool& hasEffects, const __CFData*& look) override
    {
        hasEffects = false;
        look = nullptr;
        KX_REQUIRE(settings, kKXErrBadParam);
        const auto doc = KXMakeShared<PCStackDocCtrlr>();
        KX_TRY(doc->loadArchive(settings));
        PCStackSettings available;
        KX_TRY(doc->availableSettings2(false, 0, available));
        hasEffects = available.effects();
        if (!hasEffects)
            return kKXNoError;
        // Only the look: the effects and their gradient masks.
        PCStackSettings selection;
        selection.setEffects(true);
        selection.setGradientMask(true);
        selection.setContext(kKXCoreStackArchiveContextPreset);
        KX_TRY(doc->createArchive(&selection, look));
        return kKXNoError;
    }
};

KXLookArchive sLookArchive;
const bool sRegistered = (IKXLookArchive::setInstance(&sLookArchive), true);

} // namespace
