#pragma once

#include "Common/KXCoreML/Features/KXCoreMLSegmentAnythingMaskState.h"

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"
#include "Platform/Effects/KXEffectsBlendMode.h"

#include <functional>
#include <set>

class KXAIQuickMaskSelection;
class KXCoreFilterBlendMasks;
class KXCoreFilterBrushMask;
class KXCoreFilterMaskExpand;
class KXCoreMLSegmentAnythingMaskState;

/// The base of masks computed once as pixels by a model or a tool and reused at every zoom: the pixels are looked up
/// in the node's cached item, built by the kind when missing (for caching and preview requests), kept in the mips and
/// scaled for each request, then combined by the composite operation. The archive carries only what builds them.
class KXCoreStackMaskBundlePixelBase : public KXCoreStackMaskBundle {
public:
    int rotate(const KXCoreRotateParams& params) override;
    int copyPixels(KXCoreStackNode* source, const KXCoreStackCopyParams& params) override;
    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                         KXSharedPtrCpp<KXCoreImage>& out) override;
    bool usesPixels() const override { return true; }
    bool wholeLayerPixelMask() const override { return true; }
    void setPixels(KXCorePixelPair* pixels) override;
    void unloadCachedPixels() override;

    /// Stores the mips' pixels in the node's cached item under `key`.
    int savePixels(const QString& key);
    /// The bundle has looked for, or built, its pixels since they were last dropped.
    bool pixelsLoaded() const { return mPixelsLoaded; }
    /// The stack's scale against the photo at 100 % when the pixels were built.
    float pixelsScale() const { return mPixelsScale; }

protected:
    /// The mask at `scale` (1 = the photo at 100 %), or null when there is none.
    virtual int createMaskPixels(float scale, KXSharedPtrCpp<KXCorePixelPair>& pixels) = 0;
    int createBrushImagePixels(KXCoreStackCreateImageParams& params, KXSharedPtrCpp<KXCoreImage>& out);
    int createBrushImagePixels2(KXCoreStackCreateImageParams& params, KXSharedPtrCpp<KXCoreImage>& out);
    /// The base's image road with a kind's own step, if any, between building the mask and combining it.
    int
    createBrushImageWith(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                         const std::function<int(KXCoreStackCreateImageParams&, KXSharedPtrCpp<KXCoreImage>&)>& step,
                         KXSharedPtrCpp<KXCoreImage>& out);
    using KXCoreStackMaskBundle::createMaskPixels;

    bool mPixelsLoaded = false;
    float mPixelsScale = 1;
};

/// The base of pixel masks that blend themselves into the composite below through a mask-expand and a mask-blend
/// filter of their own, instead of the composite operation. They build whenever they have no pixels.
class KXCoreStackMaskBundlePixelComposite : public KXCoreStackMaskBundle {
public:
    KXCoreStackMaskBundlePixelComposite();
    ~KXCoreStackMaskBundlePixelComposite() override;

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                         KXSharedPtrCpp<KXCoreImage>& out) override;
    bool usesPixels() const override { return true; }
    bool wholeLayerPixelMask() const override { return true; }

    /// The stored pixels' scale against the photo at 100 %; 0 until worked out.
    float pixelsScale() const { return mPixelsScale; }
    KXCoreFilterBlendMasks* blendFilter() const;
    KXCoreFilterMaskExpand* expandFilter() const;
    void setBlendMode(KXBlendMode mode);
    void setExpandAmount(float amount);
    void setExpandType(int type);

protected:
    virtual int createMaskPixels(float scale, __KXProgress* progress, KXSharedPtrCpp<KXCorePixelPair>& pixels) = 0;
    int cachePixels(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXSharedPtrCpp<KXCoreImage>& out);
    int createCompositeBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                  KXSharedPtrCpp<KXCoreImage>& out);
    using KXCoreStackMaskBundle::createMaskPixels;

