#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleCanvasPlaced.h"

class KXCoreFilterDynamicContrast;
class KXCoreFilterEditColor;

/// A vignette placed on the document's canvas, as the canvas-placed base places it; its fit is the filter's "fit to
/// canvas" parameter.
class KXCoreStackBundleVignette : public KXCoreStackBundleCanvasPlaced {
public:
    static const KXCoreStackBundleKind kKind;

    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int reloadInfo(CFDictionaryRef info) override;
    bool operator==(const KXCoreStackBundle& other) const override;
    bool mobileSafe() override;

    KXCoreStackItem* vignetteStackItem() const { return stackItemAtIndex(0); }
    int blendMode() const;
    void setBlendMode(int mode);
    float highlights() const;
    void setHighlights(float value);
    void setBrightness(float value);
    void setCenter(_KXPointF center);
    void setFeather(float value);
    void setMidpoint(float value);
    void setRoundness(float value);

protected:
    void setFitToCanvas(bool fit) override;
};

/// A graduated photo filter, whose angle turns with the document.
class KXCoreStackBundlePhotoFilter : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;

    int rotate(const KXCoreRotateParams& params) override;
    bool operator==(const KXCoreStackBundle& other) const override;

    KXCoreStackItem* photoStackItem() const { return stackItemAtIndex(0); }
    KXColor color1() const;
    KXColor color2() const;
    void setColor1(const KXColor& color);
    void setColor2(const KXColor& color);
    void resetColor1();
    void resetColor2();
    int getFilterType() const;
    int rotationPosition() const;
    float distancePosition() const;
    float transitionPosition() const;
    void updatePosition(const int& rotation, const float& distance, const float& transition);

protected:
    int prepareToCreateImage(KXCoreStackCreateImageParams& params) override;
};

/// Edit colour: the filter needs the photo's geometry when it renders.
class KXCoreStackBundleEditColor : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;

protected:
    int prepareToCreateImage(KXCoreStackCreateImageParams& params) override;
    /// Stack item 0's filter.
    KXCoreFilterEditColor* editColorFilter() const;
};

/// Dynamic contrast; only the mask decides whether it is mobile-safe.
class KXCoreStackBundleDynamicContrast : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;
    bool mobileSafe() override;
};

/// Glow; only the mask decides whether it is mobile-safe.
class KXCoreStackBundleGlow : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;
    bool mobileSafe() override;
};

/// The dust view of a document: a dynamic contrast that shows only in full-stack renders.
class KXCoreStackBundleVisualizeDust : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;

    /// Any other image type passes the input through.
    int createImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;
    /// Stack item 0's filter.
    KXCoreFilterDynamicContrast* dynamicContrastFilter() const;
    void setBlacks(float value);
    void setHilites(float value);
    void setLarge(float value);
    void setMedium(float value);
    void setShadows(float value);
    void setSmall(float value);
    void setVibrance(float value);
    void setWhites(float value);

private:
    void set(CFStringRef key, float value);
};
