// Where a preview job finds its preview: the disk caches, the cloud, and the photo file.

#include "Common/KXCoreImage/Filters/Raw/Develop/KXQtCoreRawCalibration.h"
#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectChange.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Common/KXServices/ImageCache/KXImageCacheCollection.h"
#include "Common/KXServices/ImageCache/KXImageCacheKinds.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcRunnable.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXStream.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFString.h"
#include "Platform/Rawlix/Lens/KXRawLensDatabase.h"

#include <QScopeGuard>

namespace {

constexpr int kThumbnailKind = kKXImageCacheTypeThumbnail;
constexpr int kVariableKind = kKXImageCacheTypeVariable;
constexpr int kFullKind = kKXImageCacheTypeFull;
constexpr int kFitKind = kKXImageCacheTypeFit;
constexpr KXColorProfileStandardProfile kCustomProfile = kKXColorProfileCustom;
/// The image cache's answer that a file of the entry could not be read; a miss for a display variant.
constexpr int kKXCacheReadMiss = 2;

// Stricter than isSet: 300x0 is set but lacks a side. Used where a size is handed to the decoder,
// which gets no previewSize unless both sides are known.
bool bothSides(const _KXSize& size)
{
    return size.width != 0 && size.height != 0;
}

/// A size that a job record sets: one with a non-zero side.
bool isSet(const _KXSize& size)
{
    return size.width != 0 || size.height != 0;
}

/// The document's images, each replaced by a copy at 8 bits with transparency (the full-size preview only for a
/// document that is no single photo); the status of the last conversion.
int convertDocumentTo8Bit(__KXDoc* doc, bool& converted)
{
    converted = false;
    int status = kKXNoError;
    // `converted` becomes true once one image was replaced, even if a later one fails.
    // getFastPreview uses it to decide whether the composite is needed as a fallback.
    const auto convert = [&](__KXImage* image, auto set) {
        if (!image)
            return;
        KXSharedPtrC<__KXImage> copy;
        status = KXImageConvertToDepthWithTransparency(image, 8, copy.out());
        if (status == kKXNoError && copy) {
            set(copy.get());
            converted = true;
        }
    };
    convert(KXDocGetThumbnail(doc), [&](__KXImage* image) { KXDocSetThumbnail(doc, image); });
    convert(KXDocGetIntermediatePreview(doc), [&](__KXImage* image) { KXDocSetIntermediatePreview(doc, image); });
    if (!KXDocGetKXPhoto(doc))
        convert(KXDocGetFullSizePreview(doc), [&](__KXImage* image) { KXDocSetFullSizePreview(doc, image); });
    // Held by a reference of its own, because the callback below removes the layers, one of which
    // may own this image.
    KXSharedPtrC<__KXImage> composite = KXRetainC(KXDocGetCompositeOrFirstLayerImage(doc));
    convert(composite, [&](__KXImage* image) {
        KXDocRemoveAllLayers(doc);
        KXDocSetCompositeImage(doc, image);
    });
    return status;
}

/// Replaces the composite (or first layer) image, then the intermediate preview, then the thumbnail by copies at 8
/// bits with transparency; the first failed conversion ends it with its status.
int convertCompositeTo8Bit(__KXDoc* doc)
{
    KXSharedPtrC<__KXImage> copy;
    const auto convert = [&](__KXImage* image) -> int {
        // Emptied each time so that a slot without an image leaves `copy` null. Otherwise the copy
        // of the composite would be put into the next slot as well.
        copy.reset();
        return image ? KXImageConvertToDepthWithTransparency(image, 8, copy.out()) : kKXNoError;
    };
    const KXSharedPtrC<__KXImage> composite = KXRetainC(KXDocGetCompositeOrFirstLayerImage(doc));
    if (const int status = convert(composite); status != kKXNoError)
        return status;
    if (copy) {
        KXDocRemoveAllLayers(doc);
        KXDocSetCompositeImage(doc, copy.get());
    }
    if (const int status = convert(KXDocGetIntermediatePreview(doc)); status != kKXNoError)
        return status;
    if (copy)
        KXDocSetIntermediatePreview(doc, copy.get());
    if (const int status = convert(KXDocGetThumbnail(doc)); status != kKXNoError)
        return status;
    if (copy)
        KXDocSetThumbnail(doc, copy.get());
    return kKXNoError;
}

/// The composite (or first layer) image, converted to 8 bits with transparency, made the document's only image.
int makeCompositeOnlyImage(__KXDoc* doc)
{
    // The reference keeps the image alive when the layers are removed below.
    const KXSharedPtrC<__KXImage> composite = KXRetainC(KXDocGetCompositeOrFirstLayerImage(doc));
    if (!composite)
        return kKXNoError;
    KXSharedPtrC<__KXImage> copy;
    if (const int status = KXImageConvertToDepthWithTransparency(composite, 8, copy.out()); status != kKXNoError)
        return status;
    KXDocRemoveAllLayers(doc);
    KXDocSetCompositeImage(doc, copy.get());
    return kKXNoError;
}

} // namespace

