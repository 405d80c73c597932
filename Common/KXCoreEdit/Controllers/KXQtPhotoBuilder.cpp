/*
 * Turns a photo's file, its catalog record and its stored edit settings into an open document, a
 * rendered picture or preview parameters. Loading first decides between cloud and local file, then
 * gathers catalog metadata and settings into members, and leaves the opened document in mDoc.
 * Rendering works on mDoc together with mMetadata and mPhotoSettings, so a load or setDoc() has to
 * come first. Those members outlast a call, and a later step uses what an earlier one left there.
 * Methods return a status and hand results out through reference parameters; a raw pointer handed
 * out by the render, options, preview and parameter methods belongs to the caller.
 */
#include "Common/KXCoreEdit/Controllers/KXQtPhotoBuilder.h"

#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXQtCoreRawCalibration.h"
#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Items/Location/KXPhotoLocation.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ImageCache/KXImageCacheCollection.h"
#include "Common/KXServices/NDService/KXNDApplyParams.h"
#include "Common/KXServices/NDService/KXNDModel.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcParams.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXPluginIDs.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Document/KXMetaData.h"
#include "Platform/Rawlix/Lens/KXRawLensDatabase.h"

#include <QCoreApplication>

namespace {

/// The reference picture of a RAW file is its embedded preview at this size, and only a preview this large is used.
constexpr int kReferenceSize = 384;
// In pixels. A preview is turned down when both its sides are below this: 400 by 200 is used, 270
// by 200 is not.
constexpr int kSmallestReference = 280;
// Compared for equality with a calibration's version, so a calibration of another version, higher
// or lower, is passed over.
constexpr int kCalibrationWithoutReference = 7;
constexpr int kEmbeddedPreviewTypes
    = kKXImageFormatBySize | kKXImageFormatIgnoreXMPSidecar | kKXImageFormatEmbeddedPreviewOnly;

/// The guid that a key of the cloud sync names.
QString guidFromKey(const KXExploreKey& key)
{
    return QString::fromStdString(key.value());
}

// An orientation of 0 counts as not set and gives way to the camera's: 0 with a camera value of 6
// gives 6, while 3 with 6 stays 3. The metadata must not be null.
KXMetaDataOrientation orientationOf(const KXExploreMetadataProperties* metadata)
{
    const KXMetaDataOrientation orientation = metadata->orientation();
    return orientation == KXMetaDataOrientation(0) ? metadata->cameraOrientation() : orientation;
}

// The returned pointer owns the string, so it has to stay alive for as long as its get() is in
// use.
CFStringPtr cfString(const QString& text)
{
    return KXQtStringUtils::createCFStringSharedFromQString(text);
}

} // namespace

// The settings service is held for the builder's whole life, while the catalog service is fetched
// at the time of use and may be absent then.
KXQtPhotoBuilder::KXQtPhotoBuilder()
    : mSettingsService(KXNDService::sharedInstanceAddRef())
{
}

KXQtPhotoBuilder::~KXQtPhotoBuilder() = default;

// The pointer is borrowed: a caller that needs it after the builder is gone, or after another
// load, has to retain it.
__KXDoc* KXQtPhotoBuilder::doc() const
{
    return mDoc.get();
}

// Takes a reference of its own and leaves the caller's alone. Metadata, settings and path stay as
// they were, so they may still describe a photo loaded before.
void KXQtPhotoBuilder::setDoc(__KXDoc* doc)
{
    mDoc = KXRetainC(doc);
}

// Settings given here last until a loading step finds a photo guid, because loadPhotoSettings()
// clears its target before it reads.
void KXQtPhotoBuilder::setPhotoSettings(KXNDPresetWrapper* settings)
{
    mPhotoSettings = KXRetain(settings);
}

void KXQtPhotoBuilder::setProgress(__KXProgress* progress)
{
    mProgress = KXRetainC(progress);
}

// Loads the photo at a catalog location and, for a version, then gives the document the version's
// own name and path. If the version can't be read, the error is returned although mDoc already
// holds the opened document.
int KXQtPhotoBuilder::loadFromInfo(KXPhotoLocation* location)
{
    const KXSharedPtrCpp<KXExploreService> explore = KXExploreService::sharedInstanceAddRef();
    KX_REQUIRE(explore, kKXErrNotReady);
    KX_REQUIRE(location, kKXErrBadParam);
    const KXQtPath path = location->path();
    KX_REQUIRE(!path.isEmpty(), kKXErrFailed);
    const KXExploreKey key = location->exploreKey();
    if (const int status = load(path, key); status != kKXNoError)
        return KX_LOGGED(status);
    if (mDoc && location->isVersion()) {
        KXExplorePhoto* raw = nullptr;
        const int status = explore->readPhotoCopy(key, raw);
        // Adopted before the status is looked at, so an object that came along with an error is
        // still released. The same order is kept wherever a call hands out a raw pointer together
        // with a status.
        const KXSharedPtrCpp<KXExplorePhoto> photo = KXAdopt(raw);
        if (status != kKXNoError)
            return KX_LOGGED(status);
        if (photo) {
            // A version is a photo of its own name that shares the original's folder and file.
            const QString name = photo->name();
            // The temporary string lives until the end of this statement, which covers the call.
            KXDocSetName(mDoc.get(), cfString(name).get());
            // For an original in /photos and a version named Second, the document's path becomes
            // /photos/Second. mPhotoPath isn't changed by this.
            const KXQtPath versionPath(path.pathOnly().path() + QLatin1Char('/') + name);
            KXDocSetPath(mDoc.get(), versionPath.url().get());
        }
    }
    return kKXNoError;
}

