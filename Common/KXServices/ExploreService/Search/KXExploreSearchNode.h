#pragma once

#include "Common/KXServices/ExploreService/Search/KXExploreSearchContext.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QJsonObject>
#include <QList>

#include <atomic>

class IKXExploreToolsForFilter;
class KXExploreBaseItem;
class KXNDPresetWrapper;
#include "Platform/Foundation/CFBase.h"

/// A search node's stored form lacks a required key.
inline constexpr int kKXErrSearchNodeJson = 1090;

/// One node of a search tree: its own criteria (the left parameters), child nodes combined by its operation (the
/// left nodes) and an optional right node. The tree decides item by item whether an item is a hit.
///
/// A node owns one reference to its context, parameters, left nodes and right node; the getters lend them. A tree is
/// built on one thread; once built, matching and the other const queries may run on it from several threads.
class KXExploreSearchNode : public CBaseCore {
public:
    enum SearchOperation : int {
        kSearchOperationNone = 0,
        kSearchOperationAnd = 1,
        kSearchOperationOr = 2,
        kSearchOperationNot = 3,
    };
    enum SearchType : int { kSearchTypeDatabase = 0, kSearchTypeObjectCache = 1 };
    enum Intent : int { kIntentNone = 0 };

    KXExploreSearchNode();
    explicit KXExploreSearchNode(const KXExploreSearchParams& params);
    KXExploreSearchNode(const KXExploreSearchNode& other);
    explicit KXExploreSearchNode(const KXExploreSearchNode* other);
    KXExploreSearchNode& operator=(const KXExploreSearchNode& other);
    KXExploreSearchNode& operator=(const KXExploreSearchNode* other);
    ~KXExploreSearchNode() override;

    /// A new tree, owned by the caller.
    KXExploreSearchNode* deepCopy() const;
    void clear();

    void addLeftNode(KXExploreSearchNode* node);
    void setLeftNode(KXExploreSearchNode* node);
    QList<KXExploreSearchNode*> getLeftNodes() const;
    void setRightNode(KXExploreSearchNode* node);
    KXExploreSearchNode* getRightNode() const { return mRightNode.get(); }
    void setOperation(SearchOperation op);
    SearchOperation getOperation() const { return mOperation; }
    void setLeftParams(const KXExploreSearchParams& params);
    void setLeftParams(KXExploreSearchParams* params);
    KXExploreSearchParams* getLeftParams() const { return mLeftParams.get(); }
    void setContext(KXExploreSearchContext* context);
    KXExploreSearchContext* context() const { return mContext.get(); }

    int version() const { return mVersion; }
    bool enabled() const { return mEnabled; }
    void setEnabled(bool enabled) { mEnabled = enabled; }
    bool navigationLocked() const { return mNavigationLocked; }
    void setNavigationLocked(bool locked) { mNavigationLocked = locked; }
    int threads() const { return mThreads; }
    void setThreads(int threads) { mThreads = threads; }
    SearchType searchType() const { return mSearchType; }
    void setSearchType(SearchType type) { mSearchType = type; }
    Intent intent() const { return mIntent; }
    void setIntent(Intent intent) { mIntent = intent; }
    int nodeType() const { return mNodeType; }
    void setNodeType(int type) { mNodeType = type; }
    const QString& reference() const { return mReference; }
    void setReference(const QString& reference) { mReference = reference; }
    const QString& styleGuid() const { return mStyleGuid; }
    void setStyleGuid(const QString& guid) { mStyleGuid = guid; }

