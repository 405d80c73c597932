#pragma once

#include "Common/KXCoreEdit/Stack/KXCoreStackNode.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackPath.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Mask/KXPreviewBugModel.h"
#include "Common/KXCoreImage/Filters/Overlay/IKXCoreOverlayTarget.h"
#include "Platform/Core/KXColor.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFValue.h"

#include <QString>

class KXCoreFilter;
class KXCoreImage;
class KXCoreStackBundleInfo;
class KXCoreStackCacheEntry;
class KXCoreStackCachedItemGroup;
class KXCoreStackInstruction;
class KXCoreStackMaskBundleFlatten;
class KXCoreStackMaskBundleLine;
class KXCoreStackSnapShotInfo;
class KXCorePixelPair;
class KXCoreStackResetNameParams;
class KXCoreStackReloadSnapShotParams;
struct KXCoreFilterBrushMaskParams;
struct KXCoreStackBundleKind;
struct KXCoreStackCreateMaskParams;
struct StrokeElement;
struct __KXImage;

// The keys of a bundle's archive, beside those of the node.
inline constexpr CFStringRef kKXCoreStackBundleKeyMask = CFSTR("mask2");
inline constexpr CFStringRef kKXCoreStackBundleKeyOptionalName = CFSTR("optional_bundle_name");
inline constexpr CFStringRef kKXCoreStackBundleKeyPresetStyleID = CFSTR("preset_style_id");
inline constexpr CFStringRef kKXCoreStackBundleKeyInstruction = CFSTR("instruction");

/// One user-facing adjustment of an edit stack: a node whose children are filter items, chained from the first to
/// the last into an effect image, blended over the image below by its blending options and let through where its
/// mask group allows. The three images are cached per render ID in the node's render cache and dropped selectively:
/// an edit of the filters drops the effect images of this bundle and of the bundles rendered after it, a mask edit
/// this bundle's brush image and the effect images after it.
///
/// Every kind derives from it and is declared once by a `KXCoreStackBundleKind` (KXCoreStackBundleKind.h): its class
/// IDs, its items and the settings it archives under keys of its own, which the base carries through `createInfo`,
/// `loadInfo` and `reloadInfo`; a kind's own `reset` says which of them go back. A kind's file holds only its own
/// behaviour.
///
/// No lock: a stack is edited and rendered by one thread at a time, its stack controller's. `createImage` builds lazy
/// image nodes only; the engine renders them later on threads of its own.
class KXCoreStackBundle : public KXCoreStackNode, public IKXCoreOverlayTarget {
public:
    /// What an invalidation drops.
    enum InvalType : int32_t {
        kInvalEffectImage = 0,
        kInvalBrushImage = 1, ///< The mask's image.
        kInvalEntireImage = 2,
    };

    KXCoreStackBundle();
    ~KXCoreStackBundle() override;

