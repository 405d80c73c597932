#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreStackArchiveDelegates.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Foundation/CFString.h"

#include <QString>

#include <functional>
#include <vector>

class IKXCoreStackCtrlr;
class IKXCoreStackDocCtrlr;
class KXCoreImage;
class KXCorePixelPair;
class KXCoreResourceInfo;
class KXCoreStackBundle;
class KXCoreStackCache;
class KXCoreStackCachedItem;
class KXCoreStackGroup;
class KXCoreStackItem;
class KXCoreStackLayer;
class KXCoreStackLayerGroup;
class KXCoreStackMaskBundle;
class KXCoreStackMaskGroup;
class KXCoreStackMaskSubGroup;
class KXCoreStackModel;
class KXCoreStackNode;
class KXCoreStackStrokeBundle;
class KXCoreStackStrokeGroup;
class QTextStream;
struct __KXImage;
struct KXCoreCropParams;
struct KXCoreRotateParams;
class KXCoreStackCopyParams;
struct t_KXCoreStackAsset;

/// What a node is, as its constructor sets it; containers create their children of their child type.
enum KXCoreStackNodeType : int32_t {
    kKXCoreStackNodeTypeNode = 0, ///< A plain node, or the document model.
    kKXCoreStackNodeTypeModel = 1,
    kKXCoreStackNodeTypeGroup = 2,
    kKXCoreStackNodeTypeBundle = 3, ///< Also the layer.
    kKXCoreStackNodeTypeItem = 4,
    kKXCoreStackNodeTypeMaskBundle = 5,
    kKXCoreStackNodeTypeMaskGroup = 6,
    kKXCoreStackNodeTypeLayerGroup = 7,
    kKXCoreStackNodeTypeLayer = 8, ///< A layer, as the layer group creates its children.
    kKXCoreStackNodeTypeStrokeGroup = 9,
    kKXCoreStackNodeTypeStrokeBundle = 10,
    kKXCoreStackNodeTypeMaskSubGroup = 11,
};

// The keys of node archives.
inline constexpr CFStringRef kKXCoreStackKeyGroups = CFSTR("groups");
inline constexpr CFStringRef kKXCoreStackKeyBundles = CFSTR("bundles");
inline constexpr CFStringRef kKXCoreStackKeyItems = CFSTR("items");
inline constexpr CFStringRef kKXCoreStackKeyLayers = CFSTR("layers");
inline constexpr CFStringRef kKXCoreStackKeyClassID = CFSTR("class_id");
inline constexpr CFStringRef kKXCoreStackKeyEnabled = CFSTR("enabled");
inline constexpr CFStringRef kKXCoreStackKeyVersion = CFSTR("version");
inline constexpr CFStringRef kKXCoreStackKeyFilters = CFSTR("filters");
inline constexpr CFStringRef kKXCoreStackKeyBlendingOptions = CFSTR("blending_options");
inline constexpr CFStringRef kKXCoreStackKeyWeight = CFSTR("weight");
inline constexpr CFStringRef kKXCoreStackKeySortByWeight = CFSTR("sort_by_weight");
inline constexpr CFStringRef kKXCoreStackKeyDestructive = CFSTR("destructive");
inline constexpr CFStringRef kKXCoreStackKeyPermanent = CFSTR("permanent");
inline constexpr CFStringRef kKXCoreStackKeyUniqueID = CFSTR("unique_id");

/// A walk over a stack: each node calls its willVisit callback, visits its children, then calls its didVisit
/// callback. Every callback does nothing unless overridden.
class IKXCoreStackTraversalDelegate : public CBaseCore {
public:
    virtual void willVisitDocCtrlr(IKXCoreStackDocCtrlr*) {}
    virtual void didVisitDocCtrlr(IKXCoreStackDocCtrlr*) {}
    virtual void willVisitStackCtrlr(IKXCoreStackCtrlr*) {}
    virtual void didVisitStackCtrlr(IKXCoreStackCtrlr*) {}
    virtual void willVisitModel(KXCoreStackModel*) {}
    virtual void didVisitModel(KXCoreStackModel*) {}
    virtual void willVisitDocModel(KXCoreStackNode*) {}
    virtual void didVisitDocModel(KXCoreStackNode*) {}
    virtual void willVisitGroup(KXCoreStackGroup*) {}
    virtual void didVisitGroup(KXCoreStackGroup*) {}
    virtual void willVisitBundle(KXCoreStackBundle*) {}
    virtual void didVisitBundle(KXCoreStackBundle*) {}
    virtual void willVisitMaskGroup(KXCoreStackMaskGroup*) {}
    virtual void didVisitMaskGroup(KXCoreStackMaskGroup*) {}
    virtual void willVisitMaskGroupLegacy(KXCoreStackNode*) {}
    virtual void didVisitMaskGroupLegacy(KXCoreStackNode*) {}
    /// Also for the legacy mask group's bundle.
    virtual void willVisitMaskBundle(KXCoreStackMaskBundle*) {}
    virtual void didVisitMaskBundle(KXCoreStackMaskBundle*) {}
    virtual void willVisitLayerGroup(KXCoreStackLayerGroup*) {}
    virtual void didVisitLayerGroup(KXCoreStackLayerGroup*) {}
    virtual void willVisitLayer(KXCoreStackLayer*) {}
    virtual void didVisitLayer(KXCoreStackLayer*) {}
    virtual void willVisitItem(KXCoreStackItem*) {}
    virtual void didVisitItem(KXCoreStackItem*) {}
    virtual void willVisitMaskSubGroup(KXCoreStackMaskSubGroup*) {}
    virtual void didVisitMaskSubGroup(KXCoreStackMaskSubGroup*) {}
    virtual void willVisitStrokeGroup(KXCoreStackStrokeGroup*) {}
    virtual void didVisitStrokeGroup(KXCoreStackStrokeGroup*) {}
    virtual void willVisitStrokeBundle(KXCoreStackStrokeBundle*) {}
    virtual void didVisitStrokeBundle(KXCoreStackStrokeBundle*) {}
};

