#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXOrientation.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Document/KXImageFormatTypes.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>

class KXExploreMetadataProperties;
class KXImageCacheCollection;
class KXNDPresetWrapper;
class KXNDService;
class KXPhotoLocation;
class KXPreviewSvcParams;
class KXQtCoreRawCalibration;
struct __KXColorProfile;
struct __KXDoc;
struct __KXImage;
struct __KXImageFormatOptions;
struct __KXProgress;
struct __CFURL;

/// Opens one photo for the rest of the system: from a photo location (or a path and a catalog key) it finds the file,
/// gathers the photo's catalog metadata and edit settings, and opens the file through the document library with the
/// reading options those call for (orientation, depth, layers or composite, the RAW reference picture and the lens
/// match), or fetches an editable copy from the cloud sync when the photo lives there. It then renders the photo
/// flattened, with or without its settings, and builds the preview service's parameters for it.
///
/// A plain object, configured through its setters, used for one photo from one thread and destroyed by its user. It
/// takes references on the catalog, settings and cloud services for the length of each call.
class KXQtPhotoBuilder {
public:
    /// The check handed to RAW reference loading: key, width, height and the picture found.
    using CacheCheck = std::function<int(const KXExploreKey&, int, int, __KXImage*&)>;

    KXQtPhotoBuilder();
    virtual ~KXQtPhotoBuilder();
    KXQtPhotoBuilder(const KXQtPhotoBuilder&) = delete;
    KXQtPhotoBuilder& operator=(const KXQtPhotoBuilder&) = delete;

    // Loading.
    /// The photo that the location names; a version gets its own name and path. 1063 without the catalog.
    int loadFromInfo(KXPhotoLocation* location);
    /// From the cloud sync for a cloud photo, else from the file (the key's, or the path without a valid key).
    int load(const KXQtPath& path, const KXExploreKey& key);
    /// Whether the photo lives in the cloud, and under which key.
    static int isCloudConnect(const KXExploreKey& key, bool& cloud, KXExploreKey& cloudKey);
    int loadWithCloudConnect(const KXExploreKey& key, const KXExploreKey& cloudKey);
    /// The catalog's metadata of the photo, which the caller owns; also fills the loader's key, GUID and flags.
    int loadMetadata(const KXQtPath& path, KXSharedPtrCpp<KXExploreMetadataProperties>& metadata);
    int loadMetadata(const KXQtPath& path, const KXExploreKey& key,
                     KXSharedPtrCpp<KXExploreMetadataProperties>& metadata);
    /// The photo's edit settings from the settings service; none is no failure.
    virtual int loadPhotoSettings(const QString& guid, KXSharedPtrCpp<KXNDPresetWrapper>& settings);
    /// The document library's reading options for the photo, one reference for the caller.
    virtual int makeOptions(const KXQtPath& path, const KXExploreKey& key, __KXImageFormatOptions*& options);
    int makeOptions(const KXQtPath& path, __KXImageFormatOptions*& options);
    /// Only the previews: the thumbnail at the thumbnail size, else one of the size, and the extra kinds. A GUID key
    /// gives no document.
    int loadPreviews(const KXExploreKey& key, const _KXSize& size, __KXDoc*& doc, __KXProgress* progress,
                     int extraPreviewTypes);
    /// The embedded preview as the options' reference picture, when it is at least 280 pixels on a side.
    static int loadRawRefImage(CFURLRef url, const KXExploreKey& key, __KXImageFormatOptions* options,
                               KXMetaDataOrientation orientation, const CacheCheck& check, __KXProgress* progress);
    /// Lens corrections need no reference picture here: does nothing.
    static int loadRawLensCorrectionRefImage(CFURLRef url, const KXExploreKey& key, __KXImageFormatOptions* options,
                                             KXMetaDataOrientation orientation, const CacheCheck& check,
                                             __KXProgress* progress);
    /// The file's embedded preview at about 384 pixels: the intermediate, else the full-size, else the thumbnail.
    static int syncLoadEmbeddedJpeg(CFURLRef url, KXMetaDataOrientation orientation, int threads,
                                    __KXProgress* progress, KXSharedPtrC<__KXImage>& image);

    // Rendering the loaded document.
    /// The photo flattened, with its settings when asked and it has some, and its profile.
    int render(bool compose, KXSharedPtrC<__KXImage>& image, KXSharedPtrC<__KXColorProfile>& profile);
    /// As a one-layer document; without settings to apply and with `keepDocument`, the loaded document itself.
    int render(bool compose, bool keepDocument, __KXDoc*& doc);
    virtual int mergeLayers(__KXDoc* doc, __KXProgress* progress, KXSharedPtrC<__KXImage>& image);

    // The preview service's parameters for the photo, one reference for the caller.
    int makeParams(const KXQtPath& path, KXPreviewSvcParams*& params, bool loadMeta);
    int makeParams(const KXExploreKey& key, KXPreviewSvcParams*& params);
    int nonDestructiveSettingsExist(const KXQtPath& path, bool& exist);
    /// Merges the catalog's metadata into the document's.
    int setDocMetadata(__KXDoc* doc);