namespace {

/// Where the disk cache keeps a preview that a job asks for: the kind of cache, the origin to read, and whether the
/// preview is there.
struct DiskCacheEntry {
    int kind = 0;
    int origin = kKXImageCacheOriginDefault;
    bool present = false;
};

/// The entry that the job's flags ask for under `name`. 1016 when the variable-size or fit-size cache to look in is
/// missing (logged for the fit-size one).
template <class CacheOf>
int findDiskCacheEntry(int flags, _KXSize hq, _KXSize fit, const QString& key, const QString& settingsRef,
                       const QString& name, const CacheOf& cacheOf, DiskCacheEntry& entry)
{
    entry = {};
    if (flags & (kKXImageFormatCompositePreview | kKXImageFormatBySize)) {
        // The thumbnail flag wins over the sizes. The cache is not queried; the entry counts as
        // present and the read itself shows whether there is an image.
        if (flags & kKXImageFormatExtractThumbnail) {
            entry.kind = kThumbnailKind;
            entry.present = true;
            return kKXNoError;
        }
        const bool composite = flags & kKXImageFormatCompositePreview;
        const bool useHQ = isSet(hq);
        const int checkKind = useHQ ? kVariableKind : kFitKind;
        // The high-quality size goes before the fit size. With neither set there is nothing to
        // look up, which is success with an entry that is not present.
        if (!useHQ && !isSet(fit))
            return kKXNoError;
        const KXSharedPtrCpp<KXImageCache> cache = cacheOf(checkKind);
        if (!cache)
            return checkKind == kFitKind ? KX_LOGGED(kKXErrNotFound) : kKXErrNotFound;
        int type = 0;
        int foundOrigin = 0;
        entry.present = cache->sizeExists(key, useHQ ? hq : fit, settingsRef, name, type, foundOrigin);
        entry.kind = checkKind;
        // The origin found is kept just for a composite request, and must lie in the range from
        // proxy to sync. A preview of another origin is then treated as not present. For a request
        // by size the default origin stays.
        if (composite) {
            entry.origin = foundOrigin;
            entry.present
                = entry.present && entry.origin >= kKXImageCacheOriginProxy && entry.origin <= kKXImageCacheOriginSync;
        }
    } else if (flags & kKXImageFormatExtractThumbnail) {
        entry.kind = kThumbnailKind;
        entry.present = true;
    } else if (flags & (kKXImageFormatExtractFullSizePreview | kKXImageFormatGetComposite)) {
        entry.kind = kFullKind;
        entry.origin = kKXImageCacheOriginComposite;
    }
    return kKXNoError;
}

/// A cached image in a standard profile converted into the display profile `name`, which the image then has as a
/// custom profile; unchanged, with its own profile, where no such display profile exists.
int convertToDisplayProfile(KXSharedPtrC<__KXImage>& image, KXColorProfileStandardProfile& profile, const QString& name,
                            int threads)
{
    const KXColorProfilePtr from = KXColorProfileCreateStandard(profile);
    const KXColorProfilePtr to = KXColorProfileCreateDeviceNamed(CFString::make(name).get());
    if (!to)
        return kKXNoError;
    KXSharedPtrC<__KXImage> convertedImage;
    KXImageCreateParams create;
    KXImageGetCreateParams(image, &create);
    int status = KXImageCreateWithParams3(create, convertedImage.out());
    if (status == kKXNoError)
        status = KXColorProfileConvertProfile2(from, to, image, convertedImage, KXImageGetBounds(image), threads);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    // Both references change only here, after the conversion succeeded, so a failure leaves the
    // caller's image and profile matching each other.
    image = convertedImage;
    profile = kCustomProfile;
    return kKXNoError;
}

/// Reads the entry's image for the display profile `name` (empty: none). A display variant that the cache lacks is
/// made from the entry's own image; a miss of a display variant is returned as it is, a miss without one is no image
/// and success.
int readDiskCacheImage(KXImageCache* cache, const QString& key, const DiskCacheEntry& entry, const QString& settingsRef,
                       const QString& name, __KXProgress* progress, int threads, KXSharedPtrC<__KXImage>& image,
                       int& readOrigin, KXColorProfileStandardProfile& profile)
{
    image.reset();
    __KXImage* raw = nullptr;
    profile = kKXColorProfileNone;
    if (name.isEmpty()) {
        int status = cache->readCopy(key, entry.kind, entry.origin, settingsRef, progress, raw, readOrigin, profile);
        image = KXAdoptC(raw);
        if (status != kKXNoError && status != kKXCacheReadMiss) {
            image.reset();
            return KX_LOGGED(status);
        }
        // A miss is no image, and no failure.
        return kKXNoError;
    }
    int status = cache->readCopy(key, entry.kind, entry.origin, settingsRef, name, progress, raw, readOrigin, profile);
    image = KXAdoptC(raw);
    if (status == kKXCacheReadMiss)
        return status;
    if (status != kKXNoError)
        return KX_LOGGED(status);
    // A variant stored for this display counts as being in the display's profile, whatever profile
    // the read reported. If no image came, the second read below overwrites the value.
    profile = kKXColorProfileDisplay;
    // Success without an image means that the cache holds no variant for this display; the
    // fallback follows.
    if (image)
        return kKXNoError;
    // Cleared so that the pointer adopted after the second read can come only from that read.
    raw = nullptr;
    status = cache->readCopy(key, entry.kind, entry.origin, QString(), QString(), progress, raw, readOrigin, profile);
    image = KXAdoptC(raw);
    if (status != kKXNoError)
        return status == kKXCacheReadMiss ? status : KX_LOGGED(status);
    // An image already in a display or custom profile is passed on unconverted, because
    // convertToDisplayProfile starts from a standard profile.
    if (image && profile != kKXColorProfileDisplay && profile != kCustomProfile)
        return convertToDisplayProfile(image, profile, name, threads);
    return kKXNoError;
}

/// A variable-size image at least as large as the high-quality size asked for, fitted into it.
int fitIntoRequestedSize(KXSharedPtrC<__KXImage>& image, _KXSize hq)
{
    // Both sides have to reach the size, so an image is not enlarged here. With 800x600 asked for,
    // 1200x500 stays as it is and 2000x1000 becomes 800x400.
    if (!isSet(hq) || KXImageGetWidth(image) < hq.width || KXImageGetHeight(image) < hq.height)
        return kKXNoError;
    const _KXRect fitted = KXRectFitInRectProportional(KXImageGetBounds(image), {0, 0, hq.width, hq.height});
    KXImageCreateParams create;
    KXImageGetCreateParams(image, &create);
    // Just the width and height of the fitted rectangle are taken and the origin is set to zero,
    // for the new image and for the blit alike.
    create.bounds = {0, 0, fitted.width, fitted.height};
    KXSharedPtrC<__KXImage> scaled;
    int status = KXImageCreateWithParams3(create, scaled.out());
    if (status == kKXNoError)
        status = KXImageBlit(image, KXImageGetBounds(image), scaled, create.bounds, kKXBlitModeLanczos);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    image = scaled;
    return kKXNoError;
}

} // namespace

