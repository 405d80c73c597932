/*
 * Holds an older-format mask stack and the bundle that lets such a stack sit as one mask inside a
 * newer group. The children form a list with index 0 on top and the base at the end, and rendering
 * runs from the base up, each mask working on the image built beneath it. The group-wide settings
 * are plain integers, most of them percentages, which are turned into filter inputs while the
 * image is composed. The wrapper bundle shares ownership of the inner group and offers the outer
 * one the ordinary bundle interface.
 */
#pragma once

#include "Common/KXCoreEdit/Masks/KXCoreStackMaskBundle.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackNode.h"
#include "Common/KXCoreImage/Engine/KXCoreStackMaskTypes.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Mask/KXPreviewBugModel.h"

#include <set>

// Named without their headers, since the class below uses these types through pointers and
// references alone; a source file that calls into one has to include its header.
class KXCorePixelPair;
class KXCoreStackCachedItemGroup;
class KXCoreStackMaskBundleBlur;
class KXCoreStackMaskBundleBrush;
class KXCoreStackMaskBundleBug;
class KXCoreStackMaskBundleDepthEstimation;
class KXCoreStackMaskBundleDust;
class KXCoreStackMaskBundleLine;
class KXCoreStackMaskBundleMaskAI;
class KXCoreStackMaskBundlePowerLines;
class KXCoreStackMaskBundleRaster;
class KXCoreStackMaskBundleChisel;
class KXCoreStackMaskBundleFlatten;
class KXCoreStackMaskBundleInvert;
class KXCoreStackMaskBundleLuminosity;
class KXCoreStackMaskBundleSegmentAnything;
class KXCoreMLSegmentAnythingMaskState;

/// The masks of an adjustment bundle as older edits stored them: mask bundles on a colour base with group-wide
/// density, feather, levels, window, colour range, shift and fade, composed in the older order so that an old edit
/// renders as it did. The current mask group carries one in a `KXCoreStackMaskBundleLegacyGroup`.
///
/// It owns its masks. Stored settings are brought into their ranges when they are read. No lock.
class KXCoreStackMaskGroupLegacy : public KXCoreStackNode {
public:
    /// The anchor colour of the group's colour range: red, green, blue and alpha, 0 to 255; valid while alpha is
    /// below 256.
    struct Color {
        int red = 221;
        int green = 169;
        int blue = 143;
        // The largest 32-bit signed value, far above the limit of 256, so a default Color counts
        // as unset: 2147483647 < 256 is false and the colour range step is skipped.
        int alpha = 2147483647;

        // Alpha takes part, so a set and an unset colour with equal red, green and blue still
        // differ.
        bool operator==(const Color&) const = default;
    };

    KXCoreStackMaskGroupLegacy();

    static int createMaskGroup(KXCoreStackDefaultMaskType type, KXCoreStackMaskGroupLegacy*& group);

