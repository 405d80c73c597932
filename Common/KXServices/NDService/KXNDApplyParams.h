/*
 * Gathers the parameters of a render in one counted object that the caller fills through setters
 * and the processor reads through getters. Pointer members hold a counted reference, while their
 * getters lend the bare pointer; plain values are copied in and out. None of the inline setters
 * checks its value, so ranges are the caller's concern. An object fresh from the constructor has
 * no handles or records, one thread, depth 8, the raw proxy and colour profile on, and the GPU
 * off.
 */
#pragma once

#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXOrientation.h"

#include <QString>

#include <vector>

struct __KXColorProfile;
struct __KXDoc;
struct __KXDocRawData;
struct __KXImage;
struct __KXProgress;
class KXCoreStackImageParams;

/// What `KXNDService::applySync` hands to the host's preset processor: the photo, its settings records and how to
/// render them. Every handle and record is retained by its setter. Not shared between threads while a call runs.
class KXNDApplyParams : public CBaseCore {
public:
    KXNDApplyParams() = default;
    ~KXNDApplyParams() override;

    /// The explicit preset when it is not a photo's settings, else the first of `photoSettings` that isn't; borrowed.
    KXNDPresetWrapper* preset() const;
    // Gives up the reference on the earlier preset, so a pointer got from preset() before this
    // call may no longer be valid.
    void setPreset(KXNDPresetWrapper* preset);
    /// Borrowed pointers.
    std::vector<KXNDPresetWrapper*> photoSettings() const;
    // Replaces the whole list rather than adding to it; an empty vector clears it.
    void setPhotoSettings(const std::vector<KXNDPresetWrapper*>& settings);
    /// The photo's settings record of the module, or null; borrowed.
    KXNDPresetWrapper* getSettings(const std::string& pluginID) const;

    int threads() const { return mThreads; }
    void setThreads(int threads) { mThreads = threads; }
    // Lent without a new reference, like the other handle getters: the pointer holds good until
    // the matching setter runs or this object dies, unless the caller retains it. Null until set.
    __KXProgress* progress() const { return mProgress.get(); }
    void setProgress(__KXProgress* progress);
    __KXColorProfile* colorProfile() const { return mColorProfile.get(); }
    void setColorProfile(__KXColorProfile* profile);
    _KXRect documentBounds() const { return mDocumentBounds; }
    void setDocumentBounds(const _KXRect& bounds) { mDocumentBounds = bounds; }
    __KXImage* sourceImage() const { return mSourceImage.get(); }
    void setSourceImage(__KXImage* image);
    KXCoreStackImageParams* imageParams() const { return mImageParams.get(); }
    void setImageParams(KXCoreStackImageParams* params);
    __KXDocRawData* rawData() const { return mRawData.get(); }
    void setRawData(__KXDocRawData* data);
    int depth() const { return mDepth; }
    void setDepth(int depth) { mDepth = depth; }
    bool useRawProxy() const { return mUseRawProxy; }
    void setUseRawProxy(bool use) { mUseRawProxy = use; }
    KXMetaDataOrientation orientation() const { return mOrientation; }
    void setOrientation(KXMetaDataOrientation orientation) { mOrientation = orientation; }
    bool applyColorProfile() const { return mApplyColorProfile; }
    void setApplyColorProfile(bool apply) { mApplyColorProfile = apply; }
    bool useGPU() const { return mUseGPU; }
    void setUseGPU(bool use) { mUseGPU = use; }
    bool disableNoiseAndSharpen() const { return mDisableNoiseAndSharpen; }
    void setDisableNoiseAndSharpen(bool disable) { mDisableNoiseAndSharpen = disable; }
    __KXDoc* doc() const { return mDoc.get(); }
    void setDoc(__KXDoc* doc);
    _KXRect filteredRectAt100() const { return mFilteredRectAt100; }
    void setFilteredRectAt100(const _KXRect& rect) { mFilteredRectAt100 = rect; }
    const QString& exploreGuid() const { return mExploreGuid; }
    void setExploreGuid(const QString& guid) { mExploreGuid = guid; }

private:
    // Handles are counted through KXHandleCounting, unlike the preset wrappers, which use
    // KXSharedPtrCpp. The two pointer kinds are not interchangeable.
    template <class T>
    using Handle = KXSharedPtr<T, KXHandleCounting>;

    // May hold a photo's settings record as well as a true preset; the record's usage decides
    // which getter returns it.
    KXSharedPtrCpp<KXNDPresetWrapper> mPreset;
    std::vector<KXSharedPtrCpp<KXNDPresetWrapper>> mPhotoSettings;
    int mThreads = 1;
    Handle<__KXProgress> mProgress;
    Handle<__KXColorProfile> mColorProfile;
    // The braces value-initialise the rectangle, so a reader that comes before the setter does not
    // meet indeterminate numbers.
    _KXRect mDocumentBounds {};
    Handle<__KXImage> mSourceImage;
    Handle<KXCoreStackImageParams> mImageParams;
    Handle<__KXDocRawData> mRawData;
    int mDepth = 8;
    bool mUseRawProxy = true;
    KXMetaDataOrientation mOrientation = KXMetaDataOrientation(1);
    bool mApplyColorProfile = true;
    bool mUseGPU = false;
    bool mDisableNoiseAndSharpen = false;
    Handle<__KXDoc> mDoc;
    _KXRect mFilteredRectAt100 {};
    QString mExploreGuid;
};
