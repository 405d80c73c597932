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
        KX_TRY(doc->availableSettings(0, available));
        hasEffects = available.effects();
        if (!hasEffects)
            return kKXNoError;
        // Only the look: the effects and their gradient masks, as the preset archive of the photo's layer.
        PCStackSettings selection;
        selection.setEffects(true);
        selection.setGradientMask(true);
        KX_TRY(doc->createPresetArchive(0, selection, look));
        return kKXNoError;
    }
};

KXLookArchive sLookArchive;
const bool sRegistered = (IKXLookArchive::setInstance(&sLookArchive), true);

} // namespace