// Makes an image that was cached without settings the job's original, and wraps it in a document
// that becomes mDoc, so later steps can work from it as if a file had been loaded. If the copy
// fails, nothing in the job has changed yet.
int KXPreviewSvcRunnable::keepDiskCacheOriginal(__KXImage* image, KXColorProfileStandardProfile profile)
{
    KXSharedPtrC<__KXImage> original = KXRetainC(image);
    // With photo settings the original gets a copy of its own, separate from the image that is
    // stored as a result. Without them the two share one image.
    if (mPreviewParams->hasPhotoSettings()) {
        original.reset();
        if (const int status = KXImageCreateCopy(image, original.out()); status != kKXNoError)
            return KX_LOGGED(status);
    }
    mResults.original.image = original;
    KXDocPtr doc = KXDocCreate();
    KXDocSetImageMode2(doc, KXImageGetColorSpaceType(original), KXImageGetDepth(original));
    KXDocSetIntermediatePreview(doc, original);
    KXDocSetColorProfile(doc, KXColorProfileCreateStandard(profile).get());
    mDoc = std::move(doc);
    mResults.original.colorProfile = profile;
    return kKXNoError;
}

// Looks up one image per display name and stores the hits as results. `found` is true only if
// every name had one; on a partial hit the stored results remain, but the job has to go on. A read
// miss for a display variant ends the loop and comes back as the status, so it is not necessarily
// a failure.
int KXPreviewSvcRunnable::loadFromDiskCache(KXImageCacheCollection* collection, bool& found)
{
    mPreviewTimer.start();
    const QScopeGuard timed([this] { mPreviewTime = mPreviewTimer.elapsed(); });
    found = false;
    KXPreviewSvcParams* params = mPreviewParams.get();
    const QString key = params->makeDiskCacheKey();
    KX_REQUIRE(collection, kKXErrBadParam);
    QList<QString> names = params->transformsForDisplay().values();
    // Without displays one unnamed image is looked for. If a colour profile is to be applied but
    // no display is named, the list stays empty and the outcome is not found.
    if (names.isEmpty() && !params->applyColorProfile())
        names.append(QString());
    const std::vector<std::string> ids = params->hasPhotoSettings() ? settingsIDs() : std::vector<std::string>();
    const QString settingsRef = KXImageCache::buildCacheRef(ids);
    const _KXSize hq = params->thumbnailHQRequestedSize();
    int read = 0;
    int status = kKXNoError;
    const auto cacheOf
        = [&](int kind) { return KXAdopt(collection->cacheForPreviewSizeCopy(kind, params->exploreKey())); };
    for (const QString& name : names) {
        DiskCacheEntry entry;
        status = findDiskCacheEntry(params->jobFlags(), hq, params->fitRequestedSize(), key, settingsRef, name, cacheOf,
                                    entry);
        if (status != kKXNoError)
            break;
        // Skipping a name keeps `read` below the number of names, which makes the final result not
        // found while the other displays are still served.
        if (!entry.present)
            continue;
        const KXSharedPtrCpp<KXImageCache> cache = cacheOf(entry.kind);
        if (!cache) {
            status = kKXErrNotFound;
            break;
        }
        KXSharedPtrC<__KXImage> image;
        int readOrigin = 0;
        KXColorProfileStandardProfile profile = kKXColorProfileNone;
        status = readDiskCacheImage(cache, key, entry, settingsRef, name, mProgress, params->threads(), image,
                                    readOrigin, profile);
        if (status != kKXNoError)
            break;
        if (!image)
            continue;
        logLine(3, QString("Job %1 disk cache hit!").arg(mID));
        // Comes before the fitting, so the original keeps the size it has in the cache;
        // fitIntoRequestedSize then replaces `image` and leaves the document alone.
        if (settingsRef.isEmpty() && (status = keepDiskCacheOriginal(image, profile)) != kKXNoError)
            break;
        mOrigin = readOrigin;
        if (entry.kind == kVariableKind && (status = fitIntoRequestedSize(image, hq)) != kKXNoError)
            break;
        storeResult(image, ids, mOrigin, params->serial(), profile, name);
        ++read;
    }
    // With two displays and one hit, 1 is not 2 and the result is not found. The second condition
    // keeps an empty list from counting as a hit.
    found = read == names.size() && read > 0;
    mPreviewTime = mPreviewTimer.elapsed();
    return status;
}

