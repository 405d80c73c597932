#pragma once

#include "Common/KXCoreEdit/Stack/KXCoreStackNode.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackPath.h"

class KXCorePixelPair;
class KXCoreStackCachedItemGroup;
class KXCoreStackChangeMsg;
class KXCoreStackCreateImageParams;
class KXCoreStackMips;

/// A weighted list of bundles that render as one chain: the image below the group goes into the last bundle, each
/// bundle's output into the one before it, and bundle 0's output is the group's. A group can be flattened: it then
/// keeps its pixels as a cached item and a mips and draws from them instead of running its bundles. No lock: the
/// thread that renders or edits its stack uses it.
class KXCoreStackGroup : public KXCoreStackNode {
public:
    KXCoreStackGroup();
    ~KXCoreStackGroup() override;

    int insertNodeAtIndex(KXCoreStackNode* node, int index) override;
    int removeNodeAtIndex(int index) override;
    int removeNode(KXCoreStackNode* node) override;
    void childChanged(KXCoreStackNode* child, CFStringRef key) override;
    int rotate(const KXCoreRotateParams& params) override;
    int containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect) override;
    void visit(IKXCoreStackTraversalDelegate* delegate) override;
    int copyPixels(KXCoreStackNode* source, const KXCoreStackCopyParams& params) override;

    /// `out` is owned by the caller.
    virtual int createImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out);
    /// A group that keeps its weight up to date stores a new one here and answers whether it changed.
    virtual bool needsResorting() { return false; }
    /// Enables or disables, and records each bundle as changed in `msg` when given.
    virtual int setEnabledExt(bool enabled, KXCoreStackChangeMsg* msg);
    /// Whether a disabled group is still drawn.
    virtual bool mustDraw() const { return false; }
    virtual bool canDraw() const;
    virtual bool shouldFlatten() const { return false; }

    bool operator==(const KXCoreStackGroup& other) const;
    bool operator!=(const KXCoreStackGroup& other) const { return !(*this == other); }
    bool isEqual(KXCoreStackGroup* other, bool withMasks) const;
    /// Borrowed, or null.
    KXCoreStackBundle* bundleAtIndex(int index) const;
    /// The last child, the first in render order.
    KXCoreStackBundle* lastBundle() const;
    /// Bundle 0's cached output for the render ID, borrowed.
    KXCoreImage* outputImage(const QString& renderID) const;
    bool hasMasks() const;
    bool hasGradientMasks() const;
    KXCoreStackPath path() const;
    int addCachedItems(KXCoreStackCachedItemGroup& items) const;

    // The group cache: flattened pixels that the group draws from.
    int cache(bool& loaded);
    KXCorePixelPair* cachePixelPair() const;
    void setCachePixelPair(KXCorePixelPair* pair);
    /// Keeps the pair as the group's pixels and stores them with the photo.
    int updateCachePixels(KXCorePixelPair* pair);
    /// Drops the flattened pixels, so that the bundles render again.
    virtual void resetCachePixels();
    KXCoreStackMips* stackMips() const { return mStackMips; }

protected:
    virtual int createGroupImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out);
    virtual int createGroupImageMustDraw(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out);
    bool loadCachedItem(const QString& photoID);
    /// Takes a reference; the scale of the pixels is worked out again for new ones.
    void setStackMips(KXCoreStackMips* mips);

private:
    int newMips(KXCorePixelPair* pair, KXSharedPtrCpp<KXCoreStackMips>& mips) const;

    KXSharedPtrCpp<KXCoreStackMips> mStackMips;
    /// Of the mips' pixels relative to the controller's original rectangle at 100 %; 0 until worked out.
    float mMipsScale = 0;
};

/// The develop group: drawn even when disabled.
class KXCoreStackGroupDevelop : public KXCoreStackGroup {
public:
    bool mustDraw() const override { return true; }
};