/// The base of every node of an edit stack: the stack model, its groups, bundles and filter items, mask groups and
/// mask bundles, stroke groups and stroke bundles, layer groups and layers. It holds one reference on each child and
/// none on its parent. A node archives itself to a dictionary (`createInfo`, `loadInfo`), nodes are made by class ID
/// from a process-wide registry (`createNodeOfType`), and `visit` walks a tree depth first.
///
/// Nodes take no locks: a tree is used by one thread at a time, which its stack controller serialises. The registry is
/// filled before the first document is built and only read afterwards.
class KXCoreStackNode : public CBaseCore {
public:
    using Factory = std::function<KXCoreStackNode*()>;

    ~KXCoreStackNode() override;
    KXCoreStackNode(const KXCoreStackNode&) = delete;
    KXCoreStackNode& operator=(const KXCoreStackNode&) = delete;

    virtual void setParent(KXCoreStackNode* parent) { mParent = parent; }
    /// A sorted container ignores the index and keeps weight order; otherwise an index outside the children appends.
    virtual int insertNodeAtIndex(KXCoreStackNode* node, int index);
    /// A null node fails before anything is removed.
    virtual int replaceNodeAtIndex(KXCoreStackNode* node, int index);
    virtual int replaceNodeWithNode(KXCoreStackNode* oldNode, KXCoreStackNode* newNode);
    virtual int removeNodeAtIndex(int index);
    /// Borrowed; null (and logged) out of range.
    virtual KXCoreStackNode* nodeAtIndex(int index) const;
    virtual int reset();
    /// A node that is no child is ignored.
    virtual int removeNode(KXCoreStackNode* node);
    /// `delegate` may be null. On failure `info` holds what was built so far, and the caller drops it.
    virtual int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info);
    virtual int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info);
    virtual int loadChildren(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info);
    virtual void childChanged(KXCoreStackNode* child, CFStringRef key);
    virtual bool enabled() const { return mEnabled; }
    /// Tells the parent before it stores a new value.
    virtual void setEnabled(bool enabled);
    /// The controller of the stack the node is in; null outside one.
    virtual IKXCoreStackCtrlr* stackCtrlr() const;
    virtual void didAddToParent() {}
    virtual void willRemoveFromParent() {}
    virtual int finalize(IKXCoreStackCtrlr* ctrlr, bool flag);
    virtual int rotate(const KXCoreRotateParams&) { return 0; }
    virtual int crop(const KXCoreCropParams&) { return 0; }
    virtual int makeUnique(const QString& fromID, const QString& toID);
    virtual int containerRectChanged(_KXRectF& oldRect, _KXRectF& newRect);
    virtual bool cachedItemDirty() const;
    virtual void createDescription(int level, QTextStream& out) const;
    virtual void createExtendedDescription(int /*level*/, QTextStream& /*out*/) const {}
    virtual void resourceInfo(KXCoreResourceInfo& info) const;
    virtual void removeUnusedCPUPixels();
    virtual void requiredAssets(std::vector<t_KXCoreStackAsset>& assets) const;
    virtual void visit(IKXCoreStackTraversalDelegate* delegate) = 0;
    /// The non-temporary subtree in pre-order, without references; valid while the tree is unchanged.
    virtual int createNodeList(std::vector<KXCoreStackNode*>& list);
    virtual int copyPixels(KXCoreStackNode* source, const KXCoreStackCopyParams& params);

    KXCoreStackNode* parent() const { return mParent; }
    const QString& classID() const { return mClassID; }
    void setClassID(const QString& classID) { mClassID = classID; }
    const QString& uniqueID() const { return mUniqueID; }
    void setUniqueID(const QString& uniqueID) { mUniqueID = uniqueID; }
    KXCoreStackNodeType type() const { return mType; }
    int weight() const { return mWeight; }
    void setWeight(int weight) { mWeight = weight; }
    bool sortByWeight() const { return mSortByWeight; }
    void setSortByWeight(bool sort) { mSortByWeight = sort; }
    bool permanent() const { return mPermanent; }
    void setPermanent(bool permanent) { mPermanent = permanent; }
    bool destructive() const { return mDestructive; }
    void setDestructive(bool destructive) { mDestructive = destructive; }
    bool empty() const { return mEmpty; }
    void setEmpty(bool empty) { mEmpty = empty; }
    bool temporary() const { return mTemporary; }
    void setTemporary(bool temporary) { mTemporary = temporary; }
    CFStringRef childrenKey() const { return mChildrenKey; }
    KXCoreStackNodeType childType() const { return mChildType; }
    /// Borrowed pointers; the node holds one reference on each.
    const std::vector<KXCoreStackNode*>& children() const { return mChildren; }
    int childCount() const { return int(mChildren.size()); }
    KXCoreStackNode* lastChild() const { return mChildren.empty() ? nullptr : mChildren.back(); }

    KXCoreStackCache* stackCache() const { return mStackCache; }
    void setStackCache(KXCoreStackCache* cache);
    KXCoreStackCachedItem* cachedItem() const { return mCachedItem; }
    void setCachedItem(KXCoreStackCachedItem* item);
    /// The cached item, made empty when there is none. Borrowed.
    KXCoreStackCachedItem* makeCachedItem();
    /// The output of the render cache's entry for `renderID`, borrowed, or null.
    KXCoreImage* outputImage(const QString& renderID) const;

    int indexOfNode(const KXCoreStackNode* node) const;
    bool containsNode(const KXCoreStackNode* node) const { return indexOfNode(node) >= 0; }
    KXCoreStackNode* nodeWithClassID(const QString& classID) const;
    KXCoreStackNode* nodeWithUniqueID(const QString& uniqueID) const;
    int countNodesWithClassID(const QString& classID) const;
    /// Moves a child without reference changes, hooks or notification. `from` must be a child's index: a negative one
    /// gives 1005, and the caller keeps it below the child count. A `to` outside the children appends.
    int moveChild(int from, int to);
    /// Releases every child, without removal hooks.
    int removeAllChildren();
    int reverseChildren();
    /// The controller's CPU count, 0 without a controller.
    int cacheThreadCount() const;
    /// Stores pixels built at `scale` as the cached item (made if there is none) under `photoID`, written with the
    /// controller's CPU count; the item keeps its GUID.
    int saveCachedItem(const QString& photoID, __KXImage* image, float scale);
    int saveCachedItem(const QString& photoID, KXCorePixelPair* pair, float scale);
    static bool isPhotoSettingsContext(IKXCoreStackCreateArchiveDelegate* delegate);
    static bool isPresetOrStyleContext(IKXCoreStackLoadArchiveDelete* delegate);

    /// A second registration of a class ID is ignored.
    static void registerNode(const QString& classID, const Factory& factory);
    static bool isRegistered(const QString& classID);
    /// A new node (owned by the caller), or null when the ID is not registered.
    static KXCoreStackNode* createInstance(const QString& classID);
    /// The registered class, else a fixed class per node type; null (1016 logged) for a type without one.
    static KXCoreStackNode* createNodeOfType(KXCoreStackNodeType type, const QString& classID);
    /// On a load failure the node stays in `node`, owned by the caller.
    static int createNodeWithInfo(KXCoreStackNodeType type, IKXCoreStackLoadArchiveDelete* delegate,
                                  CFDictionaryRef info, KXCoreStackNode*& node);
    /// From an XML property list.
    static int createNodeWithData(KXCoreStackNodeType type, IKXCoreStackLoadArchiveDelete* delegate, CFDataRef data,
                                  KXCoreStackNode*& node);
    static int createNodeWithData(KXCoreStackNodeType type, CFDataRef data, KXCoreStackNode*& node);