// Decides whether the cloud should be asked, without fetching anything. `found` with `photoGuid`
// sends the job on to the cloud, and `continueLocally` tells whether the file may be used as well.
// Without a catalogue the job counts as cancelled and `continueLocally` keeps the caller's value.
int KXPreviewSvcRunnable::loadFromCloudConnect(QString& photoGuid, bool& continueLocally, bool& found)
{
    found = false;
    const KXSharedPtrCpp<KXExploreService> catalog = KXExploreService::sharedInstanceAddRef();
    if (!catalog)
        return kKXErrCancelled;
    continueLocally = true;
    KXExploreBaseItem* read = nullptr;
    const int status = catalog->readCopy(mPreviewParams->exploreKey(), 0, read);
    // Adopted before the status is looked at, so that an item handed out along with an error is
    // released too.
    const KXSharedPtrCpp<KXExploreBaseItem> item = KXAdopt(read);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    // A photo whose key comes from the cloud is fetched there, and the local route is closed.
    if (mPreviewParams->exploreKey().origin() == KXExploreKey::kOriginCloudConnect) {
        continueLocally = false;
        found = true;
        photoGuid = mPreviewParams->photoGuid();
        return kKXNoError;
    }
    // From here on the photo is a local one. It needs the cloud only for settings, and the call to
    // front() further down relies on this check.
    if (!item || !mPreviewParams->hasPhotoSettings())
        return kKXNoError;
    KXCloudConnectState state = kKXCloudConnectStateNone;
    {
        // The lock covers just the reading of the state; it is released before the services are
        // asked.
        const KXExploreItemLocker lock(item.get());
        state = item->getCloudConnect();
    }
    if (state != kKXCloudConnectStateSynced)
        return kKXNoError;
    // Settings last edited on another machine are rendered by the cloud; the file stays the fallback.
    const KXSharedPtrCpp<KXNDService> settings = KXNDService::sharedInstanceAddRef();
    KXCloudConnect* cloud = KXCloudConnect::sharedInstance();
    if (!settings || !cloud)
        return kKXNoError;
    const QString edited = mPreviewParams->photoSettings().front()->lastEditMachineUUID();
    // Settings whose last editor matches either of the two identifiers are this installation's own
    // and are rendered locally.
    if (edited != settings->machineUUID() && edited != cloud->clientGUID()) {
        found = true;
        photoGuid = mPreviewParams->photoGuid();
    }
    return kKXNoError;
}

// Asks the cloud for a preview, first the one for the settings if there are any, then the
// original. kKXNoError with an empty `doc` means that the cloud had no image. `settingsApplied`
// tells the caller whether the settings still have to be rendered onto the result.
int KXPreviewSvcRunnable::getCloudConnectPreview(const QString& photoGuid, KXDocPtr& doc, bool& settingsApplied)
{
    doc.reset();
    settingsApplied = false;
    mPreviewTimer.start();
    KXPreviewSvcParams* params = mPreviewParams.get();
    // Every return after this point goes through here, so that mPreviewTime also covers failed
    // requests.
    const auto done = [&](int status) {
        mPreviewTime = mPreviewTimer.elapsed();
        return status;
    };
    // Stays empty when the first settings wrapper holds no real settings; the request is then for
    // the original.
    QString presetId;
    if (params->hasPhotoSettings()) {
        KXNDPresetWrapper* first = params->photoSettings().front();
        if (KXNDService::hasPhotoSettings(first))
            first->getUUID(presetId);
    }
    const int flags = params->jobFlags();
    if (flags & kKXImageFormatExtractThumbnail)
        return done(kKXErrNotImplemented);
    // Without a sync the cloud has nothing to give.
    KXCloudConnect* cloud = KXCloudConnect::sharedInstance();
    if (!cloud)
        return done(kKXErrFileNotFound);
    // A cancellation is an ordinary end of a job and is kept out of the error log.
    const auto loggedUnlessCancelled
        = [](int status) { return status == kKXErrCancelled ? status : KX_LOGGED(status); };
    // An editable photo is opened for a composite preview, or for a composite without a size. A
    // composite asked for by size is served by a ready-made preview below.
    if ((flags & kKXImageFormatCompositePreview)
        || ((flags & kKXImageFormatGetComposite) && !(flags & kKXImageFormatBySize)))
        return done(getEditableCloudPhoto(cloud, photoGuid, doc));

    const bool bySize = flags & kKXImageFormatBySize;
    // By size, an existing preset id selects the rendered preview and an empty one the original
    // preview. Without a size it is the thumbnail, with or without a preset.
    int kind
        = bySize ? (presetId.isEmpty() ? kCloudPreviewOriginalPreview : kCloudPreviewPreview) : kCloudPreviewThumbnail;
    __KXImage* fetched = nullptr;
    int status = cloud->getPreviewSync(photoGuid, presetId, kind, mProgress, fetched);
    KXSharedPtrC<__KXImage> image = KXAdoptC(fetched);
    // Returned unlogged: a photo that the cloud does not hold is an expected answer.
    if (status == kKXErrFileNotFound)
        return done(status);
    if (status != kKXNoError)
        return done(loggedUnlessCancelled(status));
    settingsApplied = image && !presetId.isEmpty();
    // The second attempt leaves out the preset id and changes `kind`, which also decides further
    // down which slot the image goes into. The image then lacks the settings, hence
    // settingsApplied is false.
    if (!image) {
        kind = kCloudPreviewOriginalPreview;
        fetched = nullptr;
        status = cloud->getPreviewSync(photoGuid, QString(), kind, mProgress, fetched);
        image = KXAdoptC(fetched);
        if (status != kKXNoError)
            return done(loggedUnlessCancelled(status));
        settingsApplied = false;
        if (!image)
            return done(kKXNoError);
    }
    logLine(
        1,
        QString("KXPS: Job %1 Retrieved preview from VynSync cloud. photo guid=%2").arg(mID).arg(params->photoGuid()));
    KXDocPtr made = KXDocCreate();
    KXDocSetImageMode2(made, KXImageGetColorSpaceType(image), KXImageGetDepth(image));
    // A thumbnail's document gets no profile here, though its metadata is still marked as sRGB.
    // assignDefaultColorSpace can supply a profile later.
    if (kind != kCloudPreviewThumbnail)
        KXDocSetColorProfile(made, KXColorProfileCreateStandard(kKXColorProfileSRGB).get());
    if (__KXMetaData* metadata = KXDocGetMetaData(made))
        KXMetaDataSetColorSpace(metadata, kKXColorProfileSRGB);
    if (kind == kCloudPreviewThumbnail)
        KXDocSetThumbnail(made, image);
    else
        KXDocSetIntermediatePreview(made, image);
    doc = std::move(made);
    // Set only once an image is in the document, so a fruitless request leaves the job's origin as
    // it was.
    mOrigin = kKXImageCacheOriginSync;
    return done(kKXNoError);
}

