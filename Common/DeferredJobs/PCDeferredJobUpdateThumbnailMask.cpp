/*
 * Asks the bundle's stack controller for a mask image at the thumbnail size and renders it through
 * the base class's mask path. The derived job reuses the same scheduleAsyncWork() and changes only
 * its inputs, its index and its ID.
 */
#include "Common/DeferredJobs/PCDeferredJobUpdateThumbnailMask.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Platform/Core/KXErrors.h"

QString PCDeferredJobUpdateThumbnailMask::jobID() const
{
    return cachedID([this] { return QStringLiteral("PCUpdateThumbnailJobMask - 0x%1").arg(pointerDigits(bundle())); });
}

int PCDeferredJobUpdateThumbnailMask::scheduleAsyncWork()
{
    const QSize size = physicalSize(thumbnailSize());
    // Must come before bundle() is dereferenced below; the derived job also demands its mask
    // bundle here.
    KX_REQUIRE(hasInputs(), kKXErrBadData);
    auto* ctrlr = dynamic_cast<KXCoreStackCtrlr*>(bundle()->stackCtrlr());
    KX_REQUIRE(ctrlr, kKXErrNotFound);
    KXCoreImage* raw = nullptr;
    const int status
        = ctrlr->createBundleMaskImage(bundle(), {0, 0, float(size.width()), float(size.height())}, maskIndex(), raw);
    const KXSharedPtrCpp<KXCoreImage> image = KXAdopt(raw);
    if (status != kKXNoError)
        return status == kKXErrCancelled ? status : KX_LOGGED(status);
    KX_REQUIRE(image, kKXErrBadData);
    return renderThumbnail(image.get(), true);
}

void PCDeferredJobUpdateThumbnailMaskBundle::setMaskBundle(KXCoreStackMaskBundle* maskBundle)
{
    mMaskBundle = KXSharedPtrC<KXCoreStackMaskBundle>::retain(maskBundle);
}

QString PCDeferredJobUpdateThumbnailMaskBundle::jobID() const
{
    // The second address keeps the jobs of several mask bundles in one bundle apart, and apart
    // from the whole-mask job, whose ID ends after the first.
    return cachedID([this] {
        return QStringLiteral("PCUpdateThumbnailJobMask - 0x%1-0x%2")
            .arg(pointerDigits(bundle()), pointerDigits(mMaskBundle.get()));
    });
}

int PCDeferredJobUpdateThumbnailMaskBundle::maskIndex() const
{
    // The fallback -1 would mean the whole mask, but hasInputs() has already stopped
    // scheduleAsyncWork() in that case.
    return bundle() && mMaskBundle ? bundle()->indexOfMaskBundle(mMaskBundle.get()) : -1;
}
