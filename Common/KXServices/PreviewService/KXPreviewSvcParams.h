/*
 * Holds what one preview job is told as plain fields with accessors, beside counted references to
 * the objects the job works with and a list of callbacks to run between its stages. The runnable
 * reads it as it goes: raw data or a base image decide whether a source is read, the disk cache
 * fields, explore key, file and job flags then choose that source, and the photo settings, sizes
 * and colour fields shape the result. The accessors written out here take no lock, so filling the
 * record must not overlap with another thread reading it.
 */
#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Document/KXImageFormatTypes.h"
#include "Platform/Document/KXMetaData.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <string>
#include <vector>

// Named but not defined, which keeps the engine's headers out of this one. Setters that must take
// a reference to one of these types therefore have no body in the class, while `setBaseImage` has
// one because KXImage.h is included.
class KXCoreStackImageParams;
class KXImageCacheCollection;
class KXNDPresetWrapper;
class KXPreviewSvcFSM;
class KXPreviewSvcRunnable;
class KXQtCoreRawCalibration;
struct __KXColorProfile;
struct __KXDoc;
struct __KXDocRawData;
struct __KXProgress;

/// How the last resize of a preview is made.
enum KXPreviewSvcResizeImplementation : int32_t {
    kKXPreviewSvcResizeDefault = 0,
    kKXPreviewSvcResizeHighQuality = 1,
};

/// The record of one preview job: which photo, what to extract and at what size, where to look first, what to do
/// with the result, which client asked and how the job ranks. Shared, never copied: one thread fills it before it is
/// queued; after that the queue alone changes `priority`, `jobID`, `exploreKey` and `url` (under its own locks) and
/// everything else is only read.
class KXPreviewSvcParams : public CBaseCore {
public:
    // The numbers are not the running order. The runnable goes through BeforeLoad (0), AfterLoad
    // (2), AfterSettings (1) and Final (3), so stages must not be sorted or compared by value. A
    // disk cache hit ends the job before the first of them, and a job that brings raw data or a
    // base image skips BeforeLoad.
    enum ComputeStepWhen : int32_t {
        kComputeStepBeforeLoad = 0,    ///< After the disk cache, before any other source.
        kComputeStepAfterSettings = 1, ///< After the photo's settings are dealt with.
        kComputeStepAfterLoad = 2,     ///< After the document is open and has its colour space.
        kComputeStepFinal = 3,         ///< Last, before the job takes the document.
    };
    using ComputeStep = std::function<int(KXPreviewSvcRunnable*, __KXDoc*, __KXProgress*)>;
    struct _ComputeStep {
        ComputeStepWhen when = kComputeStepBeforeLoad;
        // With false, the runnable passes over the step once the job counts as a cache hit.
        bool runWhenCached = false;
        // The document passed in can be null: before loading, none has been made yet. The returned
        // code becomes the job's status so far; a failure is logged and the next step of the same
        // stage still runs.
        ComputeStep step;
    };

    KXPreviewSvcParams();
    explicit KXPreviewSvcParams(const KXQtPath& url);
    KXPreviewSvcParams(const KXPreviewSvcParams&) = delete;
    KXPreviewSvcParams& operator=(const KXPreviewSvcParams&) = delete;
    ~KXPreviewSvcParams() override;

