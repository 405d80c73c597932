#pragma once

#include "Common/KXCoreEdit/Bundles/IKXCoreStackBundleTranform.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Platform/Core/KXOrientation.h"
#include "Platform/Effects/KXEffectsBlendMode.h"

#include <QMatrix4x4>

class KXCoreFilterAffineTransform;
class KXCoreFilterBlendingOptions;
class KXCoreFilterRotationTransform;
class KXCoreStackLayer;

/// The placement of one layer of a layered document on its canvas (origin, scale and rotation, which are settings of
/// its kind) and, through its blending options, the layer's blend mode and opacity. When the document composites its
/// layers, the layer has its bundle place its image and blend it through its mask over the layers below.
class KXCoreStackBundleLayer : public KXCoreStackBundle, public IKXCoreStackBundleTranform {
public:
    static const KXCoreStackBundleKind kKind;

    KXCoreStackBundleLayer();
    ~KXCoreStackBundleLayer() override;

    /// Also centres the layer on the canvas.
    int reset() override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    /// Quarter turns and flips of the document move the origin and exchange the scale factors.
    int rotate(const KXCoreRotateParams& params) override;
    int reloadInfo(CFDictionaryRef info) override;
    /// The layer's mask, placed like the layer.
    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreStackCacheEntry* entry,
                         KXCoreImage*& out) override;

    /// The placed layer image.
    int createTransformedImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;
    /// The placed layer blended over `below` through its mask; without an image below, the layer image itself.
    int createImageLayer(KXCoreStackCreateImageParams& params, KXCoreImage* layerImage, KXCoreImage* below, bool unused,
                         KXCoreImage*& out);
    /// The placement as a matrix at a scale factor.
    QMatrix4x4 createTransform(float scale, bool withRotation, bool keepMirroring) const;

    KXCoreStackLayer* layer() const { return mLayer; }
    void setLayer(KXCoreStackLayer* layer) { mLayer = layer; }
    KXBlendMode blendMode() const;
    void setBlendMode(KXBlendMode mode);
    float opacity() const;
    void setOpacity(float opacity);
    _KXPointF origin() const;
    void setOrigin(_KXPointF origin);
    /// With the centre of the controller's image.
    KXOrientation orientation() const;
    void setOrientation(const KXOrientation& orientation);
    bool isTransformed() const;
    bool settingsExpanded() const;
    void setSettingsExpanded(bool expanded);

protected:
    KXCoreFilterBlendingOptions* blendingOptionsFilter() const;
    void resetMapPoint();

private:
    void afterLoad(CFDictionaryRef info, const KXOrientation& before);

    KXCoreStackLayer* mLayer = nullptr; ///< Not owned: the layer holds the stack that holds this bundle.
    KXSharedPtrCpp<KXCoreFilterAffineTransform> mAffineFilter;
    KXSharedPtrCpp<KXCoreFilterRotationTransform> mRotationFilter;
};
