#pragma once

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"

class KXCoreStackMaskSubGroup;

/// The mask bundle that holds one refinement tool's masks (in a `KXCoreStackMaskSubGroup`) and makes them behave
/// towards the mask group like one mask: one entry, one image, one composite operation, one archive entry. The
/// variants below are the tools; each holds masks of its own kind only. It owns its sub-group.
class KXCoreStackMaskBundleSubGroup : public KXCoreStackMaskBundle {
public:
    KXCoreStackMaskBundleSubGroup();
    ~KXCoreStackMaskBundleSubGroup() override;

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int rotate(const KXCoreRotateParams& params) override;
    int containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect) override;
    int createNodeList(std::vector<KXCoreStackNode*>& list) override;
    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                         KXSharedPtrCpp<KXCoreImage>& out) override;
    int createCopy(KXCoreStackMaskBundle*& copy) override;
    int addToStroke(const StrokeElement& element) override;
    int endStroke() override;
    void invalidateKey(const QString& renderID) override;
    void invalidateEntireImage() override;
    KXCoreStackDefaultMaskType baseMaskTypeOverride() const override { return kKXCoreStackDefaultMaskNone; }
    bool supportsMaskLayerRefineOptions() const override { return false; }

    /// At the top of the sub-group.
    int addMaskBundle(KXCoreStackMaskBundle* bundle);
    KXCoreStackMaskSubGroup* subGroup() const { return mSubGroup; }

protected:
    /// The masks, oldest last.
    KXCoreStackMaskBundle* maskAtIndex(int index) const;
    KXCoreStackMaskBundle* oldestMask() const;

private:
    void setSubGroup(KXCoreStackMaskSubGroup* subGroup);

    KXSharedPtrCpp<KXCoreStackMaskSubGroup> mSubGroup;
};

/// "Blur Tool": its operation is the direction of its blur masks.
class KXCoreStackMaskBundleSubGroupBlur final : public KXCoreStackMaskBundleSubGroup {
public:
    static constexpr const char* kClassID = "mask_bundle_id_sub_group_blur";

    KXCoreStackMaskBundleSubGroupBlur();
    /// Translation in the variant's context.
    static QString tr(const char* text, const char* disambiguation = nullptr, int n = -1);
    void setCompositeOp(KXCoreStackMaskCompositeOp op) override;
    KXCoreStackMaskCompositeOp compositeOp() const override;
    KXCoreStackMaskCompositeOps supportedCompositeOps() const override;
};

/// "Chisel Tool": eroding masks report add, growing ones subtract.
class KXCoreStackMaskBundleSubGroupChisel final : public KXCoreStackMaskBundleSubGroup {
public:
    static constexpr const char* kClassID = "mask_bundle_id_sub_group_chisel";

    KXCoreStackMaskBundleSubGroupChisel();
    /// Translation in the variant's context.
    static QString tr(const char* text, const char* disambiguation = nullptr, int n = -1);
    void setCompositeOp(KXCoreStackMaskCompositeOp op) override;
    KXCoreStackMaskCompositeOp compositeOp() const override;
    KXCoreStackMaskCompositeOps supportedCompositeOps() const override;
};

/// "Refine Tool": offers no operation of its own.
class KXCoreStackMaskBundleSubGroupRefine final : public KXCoreStackMaskBundleSubGroup {
public:
    static constexpr const char* kClassID = "mask_bundle_id_sub_group_refine";

    KXCoreStackMaskBundleSubGroupRefine();
    /// Translation in the variant's context.
    static QString tr(const char* text, const char* disambiguation = nullptr, int n = -1);
    void setCompositeOp(KXCoreStackMaskCompositeOp op) override;
    KXCoreStackMaskCompositeOp compositeOp() const override;
    KXCoreStackMaskCompositeOps supportedCompositeOps() const override { return {}; }
    bool usesPixels() const override { return true; }
};
