#pragma once

#include "Common/KXCoreImage/Filters/Base/IKXCoreStackCreateImageDelegate.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreViewMaskPreview.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QString>

#include <cstdint>
#include <functional>

class IKXCoreStackDocCtrlr;
class KXCoreStackBundle;
class KXCoreStackNode;
class KXCoreStackSoftProof;

/// Which intermediate pixels a request caches.
enum KXCoreStackCachePixels : uint32_t {
    kKXCoreStackCachePixelsNone = 0,  ///< Draw with what is at hand.
    kKXCoreStackCachePixelsBuild = 1, ///< Build the pixels of pixel-held masks and keep them.
    kKXCoreStackCachePixelsStore = 2, ///< Also store them in the stack's pixel cache at once.
};

/// The base of a mask group.
enum KXCoreStackDefaultMaskType : uint32_t {
    kKXCoreStackDefaultMaskNone = 0,
    kKXCoreStackDefaultMaskWhite = 1, ///< The adjustment shows everywhere until masks remove it.
    kKXCoreStackDefaultMaskBlack = 2, ///< The adjustment shows nowhere until masks add it.
};

/// Shown to the user while an image is made: stage, current and total. A non-zero answer stops the work.
using KXCoreStackDisplayProgressCB = std::function<int(const QString& stage, int current, int total)>;

/// The request for the image of a stack: at which magnification and for which region, under which render identifier
/// its intermediate images are cached, how colour is managed, which mask view is wanted, and the caller's progress,
/// progress callback and an optional delegate that may end image creation early.
///
/// A plain value, made on the stack and copied freely. A copy shares the progress object, the soft proof and the
/// delegate (each copy holds its own reference). Not locked: one thread at a time.
class KXCoreStackCreateImageParams {
public:
    KXCoreStackCreateImageParams() = default;
    explicit KXCoreStackCreateImageParams(const QString& renderID);
    KXCoreStackCreateImageParams(const KXCoreStackCreateImageParams&) = default;
    KXCoreStackCreateImageParams& operator=(const KXCoreStackCreateImageParams&) = default;
    ~KXCoreStackCreateImageParams() = default;

    /// The magnification at which the stack actually renders: `scaleFactor` divided by `downSampleScale`.
    float completeScaleFactor() const { return mScaleFactor / mDownSampleScale; }

    /// The display callback's answer for the three values; 0 without a callback.
    int updateDisplayProgress(const QString& stage, int current, int total) const;

    /// The delegate's answer whether creation stops after `bundle` (null after a whole group); false without one.
    /// Takes the bundle as the node it is, so that this header needs no bundle class.
    bool shouldEndImageCreationHere(KXCoreStackNode* bundle) const;

    float scaleFactor() const { return mScaleFactor; }
    void setScaleFactor(float scale) { mScaleFactor = scale; }
    float fitScaleFactor() const { return mFitScaleFactor; }
    void setFitScaleFactor(float scale) { mFitScaleFactor = scale; }
    float devicePixelRatio() const { return mDevicePixelRatio; }
    void setDevicePixelRatio(float ratio) { mDevicePixelRatio = ratio; }

    QString renderID() const { return mRenderID; }
    void setRenderID(const QString& renderID) { mRenderID = renderID; }
    QString imageType() const { return mImageType; }
    void setImageType(const QString& type) { mImageType = type; }
    QString photoID() const { return mPhotoID; }
    void setPhotoID(const QString& photoID) { mPhotoID = photoID; }
    QString docID() const { return mDocID; }
    void setDocID(const QString& docID) { mDocID = docID; }

    float downSampleScale() const { return mDownSampleScale; }
    /// Callers set a positive factor.
    void setDownSampleScale(float scale) { mDownSampleScale = scale; }
    bool downSample() const { return mDownSample; }
    /// Down-sampling is always scaled back up: sets both flags.
    void setDownSample(bool downSample) { mDownSample = mUpSample = downSample; }
    bool upSample() const { return mUpSample; }
    void setUpSample(bool upSample) { mUpSample = upSample; }

    bool preview() const { return mPreview; }
    void setPreview(bool preview) { mPreview = preview; }
    bool disableColorCorrection() const { return mDisableColorCorrection; }
    void setDisableColorCorrection(bool disable) { mDisableColorCorrection = disable; }
    bool ignoreCropAndCanvas() const { return mIgnoreCropAndCanvas; }
    void setIgnoreCropAndCanvas(bool ignore) { mIgnoreCropAndCanvas = ignore; }
    KXCoreStackCachePixels cachePixels() const { return mCachePixels; }
    void setCachePixels(KXCoreStackCachePixels mode) { mCachePixels = mode; }

    /// Borrowed; the request holds its own retain.
    __KXProgress* progress() const { return mProgress.get(); }
    void setProgress(__KXProgress* progress) { mProgress = KXSharedPtrC<__KXProgress>::retain(progress); }
    void setDisplayProgressCB(const KXCoreStackDisplayProgressCB& callback) { mDisplayProgressCB = callback; }

