#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMaskMgr.h"
#include "Common/KXServices/ExploreService/Service/IKXQuickMaskStore.h"
#include "Platform/Core/KXErrors.h"

// The quick masks' answer to the catalog's analyses below them.

namespace {

class KXQuickMaskStore final : public IKXQuickMaskStore {
public:
    bool refineSegments() override { return KXAIQuickMask::sRefineSegments; }
    bool breakThingSegments() override { return KXAIQuickMask::sBreakThingSegments; }

    int saveFromSegments(const QString& photoGuid, __KXImage* segmentImage) override
    {
        const auto mask = KXSharedPtrCpp<KXAIQuickMask>::adopt(new KXAIQuickMask);
        // The caller logs a failure.
        if (const int status = mask->initialize(segmentImage); status != kKXNoError)
            return status;
        return KXAIQuickMaskMgr::sharedInstance()->saveAIQuickMask(photoGuid, mask.get());
    }
};

KXQuickMaskStore sStore;

// Before any caller can ask, as the library loads: the catalog has no other way to reach the quick masks.
const bool sRegistered = (IKXQuickMaskStore::setInstance(&sStore), true);

} // namespace