// Opens the photo itself from the cloud with the job's decoding options, instead of a finished
// preview. mOrigin, mKXDocImpl and the bit depth are left alone here.
int KXPreviewSvcRunnable::getEditableCloudPhoto(KXCloudConnect* cloud, const QString& photoGuid, KXDocPtr& doc)
{
    KXPreviewSvcParams* params = mPreviewParams.get();
    KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    if (!options)
        return KX_LOGGED(kKXErrNoObject);
    const int flags = params->jobFlags();
    KXImageFormatOptionsSetThreadCount(options, params->threads());
    KXImageFormatOptionsSetOrientation(options, params->orientation());
    KXImageFormatOptionsSetPreviewTypes(options, flags);
    options->cameraOrientation = params->cameraOrientation();
    KXImageFormatOptionsSetAddTransparency(options, true);
    options->implementation = params->implementation();
    if (void* lens = params->getLensCorrectionData()) {
        if (const int status = KXImageFormatOptionsSetLensCorrectionData(options, lens); status != kKXNoError)
            return status == kKXErrCancelled ? status : KX_LOGGED(status);
    }
    setSourceOptions(options.get(), true);
    __KXDoc* opened = nullptr;
    const int status = cloud->getEditablePhotoSync(photoGuid, options, false, opened);
    // Adopted before the status is evaluated, so a document returned along with an error is owned
    // and released.
    doc = KXDocPtr::adopt(opened);
    return status == kKXNoError || status == kKXErrCancelled ? status : KX_LOGGED(status);
}

// Options that the cloud photo and the fast preview share. For the data source the last matching
// rule wins: a full requested size sets 1, and a job that does not retain its image in memory sets
// 1 too. For a retained one, a non-zero type from the parameters replaces even the 1 set for the
// size, provided `keepsImageSource` is true.
void KXPreviewSvcRunnable::setSourceOptions(__KXImageFormatOptions* options, bool keepsImageSource)
{
    KXPreviewSvcParams* params = mPreviewParams.get();
    if (bothSides(mRequestedSize)) {
        options->previewSize = mRequestedSize;
        options->dataSourceType = 1;
    }
    if (!params->retainInMemory())
        options->dataSourceType = 1;
    else if (keepsImageSource && params->imageDataSourceType() != 0)
        options->dataSourceType = params->imageDataSourceType();
    const QString make = params->cameraMake();
    const QString model = params->cameraModel();
    // Make and model are passed as a pair or not at all.
    if (!make.isEmpty() && !model.isEmpty()) {
        options->cameraMake = KXQtStringUtils::createCFStringSharedFromQString(make);
        options->cameraModel = KXQtStringUtils::createCFStringSharedFromQString(model);
    }
    KXImageFormatOptionsSetRawParams(options, params->rawParams());
}