    // Options.
    const KXQtPath& photoPath() const { return mPhotoPath; }
    void setPhotoPath(const KXQtPath& path) { mPhotoPath = path; }
    /// Borrowed.
    __KXDoc* doc() const;
    void setDoc(__KXDoc* doc);
    void setThumbnailSize(const _KXSize& size) { mThumbnailSize = size; }
    bool rawMatchEmbeddedJpeg() const { return mRawMatchEmbeddedJpeg; }
    void setRawMatchEmbeddedJpeg(bool on) { mRawMatchEmbeddedJpeg = on; }
    bool computeRawLensMatch() const { return mComputeRawLensMatch; }
    void setComputeRawLensMatch(bool on) { mComputeRawLensMatch = on; }
    bool renderNonDestructiveSettings() const { return mRenderNonDestructiveSettings; }
    void setRenderNonDestructiveSettings(bool on) { mRenderNonDestructiveSettings = on; }
    void setAddTransparency(bool on) { mAddTransparency = on; }
    void setMergeCatalogMetadata(bool on) { mMergeCatalogMetadata = on; }
    /// Borrowed; null before a load found any.
    KXExploreMetadataProperties* metadata() const { return mMetadata.get(); }
    KXNDPresetWrapper* photoSettings() const { return mPhotoSettings.get(); }
    void setPhotoSettings(KXNDPresetWrapper* settings);
    bool photoSettingsExist() const { return mPhotoSettings != nullptr; }
    const QString& photoGuid() const { return mPhotoGuid; }
    const KXExploreKey& exploreKey() const { return mExploreKey; }
    void setProgress(__KXProgress* progress);
    void setThreadCount(int count) { mThreadCount = count; }
    void setLoadGPUData(bool on) { mLoadGPUData = on; }
    void setLoad16Bit(bool on) { mLoad16Bit = on; }
    bool loadComposite() const { return mLoadComposite; }
    void setLoadComposite(bool on) { mLoadComposite = on; }
    bool loadLayers() const { return mLoadLayers; }
    void setLoadLayers(bool on) { mLoadLayers = on; }
    void setCacheCheckFunc(const CacheCheck& check) { mCacheCheck = check; }
    KXImageFormatImplementation fileParserImpl() const { return mFileParserImpl; }
    bool loadedFromVynSync() const { return mLoadedFromVynSync; }
    int corrupt() const { return mCorrupt; }
    void setApplyLensCorrection(bool on) { mApplyLensCorrection = on; }
    bool useTier1Calibration() const { return mUseTier1Calibration; }
    void setUseTier1Calibration(bool on) { mUseTier1Calibration = on; }
    bool useTargetLayer() const { return mUseTargetLayer; }
    void setUseTargetLayer(bool on) { mUseTargetLayer = on; }
    void setUseGPU(bool on) { mUseGPU = on; }
    bool useDiskCache() const { return mUseDiskCache; }
    void setUseDiskCache(bool on) { mUseDiskCache = on; }
    void setLoadPixels(bool on) { mLoadPixels = on; }
    bool removeLayers() const { return mRemoveLayers; }
    void setRemoveLayers(bool on) { mRemoveLayers = on; }
    bool tier1() const { return mTier1; }
    bool useSandbox() const { return mUseSandbox; }
    void setUseSandbox(bool on) { mUseSandbox = on; }
    const std::string& preferredSettingsKey() const { return mPreferredSettingsKey; }
    void setPrefferedSettingsKey(const std::string& key) { mPreferredSettingsKey = key; }
    void setReadSidecar(bool on) { mReadSidecar = on; }
    int dataSourceType() const { return mDataSourceType; }
    void setDataSourceType(int type) { mDataSourceType = type; }
    void setLoadCompleteSmartPhoto(bool on) { mLoadCompleteSmartPhoto = on; }
    bool isRaw() const { return mPhotoPath.isRawPhoto(); }

protected:
    /// The preview service's parameters of the path, after the metadata was read.
    virtual int makeParamsInternal(const KXQtPath& path, KXPreviewSvcParams*& params);
    /// The disk caches of the photo's previews; this loader has none (1025).
    virtual int createCacheCollectionForPhoto(const KXExploreKey& key, KXImageCacheCollection*& collection);
    /// Whether the photo's settings allow a match reference; never here.
    virtual int ndeSettingsAllowMatchRefUse(bool& allow);
    int applyNonDestructivePhotoSettings(bool compose, KXSharedPtrC<__KXImage>& image,
                                         KXSharedPtrC<__KXColorProfile>& profile);

private:
    _KXSize mThumbnailSize {160, 120};
    KXQtPath mPhotoPath;
    KXSharedPtrC<__KXDoc> mDoc;
    bool mRawMatchEmbeddedJpeg = true;
    bool mComputeRawLensMatch = true;
    bool mRenderNonDestructiveSettings = true;
    bool mAddTransparency = true;
    bool mMergeCatalogMetadata = true;
    KXSharedPtrCpp<KXExploreMetadataProperties> mMetadata;
    KXSharedPtrCpp<KXNDPresetWrapper> mPhotoSettings;
    QString mPhotoGuid;
    KXExploreKey mExploreKey;
    KXSharedPtrC<__KXProgress> mProgress;
    int mThreadCount = 1;
    bool mLoadGPUData = false;
    bool mLoad16Bit = true;
    bool mLoadComposite = false;
    bool mLoadLayers = true;
    CacheCheck mCacheCheck;
    KXImageFormatImplementation mFileParserImpl = kKXImageFormatImplementationDefault;
    bool mLoadedFromVynSync = false;
    int mCorrupt = 0;
    bool mApplyLensCorrection = true;
    bool mUseTier1Calibration = true;
    KXSharedPtrCpp<KXQtCoreRawCalibration> mCalibration;
    KXSharedPtrCpp<KXNDService> mSettingsService;
    bool mUseTargetLayer = false;
    bool mUseGPU = false;
    bool mUseDiskCache = false;
    bool mLoadPixels = true;
    bool mRemoveLayers = true;
    bool mTier1 = false;
    bool mUseSandbox = false;
    std::string mPreferredSettingsKey;
    bool mReadSidecar = true;
    int mDataSourceType = 0;
    bool mLoadCompleteSmartPhoto = false;
};