    /// Borrowed; the request holds its own reference.
    KXCoreStackSoftProof* softProof() const { return mSoftProof.get(); }
    void setSoftProof(KXCoreStackSoftProof* softProof)
    {
        mSoftProof = KXSharedPtrC<KXCoreStackSoftProof>::retain(softProof);
    }

    _KXRectF roi() const { return mROI; }
    void setROI(const _KXRectF& roi) { mROI = roi; }
    bool rasterizingMask() const { return mRasterizingMask; }
    void setRasterizingMask(bool rasterizing) { mRasterizingMask = rasterizing; }
    bool showText() const { return mShowText; }
    void setShowText(bool show) { mShowText = show; }
    bool applyDisplayProfile() const { return mApplyDisplayProfile; }
    void setApplyDisplayProfile(bool apply) { mApplyDisplayProfile = apply; }
    bool transformImage() const { return mTransformImage; }
    void setTransformImage(bool transform) { mTransformImage = transform; }
    QString displayProfileName() const { return mDisplayProfileName; }
    void setDisplayProfileName(const QString& name) { mDisplayProfileName = name; }

    /// Borrowed, and not counted: the document lives longer than its requests.
    IKXCoreStackDocCtrlr* stackDocCtrlr() const { return mStackDocCtrlr; }
    void setStackDocCtrlr(IKXCoreStackDocCtrlr* docCtrlr) { mStackDocCtrlr = docCtrlr; }

    bool invalidateAfterCreation() const { return mInvalidateAfterCreation; }
    void setInvalidateAfterCreation(bool invalidate) { mInvalidateAfterCreation = invalidate; }
    void setCreateImageDelegate(IKXCoreStackCreateImageDelegate* delegate)
    {
        mCreateImageDelegate = KXSharedPtrCpp<IKXCoreStackCreateImageDelegate>::retain(delegate);
    }

    bool applyLensCorrection() const { return mApplyLensCorrection; }
    void setApplyLensCorrection(bool apply) { mApplyLensCorrection = apply; }
    bool useDocPreview() const { return mUseDocPreview; }
    void setUseDocPreview(bool use) { mUseDocPreview = use; }
    bool legacyMask() const { return mLegacyMask; }
    void setLegacyMask(bool legacy) { mLegacyMask = legacy; }
    bool singleLayerMask() const { return mSingleLayerMask; }
    void setSingleLayerMask(bool single) { mSingleLayerMask = single; }
    /// A placed layer leaves the canvas it doesn't cover opaque white on the CPU, in place of transparent.
    bool whiteFill() const { return mWhiteFill; }
    void setWhiteFill(bool whiteFill) { mWhiteFill = whiteFill; }
    /// A layer is blended over the union of its own extent and that of the layers below, in place of the canvas.
    bool unionExtent() const { return mUnionExtent; }
    void setUnionExtent(bool unionExtent) { mUnionExtent = unionExtent; }
    KXCoreStackDefaultMaskType defaultMaskType() const { return mDefaultMaskType; }
    void setDefaultMaskType(KXCoreStackDefaultMaskType type) { mDefaultMaskType = type; }

    KXCoreViewMaskPreview& maskPreview() { return mMaskPreview; }
    const KXCoreViewMaskPreview& maskPreview() const { return mMaskPreview; }
    void setMaskPreview(const KXCoreViewMaskPreview& preview) { mMaskPreview = preview; }

private:
    // The holders take the new reference before they give back the old one, so assigning a request to itself, or a
    // field its own value, keeps every shared object alive.
    float mScaleFactor = 1.0f;
    float mFitScaleFactor = 0.0f;
    float mDevicePixelRatio = 1.0f;
    QString mRenderID;
    QString mImageType;
    QString mPhotoID;
    QString mDocID;
    float mDownSampleScale = 1.0f;
    bool mDownSample = false;
    bool mUpSample = false;
    bool mPreview = false;
    bool mDisableColorCorrection = false;
    bool mIgnoreCropAndCanvas = false;
    KXCoreStackCachePixels mCachePixels = kKXCoreStackCachePixelsNone;
    KXSharedPtrC<__KXProgress> mProgress;
    KXCoreStackDisplayProgressCB mDisplayProgressCB;
    KXSharedPtrC<KXCoreStackSoftProof> mSoftProof;
    _KXRectF mROI;
    bool mRasterizingMask = false;
    bool mShowText = true;
    bool mApplyDisplayProfile = false;
    bool mTransformImage = true;
    QString mDisplayProfileName;
    IKXCoreStackDocCtrlr* mStackDocCtrlr = nullptr;
    bool mInvalidateAfterCreation = false;
    KXSharedPtrCpp<IKXCoreStackCreateImageDelegate> mCreateImageDelegate;
    bool mApplyLensCorrection = false;
    bool mUseDocPreview = false;
    bool mLegacyMask = false;
    bool mSingleLayerMask = false;
    bool mWhiteFill = false;
    bool mUnionExtent = false;
    KXCoreStackDefaultMaskType mDefaultMaskType = kKXCoreStackDefaultMaskNone;
    KXCoreViewMaskPreview mMaskPreview;
};