// Reads the previews stored in the file, brings them to 8 bits and, if none was usable, falls back
// to the composite. A `doc` passed in is converted without opening the file for previews. If the
// job is cancelled before the opening, the result is success with an empty document, so callers
// have to check mCanceled.
int KXPreviewSvcRunnable::getFastPreview(const __CFURL* file, KXDocPtr& doc)
{
    mPreviewTimer.start();
    const QScopeGuard timed([this] { mPreviewTime = mPreviewTimer.elapsed(); });
    KXPreviewSvcParams* params = mPreviewParams.get();
    KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    KXImageFormatOptionsSetPreviewTypes(options, params->jobFlags());
    KXImageFormatOptionsSetOrientation(options, params->orientation());
    KXImageFormatOptionsSetAddTransparency(options, true);
    KXImageFormatOptionsSetThreadCount(options, params->threads());
    options->implementation = params->implementation();
    setSourceOptions(options.get(), false);
    int status = kKXNoError;
    // Its failures are logged where they happen; the file's absence (1059) is logged by the job.
    if (const int preparing = prepareRawReference(file, options.get()); preparing != kKXNoError)
        return preparing;
    if (!doc && !mCanceled) {
        __KXDoc* opened = nullptr;
        status = KXImageFormatGetPreviews2(file, options, mProgress, &opened);
        doc = KXDocPtr::adopt(opened);
        if (status != kKXNoError && status != kKXErrCancelled)
            logLine(1, QString("KXPreviewSvcRunnable::Run() KXImageFormatGetPreviews2 returned error %1").arg(status));
        // mCalibration exists where prepareRawReference found no stored calibration. The decoder's
        // values are read back from the same options object, so this has to follow the opening.
        if (mCalibration)
            mCalibration->getFromParams(options.get());
    }
    bool converted = false;
    if (status == kKXNoError && doc) {
        mKXDocImpl = options->implementation;
        status = convertDocumentTo8Bit(doc, converted);
        // An origin set earlier is kept. Otherwise the implementation decides first and the image
        // format second: implementation 3 gives 4, implementation 5 gives 6, and of the rest
        // format 5 gives 3 and other formats 2.
        if (mOrigin == 0)
            mOrigin = mKXDocImpl == 3 ? 4 : mKXDocImpl == 5 ? 6 : KXDocGetImageFormat(doc) == 5 ? 3 : 2;
    }
    // Also taken after an error of the preview reader, whose status is then replaced by that of
    // getComposite. A single photo is left out because it is of use without converted previews.
    // getComposite restarts mPreviewTimer, so the time reported afterwards covers the fallback
    // alone.
    if (!converted && params->failoverUseComposite() && !(doc && KXDocGetKXPhoto(doc)) && !mCanceled) {
        doc.reset();
        status = getComposite(file, doc);
        if (status == kKXNoError && doc) {
            // A single photo is read as it is stored; the fast preview still wants its picture at 8 bits, alone.
            status = makeCompositeOnlyImage(doc);
            mOrigin = mKXDocImpl == 3 ? 4 : 3;
        }
    }
    logDngFacts(doc);
    mPreviewTime = mPreviewTimer.elapsed();
    return status;
}

// Writes diagnostics and changes nothing; a null document is accepted. The test looks for the
// letters anywhere in the name, so "dng_copy.jpg" is logged as well.
void KXPreviewSvcRunnable::logDngFacts(__KXDoc* doc) const
{
    const QString name = mPreviewParams->url().filename();
    __KXMetaData* metadata = doc ? KXDocGetMetaData(doc) : nullptr;
    if (logLevel() < 1 || !metadata || !name.contains(QLatin1String("dng"), Qt::CaseInsensitive))
        return;
    _KXSize bounds {};
    KXMetaDataGetDimensions(metadata, &bounds);
    KXLogUTF8("PreviewSvc: DNG file: %s.\n", name.toUtf8().constData());
    KXMetaDataOrientation orientation = kKXMetaDataOrientationUnknown;
    KXMetaDataGetCameraOrientation(metadata, &orientation);
    KXLogUTF8("Camera Orientation: %d.\n", static_cast<int>(orientation));
    KXLogUTF8("Metadata Bounds: %dx%d.\n", static_cast<int>(bounds.width), static_cast<int>(bounds.height));
}

