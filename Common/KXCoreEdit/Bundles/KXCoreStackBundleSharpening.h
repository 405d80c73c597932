#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"

/// Progressive sharpening, an unsharp mask and a high-pass sharpening, in item order, always followed by the colour
/// protection, which mixes the sharpened image with the unprocessed one. The items are found by their filter class.
class KXCoreStackBundleSharpening : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;

    int reset() override;
    int initWithBundleInfo(KXCoreStackBundleInfo* info) override;
    bool operator==(const KXCoreStackBundle& other) const override;
    /// The sharpening items, then the colour protection over the sharpened and the unprocessed image. The protection
    /// item is left out of the chain by the walk itself: no item is switched off and on.
    int createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;

    KXCoreStackItem* getProgressiveStackItem() const;
    KXCoreStackItem* getUnsharpMaskStackItem() const;
    KXCoreStackItem* getHighPassStackItem() const;
    KXCoreStackItem* getProtectColorsStackItem() const;
    /// False without the item.
    bool isProgressiveFilterEnabled() const;
    bool isUnsharpMaskFilterEnabled() const;
    bool isHighPassFilterEnabled() const;
    /// Nothing without the item.
    void setProgressiveFilterEnabled(bool enabled);
    void setUnsharpMaskFilterEnabled(bool enabled);
    void setHighPassFilterEnabled(bool enabled);

private:
    void initDefaults();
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

    /// The item of each kind, found by its filter class (the last one when several); null when there is none.
    KXCoreStackItem* gaussianBlurStackItem() const;
    KXCoreStackItem* motionBlurStackItem() const;
    KXCoreStackItem* radialBlurStackItem() const;
    KXCoreStackItem* radialZoomBlurStackItem() const;
    KXCoreStackItem* surfaceBlurStackItem() const;
    KXCoreStackItem* boxBlurStackItem() const;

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
    /// Adds the radial zoom item when there is none.
    int updateBundle();
    void initDefaults();
};
