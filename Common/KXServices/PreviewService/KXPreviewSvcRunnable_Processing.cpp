// What a preview job does to the document it loaded: its colour space, the photo's settings, the reduction to the
// requested size, the conversion for the host's displays, and the BlurHash job.

#include "Common/KXServices/NDService/KXNDApplyParams.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcRunnable.h"
#include "Common/Utilities/KXQtImageUtils.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Foundation/CFString.h"

#include <QElapsedTimer>

#include <cmath>

namespace {

constexpr int kKXErrNothingToRender = 1061;
constexpr int kKXErrNoBounds = 1072;
// Length of the shorter side of the picture decoded from the hash. The longer side grows with the
// photo's ratio, up to 64 * 40 = 2560 pixels.
constexpr int kBlurhashSide = 40;
constexpr _KXSize kBlurhashDefaultSize {160, 120};
constexpr float kAspectTolerance = 0.01f;

// Both sides have to reach the size, with one pixel of slack for rounding: for a request of
// 160x120 an image of 159x119 qualifies and one of 300x118 does not. A request of 0x0 is met by an
// image of whatever size.
bool qualifies(__KXImage* image, const _KXSize& size)
{
    return image && KXImageGetWidth(image) >= size.width - 1 && KXImageGetHeight(image) >= size.height - 1;
}

} // namespace

// A valid profile that the document already has stays. Otherwise the profile named in the
// parameters is set. applyColorProfile_v2 refuses a document without a valid profile, so this has
// to come before it for files that carry none.
int KXPreviewSvcRunnable::assignDefaultColorSpace(__KXDoc* doc)
{
    if (KXDocGetColorProfile(doc) && KXColorProfileValid(KXDocGetColorProfile(doc)))
        return kKXNoError;
    KXColorProfilePtr profile;
    const QString name = mPreviewParams->defaultColorProfile();
    if (!name.isEmpty()) {
        const CFStringPtr text = CFString::make(name);
        KX_REQUIRE(text, kKXErrMemory);
        KX_TRY(KXColorProfileCreateWithName(text, profile.out()));
    }
    // Reached with no profile both when the parameters name none and when the creation by name
    // succeeded without giving one. sRGB covers the two cases.
    if (!profile)
        profile = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    KXDocSetColorProfile(doc, profile);
    return kKXNoError;
}