    int reset() override;
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int rotate(const KXCoreRotateParams& params) override;
    int crop(const KXCoreCropParams& params) override;
    int makeUnique(const QString& fromID, const QString& toID) override;
    int containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect) override;
    void visit(IKXCoreStackTraversalDelegate* delegate) override;
    /// The composed mask; the group takes no input image.
    virtual int createImage(KXCoreStackCreateImageParams& params, KXCoreImage*& out);
    int cacheImages(__KXProgress* progress, float scale, KXCoreStackCachePixels cachePixels);
    int createCopy(KXCoreStackMaskGroupLegacy*& copy);
    bool operator==(const KXCoreStackMaskGroupLegacy& other) const;

    int maskVersion() const { return mMaskVersion; }
    int maskDensity() const { return mDensity; }
    // Stores the number as given, without clamping it or calling invalidate(). The other inline
    // setters of the group do the same, so the caller brings the value into range and sees to
    // images that are already cached.
    void setMaskDensity(int value) { mDensity = value; }
    // The numbers in the inline resets repeat the member initialisers below, so a changed default
    // has to be changed in both places. The same neutral numbers are tested when the mask is
    // composed.
    void resetMaskDensity() { mDensity = 100; }
    int maskFeather() const { return mFeather; }
    void setMaskFeather(int value) { mFeather = value; }
    void resetMaskFeather() { mFeather = 0; }
    int maskLevelsWhite() const { return mLevelsWhite; }
    void setMaskLevelsWhite(int value) { mLevelsWhite = value; }
    int maskLevelsMidPt() const { return mLevelsMidPt; }
    void setMaskLevelsMidPt(int value) { mLevelsMidPt = value; }
    int maskLevelsBlack() const { return mLevelsBlack; }
    void setMaskLevelsBlack(int value) { mLevelsBlack = value; }
    void resetMaskLevels();
    int maskWindowWhite() const { return mWindowWhite; }
    void setMaskWindowWhite(int value) { mWindowWhite = value; }
    int maskWindowBlack() const { return mWindowBlack; }
    void setMaskWindowBlack(int value) { mWindowBlack = value; }
    void resetMaskWindow();
    int maskColorRangeTolerance() const { return mTolerance; }
    void setMaskColorRangeTolerance(int value) { mTolerance = value; }
    void resetMaskColorRangeTolerance() { mTolerance = 40; }
    // Comes back by value: marking the result valid or invalid changes the group once it is passed
    // to setMaskColorRangeColor.
    Color maskColorRangeColor() const { return mColor; }
    void setMaskColorRangeColor(const Color& color) { mColor = color; }
    void resetMaskColorRangeColor() { mColor = Color(); }
    int maskShift() const { return mShift; }
    void setMaskShift(int value) { mShift = value; }
    void resetMaskShift() { mShift = 0; }
    int maskFade() const { return mFade; }
    void setMaskFade(int value) { mFade = value; }
    void resetMaskFade() { mFade = 0; }
    static bool maskColorRangeColorValid(const Color& color) { return color.alpha < 256; }
    // Rewrites alpha alone, so red, green and blue survive being switched off and on again. An
    // alpha such as 128 does not survive: it comes back as 255.
    static void setMaskColorRangeColorValid(Color& color, bool valid) { color.alpha = valid ? 255 : 2147483647; }
    static void createColorRangeColorInfo(const Color& color, CFMutableDictionaryRef info);
    static Color loadColorRangeColorInfo(CFDictionaryRef info);
    /// The blur radius before scaling for a feather setting.
    static float rampedMaskFeatherAmount(int feather);

    KXCoreStackMaskBundle* topMask() const;
    KXCoreStackMaskBundle* lastBundle() const;
    KXCorePixelPair* basePixels() const;
    KXCoreStackDefaultMaskType defaultMaskType() const;
    void setDefaultMaskType(KXCoreStackDefaultMaskType type);
    bool isDefault() const;
    bool allowsTransparency() const;
    // The colour range is a setting of the group and not a child mask, so the colour is tested
    // here and the list is not searched.
    bool hasColorRangeMask() const { return maskColorRangeColorValid(mColor); }
    bool hasBrushMasks() const;
    bool hasBugMasks() const;
    bool hasDepthEstimationMask() const;
    bool hasLuminosityMask() const;
    bool hasRasterMasks() const;
    bool hasGradientMasks() const;
    bool usesPixels() const;
    bool needsToBuildPixels() const;
    bool mobileSafe() const;
    bool usesAIQuickMask() const;
    bool usesSegmentAnything() const;
    bool shouldFlatten() const;

    // Masks are made at the top (index 0); what they hand back is borrowed.
    int makeBrushMask(KXCoreStackMaskBundleBrush*& bundle, bool forceNew);
    int makeBugMask(KXCoreStackMaskBundleBug*& bundle, __KXPreviewBugModel* model);
    int makeRasterMask(KXCoreStackMaskBundleRaster*& bundle);
    int makeDustMask(KXCoreStackMaskBundleDust*& bundle);
    int makePowerLinesMask(KXCoreStackMaskBundlePowerLines*& bundle);
    int makeDepthEstimation(KXCoreStackMaskBundleDepthEstimation*& bundle);
    int makeMaskAIWithCategories(const std::set<unsigned int>& categories, KXCoreStackMaskBundleMaskAI*& bundle);
    /// Hands back the top mask when it is a segment-anything mask of an equal state.
    int makeSegmentAnythingMask(const KXCoreMLSegmentAnythingMaskState& state,
                                KXCoreStackMaskBundleSegmentAnything*& bundle);
    /// Inserts the caller's line mask at the top.
    int makeLineMask(KXCoreStackMaskBundleLine* bundle);
    int makeBlurMask(KXCoreStackMaskBundleBlur*& bundle);
    int makeChiselMask(KXCoreStackMaskBundleChisel*& bundle);
    int makeInvert(KXCoreStackMaskBundleInvert*& bundle);
    int makeLuminosity(KXCoreStackMaskBundleLuminosity*& bundle);
    int makeFlattenMask(KXCoreStackMaskBundleFlatten*& bundle);

    int removeMaskBundle(KXCoreStackMaskBundle* bundle);
    int removeTopMask();
    void setBasePixels(KXCorePixelPair* pixels);
    void setUseTextures(bool use);
    int updateAIQuickMaskMattingVersion();
    int updateFlattenMaskPixels(KXCoreStackMaskBundleFlatten* bundle, KXCorePixelPair* pixels);
    /// Keeps the topmost flatten mask only.
    void removeExtraFlattenObjects();
    int rebuildAIQuickMask();
    int rebuildSegmentAnything();
    void unloadCachedPixels();
    int addCachedItems(KXCoreStackCachedItemGroup& group) const;

    void invalidate();
    void invalidateBundle(KXCoreStackMaskBundle* bundle);
    void invalidateKey(const QString& renderID);