    int getClient() const { return mClient; }
    void setClient(int client) { mClient = client; }
    // Returned by value, so what a caller holds stays as it was when the queue later sets another
    // path.
    KXQtPath url() const { return mUrl; }
    void setUrl(const KXQtPath& url) { mUrl = url; }
    _KXSize thumbnailHQRequestedSize() const { return mThumbnailHQRequestedSize; }
    void setThumbnailHQRequestedSize(const _KXSize& size) { mThumbnailHQRequestedSize = size; }
    bool thumbnailHQRequestedSizeEmpty() const { return isEmpty(mThumbnailHQRequestedSize); }
    _KXSize fitRequestedSize() const { return mFitRequestedSize; }
    void setFitRequestedSize(const _KXSize& size) { mFitRequestedSize = size; }
    bool fitRequestedSizeEmpty() const { return isEmpty(mFitRequestedSize); }
    // The runnable makes its extra QImage only when this is not 0 x 0, and fits the preview into
    // it with the proportions kept.
    _KXSize getFinalSize() const { return mFinalSize; }
    void setFinalSize(const _KXSize& size) { mFinalSize = size; }
    bool finalSizeEmpty() const { return isEmpty(mFinalSize); }
    int priority() const { return mPriority; }
    /// The first priority given while none was set is kept as the original one.
    void setPriority(int priority);
    int originalPriority() const { return mOriginalPriority; }
    QString photoGuid() const { return mPhotoGuid; }
    void setPhotoGuid(const QString& guid) { mPhotoGuid = guid; }
    KXExploreKey exploreKey() const { return mExploreKey; }
    void setExploreKey(const KXExploreKey& key) { mExploreKey = key; }
    QString userRequestID() const { return mUserRequestID; }
    void setUserRequestID(const QString& id) { mUserRequestID = id; }
    bool queued() const { return mQueued; }
    void setQueued(bool queued) { mQueued = queued; }
    // A bit set of the image format's extraction flags. For the runnable, the composite bit
    // chooses `getComposite` over `getFastPreview` when it reads the file, and the thumbnail bit
    // keeps the photo settings from being rendered.
    int jobFlags() const { return mJobFlags; }
    void setJobFlags(int flags) { mJobFlags = flags; }
    int jobID() const { return mJobID; }
    void setJobID(int id) { mJobID = id; }
    bool retainInMemory() const { return mRetainInMemory; }
    void setRetainInMemory(bool retain) { mRetainInMemory = retain; }
    bool persistentQueue() const { return mPersistentQueue; }
    void setPersistentQueue(bool persistent) { mPersistentQueue = persistent; }
    // Borrowed; the record keeps the reference. When it is null the runnable passes over the whole
    // disk cache step, and `useOnlyDiskCache` then has no effect either.
    KXImageCacheCollection* diskCacheCollection() const { return mDiskCacheCollection.get(); }
    void setDiskCacheCollection(KXImageCacheCollection* collection);
    // Ends the job after the cache step whether or not the image was found. A miss is not turned
    // into an error: the status stays the one the lookup gave.
    bool useOnlyDiskCache() const { return mUseOnlyDiskCache; }
    void setUseOnlyDiskCache(bool only) { mUseOnlyDiskCache = only; }
    bool getFitSizeFromCache() const { return mGetFitSizeFromCache; }
    void setGetFitSizeFromCache(bool get) { mGetFitSizeFromCache = get; }
    bool syncWriteToDiskCache() const { return mSyncWriteToDiskCache; }
    void setSyncWriteToDiskCache(bool sync) { mSyncWriteToDiskCache = sync; }
    bool failoverUseComposite() const { return mFailoverUseComposite; }
    void setFailoverUseComposite(bool use) { mFailoverUseComposite = use; }
    KXMetaDataOrientation orientation() const { return mOrientation; }
    void setOrientation(KXMetaDataOrientation orientation) { mOrientation = orientation; }
    KXMetaDataOrientation cameraOrientation() const { return mCameraOrientation; }
    void setCameraOrientation(KXMetaDataOrientation orientation) { mCameraOrientation = orientation; }
    // False skips the lookup but not the test of `useOnlyDiskCache`, so with a collection set and
    // both fields against it, the job ends without reading from anywhere.
    bool readFromDiskCache() const { return mReadFromDiskCache; }
    void setReadFromDiskCache(bool read) { mReadFromDiskCache = read; }
    KXNDPresetWrapper* preset() const { return mPreset.get(); }
    void setPreset(KXNDPresetWrapper* preset);
    // Either this or `cacheOriginal` makes the runnable save the original once the document is
    // open, unless the explore key comes from the cloud connection.
    bool retainOriginal() const { return mRetainOriginal; }
    void setRetainOriginal(bool retain) { mRetainOriginal = retain; }
    bool cacheOriginal() const { return mCacheOriginal; }
    void setCacheOriginal(bool cache) { mCacheOriginal = cache; }
    int threads() const { return mThreads; }
    void setThreads(int threads) { mThreads = threads; }
    KXPreviewSvcFSM* stateMachine() const { return mStateMachine.get(); }
    void setStateMachine(KXPreviewSvcFSM* machine);
    bool alwaysWriteThumbnailToCache() const { return mAlwaysWriteThumbnailToCache; }
    void setAlwaysWriteThumbnailToCache(bool always) { mAlwaysWriteThumbnailToCache = always; }
    bool retainKXDoc() const { return mRetainKXDoc; }
    void setRetainKXDoc(bool retain) { mRetainKXDoc = retain; }
    bool storeInOriginal() const { return mStoreInOriginal; }
    void setStoreInOriginal(bool store) { mStoreInOriginal = store; }
    int userToken() const { return mUserToken; }
    void setUserToken(int token) { mUserToken = token; }
    QString defaultColorProfile() const { return mDefaultColorProfile; }
    void setDefaultColorProfile(const QString& profile) { mDefaultColorProfile = profile; }
    bool resetFSM() const { return mResetFSM; }
    void setResetFSM(bool reset) { mResetFSM = reset; }
    bool cacheResults() const { return mCacheResults; }
    void setCacheResults(bool cache) { mCacheResults = cache; }
    _KXRect documentBounds() const { return mDocumentBounds; }
    void setDocumentBounds(const _KXRect& bounds) { mDocumentBounds = bounds; }
    // Hands out a copy of the callable, so a caller can go on using it when the field is replaced,
    // though whatever the callable captured by reference must still be alive.
    std::function<void(KXPreviewSvcRunnable*)> jobDoneCallback() const { return mJobDoneCallback; }
    void setJobDoneCallback(const std::function<void(KXPreviewSvcRunnable*)>& callback) { mJobDoneCallback = callback; }
    int serial() const { return mSerial; }
    void setSerial(int serial) { mSerial = serial; }
    bool loadGPUData() const { return mLoadGPUData; }
    void setLoadGPUData(bool load) { mLoadGPUData = load; }
    // Has an effect only together with a non-empty `transformsForDisplay`. Otherwise the runnable
    // stores a single result in the document's own profile.
    bool applyColorProfile() const { return mApplyColorProfile; }
    void setApplyColorProfile(bool apply) { mApplyColorProfile = apply; }
    KXImageFormatImplementation implementation() const { return mImplementation; }
    void setImplementation(KXImageFormatImplementation implementation) { mImplementation = implementation; }
    int stateID() const { return mStateID; }
    void setStateID(int id) { mStateID = id; }
    int metaType() const { return mMetaType; }
    void setMetaType(int type) { mMetaType = type; }
    QString cameraMake() const { return mCameraMake; }
    // Taken by value and moved in, so a temporary string is not copied again.
    void setCameraMake(QString make) { mCameraMake = std::move(make); }
    QString cameraModel() const { return mCameraModel; }
    void setCameraModel(QString model) { mCameraModel = std::move(model); }
    KXPreviewSvcResizeImplementation resizeImplementation() const { return mResizeImplementation; }
    void setResizeImplementation(KXPreviewSvcResizeImplementation resize) { mResizeImplementation = resize; }
    bool computeLensMatch() const { return mComputeLensMatch; }
    void setComputeLensMatch(bool compute) { mComputeLensMatch = compute; }
    void* getLensCorrectionData() const { return mLensCorrectionData; }
    void setLensCorrectionData(void* data);
    bool loadCachedRawWithSettings() const { return mLoadCachedRawWithSettings; }
    void setLoadCachedRawWithSettings(bool load) { mLoadCachedRawWithSettings = load; }
    // When false, a job with photo settings still runs but does not render them, and its stored
    // result then lists no settings IDs.
    bool applySettingsIfNotCached() const { return mApplySettingsIfNotCached; }
    void setApplySettingsIfNotCached(bool apply) { mApplySettingsIfNotCached = apply; }
    bool saveToDiskCache() const { return mSaveToDiskCache; }
    void setSaveToDiskCache(bool save) { mSaveToDiskCache = save; }
    bool convertLrSettings() const { return mConvertLrSettings; }
    void setConvertLrSettings(bool convert) { mConvertLrSettings = convert; }
    void addComputeStep(ComputeStepWhen when, bool runWhenCached, const ComputeStep& step);
    QList<_ComputeStep> findComputeSteps(ComputeStepWhen when) const;
    bool useMatchRef() const { return mUseMatchRef; }
    void setUseMatchRef(bool use) { mUseMatchRef = use; }
    QSet<QString> transformsForDisplay() const { return mTransformsForDisplay; }
    void setTransformsForDisplay(const QSet<QString>& transforms) { mTransformsForDisplay = transforms; }
    bool computeBlurhash() const { return mComputeBlurhash; }
    void setComputeBlurhash(bool compute) { mComputeBlurhash = compute; }
    // Not the counterpart of `computeBlurhash`: a non-empty string here replaces the whole load
    // with `generateBlurhash` in the runnable, whereas `computeBlurhash` adds a hash of the
    // preview to a normal load.
    QString generateBlurhash() const { return mGenerateBlurhash; }
    void setGenerateBlurhash(const QString& blurhash) { mGenerateBlurhash = blurhash; }
    float blurhashAspectRatio() const { return mBlurhashAspectRatio; }
    void setBlurhashAspectRatio(float ratio) { mBlurhashAspectRatio = ratio; }
    int breatheTicks() const { return mBreatheTicks; }
    void setBreatheTicks(int ticks) { mBreatheTicks = ticks; }
    /// With a reference for the caller, or null.
    KXQtCoreRawCalibration* getCalibrationCopy() const;
    void setCalibration(KXQtCoreRawCalibration* calibration);
    // When this or the base image is set, the runnable reads neither the disk cache nor the cloud
    // nor the file, and begins its document work at the colour space.
    __KXDocRawData* rawData() const { return mRawData.get(); }
    void setRawData(__KXDocRawData* data);
    __KXImage* baseImage() const { return mBaseImage.get(); }
    // Takes a reference of the record's own, so the caller keeps the one it had.
    void setBaseImage(__KXImage* image) { mBaseImage = KXRetainC(image); }
    KXCoreStackImageParams* imageParams() const { return mImageParams.get(); }
    void setImageParams(KXCoreStackImageParams* params);
    __KXColorProfile* colorProfile() const { return mColorProfile.get(); }
    void setColorProfile(__KXColorProfile* profile);
    /// Borrowed: the record keeps the references.
    std::vector<KXNDPresetWrapper*> photoSettings() const;
    /// Replaces them all with this one; null empties them.
    void setPhotoSettings(KXNDPresetWrapper* settings);
    void addPhotoSettings(KXNDPresetWrapper* settings);
    // Decides the runnable's branch after loading. With settings they may be rendered into the
    // document; without them a missing document ends the job, and a KXPhoto document loses its
    // layers unless `preserveLayers` is set.
    bool hasPhotoSettings() const { return !mPhotoSettings.empty(); }
    /// The first of the photo's settings records whose first plug-in ID belongs to the preset type; borrowed.
    bool getSettings(const std::string& presetType, KXNDPresetWrapper*& settings) const;
    bool containsSettings(const std::string& presetType) const;
    // Not const, like `rawParams` and `exploreGuid`, so none of the three can be called through a
    // pointer or reference to a const record.
    bool disableNoiseAndSharpen() { return mDisableNoiseAndSharpen; }
    void setDisableNoiseAndSharpen(bool disable) { mDisableNoiseAndSharpen = disable; }
    void* rawParams() { return mRawParams; }
    // Stores the bare address and takes no reference. What it points to has to outlive every use
    // made of it through the record.
    void setRawParams(void* params) { mRawParams = params; }
    // Consulted by the runnable for KXPhoto documents of jobs without photo settings. It does not
    // cover the layers of other documents, which can still be dropped after a resize.
    bool preserveLayers() const { return mPreserveLayers; }
    void setPreserveLayers(bool preserve) { mPreserveLayers = preserve; }
    KXImageDataSourceType imageDataSourceType() const { return mImageDataSourceType; }
    void setImageDataSourceType(KXImageDataSourceType type) { mImageDataSourceType = type; }
    QString exploreGuid() { return mExploreGuid; }
    void setExploreGuid(const QString& guid) { mExploreGuid = guid; }

