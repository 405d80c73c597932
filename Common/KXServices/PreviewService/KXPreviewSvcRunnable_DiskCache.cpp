// Writing a preview job's images into the photo's disk caches: the decoded original during the load, and the
// finished results at completion.

#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Common/KXServices/ImageCache/KXImageCacheCollection.h"
#include "Common/KXServices/ImageCache/KXImageCacheKinds.h"
#include "Common/KXServices/NDService/IKXPhotoSettingsSummary.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcRunnable.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXPluginIDs.h"

#include <QElapsedTimer>

namespace {

constexpr int kThumbnailKind = kKXImageCacheTypeThumbnail;
constexpr int kVariableKind = kKXImageCacheTypeVariable;
constexpr int kFitKind = kKXImageCacheTypeFit;
constexpr _KXSize kThumbnailSize {160, 120};

// A size counts only when both sides are above zero. A requested size of 0 by 0, or with one side
// missing, therefore switches off its kind of cache copy, and a crop size of 0 by 0 reads as no
// crop.
bool positive(const _KXSize& size)
{
    return size.width > 0 && size.height > 0;
}

// Proportional fit, so the result usually matches the box on one side only: a 2000 by 1000 image
// in a 160 by 120 box gives 160 by 80. The position of the fitted rectangle is dropped.
_KXSize fittedInto(const _KXRect& image, const _KXSize& box)
{
    const _KXRect fitted = KXRectFitInRectProportional(image, {0, 0, box.width, box.height});
    return {fitted.width, fitted.height};
}

// Used for log text only. The last backslash wins over a slash, so a slash counts only in a name
// without backslashes: `a/b.icc` gives `b.icc`. A name with neither comes back whole.
QString shortDisplayName(const QString& name)
{
    int cut = name.lastIndexOf('\\');
    if (cut < 0)
        cut = name.lastIndexOf('/');
    return cut >= 0 ? name.mid(cut + 1) : name;
}

/// The size that the crop of the photo's first settings gives it, or 0 by 0 without a crop.
_KXSize cropSizeOfSettings(KXPreviewSvcParams* params)
{
    const std::vector<KXNDPresetWrapper*> settings = params->photoSettings();
    // Only the front settings are looked at. No settings, a null entry, an empty plugin ID or the
    // resize plugin all give 0 by 0, the same answer as a photo without a crop.
    KXNDPresetWrapper* first = settings.empty() ? nullptr : settings.front();
    if (!first || first->pluginID().empty() || first->pluginID().front() == kKXVeskPluginIDResize)
        return {};
    IKXPhotoSettingsSummary* reader = IKXPhotoSettingsSummary::instance();
    KXPhotoSettingsKinds summary;
    // A missing reader is turned into a status, so both failures are logged in one place. The
    // caller can't tell them from a photo without a crop, and the cache write goes on without the
    // crop rule.
    if (const int status = reader ? reader->readArchive(first->data(), summary) : int(kKXErrNotReady);
        status != kKXNoError) {
        KX_LOGGED(status);
        return {};
    }
    if (!summary.crop)
        return {};
    const _KXRect rect = KXRectFToKXRectISQ(summary.filteredImageRectAt100);
    return {rect.width, rect.height};
}

} // namespace

// Last step of each cache write here: shrinks the image when it exceeds `maximum`, finds the cache
// for the kind and the job's explore key, then writes at once or schedules the write. It decides
// nothing about which kinds are worth storing; the callers do that and pass a `maximum` already
// fitted to the image's proportions.
int KXPreviewSvcRunnable::diskCacheWriteImpl(KXImageCacheCollection* collection, const QString& key, __KXImage* image,
                                             int kind, int origin, bool largestPossible, const QString& settingsRef,
                                             KXColorProfileStandardProfile profile, const QString& displayProfile,
                                             const _KXSize* maximum)
{
    KX_REQUIRE(collection && image, kKXErrBadParam);
    // Holds a reference of its own to the borrowed image, so that the code below can pass on
    // either the image itself or the resized one that replaces it.
    KXSharedPtrC<__KXImage> written = KXRetainC(image);
    // One side over the limit is enough to resize, and a null or non-positive `maximum` means no
    // limit. A smaller image stays as it is, so a target larger than the image never enlarges it.
    if (maximum && positive(*maximum)
        && (KXImageGetWidth(image) > maximum->width || KXImageGetHeight(image) > maximum->height)) {
        KX_TRY(resizeImage(image, maximum->width, maximum->height, written));
    }
    // An image with fewer than three planes isn't cached, yet the caller gets success and goes on
    // to its next kind.
    if (KXImageGetNumPlanes(image) < 3)
        return kKXNoError;
    // The lookup hands over a reference, which is adopted here and released on return.
    const KXSharedPtrCpp<KXImageCache> cache
        = KXAdopt(collection->cacheForPreviewSizeCopy(kind, mPreviewParams->exploreKey()));
    int status = kKXNoError;
    if (mPreviewParams->syncWriteToDiskCache()) {
        if (!cache)
            return kKXErrNotFound;
        status
            = cache->write(key, written, kind, origin, largestPossible, settingsRef, profile, displayProfile, nullptr);
    } else {
        if (!cache)
            return KX_LOGGED(kKXErrNotFound);
        // Takes the same values as `write` but in another order: `largestPossible` and
        // `settingsRef` come after the profiles.
        status
            = cache->scheduleWrite(key, written, kind, origin, profile, displayProfile, largestPossible, settingsRef);
    }
    return KX_LOGGED(status);
}

