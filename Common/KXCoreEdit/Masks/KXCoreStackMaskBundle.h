#pragma once

#include "Common/KXCoreEdit/Stack/KXCoreStackNode.h"
#include "Common/KXCoreImage/Engine/KXCoreResourceInfo.h"
#include "Common/KXCoreImage/Engine/KXCoreStackMaskTypes.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreStrokeElement.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

#include <QString>

#include <functional>

class KXCoreFilterRadialGradientStroke;
class KXCoreImage;
class KXCorePixelPair;
class KXCoreStackCachedItemGroup;
class KXCoreStackItem;
class KXCoreStackMips;

/// The base of every mask of an adjustment bundle: a stack node that produces one grey mask. The masks of a bundle
/// live in a mask group, which renders them from the base up; each receives the composite of the masks below it and
/// returns the composite including itself. This class holds what the kinds share: the cache of images per render ID,
/// the composite operation and opacity by which the own mask joins what lies below, the invert flag, the per-mask
/// refine options, an optional stroke, optional pixels held as mips, and the archive. A kind builds its own mask in
/// `createBrushImage`.
///
/// It owns its mips, its stroke filter and its mask-options item. It takes no lock: one thread at a time, the one that
/// renders or edits the stack.
class KXCoreStackMaskBundle : public KXCoreStackNode, public IKXCoreResourceMask {
public:
    /// Set by the host; several kinds copy it when they are made, and the mask group reads it for AI masks.
    static inline bool sMakeMaskInspectButtonsWorkTheSame = false;

    KXCoreStackMaskBundle();
    ~KXCoreStackMaskBundle() override;

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    /// Reaches the mask group, which drops the images of this mask and of every mask above it.
    void childChanged(KXCoreStackNode* child, CFStringRef key) override;
    void setEnabled(bool enabled) override;
    void resourceInfo(KXCoreResourceInfo& info) const override;
    const QString& resourceMaskClassID() const override { return classID(); }
    KXCoreStackMaskID resourceMaskID() const override;
    KXCoreStackMaskCompositeOp resourceCompositeOp() const override { return compositeOp(); }
    void removeUnusedCPUPixels() override;
    void visit(IKXCoreStackTraversalDelegate* delegate) override;
    int copyPixels(KXCoreStackNode* source, const KXCoreStackCopyParams& params) override;

    /// The composite of this mask and `input` (the masks below), cached under the request's render ID. A disabled mask
    /// passes `input` through. `out` receives one reference.
    virtual int createImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out);
    /// The kind's mask combined with `input`. `out` holds `input` on entry.
    virtual int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                 KXSharedPtrCpp<KXCoreImage>& out);
    /// A copy through the archive, with the pixels. `copy` receives one reference.
    virtual int createCopy(KXCoreStackMaskBundle*& copy);
    virtual int beginStroke(KXCoreFilterBrushMaskParams& params, const StrokeElement& element);
    virtual int addToStroke(const StrokeElement& element);
    virtual int endStroke();
    virtual void invalidateKey(const QString& renderID);
    virtual bool usesPixels() const { return false; }
    virtual bool wholeLayerPixelMask() const { return false; }
    virtual void invalidateEntireImage();
    /// Children, mask options, invert, composite op and opacity; not the stroke, names or pixels.
    virtual bool operator==(const KXCoreStackMaskBundle& other) const;
    /// Null drops the pixels.
    virtual void setPixels(KXCorePixelPair* pixels);
    virtual bool needsToBuildPixels() const;
    virtual bool mobileSafe() const { return false; }
    virtual bool usesAIQuickMask() const { return false; }
    virtual int rebuildAIQuickMask() { return kKXNoError; }
    virtual bool usesSegmentAnything() const { return false; }
    virtual int rebuildSegmentAnything() { return kKXNoError; }
    virtual void unloadCachedPixels();
    virtual QString displayName() const;
    virtual void toggleInvert();
    virtual void setCompositeOp(KXCoreStackMaskCompositeOp op);
    virtual KXCoreStackMaskCompositeOp compositeOp() const { return mCompositeOp; }
    virtual KXCoreStackMaskCompositeOps supportedCompositeOps() const;
    virtual int addCachedItems(KXCoreStackCachedItemGroup& group) const;
    /// The base type that a first mask of this kind gives its group; none leaves the base alone.
    virtual KXCoreStackDefaultMaskType baseMaskTypeOverride() const { return kKXCoreStackDefaultMaskBlack; }
    virtual bool supportsMaskLayerRefineOptions() const { return true; }
    /// How pixels follow the group's texture preference is the kind's affair; the base keeps nothing.
    virtual void setUseTextures(bool) {}

    static KXCorePaintMode compositeOpToPaintMode(KXCoreStackMaskCompositeOp op);

    bool invert() const { return mInvert; }
    void setInvert(bool invert);
    float compositeOpacity() const { return mCompositeOpacity; }
    KXCoreStackMaskInitialPaintMode initialPaintMode() const { return mInitialPaintMode; }
    void setInitialPaintMode(KXCoreStackMaskInitialPaintMode mode) { mInitialPaintMode = mode; }
    bool hasPixels() const { return mStackMips; }
    /// Borrowed, or null.
    KXCorePixelPair* pixels() const;
    KXCoreStackMips* stackMips() const { return mStackMips; }
    /// Changes whenever the mips are replaced or dropped.
    uint64_t pixelsGeneration() const { return mPixelsGeneration; }
    KXCoreFilterRadialGradientStroke* strokeFilter() const { return mStrokeFilter; }
    void setStrokeFilter(KXCoreFilterRadialGradientStroke* filter);
    void setDefaultName(const QString& name) { mDefaultName = name; }
    void setOverrideName(const QString& name) { mOverrideName = name; }
    const QString& overrideName() const { return mOverrideName; }

    int insertFilterWithClassNameAtIndex(const QString& className, CFDictionaryRef params, int index);
    int insertFilterWithClassNameAtIndex(CFStringRef className, CFDictionaryRef params, int index);
    /// Borrowed, or null.
    KXCoreStackItem* stackItemAtIndex(int index) const;
    /// "mask_options" gives the mask-options item, which is not a child.
    KXCoreStackItem* stackItemWithClassID(const QString& classID) const;
    KXCoreStackItem* maskOptionsItem() const { return mMaskOptionsItem; }

    /// "aimodel-<model key>-<version>".
    static QString createGlobalAIModelKey(CFStringRef modelKey, int version);

    // The pixels: mips in memory, the node's cached item in the stack's pixel cache, and global entries of the photo
    // settings cache.
    int loadPixels(__KXImage* image);
    /// A feature mask's pixels: the pixel pair it kept, where it kept one, else its image loaded into new mips.
    int takeFeaturePixels(KXCorePixelPair* pair, __KXImage* image);
    bool loadCachedItem(const QString& key);
    bool loadCachedItemGlobal(const QString& modelID, const QString& key);
    /// Stores nothing, and succeeds, unless both keys are given and `scale` is exactly 1.
    int saveCachedItemGlobal(const QString& modelID, const QString& key, __KXImage* image, float scale);
    int saveCachedItemGlobal(const QString& modelID, const QString& key, KXCorePixelPair* pair, float scale);
    int purgeCachedItem();
    /// Stores the mips' pixels at scale 1 as the node's cached item under `key`, then keeps them on the GPU only
    /// where the controller uses base pixel textures. Without mips it stores nothing and succeeds.
    int saveMipsPixels(const QString& key);
    /// The mips' image for the render, at its complete scale over `builtAtScale` (the controller's base scale when
    /// the pixels were built; the complete scale itself where that is unknown, 0). Null without mips.
    int mipsImageForRender(KXCoreStackCreateImageParams& params, float builtAtScale, KXSharedPtrCpp<KXCoreImage>& out);
    bool resourcePath(KXQtPath& path) const;
    int releaseBasePixelTexturesToMemory();
    int restoreBasePixelTexturesFromMemory();

    // The image steps that the kinds call from `createBrushImage`.
    int createCompositeImage(KXCoreStackCreateImageParams& params, KXCoreImage* below, KXCoreImage* source,
                             float opacity, KXSharedPtrCpp<KXCoreImage>& out);
    int createImageWithRefineOptions(KXCoreStackCreateImageParams& params, KXCoreImage* source,
                                     KXSharedPtrCpp<KXCoreImage>& out);
    int createImageBlendedWithBaseColor(KXCoreStackCreateImageParams& params, KXCoreImage* source,
                                        KXSharedPtrCpp<KXCoreImage>& out);