// Fills in what the decoder needs to know about the camera, and for raw files the embedded JPEG as
// a reference for matching colours and lens. Must run before the file is opened with these
// options. A status other than success makes getFastPreview give up without opening the file.
int KXPreviewSvcRunnable::prepareRawReference(const __CFURL* file, __KXImageFormatOptions* options)
{
    KXPreviewSvcParams* params = mPreviewParams.get();
    const QString make = params->cameraMake();
    const QString model = params->cameraModel();
    const bool camera = !make.isEmpty() && !model.isEmpty();
    const CFStringPtr cfMake = KXQtStringUtils::createCFStringSharedFromQString(make);
    const CFStringPtr cfModel = KXQtStringUtils::createCFStringSharedFromQString(model);
    if (camera) {
        options->cameraMake = cfMake;
        options->cameraModel = cfModel;
    }
    options->cameraOrientation = params->cameraOrientation();
    if (void* lens = params->getLensCorrectionData())
        KX_TRY(KXImageFormatOptionsSetLensCorrectionData(options, lens));

    bool jpeg = false;
    // This is also the first access to the file, so its absence shows here and ends the work.
    // Other errors are logged, `jpeg` stays false and the raw check below decides.
    if (const int status = KXImageFormatIsJpeg(file, &jpeg); status != kKXNoError) {
        if (status == kKXErrFileNotFound)
            return status;
        KX_LOGGED(status);
    }
    // The rest concerns raw files in a composite preview. Camera, orientation and lens data are
    // already set at this point and hold for other files too.
    if (!KXImageFormatIsRawFile(file) || jpeg || !(params->jobFlags() & kKXImageFormatCompositePreview))
        return kKXNoError;

    // Cheapest answer first: a DNG wants a reference without further questions, a known camera is
    // looked up by its names, and only otherwise is the file itself examined.
    bool wanted = params->url().suffix().compare(QLatin1String("dng"), Qt::CaseInsensitive) == 0;
    if (!wanted && camera)
        KX_TRY(KXImageFormatIsTier1(cfMake.get(), cfModel.get(), &wanted));
    else if (!wanted)
        KX_TRY(KXImageFormatGetRequiresRefImage(file, &wanted));
    KXSharedPtrC<__KXImage> reference;
    // Shared by the colour and the lens match, so that a reference loaded for one is reused by the
    // other. Errors are logged and swallowed, since the photo can be decoded without a reference;
    // a cancellation is passed on. Setting the reference turns on the colour match too, even when
    // the lens match asked for it.
    const auto loadReference = [&]() -> int {
        if (reference)
            return kKXNoError;
        const int status = loadRawRefImage(reference);
        if (status == kKXErrCancelled)
            return status;
        KX_LOGGED(status);
        if (reference) {
            KXImageFormatOptionsSetRefImage(options, reference.get());
            KXImageFormatOptionsSetComputeMatchRef(options, true);
        }
        return kKXNoError;
    };
    if (wanted && params->useMatchRef()) {
        const KXSharedPtrCpp<KXQtCoreRawCalibration> calibration = KXAdopt(params->getCalibrationCopy());
        // A stored calibration of version 7 is applied directly and spares loading the reference.
        // One of another version leads to a new match, but mCalibration stays unset, so the new
        // values are not collected by getFastPreview.
        if (calibration && calibration->version() == 7) {
            calibration->setOnParams(options);
        } else {
            if (!calibration) {
                mCalibration = KXMakeShared<KXQtCoreRawCalibration>();
                mCalibration->createEmpty();
            }
            KX_TRY(loadReference());
        }
    }
    if (camera || params->getLensCorrectionData()) {
        bool matched = false;
        if (void* data = params->getLensCorrectionData()) {
            _KXRawlixLensData lens {};
            if (KX_LOGGED(KXImageFormatGetLensCorrectionData2(data, &lens.cameraMaker, &lens.cameraModel,
                                                              &lens.lensMaker, &lens.lensModel, &lens.aperture,
                                                              &lens.focalLength, &lens.focalLengthIn35mm))
                == kKXNoError) {
                CFStringRef name = nullptr;
                KX_LOGGED(KXRawlixGetLensMatch2(lens, &name));
                // The name itself is not needed; that the lens database returned one means the
                // lens is known. Adopting it releases the string.
                const CFStringPtr held = KXAdoptC(name);
                matched = held != nullptr;
            }
        }
        // Computing a match is left for lenses that the stored data could not identify. A photo
        // without lens data gets here directly, as long as the camera is known.
        if (!matched && params->computeLensMatch()) {
            KX_TRY(loadReference());
            KXImageFormatOptionsSetComputeLensMatch(options, true);
        }
    }
    return kKXNoError;
}

// Opens the file as a document for its composite, at 8 bits unless it is a single photo, which
// stays as stored. It builds its own options and does not use setSourceOptions, so camera names,
// raw parameters and the retain setting have no influence here. `doc` is emptied first, whatever
// it held.
int KXPreviewSvcRunnable::getComposite(const __CFURL* file, KXDocPtr& doc)
{
    mPreviewTimer.start();
    const QScopeGuard timed([this] { mPreviewTime = mPreviewTimer.elapsed(); });
    doc.reset();
    KXPreviewSvcParams* params = mPreviewParams.get();
    KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    KXImageFormatOptionsSetPreviewTypes(options, kKXImageFormatGetComposite);
    KXImageFormatOptionsSetLoad16Bit(options, false);
    KXImageFormatOptionsSetAddTransparency(options, true);
    KXImageFormatOptionsSetOrientation(options, params->orientation());
    options->cameraOrientation = params->cameraOrientation();
    KXImageFormatOptionsSetThreadCount(options, params->threads());
    KXImageFormatOptionsSetLoadGPUData(options, params->loadGPUData());
    options->implementation = params->implementation();
    options->compositeOnly = true;
    options->dataSourceType = 0;
    // With a full requested size the decoder gets the size and data source 1; with a side of zero,
    // data source 0 stays and no size is passed.
    if (bothSides(mRequestedSize)) {
        options->previewSize = mRequestedSize;
        options->dataSourceType = 1;
    }
    bool jpeg = false;
    if (const int status = KXImageFormatIsJpeg(file, &jpeg); status != kKXNoError) {
        if (status == kKXErrFileNotFound)
            return status;
        KX_LOGGED(status);
    }
    if (KXImageFormatIsRawFile(file) && !jpeg && (params->useMatchRef() || params->computeLensMatch())) {
        KXSharedPtrC<__KXImage> reference;
        // Stricter than prepareRawReference: an error while loading the reference ends the method.
        // Success without a reference is fine and decoding goes on without a match.
        if (const int loaded = loadRawRefImage(reference); loaded != kKXNoError)
            return KX_LOGGED(loaded);
        if (reference) {
            KXImageFormatOptionsSetRefImage(options.get(), reference.get());
            KXImageFormatOptionsSetComputeMatchRef(options.get(), true);
            KXImageFormatOptionsSetComputeLensMatch(options.get(), params->computeLensMatch());
        }
    }
    __KXDoc* opened = nullptr;
    const int status = KXImageFormatCreateDocFromFile(file, mProgress, options, &opened);
    doc = KXDocPtr::adopt(opened);
    if (status != kKXNoError) {
        if (status != kKXErrCancelled)
            logLine(2, QString("Job %1 -- In KXPreviewSvcRunnable::getComposite() KXImageFormatCreateDocFromFile "
                               "returned error %2")
                           .arg(mID)
                           .arg(status));
        mPreviewTime = mPreviewTimer.elapsed();
        return status;
    }
    if (doc && !KXDocGetKXPhoto(doc)) {
        // Updated for documents other than single photos. For a photo, the origin below is derived
        // from the value that mKXDocImpl had before.
        mKXDocImpl = options->implementation;
        if (const int converting = convertCompositeTo8Bit(doc); converting != kKXNoError)
            return converting;
    }
    if (doc)
        mOrigin = mKXDocImpl == 3 ? 4 : 3;
    mPreviewTime = mPreviewTimer.elapsed();
    return kKXNoError;
}