// Stores one result in up to three kinds, in the order variable, fit, thumbnail. The first failure
// or cancellation skips the kinds after it. `bounds` is the size of the document and tells whether
// the photo could fill a requested size; the image's own size tells whether this preview does. A
// preview without an image writes nothing and succeeds.
int KXPreviewSvcRunnable::savePreviewDiskCacheImpl(KXImageCacheCollection* collection, const _KXRect& bounds,
                                                   KXPreviewSvcPreview& preview)
{
    QElapsedTimer timer;
    timer.start();
    KXPreviewSvcParams* params = mPreviewParams.get();
    const QString key = params->makeDiskCacheKey();
    const _KXSize hq = params->thumbnailHQRequestedSize();
    const _KXSize fit = params->fitRequestedSize();
    int status = kKXNoError;
    if (preview.image) {
        const _KXRect image = KXImageGetBounds(preview.image);
        const QString settingsRef = KXImageCache::buildCacheRef(preview.ndeSettings);
        const bool thumbnailJob = params->jobFlags() & kKXImageFormatExtractThumbnail;
        const bool raw = params->url().isRawPhoto();
        // True when the photo can't fill the fit box, so that no larger copy is to be had. RAW
        // bounds are halved first: 6000 by 4000 counts as 3000 by 2000, which falls short of a box
        // 3200 wide. Other photos get one pixel of tolerance: for a box 2048 wide, 2047 is enough
        // and 2046 is not.
        const bool fitLargest = raw ? (bounds.width / 2 < fit.width || bounds.height / 2 < fit.height)
                                    : (bounds.width < fit.width - 1 || bounds.height < fit.height - 1);
        const QString logPrefix
            = QString("KXPS: Write cache for Job %1 Photo: %2").arg(mID).arg(params->url().filename());
        // Cancellation is passed back without a log entry, since it is a normal end of a job;
        // other statuses go through the log.
        const auto write = [&](int kind, bool largest, _KXSize target) {
            const int written = diskCacheWriteImpl(collection, key, preview.image, kind, preview.origin, largest,
                                                   settingsRef, preview.colorProfile, preview.displayProfile, &target);
            return written == kKXErrCancelled ? written : KX_LOGGED(written);
        };
        // Only whether there is a crop matters below, not its size. Take a 6000 by 4000 photo
        // cropped to a 1500 by 1000 preview, with 2560 by 1600 asked for: the file is large
        // enough, but the crop makes this preview the largest, and it is stored at its own size.
        const _KXSize crop = cropSizeOfSettings(params);
        bool stop = false;
        if (positive(hq) && !thumbnailJob) {
            // A cropped photo's preview is smaller than its file: it is the largest there is when it falls short
            // of the size asked for.
            const bool largest = bounds.width < hq.width - 1 || bounds.height < hq.height - 1
                              || (positive(crop) && image.width < hq.width && image.height < hq.height);
            _KXSize target {image.width, image.height};
            bool skip = false;
            if (!largest) {
                // A preview without settings that falls short on both sides isn't stored, because
                // the photo could give a larger one. With settings it is stored all the same, at
                // its present size, as the write doesn't enlarge.
                if (preview.ndeSettings.empty() && image.width < hq.width - 1 && image.height < hq.height - 1)
                    skip = true;
                else
                    target = fittedInto(image, hq);
            }
            if (!skip) {
                logLine(2, logPrefix
                               + QString(" Writing variable size (%1, %2) display: %3\n")
                                     .arg(target.width)
                                     .arg(target.height)
                                     .arg(shortDisplayName(preview.displayProfile)));
                status = write(kVariableKind, largest, target);
                stop = status != kKXNoError;
            }
        }
        if (!stop && positive(fit) && !thumbnailJob) {
            _KXSize target {image.width, image.height};
            bool skip = false;
            if (!fitLargest) {
                // Unlike the variable size, this skips short previews with settings too. With a
                // 2048 by 1536 box, a 1500 by 1000 preview of a 6000 by 4000 JPEG is left out;
                // reaching the box on one side is enough to be stored.
                if (image.width < fit.width - 1 && image.height < fit.height - 1)
                    skip = true;
                else
                    target = fittedInto(image, fit);
            }
            if (!skip) {
                logLine(2, logPrefix
                               + QString(" Writing fit size (%1, %2) display: %3\n")
                                     .arg(target.width)
                                     .arg(target.height)
                                     .arg(shortDisplayName(preview.displayProfile)));
                status = write(kFitKind, fitLargest, target);
                stop = status != kKXNoError;
            }
        }
        // A thumbnail job skips both larger kinds above and writes this one whatever the parameter
        // says.
        if (!stop && (params->alwaysWriteThumbnailToCache() || thumbnailJob)) {
            logLine(
                2,
                logPrefix
                    + QString(" Writing thumbnail size; display: %1\n").arg(shortDisplayName(preview.displayProfile)));
            // Replaces `status` without losing an error, because this point is reached only while
            // it is still `kKXNoError`.
            status = write(kThumbnailKind, false, fittedInto(image, kThumbnailSize));
        }
    }
    // Added rather than assigned: `saveOriginal` and each further preview count into the same
    // total.
    mWriteCacheTime += timer.elapsed();
    return status;
}

