#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreItemCullable.h"

/// The catalog item of a folder on disk: its children, their order, and how it is cataloged and watched.
///
/// The "previously" and "changed" accessors describe the last change until `postUpdateCleanup` forgets it.
class KXExploreFolder : public KXExploreItemCullable {
public:
    static constexpr int kIsRootAttrID = 3001;
    static constexpr int kChildrenAttrID = 3002;
    static constexpr int kPublishedAttrID = 3003;
    static constexpr int kWatchedAttrID = 3004;
    static constexpr int kWatchedRootNodeAttrID = 3005;
    static constexpr int kPreviewImageAttrID = 3006;
    static constexpr int kPreviewPhotoKeyAttrID = 3007;
    static constexpr int kCatalogCountKeyAttrID = 3008;
    static constexpr int kCatalogRootKeyAttrID = 3009;
    static constexpr int kWatchedCountAttrID = 3010;
    static constexpr int kDecendantCountAttrID = 3011;
    static constexpr int kOrderMapAttrID = 3012;
    static constexpr int kUserCatalogPreviewSizePolicyAttrID = 3013;
    static constexpr int kBigFolderAttrID = 3014;
    static constexpr int kFavoriteKeyAttrID = 3015;
    static constexpr int kCatalogKeyAttrID = 3016;
    static constexpr int kCatalogScanFrequencyAttrID = 3017;
    static constexpr int kCatalogAnalysisAttrID = 3018;

    KXExploreFolder()
        : KXExploreItemCullable(kExploreItemTypeFolder)
    {
    }

    KXExploreFolder* instantiate() const override { return new KXExploreFolder; }
    int copy(KXExploreBaseItem* target) const override;
    /// Takes the other folder's children and their order, but nothing of its catalog, watch or preview state.
    int merge(const KXExploreBaseItem* other) override;
    void postUpdateCleanup() override { mLastChange = {}; }

    void addChild(const KXExploreKey& key);
    /// `guid` is only passed on in the change hint.
    void removeChild(const KXExploreKey& key, const QString& guid);
    void clearChildren();
    void setChildren(const std::vector<KXExploreKey>& keys);
    int getChildren(std::vector<KXExploreKey>& keys) const override;
    bool hasChild(const KXExploreKey& key) const { return mChildren.contains(key); }
    int countChildren() const { return static_cast<int>(mChildren.size()); }
    /// Makes room for this many children.
    void hintChildrenSize(int count) { mChildren.reserve(std::max(count, 0)); }
    /// `newKey` becomes a child even when `oldKey` was none.
    int rekeyChild(const KXExploreKey& oldKey, const KXExploreKey& newKey) override;

    int getChildrenOrder(QMap<KXExploreKey, int>& order) const override;
    void setChildrenOrder(const QMap<KXExploreKey, int>& order);
    int setChildOrder(const KXExploreKey& key, int position) override;
    int clearChildrenOrder() override;

    bool catalog() const { return mCatalog || mCatalogCount.value > 0; }
    bool previouslyCataloged() const { return mLastChange.wasCataloged; }
    /// Sets the catalog flag and leaves the count of catalog requests alone.
    void setCatalog(bool catalog);
    /// The catalog flag as 0 or 1, not the number of requests.
    int catalogCount() const { return mCatalog ? 1 : 0; }
    /// These count the requests to catalog the folder; the catalog flag follows the count.
    void setCatalogCount(int count);
    /// One more request: the folder is cataloged from now on, whatever the count was.
    void incrementCatalog();
    void decrementCatalog();
    bool catalogRoot() const { return mCatalogRoot.value; }
    bool previouslyCatalogedRoot() const { return mLastChange.wasCatalogRoot; }
    bool catalogRootChanged() const { return mLastChange.catalogRootChanged; }
    /// Becoming a root also raises the catalog flag.
    void setCatalogRoot(bool isRoot);

    EKXExploreCatalogPreviewPolicy userPreviewSizePolicy() const { return mPreviewPolicy.value; }
    bool userCatalogPreviewSizePolicyChanged() const { return mLastChange.previewPolicyChanged; }
    int setUserPreviewSizePolicy(EKXExploreCatalogPreviewPolicy policy);
    int catalogScanFrequency() const { return mScanFrequency.value; }
    void setCatalogScanFrequency(int frequency) { change(mScanFrequency, frequency); }
    int catalogAnalysis() const { return mAnalysis.value; }
    void setCatalogAnalysis(int analysis) { change(mAnalysis, analysis); }

