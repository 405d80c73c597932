#pragma once

#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"

struct __KXImage;

/// What the retouch group needs of its bundles; the retouch bundles implement it beside `KXCoreStackBundle`.
class IKXCoreStackRetouchBundle {
public:
    virtual ~IKXCoreStackRetouchBundle() = default;

    /// The bundle's tile of the repaired rectangle after its repair (`after`) or before it; with `load` a missing
    /// after tile is first read from the bundle's cached item. Borrowed; null without one.
    virtual __KXImage* retouchTileForReplay(bool after, KXCorePixelPair* target, bool load) = 0;
};

inline constexpr CFStringRef kKXCoreStackKeyRetouchVersion = CFSTR("retouch_version");

/// The group of the retouch tools. It is never drawn as a chain: each retouch bundle keeps its repair as a before
/// and an after tile, and the group replays them into pixels, and keeps the retouched pixels of a layer as a
/// half-size group cache. No lock; its replays wait for the pixel creator.
class KXCoreStackGroupRetouch : public KXCoreStackGroup {
public:
    /// Which tiles a replay uses: the after tiles in index order, or (any other value) the before tiles in reverse.
    enum RetouchSet : int { kRetouchBefore = 0, kRetouchAfter = 1 };
    static constexpr int kRetouchVersion = 1;
    /// The scale of the stored group cache relative to the pixels it was made from.
    static constexpr float kRetouchCacheScale = 0.5f;

    int insertNodeAtIndex(KXCoreStackNode* node, int index) override;
    int removeNodeAtIndex(int index) override;
    int removeNode(KXCoreStackNode* node) override;
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int rotate(const KXCoreRotateParams& params) override;
    bool canDraw() const override { return false; }

    /// Replays tiles into `pixels`; each replayed bundle is recorded in `msg`. A failed replay is returned.
    int applyRetouch(RetouchSet set, KXCorePixelPair* pixels, KXCoreStackChangeMsg* msg);
    /// Stores the pixels at half size as the group cache under `key`.
    int save(const QString& key, KXCorePixelPair* pixels);
    /// Draws the group cache into `pixels` at `scale`, which then hold the retouched pixels; false when there is none.
    /// A cache that reaches beyond the original (a canvas that grew) is drawn over the union of both.
    bool apply(const QString& key, KXCorePixelPair* pixels, float scale);
    bool hasGroupCache(const QString& key) const;
    bool hasContentAwareFill() const { return mHasContentAwareFill; }

protected:
    /// Switching replays into the stack controller's chroma pixels; a failed replay is only logged.
    int setEnabledExt(bool enabled, KXCoreStackChangeMsg* msg) override;
    void updateContentAwareFillState();
    bool allChildrenEnabledOld() const;
    void upgradeVersion0To1();

private:
    /// The bundles to replay, in order, with their tiles; `blitted` tells whether any tile was drawn.
    int replay(bool after, bool forward, bool load, bool enableBundles, KXCorePixelPair* target,
               KXCoreStackChangeMsg* msg, bool withOldInfo, bool& blitted);

    bool mHasContentAwareFill = false;
};
