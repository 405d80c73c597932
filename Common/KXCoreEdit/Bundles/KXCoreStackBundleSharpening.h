#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"

/// Progressive sharpening, an unsharp mask and a high-pass sharpening, in item order, always followed by the colour
/// protection, which mixes the sharpened image with the unprocessed one. The items are found by their filter class.
class KXCoreStackBundleSharpening : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;

    int reset() override;
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int initWithBundleInfo(KXCoreStackBundleInfo* info) override;
    int reloadInfo(CFDictionaryRef info) override;
    bool operator==(const KXCoreStackBundle& other) const override;
    /// The enabled sharpening items through the base chain, with the colour protection switched off for it; then the
    /// protection, switched on again, over the sharpened and the unprocessed image.
    int createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;

    /// The held items, found again among the children when null. Borrowed.
    KXCoreStackItem* getProgressiveStackItem();
    KXCoreStackItem* getUnsharpMaskStackItem();
    KXCoreStackItem* getHighPassStackItem();
    KXCoreStackItem* getProtectColorsStackItem();
    /// The held items, without a look-up: false (and nothing) for a bundle that has no such item.
    bool isProgressiveFilterEnabled() const;
    bool isUnsharpMaskFilterEnabled() const;
    bool isHighPassFilterEnabled() const;
    void setProgressiveFilterEnabled(bool enabled);
    void setUnsharpMaskFilterEnabled(bool enabled);
    void setHighPassFilterEnabled(bool enabled);

private:
    /// Takes each item whose filter is of one of the four classes into its reference; the others keep theirs.
    void updateBundle();
    void initDefaults();
    void setProgressiveStackItem(KXCoreStackItem* item);
    void setUnsharpMaskStackItem(KXCoreStackItem* item);
    void setHighPassStackItem(KXCoreStackItem* item);
    void setProtectColorsStackItem(KXCoreStackItem* item);

    // Extra references to children, kept until another item of the class replaces them.
    KXSharedPtrCpp<KXCoreStackItem> mProgressiveItem;
    KXSharedPtrCpp<KXCoreStackItem> mUnsharpMaskItem;
    KXSharedPtrCpp<KXCoreStackItem> mHighPassItem;
    KXSharedPtrCpp<KXCoreStackItem> mProtectColorsItem;
};

/// The noise filter chain, ended by a blending-options step over the unprocessed image.
class KXCoreStackBundleNoiseReduction : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;

    bool operator==(const KXCoreStackBundle& other) const override;
    /// The enabled items up to the first enabled blending options, which blends the chain over the input; later items
    /// are not applied.
    int createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;

    KXCoreStackItem* noiseReductionStackItem() const { return stackItemAtIndex(0); }
    KXCoreStackItem* blendingOptionsStackItem() const { return stackItemAtIndex(1); }
    /// Whether the value changed (then the caller renders again).
    bool setShowEdgesOnly(bool show);
    bool setShowLumaOnly(bool show);
    void setBlendApplyColor(const KXColor& color);
};

/// Six blurs, one of each kind, switched on and off by the user and run in item order; a motion, radial or radial zoom
/// blur that asks for smoothing gets a Gaussian blur of that radius over the result (the first enabled of the three).
/// A bundle without a radial zoom item gains a disabled one.
class KXCoreStackBundleBlur : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;

    int reset() override;
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int initWithBundleInfo(KXCoreStackBundleInfo* info) override;
    int reloadInfo(CFDictionaryRef info) override;
    bool operator==(const KXCoreStackBundle& other) const override;
    int createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;

    /// The held item of each kind, borrowed: the last child of its filter class when the children were last looked
    /// at, kept while no later item of that class replaces it; null before any was found.
    KXCoreStackItem* gaussianBlurStackItem() const { return mGaussianBlurItem; }
    KXCoreStackItem* motionBlurStackItem() const { return mMotionBlurItem; }
    KXCoreStackItem* radialBlurStackItem() const { return mRadialBlurItem; }
    KXCoreStackItem* radialZoomBlurStackItem() const { return mRadialZoomBlurItem; }
    KXCoreStackItem* surfaceBlurStackItem() const { return mSurfaceBlurItem; }
    KXCoreStackItem* boxBlurStackItem() const { return mBoxBlurItem; }

    /// False (and nothing) for a kind that has no item.
    bool isGaussianBlurFilterEnabled() const;
    bool isMotionBlurFilterEnabled() const;
    bool isRadialBlurFilterEnabled() const;
    bool isRadialZoomBlurFilterEnabled() const;
    bool isSurfaceBlurFilterEnabled() const;
    bool isBoxBlurFilterEnabled() const;
    void setGaussianBlurFilterEnabled(bool enabled);
    void setMotionBlurFilterEnabled(bool enabled);
    void setRadialBlurFilterEnabled(bool enabled);
    void setRadialZoomBlurFilterEnabled(bool enabled);
    void setSurfaceBlurFilterEnabled(bool enabled);
    void setBoxBlurFilterEnabled(bool enabled);
    /// The radial and the radial zoom blur share one centre.
    void setBlurCenterPoint(float x, float y);

private:
    /// Finds the six items again after the children changed, and adds a disabled radial zoom item when there is none.
    void updateBundle();
    void initDefaults();
    void setGaussianBlurStackItem(KXCoreStackItem* item);
    void setMotionBlurStackItem(KXCoreStackItem* item);
    void setRadialBlurStackItem(KXCoreStackItem* item);
    void setRadialZoomBlurStackItem(KXCoreStackItem* item);
    void setSurfaceBlurStackItem(KXCoreStackItem* item);
    void setBoxBlurStackItem(KXCoreStackItem* item);

    // Extra references to children, kept until another item of the kind replaces them.
    KXSharedPtrCpp<KXCoreStackItem> mGaussianBlurItem;
    KXSharedPtrCpp<KXCoreStackItem> mMotionBlurItem;
    KXSharedPtrCpp<KXCoreStackItem> mRadialBlurItem;
    KXSharedPtrCpp<KXCoreStackItem> mRadialZoomBlurItem;
    KXSharedPtrCpp<KXCoreStackItem> mSurfaceBlurItem;
    KXSharedPtrCpp<KXCoreStackItem> mBoxBlurItem;
};
