#pragma once

#include "Common/KXCoreEdit/Bundles/IKXCoreStackBundleTranform.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"

class KXCoreFilterBorders;

inline constexpr CFStringRef kKXBordersAutoFitToCanvas = CFSTR("auto_fit_to_canvas");

/// Frames the photo with a border picture drawn by its one filter, a `KXCoreFilterBorders`. The border can place the
/// photo inside the frame, so the bundle changes geometry: bundles after it that are being edited see the photo as the
/// border places it, without the border. Before each render it hands the filter the canvas, the filtered image
/// rectangle, the crop and the layer's transform, and, unless told otherwise, whether the border fits the canvas.
class KXCoreStackBundleBorders final : public KXCoreStackBundle, public IKXCoreStackBundleTranform {
public:
    static const KXCoreStackBundleKind kKind;

    bool autoFitToCanvas() const { return setting<bool>(kKXBordersAutoFitToCanvas); }
    void setAutoFitToCanvas(bool fit) { setSetting(kKXBordersAutoFitToCanvas, fit); }
    /// Borrowed.
    CFStringRef borderName() const;
    CFStringRef categoryName() const;
    bool isUserBorder() const;

    int reset() override;
    /// The flag is written and read even where the base's archive fails partway.
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int reloadInfo(CFDictionaryRef info) override;
    void invalidateOnLayerTransform() override { invalidateEffectImage(); }
    bool operator==(const KXCoreStackBundle& other) const override;
    /// The photo as the border places it, with the border itself invisible, for a target bundle after this one.
    int createTransformedImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;

protected:
    KXCoreFilterBorders* borderFilter() const;
    int prepareToCreateImage(KXCoreStackCreateImageParams& params) override;

private:
    void readAutoFit(CFDictionaryRef info);
};