    bool watched() const { return mLegacyWatched || mWatchCount.value > 0; }
    bool watchedRoot() const { return mWatchedRoot; }

    bool isRoot() const { return mIsRoot.value; }
    void setRoot(bool isRoot) { change(mIsRoot, isRoot); }
    int getPublished(bool& published) const override;
    bool publishedEmpty() const { return !mPublished.isSet; }
    void setPublished(bool published);
    bool favorite() const { return mFavorite.value; }
    void setFavorite(bool favorite) { change(mFavorite, favorite, kExploreHintFavoriteChanged); }
    bool getBigFolder() const { return mBigFolder; }
    void setBigFolder(bool isBig) { change(mBigFolder, isBig); }
    int descendantCount() const { return mDescendantCount.value; }
    bool descendantCountEmpty() const { return !mDescendantCount.isSet; }
    int setDescendantCount(int count);
    QString previewImageResource() const { return mPreviewImage; }
    void setPreviewImageResource(const QString& resource) { change(mPreviewImage, resource); }
    KXExploreKey previewPhotoKey() const override { return mPreviewPhotoKey; }
    int setPreviewPhotoKey(const KXExploreKey& key) override;

    using KXExploreBaseItem::show;
    QString show(ShowType type) const override;
    QString showJson() const { return show(kShowJson); }

protected:
    // The rest of the watch state is the catalog service's.
    friend class KXExploreService;
    friend class KXExploreToolsForResultClient;
    friend struct KXExploreFolderTestAccess;

    /// The flag that catalogs had before watches were counted.
    bool watched_v10() const { return mLegacyWatched; }
    int watchedCount() const { return mWatchCount.value; }
    void incrementWatchCount() { setWatchCount(mWatchCount.value + 1); }
    void decrementWatchCount();
    void setWatchCount(int count) { change(mWatchCount, count, kExploreHintWatchedChanged); }
    bool previouslyWatchedRoot() const { return mLastChange.wasWatchedRoot; }
    bool watchedRootChanged() const { return mLastChange.watchedRootChanged; }
    void setWatchedRoot(bool isRoot);

    int readBytes(KXExplorePersistableStream& stream, bool flag) override;
    int readBytesSelf(KXExplorePersistableStream& stream, int tag, bool flag) override;
    int writeBytes(KXExplorePersistableStream& stream) const override;

private:
    static constexpr int kDefaultAnalysis = 2;

    struct LastChange {
        bool wasCataloged = false;
        bool wasCatalogRoot = false;
        bool catalogRootChanged = false;
        bool wasWatchedRoot = false;
        bool watchedRootChanged = false;
        bool previewPolicyChanged = false;
    };

    template <typename Self, typename Visitor>
    static void visitFields(Self& self, Visitor& field);
    template <typename Self, typename Visitor>
    static void visitTrailingFields(Self& self, Visitor& field);
    void takeFolderAttributes(const KXExploreFolder& source);

    KXExploreKeySet mChildren;
    QMap<KXExploreKey, int> mOrder;
    KXExploreAttribute<int> mDescendantCount;
    KXExploreAttribute<bool> mIsRoot;
    KXExploreAttribute<bool> mPublished;
    KXExploreAttribute<bool> mFavorite;
    bool mBigFolder = false;
    QString mPreviewImage;
    KXExploreKey mPreviewPhotoKey;

    bool mCatalog = false;
    KXExploreAttribute<int> mCatalogCount;
    KXExploreAttribute<bool> mCatalogRoot;
    KXExploreAttribute<EKXExploreCatalogPreviewPolicy> mPreviewPolicy;
    KXExploreAttribute<int> mScanFrequency;
    KXExploreAttribute<int> mAnalysis {kDefaultAnalysis};

    bool mLegacyWatched = false;
    /// The set flag of "Watched": raised by a record that holds it and by becoming a watched root.
    bool mLegacyWatchedSet = false;
    bool mWatchedRoot = false;
    KXExploreAttribute<int> mWatchCount;
    LastChange mLastChange;
};
