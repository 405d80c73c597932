#pragma once

#include "Common/KXCoreEdit/Stack/KXCoreStackNode.h"
#include "Common/KXCoreImage/Engine/KXCoreStackMaskTypes.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Mask/KXPreviewBugModel.h"

#include <set>

class IKXCoreStackCtrlr;
class KXCoreFilterMaskOptions;
class KXCoreImage;
class KXCoreMLSegmentAnythingMaskState;
class KXCorePixelPair;
class KXCoreStackCachedItemGroup;
class KXCoreStackMaskBundle;
class KXCoreStackMaskBundleBlur;
class KXCoreStackMaskBundleBrush;
class KXCoreStackMaskBundleBug;
class KXCoreStackMaskBundleChisel;
class KXCoreStackMaskBundleColorRange;
class KXCoreStackMaskBundleDepthEstimation;
class KXCoreStackMaskBundleDust;
class KXCoreStackMaskBundleFlatten;
class KXCoreStackMaskBundleInvert;
class KXCoreStackMaskBundleLine;
class KXCoreStackMaskBundleLuminosity;
class KXCoreStackMaskBundleMaskAI;
class KXCoreStackMaskBundleMaskAI2;
class KXCoreStackMaskBundlePortrait;
class KXCoreStackMaskBundlePowerLines;
class KXCoreStackMaskBundleQuickMask;
class KXCoreStackMaskBundleQuickMaskAI;
class KXCoreStackMaskBundleRaster;
class KXCoreStackMaskBundleRefineV2;
class KXCoreStackMaskBundleSegmentAnything;
class KXCoreStackMaskBundleSky;
class KXCoreStackMaskBundleSky2;
class KXCoreStackMaskBundleSubjectBase;
class KXCoreStackItem;
struct __KXProgress;

/// The mask of one adjustment bundle: the bundle's mask bundles in order (child 0 on top, the base colour mask last),
/// the target that the user edits, and the group's own invert and refine options. It renders the masks from the base
/// up into one grey mask. A mask that changes drops its cached images and those of every mask above it.
///
/// Owned by its adjustment bundle; it owns its masks and its mask-options item. No lock: one thread at a time.
class KXCoreStackMaskGroup : public KXCoreStackNode {
public:
    KXCoreStackMaskGroup();
    ~KXCoreStackMaskGroup() override;

    static int createMaskGroup(KXCoreStackDefaultMaskType type, KXCoreStackMaskGroup*& group);
    int makeBaseGroupBundle(KXCoreStackDefaultMaskType type);
    int createCopy(KXCoreStackMaskGroup*& copy);
    /// The mask at `index` and every mask below it, all enabled, with neutral group options.
    int createCopyMaskBundleAndBelow(int index, KXCoreStackMaskGroup*& copy);
    /// The mask at `index` alone over a fresh base.
    int createCopyOneMaskBundle(int index, KXCoreStackMaskGroup*& copy);

