#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXServices/NDService/IKXPhotoSettingsSummary.h"

// The editing model's answer to the services below it about what a settings archive holds.

namespace {

class KXPhotoSettingsSummary final : public IKXPhotoSettingsSummary {
public:
    int readArchive(CFDataRef archive, KXPhotoSettingsKinds& kinds) override
    {
        kinds = {};
        PCStackSettings summary;
        // The summary's reader logs its own failures.
        if (const int status = PCStackDocCtrlr::availableSettingsArchive(archive, _KXRectF {}, summary);
            status != kKXNoError)
            return status;
        kinds = kindsOf(summary);
        return kKXNoError;
    }

    KXPhotoSettingsKinds kindsOf(const PCStackSettings& summary) override
    {
        KXPhotoSettingsKinds kinds;
        kinds.isDefault = summary.hasDefaultSettings();
        kinds.develop = summary.develop();
        kinds.effects = summary.effects();
        kinds.crop = summary.crop();
        kinds.retouch = summary.retouch();
        kinds.localAdjustments = summary.localAdjustments();
        kinds.text = summary.text();
        kinds.portrait = summary.portrait();
        kinds.hushlet = summary.hushlet();
        kinds.sky = summary.sky();
        kinds.liquify = summary.liquify();
        kinds.layerMask = summary.layerMask();
        kinds.filteredImageRectAt100 = summary.filteredImageRectAt100();
        return kinds;
    }
};

KXPhotoSettingsSummary sSummary;

// Before any caller can ask, as the library loads: the services have no other way to read an archive's summary.
const bool sRegistered = (IKXPhotoSettingsSummary::setInstance(&sSummary), true);

} // namespace