    /// False for a job that asks for something without a priority; otherwise whether it names a file.
    bool valid() const;
    static QString makeDiskCachePKFromExploreKey(const KXExploreKey& key);
    /// The catalog key's identifier, or else the file's cache ID, or else empty.
    QString makeDiskCacheKey() const;

protected:
    void init();

private:
    // Empty means exactly 0 x 0. A size with one zero side, such as 200 x 0, counts as set here,
    // although the runnable resizes to its requested size only when both sides are non-zero.
    static bool isEmpty(const _KXSize& size) { return size.width == 0 && size.height == 0; }

    int mClient = -1;
    KXQtPath mUrl;
    _KXSize mThumbnailHQRequestedSize {0, 0};
    _KXSize mFitRequestedSize {0, 0};
    _KXSize mFinalSize {0, 0};
    // -1 stands for no priority in both fields. By the rule at `setPriority`, giving 5 and then 2
    // leaves 2 here and 5 as the original.
    int mPriority = -1;
    int mOriginalPriority = -1;
    QString mPhotoGuid;
    KXExploreKey mExploreKey;
    QString mUserRequestID;
    bool mQueued = false;
    int mJobFlags = 0;
    int mJobID = 0;
    bool mRetainInMemory = true;
    bool mPersistentQueue = false;
    KXSharedPtrCpp<KXImageCacheCollection> mDiskCacheCollection;
    bool mUseOnlyDiskCache = false;
    bool mGetFitSizeFromCache = false;
    bool mSyncWriteToDiskCache = false;
    bool mFailoverUseComposite = false;
    KXMetaDataOrientation mOrientation = KXMetaDataOrientation(0);
    KXMetaDataOrientation mCameraOrientation = KXMetaDataOrientation(0);
    bool mReadFromDiskCache = true;
    KXSharedPtrCpp<KXNDPresetWrapper> mPreset;
    bool mRetainOriginal = false;
    bool mCacheOriginal = false;
    int mThreads = 1;
    KXSharedPtrCpp<KXPreviewSvcFSM> mStateMachine;
    bool mAlwaysWriteThumbnailToCache = false;
    bool mRetainKXDoc = false;
    bool mStoreInOriginal = false;
    int mUserToken = 0;
    QString mDefaultColorProfile;
    bool mResetFSM = false;
    bool mCacheResults = true;
    _KXRect mDocumentBounds {};
    std::function<void(KXPreviewSvcRunnable*)> mJobDoneCallback;
    int mSerial = 0;
    bool mLoadGPUData = false;
    bool mApplyColorProfile = true;
    KXImageFormatImplementation mImplementation = kKXImageFormatImplementationDefault;
    int mStateID = -1;
    int mMetaType = 0;
    QString mCameraMake;
    QString mCameraModel;
    // A new record asks for the high quality resize, not for the enum's zero value, so whoever
    // wants the default way must set it.
    KXPreviewSvcResizeImplementation mResizeImplementation = kKXPreviewSvcResizeHighQuality;
    bool mComputeLensMatch = false;
    void* mLensCorrectionData = nullptr;
    bool mLoadCachedRawWithSettings = false;
    bool mApplySettingsIfNotCached = true;
    bool mSaveToDiskCache = true;
    bool mConvertLrSettings = false;
    // One list for all stages, with the stage kept in each entry. `findComputeSteps` returns a
    // list of its own, and the runnable runs the steps in the order that list has.
    QList<_ComputeStep> mComputeSteps;
    bool mUseMatchRef = true;
    QSet<QString> mTransformsForDisplay;
    bool mComputeBlurhash = false;
    QString mGenerateBlurhash;
    float mBlurhashAspectRatio = 1.0f;
    int mBreatheTicks = 0;
    // Unlike the other counted members, this one is handed out with a reference that the caller
    // has to give back.
    KXSharedPtrCpp<KXQtCoreRawCalibration> mCalibration;
    KXSharedPtrC<__KXDocRawData> mRawData;
    KXSharedPtrC<__KXImage> mBaseImage;
    // Counted through its CBaseCore base, as the editing model's class lies above the preview service.
    KXSharedPtrC<KXCoreStackImageParams> mImageParams;
    KXSharedPtrC<__KXColorProfile> mColorProfile;
    // Holds the references behind the bare pointers that `photoSettings` and `getSettings` give
    // out, so those pointers must not be kept past a call that replaces the list. The runnable
    // reports the settings IDs in this order.
    std::vector<KXSharedPtrCpp<KXNDPresetWrapper>> mPhotoSettings;
    bool mDisableNoiseAndSharpen = false;
    void* mRawParams = nullptr;
    bool mPreserveLayers = false;
    KXImageDataSourceType mImageDataSourceType = kKXImageDataSourceDefault;
    QString mExploreGuid;
};
