#pragma once

#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Platform/Core/KXOrientation.h"
#include "Platform/Effects/KXEffectsBlendMode.h"

#include <QMatrix4x4>

class KXCoreStackBundleLayer;
class KXCorePixelPair;

/// The controller of a document layer's own stack: the layer's properties (blend mode, opacity, origin, transform and
/// layer mask) as the one bundle of its "group_layer". It answers every question about source pixels, rectangles,
/// named images and AI masks by asking the controller of the layer's image, which it borrows: the document layer
/// owns both and sets it before anything else is asked. Used on the thread that edits the document.
class KXCoreStackCtrlrLayer : public KXCoreStackCtrlr {
public:
    static constexpr const char* kStackCtrlrClassID = "stack_ctrlr_layer_id";
    static constexpr const char* kGroupLayer = "group_layer";
    static constexpr const char* kBundleLayer = "bundle_layer";

    KXCoreStackCtrlrLayer();
    ~KXCoreStackCtrlrLayer() override;

    /// Borrowed.
    KXCoreStackCtrlr* imageStackCtrlr() const { return mImageStackCtrlr; }
    void setImageStackCtrlr(KXCoreStackCtrlr* ctrlr) { mImageStackCtrlr = ctrlr; }

    /// Makes the layer group with its layer bundle (the target) unless the stack has it.
    int makeLayerGroup();
    /// Bundle 0 of the layer group; borrowed, null without one.
    KXCoreStackBundleLayer* layerBundle();

    // The layer's properties, kept by its layer bundle, which `makeLayerGroup` has made.
    KXBlendMode blendMode();
    void setBlendMode(KXBlendMode mode);
    float opacity();
    void setOpacity(float opacity);
    _KXPointF origin();
    void setOrigin(_KXPointF origin);
    /// The bundle's orientation: scale, rotation and mirroring about the image's centre.
    KXOrientation transform();
    void setTransform(const KXOrientation& transform);
    bool isTransformed();
    bool allowsTransparency();
    /// The layer mask's base pixels.
    void setBaseMaskPixels(KXCorePixelPair* pixels);
    QMatrix4x4 createTransformMatrix(float scale, bool withRotation, bool keepMirroring);

    int createImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image) override;
    _KXRectF origImageRectAt100() override;
    _KXRectF filteredImageRectAt100() override;
    int createBundleMaskImage(KXCoreStackBundle* bundle, const _KXRectF& targetRect, int maskIndex,
                              KXCoreImage*& image) override;
    int createCopy(KXCoreStackCtrlr*& copy, const KXCoreStackCopyParams& params) override;
    int updateCachedGroup(KXCoreStackCachedItemGroup& group) override;

    KXCoreStackBasePixelInfo basePixelInfo() override;
    int createNamedImage(const QString& name, KXCoreStackCreateImageParams& params, KXCoreImage*& image) override;
    int imagePixelsAt100Copy(__KXImage*& image) override;
    /// The layer's placement and transform applied to the image.
    int createImageWithTransform(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                 KXCoreImage*& image) override;
    int createMapPointImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& image) override;
    float relative100Scale() override;
    QString modelID() override;
    int applyPixelsToBaseImage(__KXImage* pixels, bool reconfigure) override;
    bool hasPixels() override;
    KXCoreStackMips* chromaMips() override;
    bool isLayerStack() override { return true; }
    int makeAIQuickMask(__KXProgress* progress, KXAIQuickMask*& mask) override;
    int refineMaskOriginalImagePixelsCopy(int mattingVersion, __KXImage*& pixels) override;
    int rebuildAIQuickMask() override;
    int makeSegmentAnything(__KXProgress* progress, int version, KXCoreMLSegmentAnything*& service) override;
    int rebuildSegmentAnything() override;
    QString aiQuickMaskKey() override;
    void setSubjectMaskVersion(int version) override;
    int subjectMaskVersion() override;

protected:
    int createImageTargetGrayMask(KXCoreStackCreateImageParams& params, KXCoreImage*& image);
    int createPlaceholderMaskImage(KXCoreStackCreateImageParams& params, KXCoreImage*& image);

private:
    KXCoreStackCtrlr* mImageStackCtrlr = nullptr;
};
