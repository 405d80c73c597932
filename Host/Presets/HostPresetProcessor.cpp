/*
 * Renders a photo with a preset's or its own develop settings and hands back the pixels. `process`
 * picks the settings record, opens a document for the photo, lets the stack builder fill a
 * document controller from both, and renders that controller's image on the CPU at the size of the
 * preview handed in. The result is then converted to the depth asked for. Each step returns an
 * error code, and a failure or a cancel ends the run there with no image.
 */
#include "Host/Presets/HostPresetProcessor.h"

#include "Common/KXCoreEdit/Controllers/KXCoreStackDocBuilder.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXServices/NDService/KXNDApplyParams.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFURL.h"

#include <QFileInfo>

#include <algorithm>

namespace {

/// The photo's document: read again from its file when the catalog knows it, else made of the pixels handed in.
int openDocument(KXNDApplyParams* params, const QString& path, KXSharedPtrC<__KXDoc>& doc)
{
    doc.reset();
    if (params->doc()) {
        doc = KXRetainC(params->doc());
        return kKXNoError;
    }
    // An empty path or a file that is gone falls through to the pixels. A file that is there but
    // fails to load returns its error instead, without trying them.
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        const auto options = KXImageFormatOptionsCreate();
        KXImageFormatOptionsSetLoadGPUData(options.get(), true);
        KX_TRY(KXImageFormatCreateDocFromFile(CFURL::fromPath(path).get(), nullptr, options.get(), doc.out()));
        return kKXNoError;
    }
    // Only this last way needs the source image; with the other two it may be null.
    KX_REQUIRE(params->sourceImage(), kKXErrBadParam);
    doc = KXDocCreateWithImage(params->sourceImage(), params->colorProfile());
    KX_REQUIRE(doc, kKXErrMemory);
    if (params->rawData())
        KXDocSetRawData(doc.get(), params->rawData());
    return kKXNoError;
}

} // namespace

HostPresetProcessor::HostPresetProcessor(PathForGuid photoPath)
    : mPhotoPath(std::move(photoPath))
{
}

// The develop settings come first and the preset second, each only if it holds data. Null, where
// neither does, makes `process` return kKXErrBadParam.
KXNDPresetWrapper* HostPresetProcessor::settingsRecord(KXNDApplyParams* params)
{
    if (!params)
        return nullptr;
    if (KXNDPresetWrapper* record = params->getSettings(kKXVeskPluginIDDevelop); record && record->data())
        return record;
    KXNDPresetWrapper* preset = params->preset();
    return preset && preset->data() ? preset : nullptr;
}

int HostPresetProcessor::process(KXNDApplyParams* params, __KXImage*& image)
{
    // Cleared before the first check, so that the caller finds null after every error.
    image = nullptr;
    KX_REQUIRE(params, kKXErrBadParam);
    KXNDPresetWrapper* record = settingsRecord(params);
    KX_REQUIRE(record, kKXErrBadParam);
    // Without a lookup function or an identifier the path stays empty, and `openDocument` goes on
    // to the pixels.
    const QString path = mPhotoPath && !params->exploreGuid().isEmpty() ? mPhotoPath(params->exploreGuid()) : QString();
    KXSharedPtrC<__KXDoc> doc;
    KX_TRY(openDocument(params, path, doc));
    KX_TRY(KXProgressCheckCancel(params->progress()));

    KXCoreStackDocBuilder builder;
    // A thread count of 0 or less becomes 1.
    KX_TRY(builder.loadDoc(doc.get(), record->data(), std::max(params->threads(), 1), false, false, false,
                           params->progress()));
    builder.setUseGPU(false);
    const auto docCtrlr = KXMakeShared<PCStackDocCtrlr>();
    KX_TRY(builder.fillInDocCtrlr(docCtrlr.get()));

    // At the size of the pixels handed in: the preview's own size, not the photo's.
    const _KXRectF whole = docCtrlr->filteredImageRectAt100();
    // Also keeps the division below from dividing by zero.
    KX_REQUIRE(whole.width > 0 && whole.height > 0, kKXErrBadData);
    float scale = 1.0f;
    if (__KXImage* source = params->sourceImage()) {
        const _KXRect bounds = KXImageGetBounds(source);
        // Compares the longer sides: a source of 1500 by 1000 for a photo of 6000 by 4000 gives
        // 1500 / 6000 = 0.25. A larger source is held at 1, so the photo is never enlarged;
        // without a source the scale stays 1.
        scale = std::min(1.0f, float(std::max(bounds.width, bounds.height)) / std::max(whole.width, whole.height));
    }
    KXCoreStackCreateImageParams request(QStringLiteral("kxhost-preset"));
    request.setScaleFactor(scale);
    request.setProgress(params->progress());
    KXSharedPtrCpp<KXCoreImage> made;
    KX_TRY(docCtrlr->createImage(request, made.outRef()));
    KX_REQUIRE(made, kKXErrBadData);
    KXCorePixelJob job(made, KXCorePixelJob::kRenderModeCPU);
    job.setProgress(params->progress());
    job.setDrawR(made->extent());
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(&job));
    const KXImagePtr rendered = job.pixelsShared();
    KX_REQUIRE(rendered, kKXErrBadData);

    // The stacks develop every photo into the working space, ProPhoto with gamma 2.2.
    const int depth = params->depth() == 16 ? 16 : 8;
    // Every depth but 16 counts as 8. Both take this 16-bit step first, and the 8-bit image is
    // made from its result.
    KXImagePtr colors;
    KX_TRY(KXImageCreateConverted(rendered.get(), 16, 3, colors.out()));
    if (depth == 16) {
        // Detached, so that `colors` doesn't release the image on return; it is the caller's from
        // here.
        image = colors.detach();
        return kKXNoError;
    }
    KXImagePtr narrow;
    KX_TRY(KXImageCreateConverted(colors.get(), 8, 3, narrow.out()));
    image = narrow.detach();
    return kKXNoError;
}