protected:
    static KXCoreStackMaskCompositeOp paintModeToCompositeOp(KXCorePaintMode mode);
    void setStackMips(KXCoreStackMips* mips);
    void setInvertQuietly(bool invert) { mInvert = invert; }
    void storeCompositeOp(KXCoreStackMaskCompositeOp op) { mCompositeOp = op; }
    /// The texture preference of new mips: the controller's, or that of `pair`.
    bool prefersTextures(const KXCorePixelPair* pair = nullptr) const;

    /// Renders `image` into CPU pixels over the controller's image rectangle at its base scale.
    virtual int createMaskPixels(KXCoreImage* image, bool useGPU, KXImagePtr& out);
    /// Renders the stroke at `scale` into CPU pixels, over the part of the image that it covers.
    virtual int createStrokePixels(float scale, bool useGPU, KXImagePtr& out);
    /// Renders `image` over `rect` into CPU pixels.
    static int renderPixels(KXCoreImage* image, _KXRectF rect, bool useGPU, __KXProgress* progress, KXImagePtr& out,
                            bool convertToMask = true);

    /// The brush image of a kind that makes and caches its own pixels: a request that builds or stores the cache
    /// makes them (`makePixels`) while there are no mips; a preview shows the picture of the mips (`fromMips`), or
    /// `input` itself while there are none; any other request makes them.
    int brushPixelsByRequest(const KXCoreStackCreateImageParams& params, KXCoreImage* input,
                             KXSharedPtrCpp<KXCoreImage>& out, const std::function<int()>& makePixels,
                             const std::function<int()>& fromMips);
    /// `image` through an inversion where `invert` says so, else `image` itself.
    static KXSharedPtrCpp<KXCoreImage> invertedWhere(bool invert, const KXSharedPtrCpp<KXCoreImage>& image);

private:
    /// The cached item's entry of the photo settings cache, for a resource account that asks for cache files.
    void addCachedResources(KXCoreResourceInfo& info) const;

    /// Replaces the mips and counts the change.
    void replaceStackMips(KXSharedPtrCpp<KXCoreStackMips> mips);

    KXSharedPtrCpp<KXCoreStackMips> mStackMips;
    uint64_t mPixelsGeneration = 0;
    KXSharedPtrCpp<KXCoreFilterRadialGradientStroke> mStrokeFilter;
    QString mDefaultName;
    QString mOverrideName;
    bool mInvert = false;
    KXCoreStackMaskCompositeOp mCompositeOp = kKXCoreStackMaskCompositeOpAdd;
    KXCoreStackMaskInitialPaintMode mInitialPaintMode = kKXCoreStackMaskInitialPaintMode0;
    float mCompositeOpacity = 1;
    KXSharedPtrCpp<KXCoreStackItem> mMaskOptionsItem;
};