protected:
    // With `keep` true the colour range is limited to the image composed so far; with false it
    // starts from plain white and that image is dropped. `keep` has no say in the window step.
    KXSharedPtrCpp<KXCoreImage> insertColorRangeMask(KXCoreStackCreateImageParams& params,
                                                     KXSharedPtrCpp<KXCoreImage> image, bool keep);
    // `colorRangeDone` stops the colour range and window from going in twice. `keep` is passed on
    // to that step and is read just when `colorRangeDone` is false.
    KXSharedPtrCpp<KXCoreImage> insertAllOtherMasks(KXCoreStackCreateImageParams& params,
                                                    KXSharedPtrCpp<KXCoreImage> image, bool colorRangeDone, bool keep);
    // Needs the params for the size of the photo at the render's scale. A null image, or a density
    // of 100 or more, passes straight through.
    KXSharedPtrCpp<KXCoreImage> insertMaskDensity(KXCoreStackCreateImageParams& params,
                                                  KXSharedPtrCpp<KXCoreImage> image);
    // Meant to run once for each render: a second run would blur and shift an image that is
    // already shifted. createImage guards this with a flag.
    KXSharedPtrCpp<KXCoreImage> insertShiftAndFade(KXCoreStackCreateImageParams& params,
                                                   KXSharedPtrCpp<KXCoreImage> image);

