#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroupRetouch.h"
#include "Platform/Core/KXImage.h"

class IKXCoreStackCtrlr;
class KXCoreFilterLineMask;
class KXCoreFilterRadialGradientStroke;
class KXCoreStackCtrlr;
struct __KXProgress;

/// What a retouch run hands each retouch bundle that it applies. The references marked retained are held.
class KXCoreStackRetouchApplyParams {
public:
    KXCorePixelPair* pixels() const { return mPixels.get(); }
    void setPixels(KXCorePixelPair* pixels) { mPixels = KXRetain(pixels); }
    /// The exponent by which the run re-encoded the pixels; 0 when they come unchanged.
    float gamma() const { return mGamma; }
    void setGamma(float gamma) { mGamma = gamma; }
    const QString& photoID() const { return mPhotoID; }
    void setPhotoID(const QString& id) { mPhotoID = id; }
    bool apply() const { return mApply; }
    void setApply(bool apply) { mApply = apply; }
    float scaleFactor() const { return mScaleFactor; }
    void setScaleFactor(float scale) { mScaleFactor = scale; }
    bool cache() const { return mCache; }
    void setCache(bool cache) { mCache = cache; }
    __KXProgress* progress() const { return mProgress.get(); }
    void setProgress(__KXProgress* progress) { mProgress = KXRetainC(progress); }
    /// Borrowed.
    IKXCoreStackCtrlr* stackCtrlr() const { return mStackCtrlr; }
    void setStackCtrlr(IKXCoreStackCtrlr* ctrlr) { mStackCtrlr = ctrlr; }
    __KXImage* refPixels() const { return mRefPixels.get(); }
    void setRefPixels(__KXImage* pixels) { mRefPixels = KXRetainC(pixels); }

private:
    KXSharedPtrCpp<KXCorePixelPair> mPixels;
    float mGamma = 0;
    QString mPhotoID;
    bool mApply = false;
    float mScaleFactor = 0;
    bool mCache = false;
    KXSharedPtrC<__KXProgress> mProgress;
    IKXCoreStackCtrlr* mStackCtrlr = nullptr;
    KXImagePtr mRefPixels;
};

/// The base of the retouch bundles: a local repair of the photo's own pixels over a brushed area (strokes, or a line
/// mask). A retouch run applies it once; the bundle keeps the area before and after the repair as two tiles, which the
/// retouch group replays, and the after tile also in its cached item under the photo ID, so that a reopened document
/// replays it without repairing again.
class KXCoreStackBundleRetouch : public KXCoreStackBundle, public IKXCoreStackRetouchBundle {
public:
    KXCoreStackBundleRetouch();
    ~KXCoreStackBundleRetouch() override;

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    /// Turns the mask and both tiles.
    int rotate(const KXCoreRotateParams& params) override;
    int containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect) override;
    /// Takes the tiles of another retouch bundle; 1005 for any other node.
    int copyPixels(KXCoreStackNode* source, const KXCoreStackCopyParams& params) override;
    __KXImage* beforeTile() override { return mBeforeTile.get(); }
    __KXImage* afterTile() override { return mAfterTile.get(); }
    bool needsToBuildPixels() override { return !mAfterTile; }
    bool rebuildMaps() override { return true; }

    /// Whether the stroke at the record's scale touches its pixels.
    virtual bool canApply(KXCoreStackRetouchApplyParams& params) = 0;
    virtual int apply(KXCoreStackRetouchApplyParams& params) = 0;
    virtual int applyRetouchToImage(__KXImage* image, KXCorePixelPair* pixels, KXCoreStackCtrlr* ctrlr);
    /// The caller owns it; null without a mask filter.
    virtual KXCoreImage* createStrokeImageWithScale(float scale);
    /// Whether the stroke at the pass's scale meets the pass's pixels.
    bool strokeMeetsPixels(KXCoreStackRetouchApplyParams& params);
    /// The mask for a render, cut to the filtered image.
    virtual int createStrokeImage(KXCoreStackCreateImageParams& params, KXCoreImage*& out);

    __KXImage* retouchTileForReplay(bool after, KXCorePixelPair* pixels, bool load) override;
    int cacheEdits(QString& key);
    bool cachedItemExists(const QString& key) const;

    KXCoreFilterRadialGradientStroke* strokeFilter() const { return mStrokeFilter.get(); }
    void setStrokeFilter(KXCoreFilterRadialGradientStroke* filter);
    KXCoreFilterLineMask* lineMaskFilter() const { return mLineMaskFilter.get(); }
    void setLineMaskFilter(KXCoreFilterLineMask* filter);
    void setBeforeTile(__KXImage* tile) { mBeforeTile = KXRetainC(tile); }
    void setAfterTile(__KXImage* tile) { mAfterTile = KXRetainC(tile); }
    bool isBlemish() const { return classID() == QLatin1String("bundle_retouch_blemish"); }
    bool isErase() const { return classID() == QLatin1String("bundle_retouch_erase"); }
    bool isFill() const { return classID() == QLatin1String("bundle_retouch_fill"); }