    int insertNodeAtIndex(KXCoreStackNode* node, int index) override;
    /// Back to a clean base of the same colour.
    int reset() override;
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    /// An archive without "maskVersion" 2 is of the older format, which the group converts.
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    void childChanged(KXCoreStackNode* child, CFStringRef key) override;
    int rotate(const KXCoreRotateParams& params) override;
    int crop(const KXCoreCropParams& params) override;
    int makeUnique(const QString& fromID, const QString& toID) override;
    int containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect) override;
    void visit(IKXCoreStackTraversalDelegate* delegate) override;

    /// The composite of every mask; `out` receives one reference.
    int createImage(KXCoreStackCreateImageParams& params, KXCoreImage*& out);
    int createSingleMaskImage(KXCoreStackCreateImageParams& params, int index, KXCoreImage*& out);
    /// Renders once so that pixel masks build their pixels, and drops the images.
    int cacheImages(__KXProgress* progress, float scale, KXCoreStackCachePixels cachePixels,
                    const KXCoreStackDisplayProgressCB& callback);

    bool invert() const { return mInvert; }
    void setInvert(bool invert);
    void resetInvert() { setInvert(false); }
    /// Flips the top mask, not the group.
    void toggleInvert();
    int maskVersion() const { return mMaskVersion; }
    int targetIndex() const { return mTargetIndex; }
    void setTargetIndex(int index) { mTargetIndex = index; }
    void resetTargetIndex() { mTargetIndex = 0; }
    void ensureValidTargetIndex();
    int maskFade() const;
    void setMaskFade(int fade);
    int maskFeather() const;
    void setMaskFeather(int feather);
    int maskShiftEdgeSky() const;
    void setMaskShiftEdgeSky(int shift);
    void resetMaskShiftEdgeSky();
    KXCoreStackItem* maskOptionsItem() const { return mMaskOptionsItem; }
    KXCoreStackItem* stackItemWithClassID(const QString& classID) const;

    /// 1 for a white colour base, 2 otherwise.
    KXCoreStackDefaultMaskType defaultMaskType() const;
    void setDefaultMaskType(KXCoreStackDefaultMaskType type);

    // Borrowed, or null.
    KXCoreStackMaskBundle* topMask() const;
    KXCoreStackMaskBundle* lastBundle() const;
    KXCoreStackMaskBundle* targetMaskBundle() const;
    KXCoreStackMaskBundle* maskAtIndex(int index) const;
    KXCorePixelPair* basePixels() const;
    void setBasePixels(KXCorePixelPair* pixels);
    int updateAIQuickMaskMattingVersion();

    bool hasBrushMasks() const;
    bool hasBugMasks() const;
    bool hasDepthEstimationMask() const;
    bool hasLuminosityMask() const;
    bool hasGradientMasks() const;
    bool hasRasterMasks() const;
    bool allowsTransparency() const;
    bool mobileSafe() const;
    bool usesPixels() const;
    bool needsToBuildPixels() const;
    bool usesAIQuickMask() const;
    bool usesSegmentAnything() const;
    int rebuildAIQuickMask();
    int rebuildSegmentAnything();
    void unloadCachedPixels();
    void setUseTextures(bool use);
    int addCachedItems(KXCoreStackCachedItemGroup& group) const;
    bool shouldFlatten() const { return false; }
    /// The masks, pair by pair; not the group's own options.
    bool operator==(const KXCoreStackMaskGroup& other) const;
    bool operator!=(const KXCoreStackMaskGroup& other) const { return !(*this == other); }

    /// Drops the images of `bundle` and of every mask above it.
    void invalidateBundle(KXCoreStackMaskBundle* bundle);
    /// Drops the images of every mask.
    void invalidate();
    void invalidateKey(const QString& renderID);

    // Making masks (at the target index unless said otherwise). The bundle handed back is borrowed.
    KXCoreStackMaskCompositeOp defaultCompositeOp(const KXCoreStackCreateMaskParams& params) const;
    KXCoreStackDefaultMaskType computeOverrideMaskType(KXCoreStackMaskID maskID) const;
    int makeBrushMask(KXCoreStackMaskBundleBrush*& bundle, bool alwaysNew, const KXCoreStackCreateMaskParams& params);
    int makeBugMask(KXCoreStackMaskBundleBug*& bundle, __KXPreviewBugModel* model,
                    const KXCoreStackCreateMaskParams& params);
    int makeColorRangeMask(const KXCoreStackCreateMaskParams& params, KXCoreStackMaskBundleColorRange*& bundle);
    int makeDepthEstimation(const KXCoreStackCreateMaskParams& params, KXCoreStackMaskBundleDepthEstimation*& bundle);
    int makeDustMask(KXCoreStackMaskBundleDust*& bundle);
    int makeInvertMask(KXCoreStackMaskBundleInvert*& bundle, const KXCoreStackCreateMaskParams& params);
    /// Inserts the caller's bundle; the caller keeps its reference.
    int makeLineMask(KXCoreStackMaskBundleLine* bundle);
    int makeLuminosity(const KXCoreStackCreateMaskParams& params, KXCoreStackMaskBundleLuminosity*& bundle);
    int makeMaskAI2(const KXCoreStackCreateMaskParams& params, KXCoreStackMaskBundleMaskAI2*& bundle);
    int makeMaskAIWithCategories(const std::set<unsigned int>& categories, KXCoreStackMaskBundleMaskAI*& bundle);
    int makePortraitMask(const KXCoreStackCreateMaskParams& params, KXCoreStackMaskBundlePortrait*& bundle);
    int makePowerLinesMask(KXCoreStackMaskBundlePowerLines*& bundle);
    int makeQuickMask(const KXCoreStackCreateMaskParams& params, KXCoreStackMaskBundleQuickMask*& bundle);
    int makeQuickMaskAI(const KXCoreStackCreateMaskParams& params, KXCoreStackMaskBundleQuickMaskAI*& bundle);
    int makeRasterMask(KXCoreStackMaskBundleRaster*& bundle);
    int makeSegmentAnythingMask(const KXCoreMLSegmentAnythingMaskState& state,
                                KXCoreStackMaskBundleSegmentAnything*& bundle);
    int makeSkyMask(const KXCoreStackCreateMaskParams& params, KXCoreStackMaskBundleSky*& bundle);
    int makeSkyMask2(const KXCoreStackCreateMaskParams& params, KXCoreStackMaskBundleSky2*& bundle);
    int makeSubject(bool background, const KXCoreStackCreateMaskParams& params,
                    KXCoreStackMaskBundleSubjectBase*& bundle);
    int makeBlurMask(KXCoreStackMaskBundleBlur*& bundle);
    int makeChiselMask(KXCoreStackMaskBundleChisel*& bundle);
    int makeRefineMask(KXCoreStackMaskBundleRefineV2*& bundle);
    /// At the top.
    int makeFlattenMask(KXCoreStackMaskBundleFlatten*& bundle);
    int updateFlattenMaskPixels(KXCoreStackMaskBundleFlatten* bundle, KXCorePixelPair* pixels);
    /// The base is never removed: a group keeps at least its base, so that it can always be archived.
    int removeMaskBundle(KXCoreStackMaskBundle* bundle);
    int removeTopMask();

