#pragma once

class KXCoreStackBundle;
class KXCoreStackGroup;
class KXCoreStackNode;

/// Walks the bundles of a stack model from a given bundle across its groups, skipping groups without bundles:
/// `previous` towards lower indices (the bundles rendered after the current one), `renderPrevious` towards higher
/// ones. The iterator stays on the bundle it returns, so repeated calls go on from there; after running off either
/// end it keeps the last group it visited. A plain value; it holds no references, so the tree must not change while
/// it walks.
class KXCoreStackBundleIterator {
public:
    KXCoreStackBundleIterator() = default;
    KXCoreStackBundleIterator(const KXCoreStackBundleIterator&) = default;
    KXCoreStackBundleIterator& operator=(const KXCoreStackBundleIterator&) = default;
    virtual ~KXCoreStackBundleIterator() = default;

    /// Starts at the bundle. A null bundle, or one without a parent, leaves the iterator as it was; a parent that is no
    /// group fails with `kKXErrBadData`.
    int initializeFromBundle(KXCoreStackBundle* bundle);
    /// Borrowed; null at the end.
    KXCoreStackBundle* previous();
    KXCoreStackBundle* renderPrevious();

    /// Borrowed, or null.
    KXCoreStackGroup* group() const;
    int index() const { return mIndex; }

private:
    KXCoreStackBundle* bundleAt(int index) const;

    KXCoreStackNode* mGroup = nullptr; ///< A node of the group type.
    int mIndex = -1;
};
