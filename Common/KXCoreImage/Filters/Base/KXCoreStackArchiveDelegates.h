#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Foundation/CFBase.h"

class KXCoreStackNode;

/// What an archive is for. In the preset and style contexts nodes leave out what belongs to one photo.
enum KXCoreStackArchiveContext : int {
    kKXCoreStackArchiveContextPhotoSettings = 0,
    kKXCoreStackArchiveContextPhotoSettingsCompare = 1,
    kKXCoreStackArchiveContextPreset = 2,
    kKXCoreStackArchiveContextStyle = 3,
};

/// Steers the writing of a stack's archive. Every answer has a default, so a writer overrides only what it decides.
class IKXCoreStackCreateArchiveDelegate : public CBaseCore {
public:
    virtual bool shouldCreateInfo(KXCoreStackNode*) { return true; }
    /// Asked by no writer of the stack; kept for whoever holds a delegate.
    virtual bool reservedQuery() { return true; }
    virtual void didCreateInfo(KXCoreStackNode*, CFMutableDictionaryRef) {}
    /// Whether the stack controller writes its target ("target_group_id", "target_bundle_index",
    /// "insert_effects_group").
    virtual bool saveTargetInfo() { return false; }
    /// Whether nodes marked empty are written: by default, when the target is.
    virtual bool saveEmptyNodes() { return saveTargetInfo(); }
    virtual bool pruneMasks() { return false; }
    /// Whether a bundle writes its "optional_bundle_name".
    virtual bool saveOptionalBundleName() { return true; }
    virtual bool modelSettings() { return true; }
    virtual bool saveSegmentMap() { return true; }
    virtual KXCoreStackArchiveContext context() { return kKXCoreStackArchiveContextPhotoSettings; }
};

/// Steers the reading of a stack's archive. (The name is the one that callers have always used.)
class IKXCoreStackLoadArchiveDelete : public CBaseCore {
public:
    /// Called on each node made from the archive, before it loads.
    virtual void willLoadNode(KXCoreStackNode*) {}
    virtual bool shouldAddChild(KXCoreStackNode* /*parent*/, KXCoreStackNode* /*child*/) { return true; }
    /// Whether a bundle loads its archived "mask2".
    virtual bool shouldLoadMask2() { return true; }
    virtual KXCoreStackArchiveContext context() { return kKXCoreStackArchiveContextPhotoSettings; }
};

/// A load delegate that only answers one context.
class KXCoreStackLoadArchiveContextDelegate final : public IKXCoreStackLoadArchiveDelete {
public:
    explicit KXCoreStackLoadArchiveContextDelegate(KXCoreStackArchiveContext context)
        : mContext(context)
    {
    }
    KXCoreStackArchiveContext context() override { return mContext; }

private:
    KXCoreStackArchiveContext mContext;
};
