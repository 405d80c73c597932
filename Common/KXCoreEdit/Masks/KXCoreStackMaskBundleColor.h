#pragma once

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackArchiveDelegates.h"

#include <functional>
#include <set>

class KXAIQuickMaskSelection;
class KXCoreFilterBrushMask;
class KXCoreFilterSpotColor;
class KXCoreMLSegmentAnythingMaskState;

/// The base mask of a mask group: its mask covers the whole photo. Either a solid colour (white: the adjustment shows
/// everywhere; black: nowhere), or pixels built once from the user's keep and drop strokes (a quick mask), from a
/// selection of the photo's AI segments, or from a segment-anything prompt. It never uses the masks below it: it is
/// the bottom of its group.
///
/// It owns its brush filters and keeps the AI selection and the segment-anything state as stored, so that an archive
/// reads and writes them unchanged. No lock: one thread at a time.
class KXCoreStackMaskBundleColor : public KXCoreStackMaskBundle {
public:
    static constexpr const char* kClassID = "mask_bundle_id_color";

    KXCoreStackMaskBundleColor();
    ~KXCoreStackMaskBundleColor() override;

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int rotate(const KXCoreRotateParams& params) override;
    int containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect) override;
    int copyPixels(KXCoreStackNode* source, const KXCoreStackCopyParams& params) override;
    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                         KXSharedPtrCpp<KXCoreImage>& out) override;
    bool usesPixels() const override { return mUsesPixels; }
    void setPixels(KXCorePixelPair* pixels) override;
    bool mobileSafe() const override;
    bool usesAIQuickMask() const override;
    int rebuildAIQuickMask() override;
    bool usesSegmentAnything() const override;
    int rebuildSegmentAnything() override;
    void unloadCachedPixels() override;
    QString displayName() const override;

    KXCoreFilterSpotColor* spotColorFilter() const;
    /// The colour's first component.
    float colorValue() const;
    void setColorWhite();
    /// Also stops the AI selection from painting out.
    void setColorBlack();
    bool isColorWhite() const { return colorValue() == 1.0f; }
    bool isColorBlack() const { return colorValue() == 0.0f; }
    /// A plain colour: no strokes, no AI selection or segment-anything prompt.
    bool isSimple() const;
    /// Whether an archive of `context` may leave the mask out.
    bool eligableForRemoval(KXCoreStackArchiveContext context) const;
    /// Back to a plain colour mask.
    void clear();

    KXCoreFilterBrushMask* keepBrushMask() const { return mKeepBrushMask; }
    KXCoreFilterBrushMask* dropBrushMask() const { return mDropBrushMask; }
    void setKeepBrushMask(KXCoreFilterBrushMask* brush);
    void setDropBrushMask(KXCoreFilterBrushMask* brush);
    bool refineEdge() const { return mRefineEdge; }
    void setRefineEdge(bool refine) { mRefineEdge = refine; }
    void setUsesPixels(bool uses) { mUsesPixels = uses; }
    bool loadAttempted() const { return mLoadAttempted; }
    float pixelsMag() const { return mPixelsMag; }

    std::set<unsigned int> aiQuickMaskCategories() const { return mAIQuickMaskCategories; }
    /// A set with categories drops the segment-anything prompt.
    void setAIQuickMaskCategories(const std::set<unsigned int>& categories);
    bool aiQuickMaskPaintOut() const { return mAIQuickMaskPaintOut; }
    void setAIQuickMaskPaintOut(bool paintOut) { mAIQuickMaskPaintOut = paintOut; }
    int aiQuickMaskMattingVersion() const { return mAIQuickMaskMattingVersion; }
    void setAIQuickMaskMattingVersion(int version) { mAIQuickMaskMattingVersion = version; }
    int updateAIQuickMaskMattingVersion();
    /// The selected segments of the AI segment map, borrowed; null when there is none.
    KXAIQuickMaskSelection* aiQuickMaskSelection() const { return mAIQuickMaskSelection.get(); }
    /// Shares the selection (null clears it); a selection of at least one segment drops the segment-anything state.
    void setAIQuickMaskSelection(KXAIQuickMaskSelection* selection);
    /// The selection, borrowed: the one set, else the segments of the categories in the stack's `KXAIQuickMask`,
    /// kept from then on.
    int makeAIQuickMaskSelection(KXAIQuickMaskSelection*& selection);
    /// The bundle's own copy of its segment-anything state, borrowed; null when there is none.
    const KXCoreMLSegmentAnythingMaskState* segmentAnythingMaskState() const { return mSegmentAnythingMaskState.get(); }
    /// Keeps a copy of the state without its pixels; null drops the state.
    int setSegmentAnythingMaskState(const KXCoreMLSegmentAnythingMaskState* state);

    /// Writes the pixels to the node's cached item under `key` and makes this a pixel mask.
    int savePixels(const QString& key);

protected:
    int createBrushImageColor(KXCoreStackCreateImageParams& params, KXSharedPtrCpp<KXCoreImage>& out);
    int createBrushImagePixels(KXCoreStackCreateImageParams& params, KXSharedPtrCpp<KXCoreImage>& out);
    /// One way of building pixels: the quick mask, the AI selection or segment anything.
    enum class Way { QuickMask, AIQuickMask, SegmentAnything };
    int createBrushImagePixelsWay(Way way, KXCoreStackCreateImageParams& params, KXSharedPtrCpp<KXCoreImage>& out);
    int createBrushImagePixelsQuickMask(KXCoreStackCreateImageParams& params, KXSharedPtrCpp<KXCoreImage>& out);
    int createBrushImagePixelsAIQuickMask(KXCoreStackCreateImageParams& params, KXSharedPtrCpp<KXCoreImage>& out);
    int createBrushImagePixelsSegmentAnything(KXCoreStackCreateImageParams& params, KXSharedPtrCpp<KXCoreImage>& out);
    int createMaskPixelsQuickMask(float scale, KXSharedPtrCpp<KXCorePixelPair>& pixels);
    int createMaskPixelsAIQuickMask(float scale, KXSharedPtrCpp<KXCorePixelPair>& pixels);
    int createMaskPixelsSegmentAnything(float scale, KXSharedPtrCpp<KXCorePixelPair>& pixels);

private:
    static bool segmentAnythingHasPrompts(const KXCoreMLSegmentAnythingMaskState* state);

    KXSharedPtrCpp<KXCoreFilterBrushMask> mKeepBrushMask;
    KXSharedPtrCpp<KXCoreFilterBrushMask> mDropBrushMask;
    bool mRefineEdge = false;
    bool mUsesPixels = false;
    bool mLoadAttempted = false;
    float mPixelsMag = 1;
    KXSharedPtrCpp<KXCoreMLSegmentAnythingMaskState> mSegmentAnythingMaskState;
    int carrySegmentAnythingPrompts(
        const std::function<KXSharedPtrCpp<KXCoreMLSegmentAnythingMaskState>(const KXCoreMLSegmentAnythingMaskState&)>&
            carry);

    KXSharedPtrCpp<KXAIQuickMaskSelection> mAIQuickMaskSelection;
    bool mAIQuickMaskPaintOut = true;
    std::set<unsigned int> mAIQuickMaskCategories;
    int mAIQuickMaskMattingVersion = -1;
};
