#pragma once

#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"

/// What the healing group needs of its strokes; the healing-stroke bundle implements it beside `KXCoreStackBundle`.
class IKXCoreStackHealingStroke {
public:
    virtual ~IKXCoreStackHealingStroke() = default;

    /// The first stroke in render order applies the gamma curve to what it gets; the last removes it from its result.
    virtual void setApplyGamma(bool apply) = 0;
    virtual void setRemoveGamma(bool remove) = 0;
    /// A text of the stroke's extent and its source and destination offsets.
    virtual QString createUniqueKey() const = 0;
    /// Takes over the healing meshes that `source` has computed and this stroke lacks.
    virtual int mergeMesh(KXCoreStackBundle* source) = 0;
};

inline constexpr CFStringRef kKXCoreStackKeyHealVersion = CFSTR("heal_version");

/// The group of the healing brush: each bundle is one healing stroke. Its strokes render as one chain that applies
/// the gamma curve where it starts and removes it where it ends. It is flattened except while the user paints into
/// it. No lock: its stack's thread uses it.
class KXCoreStackGroupHeal : public KXCoreStackGroup {
public:
    static constexpr int kHealVersion = 1;

    int insertNodeAtIndex(KXCoreStackNode* node, int index) override;
    int removeNodeAtIndex(int index) override;
    int removeNode(KXCoreStackNode* node) override;
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int copyPixels(KXCoreStackNode* source, const KXCoreStackCopyParams& params) override;
    int createImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;
    bool needsResorting() override;
    int setEnabledExt(bool enabled, KXCoreStackChangeMsg* msg) override;
    bool shouldFlatten() const override;

    bool liveEdit() const { return mLiveEdit; }
    /// Live editing renders the strokes again.
    void setLiveEdit(bool live);

protected:
    int createGroupImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;
    bool allChildrenEnabledOld() const;
    void upgradeVersion0To1();

private:
    void invalidateTop();

    bool mLiveEdit = false;
};