protected:
    /// A node of `type` whose children, if `childrenKey` is given, are archived under it and made as `childType`.
    explicit KXCoreStackNode(KXCoreStackNodeType type = kKXCoreStackNodeTypeNode, CFStringRef childrenKey = nullptr,
                             KXCoreStackNodeType childType = kKXCoreStackNodeTypeNode);

    void setType(KXCoreStackNodeType type) { mType = type; }
    void setChildrenKey(CFStringRef key, KXCoreStackNodeType childType)
    {
        mChildrenKey = key;
        mChildType = childType;
    }

private:
    KXCoreStackNode* mParent = nullptr;
    QString mClassID;
    std::vector<KXCoreStackNode*> mChildren;
    KXCoreStackNodeType mType = kKXCoreStackNodeTypeNode;
    CFStringRef mChildrenKey = nullptr;
    KXCoreStackNodeType mChildType = kKXCoreStackNodeTypeNode;
    KXSharedPtrCpp<KXCoreStackCache> mStackCache;
    int mWeight = 0;
    bool mEnabled = true;
    bool mSortByWeight = false;
    bool mPermanent = false;
    bool mDestructive = false;
    bool mEmpty = false;
    bool mTemporary = false;
    KXSharedPtrCpp<KXCoreStackCachedItem> mCachedItem;
    QString mUniqueID;
};