    // The node's operations that a bundle changes.
    void setParent(KXCoreStackNode* parent) override;
    int reset() override;
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    /// A mask group's change drops the brush image, any other the effect image.
    void childChanged(KXCoreStackNode* child, CFStringRef key) override;
    void setEnabled(bool enabled) override;
    int rotate(const KXCoreRotateParams& params) override;
    int crop(const KXCoreCropParams& params) override;
    int makeUnique(const QString& fromID, const QString& toID) override;
    int containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect) override;
    void createExtendedDescription(int level, QTextStream& out) const override;
    void resourceInfo(KXCoreResourceInfo& info) const override;
    void removeUnusedCPUPixels() override;
    void visit(IKXCoreStackTraversalDelegate* delegate) override;
    int createNodeList(std::vector<KXCoreStackNode*>& list) override;

    // The bundle's own operations.

    /// The image road: `input` is the image below, borrowed; `out` is the caller's.
    virtual int createImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out);
    virtual bool autoAdjust() { return false; }
    /// Adds a gradient mask.
    virtual int addBug(__KXPreviewBugModel* model, const KXCoreStackCreateMaskParams& params);
    /// Fills a new bundle from its definition: names, class ID, flags, weight, one item per filter class and the
    /// blending options. Each filter class is tried; the first that fails is returned after the others were added.
    virtual int initWithBundleInfo(KXCoreStackBundleInfo* info);
    /// `createInfo` without the mask: undo records of parameters don't carry it.
    virtual int createInfoUndo(CFMutableDictionaryPtr& info);
    /// Reloads the values of a stored dictionary in place; no node is made or removed.
    virtual int reloadInfo(CFDictionaryRef info);
    virtual int resetName(KXCoreStackResetNameParams& params);
    virtual int resetBlendingOptions();
    virtual int reloadMask(KXCoreStackMaskGroup* mask);
    virtual int invertMask();
    virtual int resetMask(IKXCoreStackCtrlr* ctrlr);
    /// The caller owns the copy; without a mask the pointer is left alone.
    virtual int copyMask(KXCoreStackMaskGroup*& mask);
    virtual int pasteMask(KXCoreStackMaskGroup* mask);
    virtual void invalidateEffectImage() { invalidate(kInvalEffectImage, kInvalEffectImage); }
    virtual void invalidateEffectImageNoAbove() { invalidateImpl(kInvalEffectImage); }
    virtual void invalidateBrushImage() { invalidate(kInvalBrushImage, kInvalEffectImage); }
    virtual void invalidateEntireImage() { invalidate(kInvalEntireImage, kInvalEntireImage); }
    virtual void invalidateOnLayerTransform() {}
    virtual bool hasBlendingOptions() const { return bool(mBlendingOptions); }
    /// "blending_options" gives the blending options item.
    virtual KXCoreStackItem* stackItemWithClassID(const QString& classID) const;
    /// Whether every item is at its defaults.
    virtual bool isDefault();
    /// The items and the blending options; not the mask, the names, the settings or the instruction.
    virtual bool operator==(const KXCoreStackBundle& other) const;
    virtual bool operator!=(const KXCoreStackBundle& other) const { return !(*this == other); }
    /// The mask group's image, in its own geometry; a mask group is required.
    virtual int createMaskImage(KXCoreStackCreateImageParams& params, KXCoreImage*& out);
    virtual KXCoreStackDefaultMaskType initialMaskType() { return kKXCoreStackDefaultMaskWhite; }
    virtual bool supportsMask() const;
    virtual void invalidateEntireImageNoAbove();
    virtual bool isDocChangeBundle() const { return false; }
    virtual __KXImage* beforeTile() { return nullptr; }
    virtual __KXImage* afterTile() { return nullptr; }
    virtual bool canDisable() const { return true; }
    /// The filter chain over `input`.
    virtual int createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out);
    virtual void resetStackItemKey(KXCoreStackItem* item, CFStringRef key);
    /// The mask brought into the render's geometry by the stack controller, cached in `entry`.
    virtual int createBrushImage(KXCoreStackCreateImageParams& params, KXCoreStackCacheEntry* entry, KXCoreImage*& out);
    virtual int reloadInfoSnapShot(KXCoreStackSnapShotInfo* snapshot, KXCoreStackReloadSnapShotParams& params);
    virtual int reloadInfoSnapShot(CFDictionaryRef info, KXCoreStackReloadSnapShotParams& params);
    /// The caller owns it.
    virtual KXCoreStackInstruction* createInstructionInstance();
    virtual bool needsToBuildPixels();
    virtual bool mobileSafe() { return permanent() && !enabled(); }
    virtual void copyAuxProperties(KXCoreStackBundle*) {}
    virtual int createInfoSnapShot(KXCoreStackSnapShotInfo*& snapshot);
    virtual int rebuildAIQuickMask();
    virtual int rebuildSegmentAnything();
    virtual bool rebuildMaps() { return false; }
    virtual bool supportsLayerText() { return false; }
    virtual bool shouldFlattenMask();
    virtual int addCachedItems(KXCoreStackCachedItemGroup& items) const;

    // Names and flags.
    const QString& bundleName() const { return mBundleName; }
    void setBundleName(const QString& name) { mBundleName = name; }
    const QString& optionalBundleName() const { return mOptionalBundleName; }
    void setOptionalBundleName(const QString& name) { mOptionalBundleName = name; }
    const QString& presetStyleID() const { return mPresetStyleID; }
    void setPresetStyleID(const QString& styleID) { mPresetStyleID = styleID; }
    /// The user's name for the bundle, else its kind's.
    QString displayName() const { return mOptionalBundleName.isEmpty() ? mBundleName : mOptionalBundleName; }
    bool slow() const { return mSlow; }
    bool hdr() const { return mHDR; }
    void setHDR(bool hdr) { mHDR = hdr; }
    bool visible() const { return mVisible; }
    void setVisible(bool visible) { mVisible = visible; }

    /// The kind's declaration, found by the class ID; null for a class ID that no kind declares.
    const KXCoreStackBundleKind* kind() const;
    /// A setting of the kind, borrowed: the value stored, else the kind's initial one; null when the kind has no
    /// such setting.
    CFTypeRef setting(CFStringRef key) const;
    template <class T>
    T setting(CFStringRef key) const
    {
        return CFRead<T>(setting(key)).value_or(T());
    }
    /// Stores a setting of the kind; a key the kind doesn't declare is refused. Nothing is invalidated.
    int setSetting(CFStringRef key, CFValue value);
    /// Whether the settings of the kind equal the other bundle's.
    bool settingsEqual(const KXCoreStackBundle& other) const;

    // Items.
    /// Child `index` as an item, borrowed; null out of range or for a child of another kind.
    KXCoreStackItem* stackItemAtIndex(int index) const;
    /// The filter of item `index` when it is a `Filter`, borrowed; else null.
    template <class Filter>
    Filter* filterAtIndex(int index) const
    {
        return dynamic_cast<Filter*>(itemFilter(stackItemAtIndex(index)));
    }
    /// Makes an item of the filter class and inserts it (-1 appends). The list holds the only reference.
    int insertFilterWithClassNameAtIndex(CFStringRef className, CFDictionaryRef params, int index);
    int insertFilterWithClassNameAtIndex(const QString& className, CFDictionaryRef params, int index);
    /// Borrowed, or null.
    KXCoreStackItem* blendingOptionsItem() const { return mBlendingOptions; }

    // The mask, and the copies of it around a stroke or gradient edit.
    bool hasMask() const { return bool(mMask); }
    /// Borrowed, or null.
    KXCoreStackMaskGroup* mask() const { return mMask; }
    /// Also makes the bundle the group's parent.
    void setMask(KXCoreStackMaskGroup* mask);
    KXCoreStackMaskGroup* strokeBefore() const { return mStrokeBefore; }
    void setStrokeBefore(KXCoreStackMaskGroup* mask);
    KXCoreStackMaskGroup* strokeAfter() const { return mStrokeAfter; }
    void setStrokeAfter(KXCoreStackMaskGroup* mask);
    /// The mask group, made with its base mask when there is none. Borrowed.
    int makeMask(KXCoreStackMaskGroup*& mask);
    int setMaskEnabled(bool enabled);
    bool maskEnabled() const;
    KXCoreStackDefaultMaskType defaultMaskTypeWithInvert();
    bool allowsTransparency() const;
    bool hasBaseMaskPixels() const;
    void setBaseMaskPixels(KXCorePixelPair* pixels);
    void setFlattenMaskPixels(KXCoreStackMaskBundleFlatten* flatten, KXCorePixelPair* pixels);
    int makeFlattenMask(KXCoreStackMaskBundleFlatten*& flatten);
    void unloadCachedPixels();
    bool usesAIQuickMask() const;
    bool usesSegmentAnything() const;
    int createSingleMaskImage(KXCoreStackCreateImageParams& params, int index, KXCoreImage*& out);
    int indexOfMaskBundle(KXCoreStackMaskBundle* maskBundle) const;
    KXCoreStackMaskBundle* maskBundleWithUniqueID(const QString& uniqueID) const;
    int removeMaskBundle(KXCoreStackMaskBundle* maskBundle);
    int updateMaskBundle(KXCoreStackMaskBundle* maskBundle);
    int addLineMask(KXCoreStackMaskBundleLine* line);
    int makeLuminosityMask(bool useTransparency, const KXCoreStackCreateMaskParams& params);
    /// A depth mask on top, unless the top mask is one already.
    int makeDepthEstimationMask(const KXCoreStackCreateMaskParams& params);
    /// A raster mask of the picture at `scale`, compressed by `compression` (a raster filter's compression mode).
    int addMaskWithCompressionModeSky(__KXImage* image, float scale, uint32_t compression,
                                      const KXCoreStackCreateMaskParams& params);
    int addPortraitMask(__KXImage* image, float scale, const KXCoreStackCreateMaskParams& params);
    int beginStroke(KXCoreFilterBrushMaskParams& brush, const StrokeElement& element);
    int addToStroke(const StrokeElement& element);
    int endStroke();
    int startBug();
    int endBug();
    int deleteBug(__KXPreviewBugModel* model);
    int invalidateBug(__KXPreviewBugModel* model);
    int bugCount() const override;
    __KXPreviewBugModel* bugModelAtIndex(int index) const override;
    int indexOfBug(__KXPreviewBugModel* model) const override;
    __KXPreviewBugModel* selectedBug() const override;
    /// The node's, for the overlays.
    IKXCoreStackCtrlr* stackCtrlr() const override { return KXCoreStackNode::stackCtrlr(); }
    void setSelectedBug(__KXPreviewBugModel* model);

    // The instruction of snapshots and presets.
    KXCoreStackInstruction* instruction() const { return mInstruction; }
    void setInstruction(KXCoreStackInstruction* instruction);
    static int setInstructionInfo(CFMutableDictionaryRef info, KXCoreStackInstruction* instruction);
    static bool hasInstructionInfo(CFDictionaryRef info);
    static bool infoHasMask(CFDictionaryRef info);

    /// `operator==`, and with `withMasks` the masks too.
    bool isEqual(KXCoreStackBundle* other, bool withMasks) const;
    /// The parent's class ID, the bundle's and its index; empty without a parent.
    KXCoreStackPath path() const;
    bool parentGroupEnabled() const;
    /// Drops what a render ID cached, here and in the mask.
    void invalidateKey(const QString& key);
    /// Drops everything of this bundle alone, and tells no one.
    void invalidateSpecial() { invalidateImpl(kInvalEntireImage); }

    /// Keeps a count of live bundles in the log.
    static void setLogObjectUse(bool enabled);
    static int liveObjectCount();