// Tries the cloud first and returns from there if the photo belongs to it. Otherwise it settles
// mPhotoPath, from the catalog for a valid key and from the mobile folders for a bare path, builds
// the reader's options and opens the file.
int KXQtPhotoBuilder::load(const KXQtPath& path, const KXExploreKey& key)
{
    bool cloud = false;
    KXExploreKey cloudKey = key;
    // Failing to learn whether a photo is synced doesn't stop the load: the error is logged and
    // the photo is opened as a local file.
    if (const int status = isCloudConnect(key, cloud, cloudKey); status != kKXNoError) {
        KX_LOGGED(status);
        cloud = false;
    }
    if (cloud) {
        const int status = loadWithCloudConnect(key, cloudKey);
        // The missing preview gets a message with its key, since the status alone doesn't tell
        // which photo it was. The status is returned all the same.
        if (status == kKXErrFileNotFound)
            KXLogUTF8("VynSync: Could not load editable preview %s.\n", cloudKey.c_value());
        return status == kKXNoError ? status : KX_LOGGED(status);
    }

    if (key.isValid()) {
        // A catalog key means nothing without the catalog that made it.
        const KXSharedPtrCpp<KXExploreService> explore = KXExploreService::sharedInstanceAddRef();
        KX_REQUIRE(explore, kKXErrNotReady);
        KX_TRY(explore->makePhotoPath(key, 0, mPhotoPath));
    } else {
        KX_TRY(KXQtPathUtils::createFullPathFromMobileRelativePath(path, mPhotoPath));
    }
    __KXImageFormatOptions* rawOptions = nullptr;
    // With a valid key this also fills mMetadata, mPhotoSettings and mPhotoGuid and may set
    // mPhotoPath anew, so the url is taken from mPhotoPath after this call and not before.
    const int made = makeOptions(path, key, rawOptions);
    const KXImageFormatOptionsPtr options = KXAdoptC(rawOptions);
    if (made != kKXNoError)
        return KX_LOGGED(made);
    KX_REQUIRE(options, kKXErrMemory);

    // The file is opened where the catalog or the mobile folders put it: a path relative to the mobile folders is
    // not itself a file.
    const CFURLPtr url = mPhotoPath.url();
    KX_REQUIRE(url, kKXErrMemory);
    __KXDoc* opened = nullptr;
    const int status = KXImageFormatCreateDocFromFile(url.get(), mProgress.get(), options.get(), &opened);
    // The document held before is released here, even if the new file gave none.
    mDoc = KXAdoptC(opened);
    if (status != kKXNoError) {
        if (!mDoc)
            return KX_LOGGED(status);
        // A file that opened with an error but gave a document goes on with it.
        KX_LOGGED(status);
    }
    mFileParserImpl = KXImageFormatOptionsGetImplementation(options.get());
    // Tested here because setDocMetadata() fails without catalog metadata, and a photo that has
    // none should still load.
    if (mMergeCatalogMetadata && mMetadata)
        KX_TRY(setDocMetadata(mDoc.get()));
    return kKXNoError;
}

// Tells whether a photo is synced and under which key its picture is found. A version is judged by
// its original, and cloudKey then names that original; for other items cloudKey is the key itself
// and its origin decides. A version that can't be read is judged by its origin too, but a version
// whose original can't be read is an error.
int KXQtPhotoBuilder::isCloudConnect(const KXExploreKey& key, bool& cloud, KXExploreKey& cloudKey)
{
    cloud = false;
    cloudKey = key;
    if (key.itemType() == kExploreItemTypeVersion) {
        if (const KXSharedPtrCpp<KXExploreService> explore = KXExploreService::sharedInstanceAddRef()) {
            KXExploreVersion* rawVersion = nullptr;
            const int read = explore->readVersionCopy(key, rawVersion);
            const KXSharedPtrCpp<KXExploreVersion> version = KXAdopt(rawVersion);
            if (read == kKXNoError && version) {
                KXExploreBaseItem* rawOriginal = nullptr;
                const int status = explore->readCopy(version->original(), 0, rawOriginal);
                const KXSharedPtrCpp<KXExploreBaseItem> original = KXAdopt(rawOriginal);
                KX_REQUIRE(status == kKXNoError && original, kKXErrNotFound);
                // The lock covers both reads below. It is declared after the original, so it is
                // released before the original's reference is dropped.
                const KXExploreItemLocker lock(original.get());
                cloudKey = original->id();
                cloud = original->isCloudConnectObject();
                return kKXNoError;
            }
        }
    }
    cloud = key.origin() == KXExploreKey::kOriginCloudConnect;
    return kKXNoError;
}