// Renders the photo settings through the ND service and puts the result into the document. An
// empty `doc` is allowed if the parameters bring a base image or raw data; a new document is then
// created from the result. The document's images are replaced only after a successful render, so
// on an error or a cancellation they are still in place.
int KXPreviewSvcRunnable::applyPreset(KXDocPtr& doc, const _KXRect& bounds)
{
    QElapsedTimer timer;
    timer.start();
    KXPreviewSvcParams* params = mPreviewParams.get();
    const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
    const KXSharedPtrCpp<KXNDApplyParams> request = KXMakeShared<KXNDApplyParams>();
    // Returns go through this lambda so that mNdeTime is set on failures as well. A plain return
    // would leave the time of an earlier run in it.
    const auto finish = [&](int status) {
        mNdeTime = timer.elapsed();
        return status;
    };
    if (!doc && !params->baseImage() && !params->rawData())
        return finish(kKXErrNothingToRender);
    // A document that is no single photo, and whose best preview has no transparency, is turned
    // down before a source is looked for.
    if (doc && !KXDocGetKXPhoto(doc) && KXDocGetBestPreview(doc)
        && KXImageGetTransparency(KXDocGetBestPreview(doc)) == 0)
        return finish(kKXErrSizeMismatch);
    // Borrowed from the document or the parameters, without a reference of its own. The search
    // goes from the intermediate preview to the full-size one, then to the composite or first
    // layer, and takes the thumbnail last.
    __KXImage* source = nullptr;
    __KXColorProfile* profile = nullptr;
    // Remembers that the source was the composite or first layer, because the rendered image then
    // goes back as the composite instead of as the intermediate preview.
    bool fromComposite = false;
    if (doc) {
        profile = KXDocGetColorProfile(doc);
        source = KXDocGetIntermediatePreview(doc);
        if (!source)
            source = KXDocGetFullSizePreview(doc);
        if (!source && (source = getCompositeFromDocument(doc)))
            fromComposite = true;
        if (!source)
            source = KXDocGetThumbnail(doc);
        if (!source)
            return finish(kKXErrNothingToRender);
    } else {
        // May be null when the parameters hold raw data alone; the check at the top guarantees one
        // of the two.
        source = params->baseImage();
        profile = params->colorProfile();
    }
    request->setPreset(params->preset());
    request->setThreads(params->threads());
    request->setProgress(mProgress);
    request->setColorProfile(profile);
    // The caller's bounds are the first choice. The parameters' bounds replace them when there are
    // image parameters, or when there is neither a document nor raw data. If the outcome is empty,
    // the explore service is asked.
    _KXRect documentBounds = bounds;
    request->setPhotoSettings(params->photoSettings());
    request->setImageParams(params->imageParams());
    request->setOrientation(params->orientation());
    request->setDisableNoiseAndSharpen(params->disableNoiseAndSharpen());
    request->setApplyColorProfile(false);
    request->setExploreGuid(params->exploreGuid());
    if (params->imageParams())
        documentBounds = params->documentBounds();
    KXSharedPtrC<__KXDocRawData> rawData;
    if (doc) {
        if (KXDocGetKXPhoto(doc))
            request->setDoc(doc);
        else
            KXDocGetRawData(doc, rawData.out());
    } else {
        rawData = KXRetainC(params->rawData());
        if (!rawData)
            documentBounds = params->documentBounds();
    }
    if (KXRectEmpty(documentBounds) && params->exploreKey().isValid()) {
        // Has to start at zero: the lookup also reports success when it finds no photo or no
        // metadata, and then leaves the size as it was. The bounds stay empty in that case.
        _KXSize size {0, 0};
        if (KX_LOGGED(getDocBoundsFromExploreService(params->exploreKey(), size)) == kKXNoError)
            documentBounds = {0, 0, size.width, size.height};
        else
            documentBounds = {0, 0, 0, 0};
    }
    request->setDocumentBounds(documentBounds);
    request->setRawData(rawData);
    KXSharedPtrC<__KXImage> corrected;
    // A thumbnail may have other proportions than the photo, so it is matched to the document's
    // bounds first. If that fails, the error is logged and the thumbnail is used as it is.
    if (KXQtImageUtils::isThumbnail(source) && !params->url().isKXPhoto()) {
        __KXImage* out = nullptr;
        if (KX_LOGGED(KXQtImageUtils::correctAspectRatio({documentBounds.width, documentBounds.height}, source,
                                                         kAspectTolerance, out))
            == kKXNoError)
            corrected = KXAdoptC(out);
    }
    request->setSourceImage(corrected ? corrected.get() : source);
    if (request->exploreGuid().isEmpty())
        request->setExploreGuid(params->photoGuid());
    KXSharedPtrC<__KXImage> rendered;
    const int status = service->applySync(request, rendered);
    if (status != kKXNoError) {
        const QByteArray path = params->url().path().toUtf8();
        // The special status changes just the text of the log; it is returned like other failures.
        if (status == kKXErrNoBounds && !path.isEmpty())
            KXLogUTF8("File %s was detected to have no bounds.", path.constData());
        else if (!path.isEmpty())
            KXLogUTF8("KXPS: applySync failed for %s error: %d", path.constData(), status);
        return finish(KX_LOGGED(status));
    }
    // Asked before the document is touched, so a cancelled job keeps its previews even though the
    // render has finished.
    if (KXProgressGetCancel(mProgress))
        return finish(kKXErrCancelled);
    // Success without an image leaves `doc` as it came in. A caller that passed an empty document
    // gets an empty one back and has to check for it.
    if (!rendered)
        return finish(kKXNoError);
    // The earlier previews are cleared so that later steps, which look through these slots in
    // turn, cannot pick an image without the settings. A single photo keeps its layers. `source`
    // may be released here and is not used afterwards.
    if (doc) {
        KXDocSetThumbnail(doc, nullptr);
        KXDocSetFullSizePreview(doc, nullptr);
        if (!KXDocGetKXPhoto(doc))
            KXDocRemoveAllLayers(doc);
        KXDocSetCompositeImage(doc, nullptr);
        KXDocSetIntermediatePreview(doc, nullptr);
        if (fromComposite)
            KXDocSetCompositeImage(doc, rendered);
        else
            KXDocSetIntermediatePreview(doc, rendered);
    } else {
        KXDocPtr created = KXDocCreate();
        KXDocSetImageMode2(created, KXImageGetColorSpaceType(rendered), KXImageGetDepth(rendered));
        KXDocSetIntermediatePreview(created, rendered);
        doc = std::move(created);
    }
    // The rendered image is labelled with this profile whatever the source had.
    // applyColorProfile_v2 reads it as the starting point of the display conversion.
    KXDocSetColorProfile(doc, KXColorProfileCreateStandard(kKXColorProfileProPhoto22).get());
    const _KXRect filtered = request->filteredRectAt100();
    if (!KXRectEmpty(filtered))
        KXDocSetBounds(doc, filtered);
    return finish(kKXNoError);
}