// Returns a borrowed pointer, the composite or else the image of the first layer, and null when
// there is neither. The pointer is valid only while the document keeps that image.
__KXImage* KXPreviewSvcRunnable::getCompositeFromDocument(const __KXDoc* doc)
{
    if (__KXImage* composite = KXDocGetCompositeImage(doc))
        return composite;
    const auto& layers = KXDocGetLayers(doc);
    return layers.empty() ? nullptr : KXLayerGetImage(layers.front());
}

// Reads the dimensions from the photo's metadata in the catalogue. Success does not mean that
// `size` was written: without a photo or metadata it is left as it was, so the caller has to
// initialise it.
int KXPreviewSvcRunnable::getDocBoundsFromExploreService(const KXExploreKey& key, _KXSize& size)
{
    const KXSharedPtrCpp<KXExploreService> catalog = KXExploreService::sharedInstanceAddRef();
    if (!catalog)
        return kKXErrNotReady;
    KXExplorePhoto* read = nullptr;
    const int status = catalog->readPhotoCopy(key, read);
    const KXSharedPtrCpp<KXExplorePhoto> photo = KXAdopt(read);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    if (photo) {
        const KXSharedPtrCpp<KXExploreMetadataProperties> metadata = KXAdopt(photo->metadataCopy());
        if (metadata)
            size = metadata->dimensions();
    }
    return kKXNoError;
}

// Gets the picture embedded in a raw file, no larger than kMinimumReferenceSize on either side.
// Success with an empty `image` means that there is none.
int KXPreviewSvcRunnable::syncLoadEmbeddedJpeg(KXQtPath& file, KXMetaDataOrientation orientation,
                                               __KXProgress* progress, KXSharedPtrC<__KXImage>& image)
{
    image.reset();
    static const QStringList kNoEmbedded = {"rwl", "iiq", "x3f", "raw", "erf", "mrw", "dcr"};
    // For these suffixes the answer is no picture, given without opening the file.
    if (kNoEmbedded.contains(file.suffix()))
        return kKXNoError;
    KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    KXImageFormatOptionsSetAddTransparency(options, true);
    KXImageFormatOptionsSetOrientation(options, orientation);
    options->previewSize = {kMinimumReferenceSize, kMinimumReferenceSize};
    KXImageFormatOptionsSetPreviewTypes(options, 9220);
    KXDocPtr doc;
    const CFURLPtr url = file.url();
    KX_TRY(KXImageFormatGetPreviews2(url, options, progress, doc.out()));
    __KXImage* found = doc ? KXDocGetIntermediatePreview(doc) : nullptr;
    if (!found && doc)
        found = KXDocGetFullSizePreview(doc);
    if (!found)
        return kKXNoError;
    if (KXImageGetWidth(found) <= kMinimumReferenceSize && KXImageGetHeight(found) <= kMinimumReferenceSize) {
        // `found` belongs to the local document, which is released on return, so the image needs
        // its own reference.
        image = KXRetainC(found);
        return kKXNoError;
    }
    KX_TRY(KXImageFormatCreateThumbnailFromImage(found, kMinimumReferenceSize, kMinimumReferenceSize, image.out()));
    return kKXNoError;
}

// Supplies the reference for prepareRawReference and getComposite. An empty `image` with success
// means that no suitable picture exists, which both callers accept.
int KXPreviewSvcRunnable::loadRawRefImage(KXSharedPtrC<__KXImage>& image)
{
    image.reset();
    KXQtPath path = mPreviewParams->url();
    KX_REQUIRE(!path.isEmpty(), kKXErrBadParam);
    KXSharedPtrC<__KXImage> embedded;
    // Orientation 1, the upright one in EXIF, is passed instead of the job's own, so the reference
    // is not turned with the photo.
    if (const int status = syncLoadEmbeddedJpeg(path, KXMetaDataOrientation(1), mProgress, embedded);
        status != kKXNoError)
        return KX_LOGGED(status);
    // One side at the minimum is enough, because the loader has already shrunk larger pictures
    // into that square and the shorter side of a 3:2 photo falls below it. A picture small on both
    // sides is dropped.
    if (embedded
        && (KXImageGetWidth(embedded) >= kMinimumReferenceSize || KXImageGetHeight(embedded) >= kMinimumReferenceSize))
        image = embedded;
    return kKXNoError;
}
