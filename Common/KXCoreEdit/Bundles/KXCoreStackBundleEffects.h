#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"

#include <QColor>

class KXCoreFilterFilmGrain;
class KXCoreFilterSpotColor;

/// Film grain with typed access to its filter.
class KXCoreStackBundleFilmGrain : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;

    /// A named grain tile is not mobile-safe.
    bool mobileSafe() override;
    /// Null when item 0 is not film grain.
    KXCoreFilterFilmGrain* filmGrainFilter() const;
    float grainAmount() const;
    void setGrainAmount(float amount);
    float grainSize() const;
    void setGrainSize(float size);
    CFStringRef grainName() const;
    void setGrainName(CFStringRef name);
};

/// The HDR look. While the bundle renders in HDR it has no blending options and its compression, detail and vibrance
/// reset to 0.
class KXCoreStackBundleHDRLook : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;

    int reset() override;
    bool hasBlendingOptions() const override { return !hdr() && KXCoreStackBundle::hasBlendingOptions(); }
    void resetStackItemKey(KXCoreStackItem* item, CFStringRef key) override;
    bool mobileSafe() override;
    float compression() const { return itemParamFloat(0, kCompressionKey); }
    void setCompression(float value) { setItemParamFloat(0, kCompressionKey, value); }
    float detail() const { return itemParamFloat(0, kDetailKey); }
    void setDetail(float value) { setItemParamFloat(0, kDetailKey, value); }

private:
    static const CFStringRef kCompressionKey;
    static const CFStringRef kDetailKey;
};

/// Split toning with typed access to its filter.
class KXCoreStackBundleSplitTone : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;

    bool operator==(const KXCoreStackBundle& other) const override;
    /// A blend style other than the default is not mobile-safe.
    bool mobileSafe() override;
    KXCoreStackItem* splitToneStackItem() const { return stackItemAtIndex(0); }
    float balance() const;
    void setBalance(float value);
    int blendStyle() const;
    void setBlendStyle(int style);
    float hiliteAmount() const;
    void setHiliteAmount(float value);
    float shadowAmount() const;
    void setShadowAmount(float value);
    KXColor hiliteColor() const;
    void setHiliteColor(const KXColor& color);
    void resetHiliteColor();
    KXColor shadowColor() const;
    void setShadowColor(const KXColor& color);
    void resetShadowColor();
};

/// A layer's own opacity, blend mode and mask against the layers below: its blending options blend the effects over
/// the image under the overall settings, through the layer's mask. It cannot be switched off.
class KXCoreStackBundleOverallSettings : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;

    int reset() override;
    int initWithBundleInfo(KXCoreStackBundleInfo* info) override;
    void invalidateBrushImage() override;
    /// "blending_options" gives item 0.
    KXCoreStackItem* stackItemWithClassID(const QString& classID) const override;
    bool canDisable() const override { return false; }
    /// 1016 when the stack controller has no image below the overall settings for the render.
    int createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;
    bool mobileSafe() override { return true; }

    float blendingOptionsOpacity() const;
    void setBlendingOptionsOpacity(float opacity);
    void setBlendingOptionsApplyColor(const KXColor& color);
    KXCoreStackItem* stackItemBlendFilter() const { return stackItemAtIndex(0); }

protected:
    bool applyBrush() override { return false; }

private:
    void setNormalBlendMode();
};

/// One flat colour painted through the bundle's mask, which starts black: a quick mask shown as an overlay.
class KXCoreStackBundleQuickMaskColor : public KXCoreStackBundle {
public:
    KXCoreStackBundleQuickMaskColor();

    KXCoreStackDefaultMaskType initialMaskType() override { return kKXCoreStackDefaultMaskBlack; }
    /// The flat colour with one item; the input with any other number.
    int createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;
    /// Transparent black without the colour filter.
    _KXVec4F color() const;
    void setColor(_KXVec4F color);

protected:
    KXCoreFilterSpotColor* colorFilter() const;
};

/// Replaces a source colour of the photo by a destination colour.
class KXCoreStackBundleReplaceColor : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;

    bool operator==(const KXCoreStackBundle& other) const override;
    KXCoreStackItem* replaceColorStackItem() const { return stackItemAtIndex(0); }
    /// Floating-point RGB with alpha 1.
    QColor sourceColor() const;
    void setSourceColor(const QColor& color);
    void resetSourceColor();
    QColor destColor() const;
    void setDestColor(const QColor& color);
    void resetDestColor();
    static QColor defaultDestColor();
};
