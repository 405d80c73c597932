#pragma once

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"

class KXCoreFilterBrushMask;
class KXCoreStackStrokeGroup;

/// The painted mask: its mask is the image of the user's strokes, which live in a stroke group that it owns; the
/// strokes add to the mask or remove from it. Its one filter item, a brush mask, only carries the strokes into and out
/// of the archive.
class KXCoreStackMaskBundleBrush : public KXCoreStackMaskBundle {
public:
    static constexpr const char* kClassID = "mask_bundle_id_brush";

    KXCoreStackMaskBundleBrush();
    ~KXCoreStackMaskBundleBrush() override;

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int rotate(const KXCoreRotateParams& params) override;
    int containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect) override;
    void createExtendedDescription(int level, QTextStream& out) const override;
    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                         KXSharedPtrCpp<KXCoreImage>& out) override;
    int beginStroke(KXCoreFilterBrushMaskParams& params, const StrokeElement& element) override;
    int addToStroke(const StrokeElement& element) override;
    int endStroke() override;
    void invalidateKey(const QString& renderID) override;
    void invalidateEntireImage() override;
    bool mobileSafe() const override { return true; }
    void toggleInvert() override;
    void setCompositeOp(KXCoreStackMaskCompositeOp op) override;
    /// Add or subtract follow the last stroke.
    KXCoreStackMaskCompositeOp compositeOp() const override;
    KXCoreStackDefaultMaskType baseMaskTypeOverride() const override { return kKXCoreStackDefaultMaskNone; }

    KXCoreStackStrokeGroup* strokeGroup() const { return mStrokeGroup; }
    int strokeCount() const;
    /// A new brush mask filter with every stroke, owned by the caller.
    KXSharedPtrCpp<KXCoreFilterBrushMask> createBrushMaskFilter() const;
    /// Replaces every stroke by the filter's.
    void setBrushMaskFilter(KXCoreFilterBrushMask* filter);

protected:
    KXCoreFilterBrushMask* brushMaskFilter() const;

private:
    KXSharedPtrCpp<KXCoreStackStrokeGroup> mStrokeGroup;
};