protected:
    /// The stroke filter, else the line mask filter.
    KXCoreFilter* maskFilter() const;
    /// The tiles from the cached after tile; false when there is none for the key or a tile is already there.
    bool loadCachedItem(KXCorePixelPair* pixels, const QString& key, bool apply);
    /// The cached after tile laid over `input`, when the cached item can give it.
    bool cachedPreview(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out);
    /// Saves the after tile as a retouch run asks; a refused save changes nothing.
    void saveAfterTile(const KXCoreStackRetouchApplyParams& params);
    /// The CPU pixels of `rect` of the pair, in a new image of their format.
    static int copyArea(KXCorePixelPair* pixels, _KXRect rect, KXImagePtr& out);

private:
    KXSharedPtrCpp<KXCoreFilterRadialGradientStroke> mStrokeFilter;
    KXSharedPtrCpp<KXCoreFilterLineMask> mLineMaskFilter;
    KXImagePtr mBeforeTile;
    KXImagePtr mAfterTile;
};

/// What the blemish and clone bundles share: the live preview of their filter, and the repair of a CPU copy of the
/// area by an operation of the effects library.
class KXCoreStackBundleRetouchBrush : public KXCoreStackBundleRetouch {
public:
    int createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;
    bool canApply(KXCoreStackRetouchApplyParams& params) override;
    int apply(KXCoreStackRetouchApplyParams& params) override;

protected:
    /// Gives item 0's filter the distance of a render at `scale`, and the full-size value back afterwards.
    virtual void prepareFilter(KXCoreFilter* filter, float scale) = 0;
    virtual void restoreFilter(KXCoreFilter* filter) = 0;
    /// Repairs `after` (a copy of the area) from the layer's pixels under `mask`.
    virtual int repair(KXCoreStackRetouchApplyParams& params, __KXImage* pixels, __KXImage* after, __KXImage* mask) = 0;
};

/// Covers blemishes with the skin around them.
class KXCoreStackBundleRetouchBlemish : public KXCoreStackBundleRetouchBrush {
public:
    static const KXCoreStackBundleKind kKind;
    KXCoreStackItem* stackItemBlemish() const { return stackItemAtIndex(0); }

protected:
    void prepareFilter(KXCoreFilter* filter, float scale) override;
    void restoreFilter(KXCoreFilter* filter) override;
    int repair(KXCoreStackRetouchApplyParams& params, __KXImage* pixels, __KXImage* after, __KXImage* mask) override;

private:
    int mStoredTextureSize = 0;
};

/// Copies into the area the pixels at a fixed offset from it, the offset turning with the photo.
class KXCoreStackBundleRetouchClone : public KXCoreStackBundleRetouchBrush {
public:
    static const KXCoreStackBundleKind kKind;

    int rotate(const KXCoreRotateParams& params) override;
    int containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect) override;
    KXCoreStackItem* stackItemClone() const { return stackItemAtIndex(0); }
    _KXPointF offset() const;
    void setOffset(_KXPointF offset);
    float opacity() const;
    void setOpacity(float opacity);

protected:
    void prepareFilter(KXCoreFilter* filter, float scale) override;
    void restoreFilter(KXCoreFilter* filter) override;
    /// 1026 without the record's stack controller, whose scale and point mapping the offset needs.
    int repair(KXCoreStackRetouchApplyParams& params, __KXImage* pixels, __KXImage* after, __KXImage* mask) override;
    /// Through the layer's stack controller given as `context`; nothing without one.
    static int MapPointsForward(int count, _KXPointF* points, void* context);
    static int MapPointsBackward(int count, _KXPointF* points, void* context);

private:
    _KXPointF mStoredOffset {};
};

/// Removes what is brushed over by inpainting, with reference pixels of the layer's original image for the methods
/// that use them, and the gamma that the retouch run may have applied. The base of the dust, fill and power-line
/// retouches.
class KXCoreStackBundleRetouchErase : public KXCoreStackBundleRetouch {
public:
    static const KXCoreStackBundleKind kKind;

    int createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;
    bool canApply(KXCoreStackRetouchApplyParams& params) override;
    int apply(KXCoreStackRetouchApplyParams& params) override;
    virtual int createMaskPixels(KXCoreStackRetouchApplyParams& params, _KXRectF area, KXImagePtr& mask,
                                 _KXRect& maskBounds);

    KXCoreStackItem* stackItemErase() const { return stackItemAtIndex(0); }
    /// The layer's original image over `rect` at `scale`; 1026 without a stack controller.
    static int createRefPixels(IKXCoreStackCtrlr* ctrlr, float scale, _KXRectF rect, KXImagePtr& out);

protected:
    int renderInpaintResult(KXCoreStackRetouchApplyParams& params, KXCorePixelPair* pixels, __KXImage* mask, int method,
                            bool imageNeedsGamma, bool useGPUReconstruction, __KXProgress* progress, KXImagePtr& out);
    /// The layer's pixels of `rect` with the reference laid over them; the record's reference serves one bundle only.
    int createRefPixels(KXCoreStackRetouchApplyParams& params, KXCorePixelPair* pixels, _KXRectF rect, KXImagePtr& out);
    int createReferenceImage(KXCoreStackCreateImageParams& params, KXCoreImage*& out);
};
