/*
 * Prepares a stack controller in one pass: configures it, primes base images at the fitting scale
 * of the queued views, then makes an optional thumbnail. init, addView and addThumbnail just
 * record their input, so they have to be called before run, and the borrowed controller and source
 * image must live until it ends.
 */
#include "Common/KXCoreEdit/Controllers/PCStackConfigOpConfigure.h"

#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Document/KXImageFormat.h"

#include <QCoreApplication>

PCStackConfigOpConfigure::PCStackConfigOpConfigure() = default;
PCStackConfigOpConfigure::~PCStackConfigOpConfigure() = default;

void PCStackConfigOpConfigure::addView(const QString& name, _KXSizeF size, bool fit)
{
    if (size.width > 0 && size.height > 0)
        mViews.push_back({name, size, fit});
}

void PCStackConfigOpConfigure::addThumbnail(__KXImage* source, int width, int height)
{
    mThumbnailSource = source;
    mThumbnailWidth = width;
    mThumbnailHeight = height;
}

QString PCStackConfigOpConfigure::title()
{
    return QCoreApplication::translate("QObject", "Preparing Image...");
}

int PCStackConfigOpConfigure::run()
{
    __KXProgress* progress = this->progress();
    if (progress) {
        KX_TRY(KXProgressDoProgressBeginNextStage(progress, QString(), 1));
        KXProgressSetTitle(progress, title());
    }
    // A failure here ends the run before a view is primed or a thumbnail made.
    KX_TRY(mCtrlr->configure());
    for (const View& view : mViews) {
        KXCoreStackCreateImageParams params;
        const float mag = mCtrlr->calcFitMag(view.fit, view.size, mCtrlr->filteredImageRectAt100());
        // A scale of 0 or less is skipped. Priming is best effort: its result is dropped, so one
        // failing view stops neither the other views nor the thumbnail.
        if (mag > 0) {
            params.setRenderID(view.name);
            params.setScaleFactor(mag);
            (void)mCtrlr->primeBaseImages(params);
        }
    }
    if (mThumbnailSource) {
        __KXImage* made = nullptr;
        KX_TRY(KXImageFormatCreateThumbnailFromImage(mThumbnailSource, mThumbnailWidth, mThumbnailHeight, &made));
        mNewImage = KXAdoptC(made);
    }
    if (progress)
        KX_TRY(KXProgressDoProgressEndStage(progress));
    return kKXNoError;
}
