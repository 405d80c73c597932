#include "Common/KXServices/ExploreService/Items/KXExploreStack.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogTreeFixture.h"

#include <functional>
#include <utility>

namespace {

/// A stack that leaves the catalog as it is next locked, as though a removal on another thread came just then.
class VanishingStack final : public KXExploreStack {
public:
    void lock() const override
    {
        if (const auto leave = std::exchange(onLock, nullptr))
            leave();
        KXExploreStack::lock();
    }
    mutable std::function<void()> onLock;
};

class StacksTest : public CatalogTreeFixture {
protected:
    void SetUp() override
    {
        CatalogTreeFixture::SetUp();
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"})
            photos.push_back(discoverPhoto(writeJpeg(QStringLiteral("burst/") + name)));
        stack = makeStack("burst", "one");
        for (int i = 0; i < 3; ++i)
            add(i, -1);
    }

    /// A stack listed among the children of the folder.
    template <class Stack = KXExploreStack>
    KXSharedPtrCpp<Stack> makeStack(const QString& folderName, const char* name)
    {
        const auto folder = readFolder(keyOf(folderPath(folderName)));
        auto made = KXMakeShared<Stack>();
        KXExploreKey key;
        EXPECT_OK(KXExploreKeyFactory::makeKey(kExploreItemTypeStack, QString::fromLatin1(name), key));
        made->setID(key);
        made->setGuid(KXQtStringUtils::createUniqueID());
        made->setParent(folder->id());
        write(made.get());
        folder->addChild(key);
        write(folder.get());
        return made;
    }
    void add(int photo, int index)
    {
        t_KXExploreStackOpParams params {stack->id(), index};
        ASSERT_OK(service()->addToStack(photos[size_t(photo)]->id(), params));
    }
    /// The stack's members by position, as photo indexes.
    std::vector<int> members() const
    {
        QMap<QString, int> order;
        stack->getChildrenOrder(order);
        std::vector<int> byPosition(size_t(order.size()), -1);
        for (const auto [guid, position] : order.asKeyValueRange()) {
            for (size_t i = 0; i < photos.size(); ++i) {
                if (photos[i]->guid() == guid && position >= 0 && size_t(position) < byPosition.size())
                    byPosition[size_t(position)] = int(i);
            }
        }
        return byPosition;
    }

