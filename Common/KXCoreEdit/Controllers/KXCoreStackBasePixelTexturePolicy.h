#pragma once

#include "Common/KXCoreEdit/Stack/KXCoreStackNode.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXImage.h"

#include <cstdint>
#include <set>
#include <vector>

struct __KXDoc;
class KXCoreStackCtrlr;
class KXCoreStackDocCtrlr;
class KXCoreStackMaskBundle;

/// Counts the whole-layer pixel masks of the walked trees once each, at the rectangle of the stack or layer they
/// belong to (else the base rectangle), and whether each such rectangle fits a texture. Lives for one walk.
class KXCoreStackBasePixelTexturePolicyTraversal final : public IKXCoreStackTraversalDelegate {
public:
    KXCoreStackBasePixelTexturePolicyTraversal(_KXRectF bounds, int depth, int planes);

    void willVisitStackCtrlr(IKXCoreStackCtrlr* face) override;
    void didVisitStackCtrlr(IKXCoreStackCtrlr* face) override;
    void willVisitLayer(KXCoreStackLayer* layer) override;
    void didVisitLayer(KXCoreStackLayer* layer) override;
    void willVisitMaskBundle(KXCoreStackMaskBundle* maskBundle) override;

    uint64_t totalBytes() const { return mTotalBytes; }
    bool canUse() const { return mCanUse; }

private:
    void push(_KXRectF rect);
    void pop();

    _KXRectF mBaseBounds;
    int mDepth;
    int mPlanes;
    _KXRectF mCurrentBounds;
    std::vector<_KXRectF> mSaved;
    std::set<KXCoreStackMaskBundle*> mCounted;
    uint64_t mTotalBytes = 0;
    bool mCanUse = true;
};

/// Decides, before a document's stacks are configured, whether their base pixels may live as GPU textures: textures
/// must be asked for, every image that would become one must be smaller than the GPU's largest texture side, and all
/// of them together must not put the GPU over its memory budget. Estimates need no pixels: what is not loaded yet is
/// reckoned from its rectangle, depth and planes. A plain value, used on the document builder's thread; each question
/// walks again.
class KXCoreStackBasePixelTexturePolicy {
public:
    KXCoreStackBasePixelTexturePolicy() = default;
    KXCoreStackBasePixelTexturePolicy(const KXCoreStackBasePixelTexturePolicy&) = default;
    KXCoreStackBasePixelTexturePolicy& operator=(const KXCoreStackBasePixelTexturePolicy&) = default;

    void setRequested(bool requested) { mRequested = requested; }
    void setDoc(__KXDoc* doc);
    /// Borrowed: walked for the whole-layer pixel masks of its stacks.
    void setDocCtrlr(KXCoreStackDocCtrlr* docCtrlr) { mDocCtrlr = docCtrlr; }
    /// Borrowed: walked for the whole-layer pixel masks of its stack.
    void setStackCtrlr(KXCoreStackCtrlr* ctrlr) { mStackCtrlr = ctrlr; }
    void setBaseImage(__KXImage* image) { mBaseImage = KXRetainC(image); }
    /// Base pixels that are not loaded yet.
    void setBaseBounds(_KXRectF bounds, int depth, int planes);
    /// Null is ignored.
    void addAdditionalImage(__KXImage* image);

    bool shouldUseBasePixelTextures() const;
    uint64_t projectedBytes() const;
    bool projectedOverBudget() const;

    static uint64_t estimatedTextureBytes(__KXImage* image);
    static uint64_t estimatedTextureBytes(_KXRectF rect, int depth, int planes);
    /// Adds and saturates; false when the sum did not fit.
    static bool addTextureBytes(uint64_t& total, uint64_t bytes);
    /// Asks the default device's memory manager, after purging its free pool; false for 0 bytes or without a GPU.
    static bool projectedTextureBytesOverBudget(uint64_t bytes);
    static bool shouldUseBasePixelTexturesForImage(bool requested, __KXImage* image);

protected:
    bool canUseBasePixelTexturesForBounds(_KXRectF rect) const;
    bool canUseBasePixelTexturesForImage(__KXImage* image) const;
    bool canUseBasePixelTexturesForLayer(__KXDoc* doc, int index) const;
    bool canUseBasePixelTexturesForDoc() const;
    bool canUseBasePixelTexturesForProjectedImages() const;
    bool canUseBasePixelTexturesForWholeLayerPixelMasks() const;
    uint64_t projectedDocBytes() const;
    uint64_t projectedLayerBytes(__KXDoc* doc, int index) const;
    uint64_t projectedAdditionalImageBytes() const;
    uint64_t projectedWholeLayerPixelMaskBytes() const;

private:
    struct MaskWalk {
        bool canUse = true;
        uint64_t totalBytes = 0;
    };
    MaskWalk walkWholeLayerPixelMasks() const;

    bool mRequested = false;
    KXSharedPtrC<__KXDoc> mDoc;
    KXCoreStackDocCtrlr* mDocCtrlr = nullptr;
    KXCoreStackCtrlr* mStackCtrlr = nullptr;
    KXImagePtr mBaseImage;
    _KXRectF mBaseBounds;
    int mBaseDepth = 8;
    int mBasePlanes = 4;
    std::vector<KXImagePtr> mAdditionalImages;
};
