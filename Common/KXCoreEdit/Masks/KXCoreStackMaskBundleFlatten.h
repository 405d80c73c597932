#pragma once

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"

/// A pixel mask above crowded masks that holds, as pixels, the rendered composite of everything below it; with pixels
/// it outputs them and ignores its input. The pixels live in the node's cached item under the stack model's ID, not
/// in the archive. A temporary flatten mask neither builds nor loads pixels until a group hands it some.
class KXCoreStackMaskBundleFlatten : public KXCoreStackMaskBundle {
public:
    static constexpr const char* kClassID = "mask_bundle_id_flatten";

    KXCoreStackMaskBundleFlatten();

    /// Translation in the class's context.
    static QString tr(const char* text, const char* disambiguation = nullptr, int n = -1);

    int rotate(const KXCoreRotateParams& params) override;
    int containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect) override;
    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                         KXSharedPtrCpp<KXCoreImage>& out) override;
    bool usesPixels() const override { return true; }
    bool wholeLayerPixelMask() const override { return true; }
    KXCoreStackDefaultMaskType baseMaskTypeOverride() const override { return kKXCoreStackDefaultMaskNone; }

    /// Stores the pixels in the node's cached item under the stack model's ID.
    int save();
    bool temporary() const { return mTemporary; }
    void setTemporary(bool temporary) { mTemporary = temporary; }

protected:
    int cachePixels(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXSharedPtrCpp<KXCoreImage>& out);
    int createPixelImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXSharedPtrCpp<KXCoreImage>& out);

private:
    bool mTemporary = false;
    /// The scale between the image rectangle at 100 % and the pixels' bounds, worked out for the mips it names.
    float mPixelScale = 0;
    uint64_t mPixelScaleGeneration = 0;
};