// Fits the source into width by height with its proportions kept: 6000x4000 into 300x300 gives
// 300x200. `result` is emptied first and filled only on success, so it must not be the sole owner
// of `source`.
int KXPreviewSvcRunnable::resizeImage(__KXImage* source, int width, int height, KXSharedPtrC<__KXImage>& result)
{
    result.reset();
    const _KXRect fitted = KXRectFitInRectProportional(KXImageGetBounds(source), {0, 0, width, height});
    KXSharedPtrC<__KXImage> created;
    if (const int status = KXImageCreateWithParams2(fitted, KXImageGetDepth(source), KXImageGetNumPlanes(source),
                                                    KXImageGetColorSpaceType(source), KXImageGetTransparency(source),
                                                    kKXImageDataSourceMemory, created.out());
        status != kKXNoError)
        return KX_LOGGED(status);
    const KXBlitMode mode = mPreviewParams->resizeImplementation() == 2 ? kKXBlitModeBicubic : kKXBlitModeBilinear;
    // `fitted` is both the bounds of the new image and the target of the blit, so the two agree
    // wherever its origin lies.
    if (const int status = KXImageBlit2(source, KXImageGetBounds(source), created, fitted, mode, mProgress);
        status != kKXNoError)
        return KX_LOGGED(status);
    result = std::move(created);
    return kKXNoError;
}

// Brings the document down to mRequestedSize, trying the composite, the full-size preview and the
// intermediate preview in that order. If none is large enough, the result is success with
// `resized` false. An error from one of the first two is not final: a later step can overwrite it,
// while a cancellation ends the method at once.
int KXPreviewSvcRunnable::resizePreview(__KXDoc* doc, bool& resized)
{
    resized = false;
    const _KXSize size = mRequestedSize;
    // When settings were applied to a single photo, its composite is passed over and the previews
    // are looked at instead.
    const bool layered = mSettingsApplied && KXDocGetKXPhoto(doc);
    int status = kKXNoError;
    __KXImage* composite = KXDocGetCompositeOrFirstLayerImage(doc);
    if (composite && !layered && qualifies(composite, size)) {
        KXSharedPtrC<__KXImage> reduced;
        status = resizeImage(composite, size.width, size.height, reduced);
        if (status == kKXErrCancelled)
            return status;
        if (status == kKXNoError) {
            resized = true;
            // Logged before the document changes: `composite` is a borrowed pointer, and the calls
            // below make the document let go of that image.
            logLine(2, QString("Job %1 Resizing composite from %2x%3 to %4x%5.\n")
                           .arg(mID)
                           .arg(KXImageGetWidth(composite))
                           .arg(KXImageGetHeight(composite))
                           .arg(KXImageGetWidth(reduced))
                           .arg(KXImageGetHeight(reduced)));
            KXDocSetIntermediatePreview(doc, reduced);
            KXDocSetThumbnail(doc, nullptr);
            KXDocSetFullSizePreview(doc, nullptr);
            if (!KXDocGetKXPhoto(doc))
                KXDocRemoveAllLayers(doc);
            KXDocSetCompositeImage(doc, nullptr);
            return kKXNoError;
        }
    }
    if (__KXImage* full = KXDocGetFullSizePreview(doc); full && qualifies(full, size)) {
        KXSharedPtrC<__KXImage> reduced;
        status = resizeImage(full, size.width, size.height, reduced);
        if (status == kKXErrCancelled)
            return status;
        if (status == kKXNoError) {
            resized = true;
            logLine(3, QString("Resizing full size preview from %1x%2 to %3x%4.\n")
                           .arg(KXImageGetWidth(full))
                           .arg(KXImageGetHeight(full))
                           .arg(KXImageGetWidth(reduced))
                           .arg(KXImageGetHeight(reduced)));
            KXDocSetIntermediatePreview(doc, reduced);
            KXDocSetFullSizePreview(doc, nullptr);
        }
    }
    if (__KXImage* intermediate = KXDocGetIntermediatePreview(doc); intermediate && qualifies(intermediate, size)) {
        KXSharedPtrC<__KXImage> reduced;
        status = resizeImage(intermediate, size.width, size.height, reduced);
        // No candidate is left after this one, so here an error of whatever kind is returned.
        if (status != kKXNoError)
            return status;
        resized = true;
        if (mQueue)
            logLine(3, QString("Resizing intermediate size preview from %1x%2 to %3x%4.\n")
                           .arg(KXImageGetWidth(intermediate))
                           .arg(KXImageGetHeight(intermediate))
                           .arg(KXImageGetWidth(reduced))
                           .arg(KXImageGetHeight(reduced)));
        KXDocSetIntermediatePreview(doc, reduced);
    }
    return status;
}

