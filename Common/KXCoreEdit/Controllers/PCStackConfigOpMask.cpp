/*
 * Has a mask group cache its images and then, if another group is to receive them, hands the
 * result over as an info dictionary. The init calls set groups and controllers, run builds the
 * source group and finalize does the copying, so finalize has built masks to carry only after a
 * successful run.
 */
#include "Common/KXCoreEdit/Controllers/PCStackConfigOpMask.h"

#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Platform/Core/KXErrors.h"

#include <QCoreApplication>

PCStackConfigOpMask::PCStackConfigOpMask() = default;
PCStackConfigOpMask::~PCStackConfigOpMask() = default;

void PCStackConfigOpMask::init(IKXCoreStackCtrlr* ctrlr, KXCoreStackCtrlr* source, KXCoreStackMaskGroup* sourceGroup,
                               KXCoreStackMaskGroup* destinationGroup)
{
    mCtrlr = ctrlr;
    mSourceCtrlr = source;
    setSourceGroup(sourceGroup);
    setDestinationGroup(destinationGroup);
}

void PCStackConfigOpMask::init(IKXCoreStackCtrlr* ctrlr, KXCoreStackMaskGroup* group)
{
    // With the same group on both sides finalize has nothing to copy, and without a source
    // controller run leaves the original rectangle as it is.
    init(ctrlr, nullptr, group, group);
}

void PCStackConfigOpMask::setSourceGroup(KXCoreStackMaskGroup* group)
{
    mSourceGroup = KXRetain(group);
}

void PCStackConfigOpMask::setDestinationGroup(KXCoreStackMaskGroup* group)
{
    mDestinationGroup = KXRetain(group);
}

QString PCStackConfigOpMask::title()
{
    return QCoreApplication::translate("QObject", "Preparing Mask...");
}

int PCStackConfigOpMask::run()
{
    if (__KXProgress* progress = this->progress())
        KXProgressSetTitle(progress, title());
    // Must come before the images are cached, so that they are built against the source stack's
    // rectangle.
    if (mSourceCtrlr)
        static_cast<KXCoreStackCtrlr*>(mCtrlr)->setOrigRectAt100(mSourceCtrlr->origImageRectAt100());
    const KXCoreStackDisplayProgressCB display
        = [this](const QString& stage, int current, int total) { return updateDisplayProgress(stage, current, total); };
    // The source group is used without a null check, so it has to be set by now.
    KX_TRY(mSourceGroup->cacheImages(progress(), scaleFactor(),
                                     cache() ? kKXCoreStackCachePixelsStore : kKXCoreStackCachePixelsBuild, display));
    return kKXNoError;
}

int PCStackConfigOpMask::finalize()
{
    // No destination, or the group that was just built, is a normal case and counts as success.
    if (!mDestinationGroup || mDestinationGroup == mSourceGroup)
        return kKXNoError;
    CFMutableDictionaryPtr info;
    KX_TRY(mSourceGroup->createInfo(nullptr, info));
    KX_TRY(mDestinationGroup->loadInfo(nullptr, info.get()));
    return kKXNoError;
}
