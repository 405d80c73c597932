/*
 * Refreshes a layer stack in three ordered steps: the controller rebuilds its chroma, the finished
 * tiles of the retouch bundles are laid over the 100 % base pixels, and the retouch image is
 * invalidated. A step or progress call that fails ends the run there and its status is returned.
 */
#include "Common/KXCoreEdit/Controllers/PCStackConfigOpHotPixels.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleRetouch.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupRetouch.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXLocale.h"

#include <QCoreApplication>

PCStackConfigOpHotPixels::PCStackConfigOpHotPixels() = default;
PCStackConfigOpHotPixels::~PCStackConfigOpHotPixels() = default;

QString PCStackConfigOpHotPixels::title()
{
    return QCoreApplication::translate("QObject", "Rebuilding for Hot Pixels Changes");
}

int PCStackConfigOpHotPixels::run()
{
    (void)mScale, (void)mLevel;
    // The cast is unchecked, so init must have been given a PCStackCtrlr before the run.
    auto* ctrlr = static_cast<PCStackCtrlr*>(mCtrlr);
    __KXProgress* progress = this->progress();
    // Without a progress object an update counts as success, so the steps run the same way unseen.
    const auto update = [progress](int64_t value) {
        return progress ? KXProgressDoProgressUpdateStage(progress, value) : kKXNoError;
    };
    if (progress)
        KX_TRY(KXProgressDoProgressBeginNextStage(progress, KXLocaleGetString(CFSTR("Hot Pixels"))->toQString(), 3));
    KX_TRY(ctrlr->rebuildChroma());
    KX_TRY(update(1));
    if (KXCoreStackGroupRetouch* retouch = ctrlr->retouchGroup()) {
        // Taken after the rebuild, so that the tiles go onto the pixels it left. They follow in
        // group order: where two tiles overlap, the later one is applied last.
        KXCorePixelPair* base = ctrlr->base100PixelPair();
        for (int i = 0; i < retouch->childCount(); ++i) {
            __KXImage* tile = static_cast<KXCoreStackBundleRetouch*>(retouch->bundleAtIndex(i))->afterTile();
            KX_TRY(base->applyPixels(tile, KXImageGetBounds(tile)));
        }
    }
    KX_TRY(update(2));
    KX_TRY(ctrlr->invalidateRetouchImage(true));
    KX_TRY(update(3));
    if (progress)
        KX_TRY(KXProgressDoProgressEndStage(progress));
    return kKXNoError;
}