// Builds the map from display name to profile. A null profile tells applyColorProfile_v2 to store
// the image unconverted. That applies to the empty name and to a name for which no device profile
// is found. Without display names the map is empty and nothing is stored.
int KXPreviewSvcRunnable::makeDisplayProfile(QMap<QString, KXColorProfilePtr>& profiles)
{
    for (const QString& name : mPreviewParams->transformsForDisplay()) {
        if (name.isEmpty()) {
            profiles.insert(name, {});
            continue;
        }
        const CFStringPtr text = CFString::make(name);
        if (text)
            profiles.insert(name, KXColorProfileCreateDeviceNamed(text));
    }
    return kKXNoError;
}

// Stores the document's images as results, once per display name. The document itself keeps its
// images and profile, so every display is converted from the same pixels and not from the previous
// display's output.
int KXPreviewSvcRunnable::applyColorProfile_v2(__KXDoc* doc)
{
    __KXColorProfile* documentProfile = KXDocGetColorProfile(doc);
    KX_REQUIRE(KXColorProfileIsValid(documentProfile), kKXErrFailed);
    QMap<QString, KXColorProfilePtr> profiles;
    KX_TRY(makeDisplayProfile(profiles));
    const std::vector<std::string> ids
        = mPreviewParams->hasPhotoSettings() ? settingsIDs() : std::vector<std::string>();
    int status = kKXNoError;
    // Without a display profile the image is stored as it is, under the document's own standard
    // profile. Otherwise a buffer of the same format is created and converted into, which leaves
    // `image` untouched for the next name.
    const auto store = [&](__KXImage* image, __KXColorProfile* display, const QString& name) -> int {
        if (!display) {
            storeResult(image, ids, mOrigin, mPreviewParams->serial(), KXColorProfileGetStandard(documentProfile),
                        name);
            return kKXNoError;
        }
        KXImageCreateParams create;
        KXImageGetCreateParams(image, &create);
        KXSharedPtrC<__KXImage> converted;
        KX_TRY(KXImageCreateWithParams3(create, converted.out()));
        KX_TRY(KXColorProfileConvertProfile2(documentProfile, display, image, converted, KXImageGetBounds(image),
                                             mPreviewParams->threads()));
        storeResult(converted, ids, mOrigin, mPreviewParams->serial(), kKXColorProfileDisplay, name);
        return kKXNoError;
    };
    const auto grey = [](__KXImage* image) { return KXImageGetColorSpaceType(image) == kKXColorSpaceTypeGray; };
    for (auto it = profiles.begin(); it != profiles.end() && status == kKXNoError; ++it) {
        __KXImage* thumbnail = KXDocGetThumbnail(doc);
        __KXImage* intermediate = KXDocGetIntermediatePreview(doc);
        __KXImage* full = KXDocGetFullSizePreview(doc);
        __KXImage* composite = KXDocGetCompositeImage(doc);
        const auto& layers = KXDocGetLayers(doc);
        __KXImage* layer = layers.empty() ? nullptr : KXLayerGetImage(layers.front());
        bool stored = false;
        // After the first failure further images are skipped, and the loop over the names ends
        // with that status. Several images can be stored for one name, for example an intermediate
        // and a full-size preview.
        const auto storeOne = [&](__KXImage* image) {
            if (status == kKXNoError) {
                status = store(image, it.value(), it.key());
                stored = true;
            }
        };
        if (intermediate && !grey(intermediate))
            storeOne(intermediate);
        if (full && !grey(full))
            storeOne(full);
        // The first layer gets its turn when the composite is absent, grey or the same image as
        // the intermediate preview, but not once settings were applied. The comparisons with
        // `intermediate` avoid storing one image twice.
        if (composite && composite != intermediate && !grey(composite))
            storeOne(composite);
        else if (layer && layer != intermediate && !mSettingsApplied)
            storeOne(layer);
        // The last resort, when nothing above was stored. No test for grey is made here, so a grey
        // photo can still yield its thumbnail.
        if (!stored && thumbnail)
            storeOne(thumbnail);
    }
    return KX_LOGGED(status);
}