private:
    void setStackItemBlendingOptions(const KXSharedPtrCpp<KXCoreStackItem>& item);
    void setStackItemMaskExpand(const KXSharedPtrCpp<KXCoreStackItem>& item);
    void setItem(KXSharedPtrCpp<KXCoreStackItem>& slot, const KXSharedPtrCpp<KXCoreStackItem>& item);

    /// The stored pixels' scale against the photo at 100 %: 0 until the first pixels are used, then kept.
    float mPixelsScale = 0;
    KXSharedPtrCpp<KXCoreStackItem> mBlendItem;
    KXSharedPtrCpp<KXCoreStackItem> mExpandItem;
};

/// The older brush-driven quick mask: keep and drop strokes grown into a mask over a reduced copy of the photo.
class KXCoreStackMaskBundleQuickMask final : public KXCoreStackMaskBundlePixelBase {
public:
    static constexpr const char* kClassID = "mask_bundle_quick_mask";

    KXCoreStackMaskBundleQuickMask();
    ~KXCoreStackMaskBundleQuickMask() override;

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int rotate(const KXCoreRotateParams& params) override;
    int containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect) override;
    bool mobileSafe() const override { return false; }

    void setKeepBrushMask(KXCoreFilterBrushMask* brush);
    void setDropBrushMask(KXCoreFilterBrushMask* brush);
    void setRefineEdge(bool refine) { mRefineEdge = refine; }

    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                         KXSharedPtrCpp<KXCoreImage>& out) override;

protected:
    int createMaskPixels(float scale, KXSharedPtrCpp<KXCorePixelPair>& pixels) override;

private:
    int invertMask(KXCoreStackCreateImageParams& params, KXSharedPtrCpp<KXCoreImage>& image);
    KXSharedPtrCpp<KXCoreFilterBrushMask> mKeepBrush;
    KXSharedPtrCpp<KXCoreFilterBrushMask> mDropBrush;
    bool mRefineEdge = false;
    int mVersion = sMakeMaskInspectButtonsWorkTheSame ? 1 : 0;
};

/// "Mask AI": the parts of the photo that its AI segment map labels with chosen categories, or an explicit selection.
class KXCoreStackMaskBundleMaskAI2 final : public KXCoreStackMaskBundlePixelBase {
public:
    static constexpr const char* kClassID = "mask_bundle_id_mask_ai_2";

    KXCoreStackMaskBundleMaskAI2();

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    /// A mask without categories shows the pixels it was given, and builds none.
    bool usesPixels() const override { return !mCategories.empty(); }
    int rebuildAIQuickMask() override;

    std::set<unsigned int> categories() const { return mCategories; }
    /// Other categories drop a selection made from the old ones, which would go on rendering them.
    void setCategories(const std::set<unsigned int>& categories);
    bool paintOut() const { return mPaintOut; }
    /// A version-1 mask never paints out.
    void setPaintOut(bool paintOut) { mPaintOut = mVersion == 1 ? false : paintOut; }
    int version() const { return mVersion; }
    /// Shares the caller's selection; null drops it.
    int setSelection(KXAIQuickMaskSelection* selection);
    /// The mask's segments, borrowed: the held selection, else one made from the categories of the stack's
    /// `KXAIQuickMask` and kept.
    int makeSelection(KXAIQuickMaskSelection*& selection);
    /// The image-matting version; the latest one is looked up (and kept) when none is set.
    int mattingVersion();
    void clear();

    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                         KXSharedPtrCpp<KXCoreImage>& out) override;

protected:
    int createMaskPixels(float scale, KXSharedPtrCpp<KXCorePixelPair>& pixels) override;

private:
    int invertMask(KXCoreStackCreateImageParams& params, KXSharedPtrCpp<KXCoreImage>& image);
    KXSharedPtrCpp<KXAIQuickMaskSelection> mSelection;
    bool mPaintOut = false;
    std::set<unsigned int> mCategories;
    int mMattingVersion = -1;
    int mVersion = sMakeMaskInspectButtonsWorkTheSame ? 1 : 0;
};

