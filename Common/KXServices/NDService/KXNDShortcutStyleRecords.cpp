/*
 * Lets the shortcut code read, change and save styles without knowing the settings records behind
 * them. Reading fetches a record by style ID and copies its fields into a style that also holds
 * the record; updating works on that held record, while saving fetches it anew and goes through
 * the settings service. One static instance registers itself while the library loads.
 */
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/Shortcuts/IKXShortcutStyleRecords.h"
#include "Common/Shortcuts/IKXStylesMgr.h"
#include "Platform/Core/KXErrors.h"

namespace {

/// The shortcut manager's styles as the settings records that the host's style store hands out.
class KXNDShortcutStyleRecords final : public IKXShortcutStyleRecords {
public:
    int readStyle(IKXStylesMgr& store, const QString& styleID, KXShortcutStyleRecord& style) override
    {
        const KXSharedPtrCpp<KXNDPresetWrapper> record = recordOf(store, styleID);
        if (!record)
            return kKXErrNotFound;
        style.name = record->name();
        style.data = KXRetainC(record->data());
        style.factory = record->factory();
        // KXRetain adds a reference and detach passes it to the shared_ptr, whose deleter releases
        // it. The style thus keeps the record alive after the local reference ends.
        style.record = std::shared_ptr<KXNDPresetWrapper>(KXRetain(record.get()).detach(),
                                                          [](KXNDPresetWrapper* held) { held->Release(); });
        return kKXNoError;
    }

    int updateStyle(IKXStylesMgr& store, const KXShortcutStyleRecord& style, CFDataRef data) override
    {
        if (!style.record)
            return kKXErrNotFound;
        style.record->setData(data, false);
        store.updateStyle(style.record.get(), true);
        return kKXNoError;
    }

    int saveStyle(IKXStylesMgr& store, const QString& styleID,
                  const std::function<int(CFDataPtr& data)>& makeData) override
    {
        const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
        const KXSharedPtrCpp<KXNDPresetWrapper> record = recordOf(store, styleID);
        if (!record)
            return kKXErrNotFound;
        CFDataPtr data;
        // The new data is made before the record is touched, so a failure here leaves the record
        // as it was.
        if (const int made = makeData(data); made != kKXNoError)
            return made;
        record->setData(data.get(), false);
        return service ? service->savePreset(record.get(), true, QString()) : kKXErrNotReady;
    }

private:
    static KXSharedPtrCpp<KXNDPresetWrapper> recordOf(IKXStylesMgr& store, const QString& styleID)
    {
        // getStyleCopy returns a reference that belongs to the caller; adopt takes it over without
        // adding another, which would leak.
        return KXSharedPtrCpp<KXNDPresetWrapper>::adopt(store.getStyleCopy(styleID));
    }
};

// Must stay above sRegistered: statics of one file are initialised in order of definition, so the
// object is constructed before its address is registered.
KXNDShortcutStyleRecords sShortcutStyleRecords;

// Before any caller can ask, as the library loads: the shortcuts have no other way to find the settings service.
const bool sRegistered = (IKXShortcutStyleRecords::setInstance(&sShortcutStyleRecords), true);

} // namespace