    std::vector<ItemPtr> photos;
    KXSharedPtrCpp<KXExploreStack> stack;
};

TEST_F(StacksTest, AdditionsTakeTheirPlaceAndTheOrderStaysDense)
{
    EXPECT_EQ(members(), (std::vector<int> {0, 1, 2}));
    add(3, -1);
    EXPECT_EQ(members(), (std::vector<int> {0, 1, 2, 3}));
    add(4, 0);
    EXPECT_EQ(members(), (std::vector<int> {4, 0, 1, 2, 3}));
    EXPECT_EQ(stack->itemCount(), 5);
    // The order was written with the stack.
    const auto stored = read(stack->id(), kExploreReadNoCache);
    QMap<QString, int> order;
    static_cast<KXExploreStack*>(stored.get())->getChildrenOrder(order);
    EXPECT_EQ(order.value(photos[4]->guid()), 0);
    EXPECT_EQ(order.value(photos[3]->guid()), 4);
}

TEST_F(StacksTest, RefusesWhatItCannotTake)
{
    // A position past the members, or any negative one, appends; a key that names no stack is refused.
    struct Row {
        int index;
        const char* why;
    };
    for (const Row& row : {Row {99, "past the end"}, Row {4, "one past the end"}, Row {-7, "below -1"}}) {
        SCOPED_TRACE(row.why);
        add(3, row.index);
        EXPECT_EQ(members(), (std::vector<int> {0, 1, 2, 3}));
        t_KXExploreStackOpParams removed;
        ASSERT_OK(service()->removeFromStack(photos[3]->id(), removed));
        EXPECT_EQ(removed.index, 3);
    }
    t_KXExploreStackOpParams wrong {photos[1]->id(), -1};
    EXPECT_EQ(service()->addToStack(photos[2]->id(), wrong), kKXErrBadParam);
    t_KXExploreStackOpParams record;
    EXPECT_EQ(service()->addToStack(KXExploreKey(), record), kKXErrBadParam);
    EXPECT_EQ(members(), (std::vector<int> {0, 1, 2}));

    // A stack that the folder lists but the catalog doesn't hold is passed over: the look-up goes on to the next one.
    KXExploreKey ghost;
    ASSERT_OK(KXExploreKeyFactory::makeKey(kExploreItemTypeStack, QStringLiteral("ghost"), ghost));
    {
        const auto folder = readFolder(keyOf(folderPath("burst")));
        folder->addChild(ghost);
        write(folder.get());
    }
    const auto later = makeStack("burst", "later");
    t_KXExploreStackOpParams intoLater {later->id(), -1};
    ASSERT_OK(service()->addToStack(photos[4]->id(), intoLater));
    KXExploreKey found;
    EXPECT_OK(service()->stackForItem(photos[4]->id(), found));
    EXPECT_EQ(found, later->id());
    bool stacked = true;
    EXPECT_OK(service()->isStacked(photos[3]->id(), stacked));
    EXPECT_FALSE(stacked);

    // A stack that leaves the catalog between the look-up and the removal's own read of it: nothing changes.
    const ItemPtr photo = discoverPhoto(writeJpeg("vanish/v.jpg"));
    const auto vanishing = makeStack<VanishingStack>("vanish", "gone");
    t_KXExploreStackOpParams intoVanishing {vanishing->id(), -1};
    ASSERT_OK(service()->addToStack(photo->id(), intoVanishing));
    vanishing->onLock
        = [this, key = vanishing->id()] { EXPECT_OK(service()->remove(key, QStringLiteral("test"), false)); };
    t_KXExploreStackOpParams untouched {photos[0]->id(), 7};
    EXPECT_OK(service()->removeFromStack(photo->id(), untouched));
    EXPECT_EQ(untouched.stack, photos[0]->id());
    EXPECT_EQ(untouched.index, 7);
    EXPECT_FALSE(vanishing->onLock) << "the stack left the catalog during the look-up";
}

TEST_F(StacksTest, ARemovalReportsWhereTheMemberWasSoThatAddingItBackRestoresTheOrder)
{
    add(3, -1);
    t_KXExploreStackOpParams removed {KXExploreKey(), 99};
    ASSERT_OK(service()->removeFromStack(photos[1]->id(), removed));
    EXPECT_EQ(removed.stack, stack->id());
    EXPECT_EQ(removed.index, 1);
    EXPECT_EQ(members(), (std::vector<int> {0, 2, 3}));
    bool stacked = true;
    EXPECT_OK(service()->isStacked(photos[1]->id(), stacked));
    EXPECT_FALSE(stacked);

    ASSERT_OK(service()->addToStack(photos[1]->id(), removed));
    EXPECT_EQ(members(), (std::vector<int> {0, 1, 2, 3}));
}

TEST_F(StacksTest, TheStackOfAnItemIsFoundAmongItsFoldersChildrenOnly)
{
    KXExploreKey found;
    ASSERT_OK(service()->stackForItem(photos[2]->id(), found));
    EXPECT_EQ(found, stack->id());
    bool stacked = false;
    EXPECT_OK(service()->isStacked(photos[0]->id(), stacked));
    EXPECT_TRUE(stacked);

    // A member that isn't stacked leaves the caller's values alone.
    KXExploreKey untouched = photos[0]->id();
    ASSERT_OK(service()->stackForItem(photos[4]->id(), untouched));
    EXPECT_EQ(untouched, photos[0]->id());
    t_KXExploreStackOpParams record {photos[0]->id(), 7};
    EXPECT_OK(service()->removeFromStack(photos[4]->id(), record));
    EXPECT_EQ(record.stack, photos[0]->id());
    EXPECT_EQ(record.index, 7);

    // A stack in another folder doesn't hold the photos of this one, even when it names them.
    discoverPhoto(writeJpeg("elsewhere/x.jpg"));
    const auto foreign = makeStack("elsewhere", "two");
    foreign->addItem(photos[4]->guid());
    write(foreign.get());
    EXPECT_OK(service()->isStacked(photos[4]->id(), stacked));
    EXPECT_FALSE(stacked);

    // A photo whose folder isn't cataloged is in no stack.
    ItemPtr loose;
    bool created = false;
    ASSERT_OK(service()->makePhoto(writeJpeg("loose/p.jpg"), loose.outRef(), created));
    EXPECT_OK(service()->isStacked(loose->id(), stacked));
    EXPECT_FALSE(stacked);
    EXPECT_EQ(service()->isStacked(KXExploreKey(), stacked), kKXErrBadParam);
}

TEST_F(StacksTest, TheTopIsTheFirstMemberAndTheNextOneOnceItLeaves)
{
    KXExploreKey top;
    ASSERT_OK(service()->getTopPhotoInStack(stack->id(), top));
    EXPECT_EQ(top, photos[0]->id());
    t_KXExploreStackOpParams removed;
    ASSERT_OK(service()->removeFromStack(photos[0]->id(), removed));
    ASSERT_OK(service()->getTopPhotoInStack(stack->id(), top));
    EXPECT_EQ(top, photos[1]->id());

    const auto empty = makeStack("burst", "empty");
    ASSERT_OK(service()->getTopPhotoInStack(empty->id(), top));
    EXPECT_FALSE(top.isValid());
    // A key that names no stack gives no top, and can't be added to.
    ASSERT_OK(service()->getTopPhotoInStack(photos[1]->id(), top));
    EXPECT_FALSE(top.isValid());
    t_KXExploreStackOpParams wrong {photos[1]->id(), -1};
    EXPECT_EQ(service()->addToStack(photos[2]->id(), wrong), kKXErrBadParam);
}

TEST_F(StacksTest, AFolderSearchKeepsOnlyTheTopOfACollapsedStackWhetherOrNotTheHostGaveTools)
{
    // A host that has set no tools-for-filter factory searches without tools; the collapsed stack still shows its
    // top photo alone, as with the host's tools. An expanded stack shows all its members.
    KXExploreSearchParams params;
    params.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
    const auto node = KXMakeShared<KXExploreSearchNode>(params);
    node->addParent(keyOf(folderPath("burst")));
    KXExploreSortParams byName;
    byName.setSortType(KXExploreSortParams::kSortTypeName);
    byName.setAscending(true);
    const auto found = [&] {
        KXSharedPtrCpp<KXExploreResultView> view;
        EXPECT_OK(service()->searchAdvancedSync(node.get(), byName, view.outRef(), nullptr));
        std::vector<QString> names;
        for (const KXExploreKey& key : view ? view->keys() : std::vector<KXExploreKey> {})
            names.push_back(read(key)->name());
        return names;
    };
    const std::vector<QString> collapsed {"a.jpg", "d.jpg", "e.jpg"};
    EXPECT_EQ(found(), collapsed);
    service()->setToolsForFilterFactory(nullptr);
    EXPECT_EQ(found(), collapsed);

    stack->setVisualState(KXExploreStack::VisualState(0));
    write(stack.get());
    EXPECT_EQ(found(), (std::vector<QString> {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}));
}

} // namespace