/// "Quick Mask AI": a prompt-driven segmentation, held as a segment-anything state.
class KXCoreStackMaskBundleQuickMaskAI final : public KXCoreStackMaskBundlePixelBase {
public:
    static constexpr const char* kClassID = "mask_bundle_id_quick_mask_ai";

    KXCoreStackMaskBundleQuickMaskAI();

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    /// The state, or null for a new mask; borrowed.
    const KXCoreMLSegmentAnythingMaskState* segmentAnythingMaskState() const { return mState.get(); }
    /// Keeps a copy of `state` without its mask pixels; null drops the state. The built pixels stay.
    void setSegmentAnythingMaskState(const KXCoreMLSegmentAnythingMaskState* state);

protected:
    int createMaskPixels(float scale, KXSharedPtrCpp<KXCorePixelPair>& pixels) override;

private:
    KXSharedPtrCpp<KXCoreMLSegmentAnythingMaskState> mState;
};

/// The first-generation AI category mask, blended into the composite below.
class KXCoreStackMaskBundleMaskAI final : public KXCoreStackMaskBundlePixelComposite {
public:
    static constexpr const char* kClassID = "mask_bundle_id_mask_ai";

    KXCoreStackMaskBundleMaskAI();

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    std::set<unsigned int> categories() const { return mCategories; }
    void setCategories(const std::set<unsigned int>& categories) { mCategories = categories; }

protected:
    int createMaskPixels(float scale, __KXProgress* progress, KXSharedPtrCpp<KXCorePixelPair>& pixels) override;

private:
    std::set<unsigned int> mCategories;
    int mMattingVersion = 1;
};

/// A segment-anything selection blended into the composite below.
class KXCoreStackMaskBundleSegmentAnything final : public KXCoreStackMaskBundlePixelComposite {
public:
    static constexpr const char* kClassID = "mask_bundle_id_segment_anything";

    KXCoreStackMaskBundleSegmentAnything();

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    const KXCoreMLSegmentAnythingMaskState& segmentAnythingMaskState() const { return mState; }
    /// Takes the state, its mask pixels included; the built pixels stay.
    int setSegmentAnythingMaskState(const KXCoreMLSegmentAnythingMaskState& state);

protected:
    int createMaskPixels(float scale, __KXProgress* progress, KXSharedPtrCpp<KXCorePixelPair>& pixels) override;

private:
    KXCoreMLSegmentAnythingMaskState mState;
};

/// Dust spots or power lines, found by a segmentation model of the inference service over the photo as the stack
/// shows it, widened a little.
class KXCoreStackMaskBundleSegmentation : public KXCoreStackMaskBundlePixelComposite {
public:
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    KXCoreStackDefaultMaskType baseMaskTypeOverride() const override { return kKXCoreStackDefaultMaskNone; }
    int modelVersion() const { return mModelVersion; }

protected:
    KXCoreStackMaskBundleSegmentation(const char* classID, CFStringRef problem, const char* renderID);
    int createMaskPixels(float scale, __KXProgress* progress, KXSharedPtrCpp<KXCorePixelPair>& pixels) override;
    int createOriginalPixels(IKXCoreStackCtrlr* stackCtrlr, float scale, _KXRectF rect, __KXImage*& image);

private:
    CFStringRef mProblem;
    QString mRenderID;
    int mModelVersion = 1;
};

class KXCoreStackMaskBundleDust final : public KXCoreStackMaskBundleSegmentation {
public:
    static constexpr const char* kClassID = "mask_bundle_id_dust";
    KXCoreStackMaskBundleDust();
};

class KXCoreStackMaskBundlePowerLines final : public KXCoreStackMaskBundleSegmentation {
public:
    static constexpr const char* kClassID = "mask_bundle_id_power_lines";
    KXCoreStackMaskBundlePowerLines();
};