protected:
    /// Drops this bundle's images of a kind; a kind that caches more drops that too.
    virtual void invalidateImpl(InvalType type);
    /// Whether the image road applies the brush image.
    virtual bool applyBrush() { return true; }
    /// A kind's hook before its filter chain is built.
    virtual int prepareToCreateImage(KXCoreStackCreateImageParams&) { return kKXNoError; }
    /// Drops the rendered images and the mask's pixels of a bundle that lives on only in snapshots.
    virtual void purgeSnapShotResources();

    /// `invalidateImpl` here and on every bundle rendered after this one, then tells the parent.
    void invalidate(InvalType self, InvalType above);

public:
    /// Counted by the stack snapshots that hold the bundle, so that one living only in snapshots can drop its images.
    void addSnapShotReference();
    void removeSnapShotReference();

protected:
    void purgeSnapShotResourcesIfNeeded();
    int makeBlendingOptions();
    bool areBlendingOptionsEqual(KXCoreStackItem* a, KXCoreStackItem* b) const;
    void setStackItemBlendingOptions(KXCoreStackItem* item);
    /// A float of item `index`'s filter, 0 when the bundle has no such item; the setter writes through the item, which
    /// tells the bundle only of a real change, and does nothing without the item.
    float itemParamFloat(int index, CFStringRef key) const;
    void setItemParamFloat(int index, CFStringRef key, float value);
    _KXVec3F itemParamKXVec3F(int index, CFStringRef key) const;
    void setItemParamKXVec3F(int index, CFStringRef key, _KXVec3F value);
    static KXCoreFilter* itemFilter(KXCoreStackItem* item);

