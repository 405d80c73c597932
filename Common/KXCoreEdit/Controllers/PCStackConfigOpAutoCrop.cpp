/*
 * Computes a crop in run and stores it in finalize, with mAngle and mCropRect carrying the result
 * from one to the other. finalize therefore has to follow a successful run; before that the two
 * fields hold their initial zeros.
 */
#include "Common/KXCoreEdit/Controllers/PCStackConfigOpAutoCrop.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCrop.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXAIAutoCropMgr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCropInfo.h"
#include "Platform/Core/KXErrors.h"

#include <QCoreApplication>

PCStackConfigOpAutoCrop::PCStackConfigOpAutoCrop() = default;
PCStackConfigOpAutoCrop::~PCStackConfigOpAutoCrop() = default;

int PCStackConfigOpAutoCrop::initialize(PCStackDocCtrlr* docCtrlr, KXCoreStackBundleCrop* bundle, float ratioWidth,
                                        float ratioHeight, const QString& ratioName)
{
    KX_REQUIRE(docCtrlr, kKXErrNoObject);
    setDocCtrlr(docCtrlr);
    // Borrowed and used unchecked by run and finalize, so it must be non-null and outlive both.
    mBundle = bundle;
    mRatioWidth = ratioWidth;
    mRatioHeight = ratioHeight;
    mRatioName = ratioName;
    return kKXNoError;
}

void PCStackConfigOpAutoCrop::setDocCtrlr(PCStackDocCtrlr* docCtrlr)
{
    mDocCtrlr = KXRetain(docCtrlr);
}

QString PCStackConfigOpAutoCrop::title()
{
    return QCoreApplication::translate("QObject", "Auto Crop...");
}

int PCStackConfigOpAutoCrop::run()
{
    mBundle->setEnabled(false);
    KX_TRY(mDocCtrlr->applyAutoCropAI(mRatioWidth, mRatioHeight, progress(), mAngle, mCropRect));
    return kKXNoError;
}

int PCStackConfigOpAutoCrop::finalize()
{
    const QString imageID = mDocCtrlr->autoCropImageID();
    mBundle->setImageId(imageID);
    // The cache key is the image ID followed directly by the ratio name: "A1" and "4x5" give
    // "A14x5". A failed save returns here, before the document's crop is changed.
    KX_TRY(KXAIAutoCropMgr::sharedInstance()->saveAutoCropInfo(imageID + mRatioName, mAngle, mCropRect));
    KX_TRY(mDocCtrlr->setCropInfo(KXCoreStackCropInfo {true, mAngle, mCropRect}));
    return kKXNoError;
}