int KXPreviewSvcRunnable::updateDiskCache()
{
    // Nothing is written after a cache hit, as the images came from there. The document is needed
    // because its bounds decide which copies count as the largest.
    KXImageCacheCollection* collection = mPreviewParams->diskCacheCollection();
    if (!collection || !collection->areLocalCachesAvailable() || !mDoc || mCacheHit
        || !mPreviewParams->saveToDiskCache())
        return kKXNoError;
    mDiskCacheStatus = updateDiskCacheImpl_v2(collection);
    return KX_LOGGED(mDiskCacheStatus);
}

// A failed preview is logged and the next is still tried, so the status returned is that of the
// last preview. Without previews it is `kKXNoError`.
int KXPreviewSvcRunnable::updateDiskCacheImpl_v2(KXImageCacheCollection* collection)
{
    const _KXRect bounds = KXDocGetBounds(mDoc);
    int status = kKXNoError;
    for (KXPreviewSvcPreview preview : mResults.previews) {
        status = savePreviewDiskCacheImpl(collection, bounds, preview);
        KX_LOGGED(status);
    }
    return status;
}

// Keeps a copy of the document's best preview in the results, with its profile and origin, then
// offers it to the disk cache. The results must be filled first, since `saveOriginalToDiskCache`
// reads the image and profile from there. A null document is no error.
int KXPreviewSvcRunnable::saveOriginal(__KXDoc* doc)
{
    QElapsedTimer timer;
    timer.start();
    if (!doc)
        return kKXNoError;
    int status = kKXNoError;
    if (__KXImage* best = KXDocGetBestPreview(doc)) {
        if (KXDocGetColorProfile(doc))
            mResults.original.colorProfile = KXColorProfileGetStandard(KXDocGetColorProfile(doc));
        if (getCompositeFromDocument(doc))
            mResults.original.origin = kKXImageCacheOriginComposite;
        KXSharedPtrC<__KXImage> copy;
        // A copy of its own, so that the kept original doesn't share the image that the document
        // holds.
        if ((status = KXImageCreateCopy(best, copy.out())) != kKXNoError)
            return KX_LOGGED(status);
        mResults.original.image = copy;
    }
    KXImageCacheCollection* collection = mPreviewParams->diskCacheCollection();
    if (collection && collection->areLocalCachesAvailable() && !mCacheHit
        && (mPreviewParams->saveToDiskCache() || mPreviewParams->cacheOriginal())) {
        status = saveOriginalToDiskCache(collection, doc);
        // A missing cache was already logged where it was found, and a cancellation isn't logged;
        // both still go back to the caller.
        if (status != kKXNoError && status != kKXErrNotFound && status != kKXErrCancelled)
            KX_LOGGED(status);
    }
    mWriteCacheTime += timer.elapsed();
    return status;
}