protected:
    KXCoreFilterMaskOptions* maskOptionsFilter() const;
    void applyBaseMaskTypeOverride(KXCoreStackMaskBundle* bundle);
    int makeLegacyMask(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info, KXCoreStackDefaultMaskType& type);

private:
    /// Inserts a new bundle of the common make sequence at the target index.
    int insertNewMask(KXCoreStackMaskBundle* bundle, bool opFromParams, bool initialPaintMode,
                      const KXCoreStackCreateMaskParams& params);
    template <class SubGroup, class Tool>
    int makeSubGroupMask(Tool*& bundle);

    int mMaskVersion = 2;
    bool mInvert = false;
    int mTargetIndex = 0;
    KXSharedPtrCpp<KXCoreStackItem> mMaskOptionsItem;
};

/// Places a mask like the stack's layer when the request asks for a transformed image and the stack is a layer's.
int KXCoreStackMaskPlaceLikeTheLayer(IKXCoreStackCtrlr* ctrlr, KXCoreStackCreateImageParams& params,
                                     KXSharedPtrCpp<KXCoreImage>& image);

/// The initial paint mode for a new mask of `op`: add gives 2, subtract 1, any other 0.
KXCoreStackMaskInitialPaintMode KXCoreStackMaskInitialPaintModeFromCompositeOp(KXCoreStackMaskCompositeOp op);

/// Combines `mask` into `below` by `op` at `amount`: none or nothing below gives `mask`; add the mask-blend union,
/// subtract its intersection, intersect a product (in inverted space on a white base). Another op leaves `out` as it
/// is. `out` receives one reference.
int KXCoreStackMaskCombineImages(KXCoreImage* below, KXCoreImage* mask, KXCoreStackMaskCompositeOp op, float amount,
                                 KXCoreStackDefaultMaskType type, KXCoreImage*& out);