// Makes a placeholder from the hash alone, without a document: decode, turn upright, fit to the
// requested size, store under every display name.
int KXPreviewSvcRunnable::generateBlurhash()
{
    KXPreviewSvcParams* params = mPreviewParams.get();
    QList<QString> names = params->transformsForDisplay().values();
    // One empty name makes the loop at the end store a single result that belongs to no display.
    if (names.isEmpty())
        names.append(QString());
    // The ratio is the photo's width over its height. One of no height, or none at all, makes a square; an upright
    // photo keeps its shape. A side is at most 64 times the other, and bounded before it becomes an integer: the
    // width of a panorama thousands of times wider than high neither fits an int nor any memory.
    constexpr float kMaxSideRatio = 64.0f;
    const float ratio = params->blurhashAspectRatio();
    int width = kBlurhashSide;
    int height = kBlurhashSide;
    // A ratio of 1.5 gives 60x40, 0.5 gives 40x80 and 1000 is cut to 2560x40. NaN and infinity
    // fail isfinite and leave the square.
    if (std::isfinite(ratio) && ratio > 1.0f)
        width = int(std::min(ratio, kMaxSideRatio) * kBlurhashSide);
    else if (std::isfinite(ratio) && ratio > 0.0f && ratio < 1.0f)
        height = int(std::min(1.0f / ratio, kMaxSideRatio) * kBlurhashSide);
    QElapsedTimer timer;
    timer.start();
    __KXImage* decoded = nullptr;
    KX_TRY(KXQtImageUtils::createBlurHashImage(params->generateBlurhash(), width, height, decoded));
    KXSharedPtrC<__KXImage> image = KXAdoptC(decoded);
    logLine(1, QString("Job %1  Making a blurhash image took %2").arg(mID).arg(timer.elapsed()));
    if (mRequestedSize.width == 0 && mRequestedSize.height == 0)
        mRequestedSize = kBlurhashDefaultSize;
    const int orientation = params->orientation();
    // These are the EXIF values for pure rotations; mirrored orientations leave the picture as
    // decoded. Turning comes before resizing because the fit depends on the shape: 60x40 turned to
    // 40x60 fits 30x30 as 20x30, not as 30x20.
    if (orientation == 3 || orientation == 6 || orientation == 8) {
        KXSharedPtrC<__KXImage> turned;
        const int status = orientation == 3 ? KXImageRotate180(image, kKXImageDataSourceDefault, turned.out())
                         : orientation == 6 ? KXImageRotate90CW(image, kKXImageDataSourceDefault, turned.out())
                                            : KXImageRotate90CCW(image, kKXImageDataSourceDefault, turned.out());
        KX_TRY(status);
        image = turned;
    }
    KXSharedPtrC<__KXImage> resized;
    KX_TRY(resizeImage(image, mRequestedSize.width, mRequestedSize.height, resized));
    // The settings' ids go with the result only if this job would apply the settings itself. The
    // pixels are the same in both cases.
    const bool withSettings = params->hasPhotoSettings() && mApplyPreset && params->applySettingsIfNotCached();
    const std::vector<std::string> ids = withSettings ? settingsIDs() : std::vector<std::string>();
    for (const QString& name : names)
        storeResult(resized, ids, 0, params->serial(), kKXColorProfileSRGB, name);
    return kKXNoError;
}

// The smaller of the two ratios, so that the whole image fits: 4000x3000 in a view of 1000x600
// gives min(0.25, 0.2) = 0.2. An image smaller than the view gives more than 1, and an image
// without area gives 1, which avoids a division by zero.
float KXPreviewSvcRunnable::calcFitToViewMag(__KXImage* image, _KXSize view) const
{
    const int width = KXImageGetWidth(image);
    const int height = KXImageGetHeight(image);
    if (width * height == 0)
        return 1.0f;
    return std::min(float(view.width) / float(width), float(view.height) / float(height));
}

// Hands out a converted copy at the source's own depth, with transparency. The order differs from
// applyPreset: composite or first layer, then full-size, then intermediate, and no thumbnail.
// Success with an empty `image` means that none of them exists.
int KXPreviewSvcRunnable::getImageToCreateMipCopy(__KXDoc* doc, KXSharedPtrC<__KXImage>& image)
{
    image.reset();
    __KXImage* source = KXDocGetCompositeOrFirstLayerImage(doc);
    if (!source)
        source = KXDocGetFullSizePreview(doc);
    if (!source)
        source = KXDocGetIntermediatePreview(doc);
    if (!source)
        return kKXNoError;
    return KXImageConvertToDepthWithTransparency(source, KXImageGetDepth(source), image.out());
}