// Stores the original with no settings reference or display profile, as variable, fit and
// thumbnail. In contrast to `savePreviewDiskCacheImpl`, it leaves existing entries alone, apart
// from a thumbnail that is to be written every time.
int KXPreviewSvcRunnable::saveOriginalToDiskCache(KXImageCacheCollection* collection, __KXDoc* doc)
{
    KXPreviewSvcParams* params = mPreviewParams.get();
    const QString key = params->makeDiskCacheKey();
    KX_REQUIRE(collection, kKXErrBadParam);
    __KXImage* original = mResults.original.image;
    // The caller also gets here when only `saveToDiskCache` is set; without `cacheOriginal` the
    // original then stays in the results alone.
    if (!original || !params->cacheOriginal())
        return kKXNoError;
    const _KXRect image = KXImageGetBounds(original);
    const _KXRect bounds = KXDocGetBounds(doc);
    const bool raw = params->url().isRawPhoto();
    const _KXSize hq = params->thumbnailHQRequestedSize();
    const _KXSize fit = params->fitRequestedSize();
    const bool thumbnailJob = params->jobFlags() & kKXImageFormatExtractThumbnail;
    const KXColorProfileStandardProfile profile = mResults.original.colorProfile;
    int status = kKXNoError;
    const auto cacheOf
        = [&](int kind) { return KXAdopt(collection->cacheForPreviewSizeCopy(kind, params->exploreKey())); };
    // Success also covers the two cases where nothing is written: an image short of the box on
    // both sides although the photo could fill it, and an entry that already exists. A missing
    // cache is an error and ends the whole save.
    const auto writeKind = [&](int kind, const _KXSize& box, bool largest) -> int {
        _KXSize target {image.width, image.height};
        if (!largest) {
            if (image.width < box.width - 1 && image.height < box.height - 1)
                return kKXNoError;
            target = fittedInto(image, box);
        }
        const KXSharedPtrCpp<KXImageCache> cache = cacheOf(kind);
        if (!cache)
            return KX_LOGGED(kKXErrNotFound);
        if (cache->entryExists(key, kind, QString(), QString()))
            return kKXNoError;
        // The largest-possible mark is set for the fit kind only. A variable copy is stored
        // without it, even where `largest` kept the image at full size.
        const int written = diskCacheWriteImpl(collection, key, original, kind, mOrigin, kind == kFitKind && largest,
                                               QString(), profile, QString(), &target);
        return written == kKXErrCancelled ? written : KX_LOGGED(written);
    };
    if (positive(hq) && !thumbnailJob) {
        // RAW bounds are halved here as for the fit size: 6000 by 4000 fills a 2560 by 1600
        // request with 3000 by 2000, but not one of 3840 by 2160.
        const bool largest = raw ? ((bounds.width > 0 && bounds.width / 2 < hq.width) || bounds.height / 2 < hq.height)
                                 : ((bounds.width > 0 && bounds.width < hq.width - 1) || bounds.height < hq.height - 1);
        if ((status = writeKind(kVariableKind, hq, largest)) != kKXNoError)
            return status;
    }
    if (positive(fit) && !thumbnailJob) {
        const bool largest = raw ? (bounds.width / 2 < fit.width || bounds.height / 2 < fit.height)
                                 : (bounds.width < fit.width - 1 || bounds.height < fit.height - 1);
        if ((status = writeKind(kFitKind, fit, largest)) != kKXNoError)
            return status;
    }
    const KXSharedPtrCpp<KXImageCache> thumbnails = cacheOf(kThumbnailKind);
    if (!thumbnails)
        return KX_LOGGED(kKXErrNotFound);
    // The existence check, which here includes the origin, is skipped when thumbnails are always
    // written, so an existing one is written again.
    if (!params->alwaysWriteThumbnailToCache()
        && thumbnails->entryExists(key, kThumbnailKind, mOrigin, QString(), QString()))
        return kKXNoError;
    const _KXSize target = fittedInto(image, kThumbnailSize);
    status = diskCacheWriteImpl(collection, key, original, kThumbnailKind, mOrigin, false, QString(), profile,
                                QString(), &target);
    return status == kKXErrCancelled ? status : KX_LOGGED(status);
}