private:
    template <class Kind>
    int makeMask(Kind*& bundle, bool handBackTop, bool resetFirst);
    // The result can be null, and callers test for that before using it.
    KXCoreStackMaskBundle* maskAtIndex(int index) const;
    _KXRectF scaledImageRect(const KXCoreStackCreateImageParams& params) const;

    // Decides how an invert mask behaves. Above 0, reaching an invert puts in the colour range,
    // window and levels first, so they lie beneath the inversion. At 0 an invert triggers none of
    // them, and the levels wait until all masks are composed.
    int mMaskVersion = 1;
    // Percent. At 100 the mask is unchanged; lower numbers raise its darkest value, so 70 leaves
    // no pixel below 0.3.
    int mDensity = 100;
    // Not a radius: rampedMaskFeatherAmount turns it into one, which is then scaled to the render.
    // At 0 the blur is left out.
    int mFeather = 0;
    // White, midpoint and black go to one levels filter as fractions. 100, 50 and 0 together are
    // neutral; if one of them differs, all three are handed over.
    int mLevelsWhite = 100;
    int mLevelsMidPt = 50;
    int mLevelsBlack = 0;
    // Percent, with 100 and 0 as the neutral pair. The window goes in right after the colour range
    // and also works when no anchor colour is set.
    int mWindowWhite = 100;
    int mWindowBlack = 0;
    // Percent, so 40 reaches the filter as 0.4. It has no effect while the anchor colour is unset.
    int mTolerance = 40;
    Color mColor;
    // The sign gives the direction and the size gives the blur radius: above 0 the bright area
    // shrinks, below 0 it grows.
    int mShift = 0;
    // Moves the levels midpoint by 0.0025 for each unit, so 100 gives 0.75 and -100 gives 0.25.
    int mFade = 0;
};

/// The mask bundle that carries one legacy mask group inside the current mask group, archived under "group_info".
class KXCoreStackMaskBundleLegacyGroup : public KXCoreStackMaskBundle {
public:
    static constexpr const char* kClassID = "mask_bundle_id_legacy_group";

    KXCoreStackMaskBundleLegacyGroup();
    ~KXCoreStackMaskBundleLegacyGroup() override;

    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int rotate(const KXCoreRotateParams& params) override;
    int crop(const KXCoreCropParams& params) override;
    int containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect) override;
    void createDescription(int level, QTextStream& out) const override;
    void resourceInfo(KXCoreResourceInfo& info) const override;
    void removeUnusedCPUPixels() override;
    void visit(IKXCoreStackTraversalDelegate* delegate) override;
    int createNodeList(std::vector<KXCoreStackNode*>& list) override;
    int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                         KXSharedPtrCpp<KXCoreImage>& out) override;
    int createCopy(KXCoreStackMaskBundle*& copy) override;
    void invalidateKey(const QString& renderID) override;
    bool usesPixels() const override;
    void invalidateEntireImage() override;
    bool operator==(const KXCoreStackMaskBundle& other) const override;
    bool needsToBuildPixels() const override;
    bool mobileSafe() const override;
    bool usesAIQuickMask() const override;
    int rebuildAIQuickMask() override;
    bool usesSegmentAnything() const override;
    int rebuildSegmentAnything() override;
    void unloadCachedPixels() override;
    // The empty set offers no choice of composite op, since the inner group composes its masks by
    // its own rules.
    KXCoreStackMaskCompositeOps supportedCompositeOps() const override { return {}; }
    int addCachedItems(KXCoreStackCachedItemGroup& group) const override;
    // None tells applyBaseMaskTypeOverride to leave the outer base as it is. makeLegacyMask
    // reports the base type of the old group through its own out parameter.
    KXCoreStackDefaultMaskType baseMaskTypeOverride() const override { return kKXCoreStackDefaultMaskNone; }

    // Borrowed: the bundle keeps its reference, so a caller that holds on to the group has to
    // retain it.
    KXCoreStackMaskGroupLegacy* group() const { return mGroup; }
    // Shares ownership with the caller. makeLegacyMask attaches a fresh group first and loads the
    // stored settings into it afterwards.
    void setGroup(const KXSharedPtrCpp<KXCoreStackMaskGroupLegacy>& group);

private:
    // Keeps the inner group alive once the local pointer of the method that made it is gone.
    KXSharedPtrCpp<KXCoreStackMaskGroupLegacy> mGroup;
};
