#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleRetouch.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"

inline constexpr CFStringRef kKXRetouchKeyModelVersion = CFSTR("model_version");

/// An erase of what a segmentation model finds inside the stroke's area (dust spots, power lines), grown by a few
/// pixels and inpainted from the same reference pixels that the model saw. The model is named by its problem and the
/// version fixed when the bundle was made, which every archive carries.
class KXCoreStackBundleRetouchSegmented : public KXCoreStackBundleRetouchErase {
public:
    int modelVersion() const { return mModelVersion; }

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    /// A positive archived version replaces the present one.
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    bool canApply(KXCoreStackRetouchApplyParams&) override { return true; }
    /// The model's mask of `area`, dilated by 5 pixels and cut to its set pixels; the reference pixels go into the
    /// parameters.
    int createMaskPixels(KXCoreStackRetouchApplyParams& params, _KXRectF area, KXImagePtr& mask,
                         _KXRect& maskBounds) override;

protected:
    /// The model's problem name.
    virtual CFStringRef problem() const = 0;

private:
    int mModelVersion = 1;
};

/// Erases the dust spots of a stroke's area.
class KXCoreStackBundleRetouchDust final : public KXCoreStackBundleRetouchSegmented {
public:
    static const KXCoreStackBundleKind kKind;

protected:
    CFStringRef problem() const override { return CFSTR("dust-segmentation"); }
};

/// Erases the power lines of a stroke's area.
class KXCoreStackBundleRetouchPowerLines final : public KXCoreStackBundleRetouchSegmented {
public:
    static const KXCoreStackBundleKind kKind;

protected:
    CFStringRef problem() const override { return CFSTR("powerline-segmentation"); }
};