protected:
    /// The settings of the bundle's kind into and out of an archive dictionary, as the archive steps carry them.
    void writeSettings(CFMutableDictionaryRef info) const;
    void readSettings(CFDictionaryRef info);
    /// `loadInfo` and `reloadInfo` without the settings of the kind, for a kind whose own loading comes between the
    /// base's and the reading of its settings.
    int loadBaseInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info);
    int reloadBaseInfo(CFDictionaryRef info);

private:
    int loadBlendingOptions(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info);
    int loadMask(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info);

    QString mBundleName;
    QString mOptionalBundleName;
    KXSharedPtrCpp<KXCoreStackMaskGroup> mMask;
    KXSharedPtrCpp<KXCoreStackMaskGroup> mStrokeBefore;
    KXSharedPtrCpp<KXCoreStackMaskGroup> mStrokeAfter;
    QString mPresetStyleID;
    KXSharedPtrCpp<KXCoreStackItem> mBlendingOptions;
    bool mSlow = false;
    bool mHDR = false;
    bool mVisible = true;
    int mSnapShotReferences = 0;
    KXSharedPtrCpp<KXCoreStackInstruction> mInstruction;
    /// The settings that were set or loaded, by key; the others have their initial values.
    CFMutableDictionaryPtr mSettings;
};