    // Forwarded to the node's own parameters.
    KXExploreKey album() const;
    void setAlbum(const KXExploreKey& key);
    QSet<KXExploreKey> parents() const;
    void addParent(const KXExploreKey& key);
    void setParent(const KXExploreKey& key);
    void setParents(const std::vector<KXExploreKey>& keys);
    void clearParents();
    KXExploreKey catalogToSearch() const;
    void setCatalogToSearch(const KXExploreKey& key);
    void setCatalog(bool catalog);
    void clearCatalog();
    bool catalogRoot() const;
    bool recursive() const;
    void setRecursive(bool recursive);
    bool searchRootWatchedContent() const;
    void setExists(int exists);
    bool sourceOnline() const;
    bool sourceOnlineEmpty() const;
    /// Written into the right node's parameters, which a default right node is made for when there is none.
    void setSourceOnline(bool online);
    /// The item types of the node and of its chain of right nodes.
    QSet<int> types() const;
    void setTypes(const QSet<int>& types, KXExploreSearchOperator op);
    void clearTypes();
    int cloudConnectState() const;
    void setCloudConnectState(int state, KXExploreSearchOperator op);
    bool isCloudConnectStateEmpty() const;
    bool groupRawPlusJpg() const;
    void setGroupRawPlusJpg(bool group);
    KXExploreSearchOperator labelsOperator() const;
    KXExploreSearchOperator ratingOperator() const;
    KXExploreSearchOperator userFlagsOperator() const;
    bool ratingSatisifed(int rating) const;
    QString debugName() const;
    void setDebugName(const QString& name);
    bool valid() const;

    // Over the whole tree.
    bool catalog() const;
    bool ignoreOfflineStatus() const;
    bool isCloudConnectStateSynced() const;
    bool requiresMetadata() const;
    bool hadANDOperation() const;
    bool hadOROperation() const;
    bool getAllSearchParams(QList<KXExploreSearchParams>& params) const;
    KXExploreSearchNode* findByReference(const QString& reference) const;
    bool labelsEmpty() const;
    bool ratingEmpty() const;
    bool userFlagsEmpty() const;
    bool everythingEmpty() const;
    QStringList labels() const;
    KXExploreSearchParams::_Value rating() const;
    QList<int> userFlags() const;
    bool everything(QString& text, KXExploreSearchOperator& op) const;
    bool isRootCriteriaEmpty() const;
    bool isUserCriteriaEmpty() const;
    bool isFileCriteriaEmpty() const;
    bool isEmpty() const;

    /// Whether the item is a hit. `lockItem` reads the item's changing fields under its lock; `useObjectCache` lets
    /// criteria read related items through the tools' object cache.
    bool matchAdvanced(const KXExploreBaseItem* item, bool lockItem, bool useObjectCache,
                       IKXExploreToolsForFilter* tools) const;
    bool userCriteriaSatified(bool unused, const KXExploreBaseItem* item, bool lockItem,
                              const KXExploreSearchParams& params, IKXExploreToolsForFilter* tools) const;
    bool ndeSatisfied(const KXExploreBaseItem* item, bool lockItem, IKXExploreToolsForFilter* tools) const;

    QJsonObject createJson() const;
    /// For a newly constructed node: replaces the context and parameters, appends left nodes, replaces the right one.
    int loadJson(const QJsonObject& json);
    int createData(CFDataRef* data) const;
    int loadJson(CFDataRef data);
    int createPreset(KXNDPresetWrapper** preset) const;
    QString toString(int unused = 0) const;

private:
    bool matchAdvancedImpl(const KXExploreBaseItem* item, bool lockItem, bool useObjectCache,
                           IKXExploreToolsForFilter* tools) const;
    void assign(const KXExploreSearchNode& other);
    template <class Test>
    bool anyInTree(Test test) const;
    template <class Empty>
    const KXExploreSearchNode* firstSet(Empty empty, bool ownNeedsEnabled) const;

    int mVersion = 4;
    bool mNavigationLocked = false;
    int mThreads = 1;
    SearchType mSearchType = kSearchTypeDatabase;
    bool mEnabled = true;
    KXSharedPtrCpp<KXExploreSearchContext> mContext;
    QString mStyleGuid;
    Intent mIntent = kIntentNone;
    int mNodeType = 0;
    QString mReference;
    SearchOperation mOperation = kSearchOperationNone;
    KXSharedPtrCpp<KXExploreSearchParams> mLeftParams;
    QList<KXSharedPtrCpp<KXExploreSearchNode>> mLeftNodes;
    KXSharedPtrCpp<KXExploreSearchNode> mRightNode;
};