// Fetches the editable document of a synced photo. Two identities are at work: the picture is
// fetched under the guid of cloudKey, while metadata and settings are those of key. For a version
// this means the original's picture with the version's own edits.
int KXQtPhotoBuilder::loadWithCloudConnect(const KXExploreKey& key, const KXExploreKey& cloudKey)
{
    const KXSharedPtrCpp<KXExploreService> explore = KXExploreService::sharedInstanceAddRef();
    KX_REQUIRE(explore, kKXErrNotReady);
    KXCloudConnect* cloud = KXCloudConnect::sharedInstance();
    KX_REQUIRE(cloud && cloud->isEnabled(), kKXErrNoObject);
    if (mProgress)
        KXProgressDoProgressBeginStage(
            mProgress.get(), 0,
            QCoreApplication::translate("KXQtPhotoBuilder", "Getting %1 editable photo.").arg("Cloud Sync"), 1);
    mExploreKey = key;
    // A key of cloud origin carries the guid as its value; for another key, such as a version made
    // in the catalog, the catalog has to be asked.
    if (key.origin() == KXExploreKey::kOriginCloudConnect)
        mPhotoGuid = guidFromKey(key);
    else
        KX_TRY(explore->guidForKey(key, mPhotoGuid));

    const KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    KX_REQUIRE(options, kKXErrMemory);
    // Read ahead of loadMetadata() further down because the request already needs the orientation.
    // If this fails, the request goes out without one.
    if (!mMetadata) {
        KXExplorePhoto* raw = nullptr;
        if (explore->readPhotoCopy(key, raw) == kKXNoError && raw) {
            const KXSharedPtrCpp<KXExplorePhoto> photo = KXAdopt(raw);
            mMetadata = KXAdopt(photo->metadataCopy());
        }
    }
    options->dataSourceType = mDataSourceType;
    KXImageFormatOptionsSetThreadCount(options.get(), mThreadCount);
    if (mMetadata)
        KXImageFormatOptionsSetOrientation(options.get(), mMetadata->orientation());

    const QString guid = cloudKey.isValid() ? guidFromKey(cloudKey) : mPhotoGuid;
    __KXDoc* raw = nullptr;
    KX_TRY(cloud->getEditablePhotoSync(guid, options.get(), true, raw));
    mDoc = KXAdoptC(raw);
    // A fetch that reports success but brings no document counts as forbidden, so that later steps
    // can rely on mDoc.
    KX_REQUIRE(mDoc, kKXErrForbidden);

    // With an empty path the item can be found by its key alone. A failure is logged and not
    // returned, as the picture is already here, but it leaves mMetadata null, since loadMetadata()
    // clears it first. This comes before the settings because it can renew mPhotoGuid.
    KX_LOGGED(loadMetadata(KXQtPath(), mExploreKey, mMetadata));
    KX_TRY(loadPhotoSettings(mPhotoGuid, mPhotoSettings));
    mFileParserImpl = kKXImageFormatImplementationRawlix;
    // Set last, so a fetch that fails along the way doesn't set it.
    mLoadedFromVynSync = true;
    return kKXNoError;
}

// Looks up the catalog key of the path and goes on with the overload below, which refuses an
// invalid key with kKXErrBadParam.
int KXQtPhotoBuilder::loadMetadata(const KXQtPath& path, KXSharedPtrCpp<KXExploreMetadataProperties>& metadata)
{
    metadata = nullptr;
    const KXSharedPtrCpp<KXExploreService> explore = KXExploreService::sharedInstanceAddRef();
    KX_REQUIRE(explore, kKXErrNotReady);
    KXExploreKey key;
    KX_TRY(explore->keyFromPath(path, key));
    KX_TRY(loadMetadata(path, key, metadata));
    return kKXNoError;
}

// Reads the catalog's metadata for a photo and, on the way, sets mPhotoPath and the builder's idea
// of which photo it is: key, guid, corrupt flag and calibration. An item that can't be read by key
// is looked for by path instead. The metadata can be null although the status is kKXNoError, so
// callers have to test it.
int KXQtPhotoBuilder::loadMetadata(const KXQtPath& path, const KXExploreKey& key,
                                   KXSharedPtrCpp<KXExploreMetadataProperties>& metadata)
{
    metadata = nullptr;
    KX_REQUIRE(key.isValid(), kKXErrBadParam);
    const KXSharedPtrCpp<KXExploreService> explore = KXExploreService::sharedInstanceAddRef();
    KX_REQUIRE(explore, kKXErrNotReady);
    // Comes before the read, so that the item taken below is the upgraded one.
    if (explore->isPhotoAnalog(key))
        KX_TRY(explore->upgradePhoto(key));

    KXExploreBaseItem* raw = nullptr;
    // Not yet fatal: with a path at hand, discoverPhoto() below can still find the item.
    if (const int status = explore->readCopy(key, 0, raw); status != kKXNoError)
        KX_LOGGED(status);
    KXSharedPtrCpp<KXExploreBaseItem> item = KXAdopt(raw);
    // Copies under the item's lock what the later steps need to know about the photo. An item that
    // isn't a KXExplorePhoto leaves mCalibration as it was.
    const auto takeIdentity = [this](KXExploreBaseItem* from) {
        const KXExploreItemLocker lock(from);
        mExploreKey = from->id();
        mPhotoGuid = from->guid();
        mCorrupt = from->corrupt();
        if (mUseTier1Calibration)
            if (auto* photo = dynamic_cast<KXExplorePhoto*>(from))
                mCalibration = KXAdopt(photo->getCalibrationCopy());
    };
    if (item) {
        // A version has no file of its own, so the catalog is asked for its path; another item's
        // path is resolved against the mobile folders.
        const bool version = item->type() == kExploreItemTypeVersion;
        if (version)
            KX_TRY(explore->makePhotoPath(item->id(), 0, mPhotoPath));
        else
            KX_TRY(KXQtPathUtils::createFullPathFromMobileRelativePath(item->path(), mPhotoPath));
        metadata = KXAdopt(item->metadataCopy());
        takeIdentity(item.get());
        // A set orientation decides that the file needn't be read. Without one, an item that isn't
        // a version goes on to the extraction below.
        if (version || (metadata && !metadata->orientationEmpty()))
            return kKXNoError;
    } else {
        // With the item unreadable by key, the path is the last way to find it.
        KX_REQUIRE(!path.isEmpty(), kKXErrBadParam);
        bool created = false;
        KXExploreBaseItem* found = nullptr;
        KX_TRY(explore->discoverPhoto(path, found, created));
        item = KXAdopt(found);
        if (created)
            takeIdentity(item.get());
    }
    // A synced item isn't read from disk. For the others, a missing url or a failed extraction
    // still returns success, with the metadata as far as it was known.
    if (!item->isCloudConnectObject()) {
        const CFURLPtr url = path.url();
        if (!url || explore->extractFileMetadata(item->id(), url.get(), 0, mProgress.get()) != kKXNoError)
            return kKXNoError;
        if (!metadata)
            metadata = KXAdopt(item->metadataCopy());
    }
    return kKXNoError;
}

