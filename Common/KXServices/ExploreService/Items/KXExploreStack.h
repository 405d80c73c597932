#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"

#include <QStringList>

/// Photos that are shown as one, with one of them on top. A stack knows its members by guid.
///
/// The operations that take or give keys ask the catalog service, and fail with `kKXErrNotReady` while it isn't
/// running.
class KXExploreStack : public KXExploreBaseItem {
public:
    /// Whether the stack is shown collapsed or expanded. The host gives the other values their meaning.
    enum VisualState : int {
        kVisualStateDefault = 1,
    };

    static constexpr int kItemsAttrID = 11001;
    static constexpr int kOrderMapAttrID = 11002;
    static constexpr int kVisualStateAttrID = 11003;

    KXExploreStack()
        : KXExploreBaseItem(kExploreItemTypeStack)
    {
    }

    KXExploreStack* instantiate() const override { return new KXExploreStack; }
    int copy(KXExploreBaseItem* target) const override;
    /// Takes the other stack's members, but not their order or its visual state.
    int merge(const KXExploreBaseItem* other) override;

    void addItem(const QString& guid);
    /// Stops with `kKXErrBadParam` at an empty guid.
    int addItems(const std::vector<QString>& guids);
    bool removeItem(const QString& guid);
    void clearItems();
    void setItems(const QStringList& guids);
    bool hasChild(const QString& guid) const { return mItems.value.contains(guid); }
    int itemCount() const { return static_cast<int>(mItems.value.size()); }
    /// True when the stack never had members, which is not the same as having none now.
    bool itemsEmpty() const { return !mItems.isSet; }
    void getChildren(QStringList& guids) const { guids = mItems.value; }
    /// Appends the keys of the members that the catalog has.
    int getChildren(std::vector<KXExploreKey>& keys) const override;
    /// Guids don't change with keys, so there is nothing to do.
    int rekeyChild(const KXExploreKey& oldKey, const KXExploreKey& newKey) override;

    void getChildrenOrder(QMap<QString, int>& order) const { order = mOrder; }
    int getChildrenOrder(QMap<KXExploreKey, int>& order) const override;
    void setChildrenOrder(const QMap<QString, int>& order);
    int setChildOrder(const KXExploreKey& key, int position) override;
    int clearChildrenOrder() override;
    /// The guid with the lowest position; empty when the stack has no order.
    QString getTop() const;

    VisualState visualState() const { return mVisualState; }
    void setVisualState(VisualState state) { change(mVisualState, state); }

    using KXExploreBaseItem::show;
    QString show(ShowType type) const override;
    QString showJson() const { return show(kShowJson); }

protected:
    int readBytes(KXExplorePersistableStream& stream, bool flag) override;
    int readBytesSelf(KXExplorePersistableStream& stream, int tag, bool flag) override;
    int writeBytes(KXExplorePersistableStream& stream) const override;

private:
    template <typename Self, typename Visitor>
    static void visitFields(Self& self, Visitor& field);

    KXExploreAttribute<QStringList> mItems;
    QMap<QString, int> mOrder;
    VisualState mVisualState = kVisualStateDefault;
};
