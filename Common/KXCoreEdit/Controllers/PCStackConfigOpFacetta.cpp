/*
 * Finds the faces in a photo and adds them to the stack's portrait group. initialize takes an
 * image and its rectangle from the controller, run turns them into face bundles without using the
 * controller, and finalize inserts those bundles. mFound links the last two: finalize changes
 * nothing until a run has succeeded.
 */
#include "Common/KXCoreEdit/Controllers/PCStackConfigOpFacetta.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupPortrait.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Platform/Core/KXErrors.h"

#include <QCoreApplication>

PCStackConfigOpFacetta::PCStackConfigOpFacetta() = default;
PCStackConfigOpFacetta::~PCStackConfigOpFacetta() = default;

int PCStackConfigOpFacetta::initialize(PCStackCtrlr* ctrlr, KXCoreStackChangeMsg* message)
{
    KXCoreImage* image = nullptr;
    // The members are set after this call succeeds, so a failure leaves the operation as it was.
    KX_TRY(KXCoreStackGroupPortrait::createOptimalImage(ctrlr, image));
    mOptimalImage = KXAdopt(image);
    mImageRect = ctrlr->origImageRectAt100();
    setStackCtrlr(ctrlr);
    setFacettaChangeMsg(message);
    return kKXNoError;
}

void PCStackConfigOpFacetta::setStackCtrlr(PCStackCtrlr* ctrlr)
{
    mCtrlr = KXRetain(ctrlr);
}

void PCStackConfigOpFacetta::setOptimalImage(KXCoreImage* image)
{
    mOptimalImage = KXRetain(image);
}

void PCStackConfigOpFacetta::setFacettaChangeMsg(KXCoreStackChangeMsg* message)
{
    mMessage = KXSharedPtrC<KXCoreStackChangeMsg>::retain(message);
}

QString PCStackConfigOpFacetta::title()
{
    return QCoreApplication::translate("QObject", "Facetta");
}

int PCStackConfigOpFacetta::run()
{
    CFArray* faces = nullptr;
    KX_TRY(KXCoreStackGroupPortrait::createFaceBundles(KXExploreKey {}, mOptimalImage.get(), mImageRect, false, faces,
                                                       progress()));
    mFaceBundles = CFMutableArrayPtr::adopt(faces);
    // Set once createFaceBundles has succeeded, whatever number of bundles it gave: it records a
    // finished run, not a count.
    mFound = true;
    return kKXNoError;
}

int PCStackConfigOpFacetta::finalize()
{
    if (!mCtrlr || !mFound)
        return kKXNoError;
    // The message is optional. Target changes are turned off before the group is made, so the
    // setting already holds when insertFaceBundles receives the message.
    if (mMessage)
        mMessage->setAllowTargetChange(false);
    KXCoreStackGroup* group = nullptr;
    KX_TRY(mCtrlr->makePortraitGroup(group));
    // A group of another type gets no bundles, and the call still reports success.
    if (auto* portrait = dynamic_cast<KXCoreStackGroupPortrait*>(group))
        KX_TRY(portrait->insertFaceBundles(mCtrlr.get(), mFaceBundles.get(), mMessage.get()));
    return kKXNoError;
}