// Null settings with kKXNoError mean that the photo has none, which nonDestructiveSettingsExist()
// relies on. An empty mPreferredSettingsKey selects the settings stored under
// kKXVeskPluginIDProcess.
int KXQtPhotoBuilder::loadPhotoSettings(const QString& guid, KXSharedPtrCpp<KXNDPresetWrapper>& settings)
{
    settings = nullptr;
    // The service works on a copy, so the caller's guid, which is often mPhotoGuid itself, can't
    // change through the call.
    QString photo = guid;
    const std::string type
        = mPreferredSettingsKey.empty() ? std::string(kKXVeskPluginIDProcess) : mPreferredSettingsKey;
    if (const int status = mSettingsService->getSettingForPhotoCopy(photo, settings, type, mReadSidecar);
        status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

// Passes an invalid key, which skips the catalog: the options then rest on whatever mMetadata and
// mPhotoGuid hold from earlier steps.
int KXQtPhotoBuilder::makeOptions(const KXQtPath& path, __KXImageFormatOptions*& out)
{
    return makeOptions(path, KXExploreKey(), out);
}

// Builds the reader's options in an order that matters: metadata first, as it gives the guid for
// the settings and the camera for the RAW tests, then the RAW reference picture, then the GPU and
// pixel switches. On failure out stays null; on success the caller owns the options.
int KXQtPhotoBuilder::makeOptions(const KXQtPath& path, const KXExploreKey& key, __KXImageFormatOptions*& out)
{
    out = nullptr;
    KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    KX_REQUIRE(options, kKXErrMemory);
    KXImageFormatOptionsSetAddTransparency(options.get(), mAddTransparency);
    options->dataSourceType = mDataSourceType;
    KXImageFormatOptionsSetNormalizePSDLayerMasks(options.get(), true);
    KXImageFormatOptionsSetLoad16Bit(options.get(), mLoad16Bit);
    KXImageFormatOptionsSetThreadCount(options.get(), mThreadCount);
    // With layers off and composite on, the composite alone is read. With both on, the layers are
    // read and the composite as well; with both off, neither flag is set.
    options->compositeOnly = !mLoadLayers && mLoadComposite;
    options->alwaysLoadComposite = mLoadComposite;

    // A failure here is logged and the options are made without metadata, whereas a failure to
    // read the settings below ends the method.
    if (key.isValid())
        KX_LOGGED(loadMetadata(path, key, mMetadata));
    if (!mPhotoGuid.isEmpty())
        KX_TRY(loadPhotoSettings(mPhotoGuid, mPhotoSettings));

    // Declared outside the block because the tier 1 test further down uses them too; without
    // metadata they stay null and that test is skipped.
    CFStringPtr make;
    CFStringPtr model;
    if (mMetadata) {
        KXImageFormatOptionsSetOrientation(options.get(), orientationOf(mMetadata.get()));
        options->cameraOrientation = mMetadata->cameraOrientation();
        make = cfString(mMetadata->make());
        model = cfString(mMetadata->model());
        options->cameraMake = make;
        options->cameraModel = model;
        // These two cameras' embedded previews don't show what their files hold.
        for (const char* camera : {"Canon EOS-1DS", "Canon EOS-1D"})
            if (mMetadata->model().compare(QLatin1String(camera), Qt::CaseInsensitive) == 0)
                mRawMatchEmbeddedJpeg = false;
        if (mApplyLensCorrection) {
            // Null after a successful call means there is no correction to pass on.
            void* lens = nullptr;
            KX_TRY(mMetadata->createLensCorrectionData(lens));
            const KXLensCorrectionDataPtr held(lens);
            if (lens)
                KX_TRY(KXImageFormatOptionsSetLensCorrectionData(options.get(), lens));
        }
        // A name found in the lens database settles the match, so the flag is cleared and no
        // reference picture or computed match is asked for on its account. The flag is a member,
        // as is mRawMatchEmbeddedJpeg above, so it stays cleared for the builder's later calls.
        if (mComputeRawLensMatch) {
            const CFStringPtr lensMake = cfString(mMetadata->lensMake());
            const CFStringPtr lensModel = cfString(mMetadata->lensModel());
            // The struct borrows its pointers, so the four strings have to outlive the lookup.
            _KXRawlixLensData lens {};
            lens.cameraMaker = make.get();
            lens.cameraModel = model.get();
            lens.lensMaker = lensMake.get();
            lens.lensModel = lensModel.get();
            CFStringRef name = nullptr;
            if (const int status = KXRawlixGetLensMatch2(lens, &name); status != kKXNoError)
                KX_LOGGED(status);
            const CFStringPtr held = KXAdoptC(name);
            if (held)
                mComputeRawLensMatch = false;
        }
    }

    if ((mRawMatchEmbeddedJpeg || mComputeRawLensMatch) && path.isRawPhoto()) {
        const CFURLPtr url = path.url();
        KX_REQUIRE(url, kKXErrMemory);
        // The tests run until one says yes: a DNG needs no other, then comes the tier 1 camera,
        // then the file itself.
        bool needed = path.isDNG();
        if (!needed && make && model && !mMetadata->make().isEmpty() && !mMetadata->model().isEmpty()) {
            // Reached for a RAW file that isn't a DNG and whose make and model are known; in other
            // cases mTier1 keeps its earlier value.
            KX_TRY(KXImageFormatIsTier1(make.get(), model.get(), &mTier1));
            needed = mTier1;
        }
        // A camera that is not tier 1, or one the metadata doesn't name, needs one when the file says so.
        if (!needed)
            KX_TRY(KXImageFormatGetRequiresRefImage(url.get(), &needed));
        if (needed) {
            bool allow = false;
            KX_TRY(ndeSettingsAllowMatchRefUse(allow));
            if (allow || mComputeRawLensMatch) {
                // A stored calibration stands in for the reference image, which a lens match still needs.
                const bool calibrated = allow && mUseTier1Calibration && mCalibration
                                     && mCalibration->version() == kCalibrationWithoutReference;
                if (calibrated)
                    mCalibration->setOnParams(options.get());
                if (!calibrated || mComputeRawLensMatch) {
                    // Orientation 1 asks for no rotation. The preview is read at this point,
                    // before the RAW file itself is opened with these options.
                    const int status = loadRawRefImage(url.get(), mExploreKey, options.get(), KXMetaDataOrientation(1),
                                                       mCacheCheck, mProgress.get());
                    // Cancelling ends the whole load. Another failure is logged, and the file is
                    // opened without a reference picture.
                    if (status == kKXErrCancelled)
                        return status;
                    KX_LOGGED(status);
                }
                KXImageFormatOptionsSetComputeMatchRef(options.get(), allow);
            }
        }
        // Still true here if the lens database gave no name, or if there was no metadata to ask it
        // with.
        if (mComputeRawLensMatch)
            KXImageFormatOptionsSetComputeLensMatch(options.get(), true);
    }
    // GPU data is loaded on request, and also for a RAW file whose stored settings are going to be
    // rendered.
    KXImageFormatOptionsSetLoadGPUData(
        options.get(), mLoadGPUData || (path.isRawPhoto() && mRenderNonDestructiveSettings && mPhotoSettings));
    // Has to follow the line above, as it overrides it: a load without pixels takes no GPU data.
    // Layered files are still read, but without images; for other files the metadata is enough.
    if (!mLoadPixels) {
        KXImageFormatOptionsSetLoadGPUData(options.get(), false);
        if (path.isPhotoshop() || path.isKXPhoto())
            options->previewTypes |= kKXImageFormatNoImages;
        else
            options->metadataOnly = true;
    }
    options->loadCompleteSmartPhoto = mLoadCompleteSmartPhoto;
    // Ownership passes on here; an earlier return releases the options.
    out = options.detach();
    return kKXNoError;
}

// Sets the reference picture from the file's embedded preview. A missing or too small preview
// isn't an error: the options are left without one and the status is kKXNoError.
int KXQtPhotoBuilder::loadRawRefImage(CFURLRef url, const KXExploreKey& /*key*/, __KXImageFormatOptions* options,
                                      KXMetaDataOrientation orientation, const CacheCheck& /*check*/,
                                      __KXProgress* progress)
{
    KXSharedPtrC<__KXImage> embedded;
    KX_TRY(syncLoadEmbeddedJpeg(url, orientation, options->threadCount, progress, embedded));
    if (!embedded
        || (KXImageGetWidth(embedded.get()) < kSmallestReference
            && KXImageGetHeight(embedded.get()) < kSmallestReference))
        return kKXNoError;
    __KXImage* raw = nullptr;
    KX_TRY(KXImageFormatCreateThumbnailFromImage(embedded.get(), kReferenceSize, kReferenceSize, &raw));
    const KXImagePtr thumbnail = KXAdoptC(raw);
    KXImageFormatOptionsSetRefImage(options, thumbnail.get());
    return kKXNoError;
}

int KXQtPhotoBuilder::loadRawLensCorrectionRefImage(CFURLRef, const KXExploreKey&, __KXImageFormatOptions*,
                                                    KXMetaDataOrientation, const CacheCheck&, __KXProgress*)
{
    return kKXNoError;
}

// Reads the preview embedded in a file, without the XMP sidecar. A null image with kKXNoError
// means that the file has none, so the caller has to test for it.
int KXQtPhotoBuilder::syncLoadEmbeddedJpeg(CFURLRef url, KXMetaDataOrientation orientation, int threads,
                                           __KXProgress* progress, KXSharedPtrC<__KXImage>& image)
{
    image = nullptr;
    const KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    KX_REQUIRE(options, kKXErrMemory);
    KXImageFormatOptionsSetAddTransparency(options.get(), true);
    KXImageFormatOptionsSetOrientation(options.get(), orientation);
    KXImageFormatOptionsSetThreadCount(options.get(), threads);
    options->previewSize = {kReferenceSize, kReferenceSize};
    KXImageFormatOptionsSetPreviewTypes(options.get(), kEmbeddedPreviewTypes);
    __KXDoc* raw = nullptr;
    const int status = KXImageFormatGetPreviews2(url, options.get(), progress, &raw);
    const KXDocPtr doc = KXAdoptC(raw);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    // The first preview present wins: the intermediate one, else the full-size one, else the
    // thumbnail.
    for (__KXImage* candidate :
         {KXDocGetIntermediatePreview(doc.get()), KXDocGetFullSizePreview(doc.get()), KXDocGetThumbnail(doc.get())})
        if (candidate) {
            // Retained because the preview belongs to the document, which is released on return.
            image = KXRetainC(candidate);
            break;
        }
    return kKXNoError;
}

// Reads a photo's previews into a new document that the caller owns, without touching mDoc.
// Metadata, settings and mPhotoPath do change to those of the photo. For a key of cloud origin it
// returns success with a null document.
int KXQtPhotoBuilder::loadPreviews(const KXExploreKey& key, const _KXSize& size, __KXDoc*& doc, __KXProgress* progress,
                                   int extraPreviewTypes)
{
    doc = nullptr;
    __KXProgress* used = progress ? progress : mProgress.get();
    const KXSharedPtrCpp<KXExploreService> explore = KXExploreService::sharedInstanceAddRef();
    KX_REQUIRE(explore, kKXErrNotReady);
    KX_REQUIRE(key.isValid(), kKXErrBadParam);
    if (key.origin() == KXExploreKey::kOriginCloudConnect)
        return kKXNoError;
    KX_TRY(explore->makePhotoPath(key, 0, mPhotoPath));
    __KXImageFormatOptions* rawOptions = nullptr;
    // mPhotoPath goes in by reference and loadMetadata() may set it anew during the call; from
    // then on makeOptions() sees the new value.
    const int made = makeOptions(mPhotoPath, key, rawOptions);
    const KXImageFormatOptionsPtr options = KXAdoptC(rawOptions);
    KX_TRY(made);
    KX_REQUIRE(options, kKXErrMemory);
    int types = 0;
    // With a thumbnail size of 160 by 120, asking for exactly that extracts the thumbnail, 800 by
    // 600 picks a preview by size, and 0 by 600 adds no type, which leaves the choice to
    // extraPreviewTypes.
    if (size.width == mThumbnailSize.width && size.height == mThumbnailSize.height) {
        types |= kKXImageFormatExtractThumbnail;
    } else if (size.width != 0 && size.height != 0) {
        options->previewSize = size;
        types |= kKXImageFormatBySize;
    }
    // The types that the options already ask for (a layered file read without pixels) stay.
    KXImageFormatOptionsSetPreviewTypes(options.get(), options->previewTypes | types | extraPreviewTypes);
    const CFURLPtr url = mPhotoPath.url();
    KX_REQUIRE(url, kKXErrMemory);
    __KXDoc* raw = nullptr;
    const int status = KXImageFormatGetPreviews2(url.get(), options.get(), used, &raw);
    KXDocPtr read = KXAdoptC(raw);
    // On failure the document that was read is released and doc stays null.
    KX_TRY(status);
    doc = read.detach();
    return kKXNoError;
}

int KXQtPhotoBuilder::mergeLayers(__KXDoc* doc, __KXProgress* progress, KXSharedPtrC<__KXImage>& image)
{
    image = nullptr;
    KX_REQUIRE(doc, kKXErrBadParam);
    KX_TRY(KXCoreImageUtils::createCompositePixels(doc, mThreadCount, mUseGPU, progress, image));
    return kKXNoError;
}

// Gives the picture of mDoc with the profile that goes with it. Stored settings, if present and
// wanted, decide the result; otherwise it is the merged layers or the composite as it stands. The
// image can be null on success if the document holds none, which the overload that makes a
// document checks.
int KXQtPhotoBuilder::render(bool compose, KXSharedPtrC<__KXImage>& image, KXSharedPtrC<__KXColorProfile>& profile)
{
    image = nullptr;
    profile = nullptr;
    KX_REQUIRE(mDoc, kKXErrFailed);
    if (mRenderNonDestructiveSettings && mPhotoSettings) {
        KX_TRY(applyNonDestructivePhotoSettings(compose, image, profile));
        return kKXNoError;
    }
    if (compose && KXDocGetLayerCount(mDoc.get()) > 0)
        KX_TRY(mergeLayers(mDoc.get(), mProgress.get(), image));
    else
        image = KXRetainC(KXDocGetCompositeOrFirstLayerImage(mDoc.get()));
    // Both results are retained, so they outlast a later change of mDoc.
    profile = KXRetainC(KXDocGetColorProfile(mDoc.get()));
    return kKXNoError;
}

// Has the settings service develop the picture from the best source at hand: the document's RAW
// data if there is any, else an image. Needs mDoc, which render() has checked.
int KXQtPhotoBuilder::applyNonDestructivePhotoSettings(bool compose, KXSharedPtrC<__KXImage>& image,
                                                       KXSharedPtrC<__KXColorProfile>& profile)
{
    const auto params = KXMakeShared<KXNDApplyParams>();
    params->setThreads(mThreadCount);
    params->setProgress(mProgress.get());
    params->setColorProfile(KXDocGetColorProfile(mDoc.get()));
    params->setDocumentBounds(KXDocGetBounds(mDoc.get()));
    params->setPhotoSettings({mPhotoSettings.get()});
    params->setDepth(mLoad16Bit ? 16 : 8);
    params->setUseGPU(mUseGPU);
    if (mMetadata)
        params->setOrientation(mMetadata->orientation());

    __KXDocRawData* rawData = nullptr;
    if (KXDocGetRawData(mDoc.get(), &rawData) == kKXNoError && rawData) {
        params->setRawData(rawData);
    } else {
        // When composing, the merged picture is the source. Without composing, a document of three
        // layers is passed whole and an image of it is passed too; one of a single layer gives
        // just the image.
        KXSharedPtrC<__KXImage> source;
        if (compose)
            KX_TRY(mergeLayers(mDoc.get(), mProgress.get(), source));
        else if (mPhotoSettings && KXDocGetLayerCount(mDoc.get()) > 1)
            params->setDoc(mDoc.get());
        if (!source) {
            // The first layer marked as target is used. If none is marked, this fails and doesn't
            // fall back to the composite.
            if (mUseTargetLayer) {
                __KXLayer* target = nullptr;
                for (int index = 0; index < KXDocGetLayerCount(mDoc.get()) && !target; ++index)
                    if (KXLayerGetTarget(KXDocGetLayerAtIndex(mDoc.get(), index)))
                        target = KXDocGetLayerAtIndex(mDoc.get(), index);
                KX_REQUIRE(target, kKXErrFailed);
                source = KXRetainC(KXLayerGetImage(target));
            } else {
                __KXImage* composite = KXDocGetCompositeOrFirstLayerImage(mDoc.get());
                KX_REQUIRE(composite, kKXErrFailed);
                source = KXRetainC(composite);
            }
        }
        if (source)
            params->setSourceImage(source.get());
    }
    KX_TRY(mSettingsService->applySync(params.get(), image));
    // The rendered picture comes with this standard profile and not with the document's own, which
    // went in through the parameters.
    profile = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
    return kKXNoError;
}

// Renders into a document that the caller owns. If settings are to be rendered but there are none,
// keepDocument hands out mDoc itself; with mRenderNonDestructiveSettings off, a new document is
// made even then.
int KXQtPhotoBuilder::render(bool compose, bool keepDocument, __KXDoc*& out)
{
    out = nullptr;
    KX_REQUIRE(mDoc, kKXErrNoObject);
    if (mRenderNonDestructiveSettings && !mPhotoSettings && keepDocument) {
        // The same document with one more reference, not a copy: what the caller changes in it
        // shows in mDoc.
        out = KXRetainC(mDoc.get()).detach();
        return kKXNoError;
    }
    KXSharedPtrC<__KXImage> image;
    KXSharedPtrC<__KXColorProfile> profile;
    KX_TRY(render(compose, image, profile));
    KX_REQUIRE(image, kKXErrMemory);
    const _KXRect bounds = KXImageGetBounds(image.get());
    KXDocPtr made = KXDocCreateWithImage(image.get(), profile.get());
    KX_REQUIRE(made, kKXErrMemory);
    if (const CFURLPtr url = mPhotoPath.url())
        KXDocSetPath(made.get(), url.get());
    // The steps below work on layer 0, so a document that was made without layers gets one that
    // holds the picture.
    if (KXDocGetLayerCount(made.get()) == 0) {
        KXLayerPtr layer
            = KXLayerCreateWithParams(CFSTR("Composite"), KXImageGetColorSpaceType(image.get()),
                                      KXImageGetDepth(image.get()), bounds, KXImageGetNumPlanes(image.get()) > 3);
        KX_REQUIRE(layer, kKXErrMemory);
        KXLayerSetImage(layer.get(), image.get());
        KX_TRY(KXDocAddLayer(made.get(), layer.get()));
    }
    // Marked as target so that a search for the target layer, as in
    // applyNonDestructivePhotoSettings(), finds it.
    if (__KXLayer* layer = KXDocGetLayerAtIndex(made.get(), 0)) {
        layer->name = KXRetainC(CFSTR("Composite"));
        layer->target = true;
    }
    // Pictures carry no flag of their own here: the loaded document's tells.
    made->lensCorrectionBurned = KXDocGetLensCorrectionBurned(mDoc.get());
    KXMetaDataPtr metadata = KXMetaDataCreate();
    if (mMetadata) {
        __KXMetaData* raw = nullptr;
        KX_TRY(mMetadata->makeKXMetadataCopy(raw, true));
        metadata = KXAdoptC(raw);
        // The photo's orientation has already gone to the file reader or the settings service.
        // Value 1 means upright, so a reader of the new document doesn't turn the picture again.
        KXMetaDataSetOrientation(metadata.get(), KXMetaDataOrientation(1));
    }
    float horizontal = 72;
    float vertical = 72;
    // Both values are set again because resolution() may have written one of them before it said
    // no.
    if (!mMetadata || !mMetadata->resolution(horizontal, vertical))
        horizontal = vertical = 72;
    made->densityX = horizontal;
    made->densityY = vertical;
    KXDocSetMetaData(made.get(), metadata.get());
    out = made.detach();
    return kKXNoError;
}

// Makes preview parameters for a catalog photo. Metadata is read by key here, which also sets the
// key and guid that the parameters carry, so the path overload is told not to read it again.
int KXQtPhotoBuilder::makeParams(const KXExploreKey& key, KXPreviewSvcParams*& params)
{
    params = nullptr;
    KX_REQUIRE(key.isValid(), kKXErrBadParam);
    const KXSharedPtrCpp<KXExploreService> explore = KXExploreService::sharedInstanceAddRef();
    KX_REQUIRE(explore, kKXErrNotReady);
    KXQtPath path;
    KX_TRY(explore->makePhotoPath(key, 0, path));
    KX_REQUIRE(!path.isEmpty(), kKXErrBadPath);
    KX_LOGGED(loadMetadata(path, key, mMetadata));
    KX_TRY(makeParams(path, params, false));
    return kKXNoError;
}

// With loadMeta false, the metadata and identity already in the builder are used. With it true, a
// failed read is logged and the parameters are made without metadata.
int KXQtPhotoBuilder::makeParams(const KXQtPath& path, KXPreviewSvcParams*& params, bool loadMeta)
{
    params = nullptr;
    KX_REQUIRE(!path.isEmpty(), kKXErrBadParam);
    if (loadMeta)
        KX_LOGGED(loadMetadata(path, mMetadata));
    KX_TRY(makeParamsInternal(path, params));
    return kKXNoError;
}

// Collects the builder's members into parameters that the caller owns; the metadata must have been
// read before. A failure to read the settings or the lens data ends it with out still null.
int KXQtPhotoBuilder::makeParamsInternal(const KXQtPath& path, KXPreviewSvcParams*& out)
{
    out = nullptr;
    KX_REQUIRE(!path.isEmpty(), kKXErrFailed);
    const auto params = KXMakeShared<KXPreviewSvcParams>();
    params->setUrl(path);
    if (mExploreKey.isValid()) {
        params->setExploreKey(mExploreKey);
        if (mUseDiskCache) {
            KXImageCacheCollection* raw = nullptr;
            // A failure here just means no disk cache; the parameters are made all the same.
            if (createCacheCollectionForPhoto(mExploreKey, raw) == kKXNoError && raw) {
                const KXSharedPtrCpp<KXImageCacheCollection> collection = KXAdopt(raw);
                params->setDiskCacheCollection(collection.get());
            }
        }
    }
    if (mUseTier1Calibration && mCalibration && mCalibration->version() == kCalibrationWithoutReference)
        params->setCalibration(mCalibration.get());
    params->setPhotoGuid(mPhotoGuid);
    // The settings are read afresh, so edits stored since the last load are seen. Without a guid
    // nothing is read and mPhotoSettings stays as it was.
    if (mRenderNonDestructiveSettings && !mPhotoGuid.isEmpty()) {
        KX_TRY(loadPhotoSettings(mPhotoGuid, mPhotoSettings));
        if (mPhotoSettings)
            params->setPhotoSettings(mPhotoSettings.get());
    }
    if (mMetadata) {
        params->setOrientation(orientationOf(mMetadata.get()));
        params->setCameraOrientation(mMetadata->cameraOrientation());
        params->setCameraMake(mMetadata->make());
        params->setCameraModel(mMetadata->model());
        // Lens data is passed for a photo without settings; with settings present it is left out.
        if (!mPhotoSettings && mApplyLensCorrection) {
            void* lens = nullptr;
            KX_TRY(mMetadata->createLensCorrectionData(lens));
            const KXLensCorrectionDataPtr held(lens);
            if (lens)
                params->setLensCorrectionData(lens);
        }
    }
    params->setThreads(mThreadCount);
    // The copy adds a reference that goes to the caller, while params drops its own on return.
    out = KXSharedPtrCpp<KXPreviewSvcParams>(params).detach();
    return kKXNoError;
}

// Reads the settings into a local pointer, so mPhotoSettings is left alone. A photo without a guid
// has no settings, which is an answer and not an error. The type looked for follows
// mPreferredSettingsKey, so settings of another type don't count.
int KXQtPhotoBuilder::nonDestructiveSettingsExist(const KXQtPath& path, bool& exist)
{
    exist = false;
    KX_REQUIRE(!path.isEmpty(), kKXErrBadParam);
    const KXSharedPtrCpp<KXExploreService> explore = KXExploreService::sharedInstanceAddRef();
    KX_REQUIRE(explore, kKXErrNotReady);
    QString guid;
    KX_TRY(explore->guidFromPath(path, guid));
    if (guid.isEmpty())
        return kKXNoError;
    KXSharedPtrCpp<KXNDPresetWrapper> settings;
    KX_TRY(loadPhotoSettings(guid, settings));
    exist = settings != nullptr;
    return kKXNoError;
}

// Merges a copy of the catalog's metadata into the document's own, in place. The copy is released
// on return, and mMetadata itself stays as it was.
int KXQtPhotoBuilder::setDocMetadata(__KXDoc* doc)
{
    KX_REQUIRE(doc, kKXErrBadParam);
    KX_REQUIRE(mMetadata, kKXErrFailed);
    __KXMetaData* raw = nullptr;
    KX_TRY(mMetadata->makeKXMetadataCopy(raw, true));
    const KXMetaDataPtr catalog = KXAdoptC(raw);
    KX_TRY(KXMetaDataMerge(KXDocGetMetaData(doc), catalog.get()));
    return kKXNoError;
}

// The caller, makeParamsInternal(), takes this status as having no cache collection and goes on
// without one.
int KXQtPhotoBuilder::createCacheCollectionForPhoto(const KXExploreKey&, KXImageCacheCollection*& collection)
{
    collection = nullptr;
    return kKXErrNotImplemented;
}

// Answering no keeps makeOptions() from using a stored calibration and from turning on the match
// reference, so a reference picture is then read for a lens match alone.
int KXQtPhotoBuilder::ndeSettingsAllowMatchRefUse(bool& allow)
{
    allow = false;
    return kKXNoError;
}
