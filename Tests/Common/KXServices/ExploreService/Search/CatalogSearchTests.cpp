#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Common/KXServices/ExploreService/Database/KXFeatureVectorDB.h"
#include "Common/KXServices/ExploreService/Database/KXFeatureVectorUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchEngine.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSmartAlbumModel.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Service/KXExploreToolsForFilterImpl.h"
#include "Tests/Common/KXServices/ExploreService/Service/ExploreServiceFixture.h"

#include <QtEndian>

#include <future>
#include <thread>

// Catalog searches and look-ups that need the running catalog service.

namespace {

using ItemPtr = KXSharedPtrCpp<KXExploreBaseItem>;

class CatalogSearch : public ExploreServiceFixture {
protected:
    ItemPtr make(const QString& path, ExploreItemType type, const ItemPtr& parent = {})
    {
        ItemPtr item;
        bool created = false;
        EXPECT_OK(
            service()->model()->makeItem(KXQtPath(path, type == kExploreItemTypeFolder), type, item.outRef(), created));
        if (parent) {
            item->setParent(parent->id());
            dynamic_cast<KXExploreFolder*>(parent.get())->addChild(item->id());
        }
        if (auto* folder = dynamic_cast<KXExploreFolder*>(item.get()))
            folder->setCatalog(true);
        std::vector<KXExploreServiceChangeHint> hints;
        std::vector<KXExploreServiceChange> changes;
        EXPECT_OK(service()->model()->update(item.get(), hints, changes, nullptr));
        return item;
    }

    QStringList search(const KXExploreKey& below)
    {
        KXExploreSearchParams params;
        params.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
        params.setCatalog(true);
        KXExploreSearchNode node(params);
        node.setCatalogToSearch(below);
        const auto tools = KXSharedPtrCpp<IKXExploreToolsForFilter>::adopt(service()->createToolsForFilter());
        KXExploreSearchEngine engine;
        engine.setModel(service()->model());
        engine.setToolsForFilter(tools.get());
        KXExploreResultView* raw = nullptr;
        EXPECT_OK(engine.searchAdvanced(&node, KXExploreSortParams(), raw));
        const auto view = KXSharedPtrCpp<KXExploreResultView>::adopt(raw);
        QStringList names;
        for (const KXExploreKey& key : view ? view->keys() : std::vector<KXExploreKey>()) {
            KXExploreBaseItem* raw = nullptr;
            EXPECT_OK(service()->model()->readCopy(key, 0, raw, nullptr));
            if (const ItemPtr item = ItemPtr::adopt(raw))
                names << item->name();
        }
        names.sort();
        return names;
    }
};

TEST_F(CatalogSearch, ACatalogKeyNarrowsTheSearchToTheCatalogedFoldersStrictlyBelowIt)
{
    const QString root = photosFolder().path();
    const ItemPtr top = make(root + "/top", kExploreItemTypeFolder);
    const ItemPtr inner = make(root + "/top/inner", kExploreItemTypeFolder, top);
    const ItemPtr other = make(root + "/other", kExploreItemTypeFolder);
    make(root + "/top/a.jpg", kExploreItemTypePhoto, top);
    make(root + "/top/inner/b.jpg", kExploreItemTypePhoto, inner);
    make(root + "/other/c.jpg", kExploreItemTypePhoto, other);

    EXPECT_EQ(search({}), (QStringList {"a.jpg", "b.jpg", "c.jpg"}));
    EXPECT_EQ(search(top->id()), QStringList {"b.jpg"});
    EXPECT_EQ(search(inner->id()), QStringList {});
}

TEST_F(CatalogSearch, AViewSearchesItsOwnItemsThroughTheServicesModel)
{
    const QString root = photosFolder().path();
    const ItemPtr folder = make(root + "/view", kExploreItemTypeFolder);
    for (const char* name : {"/view/a.jpg", "/view/b.jpg", "/view/ab.jpg"})
        make(root + name, kExploreItemTypePhoto, folder);
    KXExploreSearchParams all;
    all.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
    all.setCatalog(true);
    KXExploreSearchNode catalog(all);
    KXExploreSearchEngine engine;
    engine.setModel(service()->model());
    KXExploreResultView* raw = nullptr;
    ASSERT_OK(engine.searchAdvanced(&catalog, KXExploreSortParams(), raw));
    const auto view = KXSharedPtrCpp<KXExploreResultView>::adopt(raw);
    ASSERT_EQ(view->count(), 3);

    KXExploreSearchParams named;
    named.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
    named.setName("a", kSearchOpStartsWith);
    KXExploreSearchNode node(named);
    KXExploreResultView* found = nullptr;
    ASSERT_OK(view->searchAdvanced(&node, KXExploreSortParams(), found, nullptr));
    const auto subset = KXSharedPtrCpp<KXExploreResultView>::adopt(found);
    EXPECT_EQ(subset->count(), 2);
    // The two views share one RAW and JPEG grouping.
    EXPECT_EQ(subset->rawJpgGroupedInfo(), view->rawJpgGroupedInfo());
}

TEST_F(CatalogSearch, AStoredFeatureVectorIsFoundUnderThePhotosGuid)
{
    const ItemPtr stored = make(photosFolder().path() + "/stored.jpg", kExploreItemTypePhoto);
    const ItemPtr missing = make(photosFolder().path() + "/missing.jpg", kExploreItemTypePhoto);
    ASSERT_FALSE(stored->guid().isEmpty());
    KXFeatureVectorDB* store = KXFeatureVectorDB::sharedInstance();
    ASSERT_OK(store->open(KXQtPath(tempPath("vectors"), true)));
    KXCoreMLTensor vector(KXCoreMLShape {1, 4}, kKXCoreMLTensorFloat32);
    for (int i = 0; i < 4; ++i)
        vector.data<float>()[i] = float(i + 1);
    ASSERT_OK(store->put(stored->guid(), vector));

    KXCoreMLTensor found;
    ASSERT_OK(KXFeatureVectorUtils::lookupFeatureVector(stored->id(), nullptr, nullptr, 0, found));
    ASSERT_FALSE(found.empty());
    EXPECT_EQ(found.data<float>()[3], 4.0f);

    // Nothing stored: the image encoder isn't here to compute one, which leaves the vector empty and the store's
    // read the status.
    KXCoreMLTensor none;
    EXPECT_OK(KXFeatureVectorUtils::lookupFeatureVector(missing->id(), nullptr, nullptr, 0, none));
    EXPECT_TRUE(none.empty());
    EXPECT_FALSE(store->exists(missing->guid()));
    store->close();
}

// Parent links that form a loop (two folders each the other's parent) end the test of descent: a photo inside the loop
// descends from both folders and from nothing else.
TEST_F(CatalogSearch, ALoopOfParentLinksEndsTheTestOfDescent)
{
    const QString root = photosFolder().path();
    const ItemPtr outer = make(root + "/outer", kExploreItemTypeFolder);
    const ItemPtr inner = make(root + "/outer/inner", kExploreItemTypeFolder, outer);
    const ItemPtr photo = make(root + "/outer/inner/a.jpg", kExploreItemTypePhoto, inner);
    const ItemPtr elsewhere = make(root + "/elsewhere", kExploreItemTypeFolder);
    outer->setParent(inner->id());
    std::vector<KXExploreServiceChangeHint> hints;
    std::vector<KXExploreServiceChange> changes;
    ASSERT_OK(service()->model()->update(outer.get(), hints, changes, nullptr));

    struct Case {
        const char* name;
        KXExploreKey parent;
        bool descends;
    };
    const Case cases[] {
        {"its folder's parent", outer->id(), true},
        {"a folder outside the loop", elsewhere->id(), false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        auto node = KXMakeShared<KXExploreSearchNode>();
        node->setParent(test.parent);
        node->setRecursive(true);
        // Tested on a thread of its own, so that a walk that never ends fails the test instead of hanging it.
        auto answer = std::make_shared<std::promise<bool>>();
        std::future<bool> answered = answer->get_future();
        std::thread([node, item = photo, answer] {
            answer->set_value(node->matchAdvanced(item.get(), false, false, nullptr));
        }).detach();
        ASSERT_EQ(answered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(answered.get(), test.descends);
    }
}

// A photo is cataloged only under a parent with an identifier: one whose parent key was assigned without one (as a
// stored key of no bytes reads back) is not, whether or not its folder can be looked at in the object cache.
TEST_F(CatalogSearch, ACatalogedPhotoNeedsAParentWithAnIdentifier)
{
    const QString root = photosFolder().path();
    const ItemPtr folder = make(root + "/cataloged", kExploreItemTypeFolder);
    const auto tools = KXSharedPtrCpp<IKXExploreToolsForFilter>::adopt(service()->createToolsForFilter());
    ASSERT_TRUE(tools->getCache());
    KXExploreSearchParams params;
    params.setCatalog(true);

    struct Case {
        const char* name;
        KXExploreKey parent;
        bool cataloged;
    };
    const Case cases[] {
        {"its folder", folder->id(), true},
        {"a key assigned without an identifier", KXExploreKey(std::string(), KXExploreKey::kOriginExploreService),
         false},
        {"no key", KXExploreKey(), false},
    };
    for (const Case& test : cases) {
        // A parent key is assigned without an identifier only by reading one: the stored key is cut to no bytes.
        const std::string stored = test.parent.isValid() ? test.parent.value() : "PARENT-OF-NO-BYTES";
        auto written = KXAdopt(new KXExplorePhoto);
        if (!test.parent.isEmpty())
            written->setParent(KXExploreKey(stored, KXExploreKey::kOriginExploreService));
        QByteArray record = written->toByteArray();
        if (!test.parent.isEmpty() && !test.parent.isValid()) {
            const qsizetype at = record.indexOf(QByteArray::fromStdString(stored));
            ASSERT_GE(at, 12);
            record.remove(at, qsizetype(stored.size()));
            // The identifier's length: the four bytes of its header that end four bytes before the identifier.
            qToLittleEndian<qint32>(0, record.data() + at - 8);
        }
        auto photo = KXAdopt(new KXExplorePhoto);
        ASSERT_OK(photo->fromByteArray(record.constData(), record.size())) << test.name;
        ASSERT_EQ(photo->parent().isEmpty(), test.parent.isEmpty()) << test.name;
        ASSERT_EQ(photo->parent().isValid(), test.parent.isValid()) << test.name;
        EXPECT_EQ(params.rootCriteriaSatisifed(photo.get(), false, false, nullptr), test.cataloged) << test.name;
        EXPECT_EQ(params.rootCriteriaSatisifed(photo.get(), false, true, tools.get()), test.cataloged)
            << test.name << ", through the object cache";
    }
}

// Reloading the smart albums lists each of the catalog's albums once, so that removing one takes it out of the list.
TEST_F(CatalogSearch, AReloadListsEachSmartAlbumOnce)
{
    for (const char* name : {"Holidays", "Family"}) {
        auto album = KXMakeShared<KXExploreSmartAlbum2>();
        album->setName(QString::fromLatin1(name));
        album->setSearchNode(KXMakeShared<KXExploreSearchNode>().get());
        ASSERT_OK(service()->update(album.get(), 0, QString()));
    }
    const auto listed = [&] {
        QList<KXExploreSmartAlbum2*> albums;
        EXPECT_OK(service()->getSmartAlbumsCopy(albums));
        QStringList names;
        for (KXExploreSmartAlbum2* album : albums)
            names << KXAdopt(album)->name();
        names.sort();
        return names;
    };
    for (int reload = 0; reload < 2; ++reload) {
        ASSERT_OK(service()->loadSmartAlbums(nullptr));
        EXPECT_EQ(listed(), (QStringList {"Family", "Holidays"})) << "reload " << reload;
    }
    const auto held = KXAdopt(service()->getSmartAlbumByNameCopy(QStringLiteral("Family")));
    ASSERT_TRUE(held);
    ASSERT_OK(service()->smartAlbumModel()->removeSmartAlbum(held.get()));
    EXPECT_EQ(listed(), QStringList {"Holidays"});
}

/// The host's tools, for which every photo has been edited with the first kind of settings.
class EditedTools : public KXExploreToolsForFilterImpl {
public:
    using KXExploreToolsForFilterImpl::KXExploreToolsForFilterImpl;
    int getNDESettings(const QString&, int& settings) override
    {
        settings = 1;
        return kKXNoError;
    }
};

class EditedToolsFactory : public IKXExploreToolsForFilterFactory {
public:
    IKXExploreToolsForFilter* create(IKXExploreCore* core, bool lockOnRegister) override
    {
        return new EditedTools(core, lockOnRegister);
    }
};

// A photo that an album's tree takes only with the catalog's tools (its edits are known to the host alone) joins the
// album, as one that the tree takes without them does; one that neither takes leaves it.
TEST_F(CatalogSearch, APhotoThatMatchesWithTheCatalogsToolsJoinsASmartAlbum)
{
    const auto edited = KXMakeShared<EditedToolsFactory>();
    service()->setToolsForFilterFactory(edited.get());
    KXExploreSmartAlbumModel model;
    ASSERT_OK(model.load(service()));
    auto album = KXAdopt(new KXExploreSmartAlbum2);
    album->setGuid(QStringLiteral("edited"));
    auto tree = KXMakeShared<KXExploreSearchNode>();
    tree->getLeftParams()->setNdeSettings(1, kSearchOpIs);
    album->setSearchNode(tree.get());
    model.addChangedItem(album.get());

    auto photo = KXAdopt(new KXExplorePhoto);
    photo->setID(KXExploreKey(std::string("PICTedited"), KXExploreKey::kOriginExploreService));
    photo->setGuid(QStringLiteral("edited-photo"));
    photo->setMetadata(KXAdopt(new KXExploreMetadataProperties).get());
    bool added = false, removed = false;
    ASSERT_OK(model.updateMembership(photo.get(), album.get(), added, removed));
    EXPECT_TRUE(added);
    EXPECT_FALSE(removed);

    tree->getLeftParams()->setNdeSettings(2, kSearchOpIs);
    ASSERT_OK(model.updateMembership(photo.get(), album.get(), added, removed));
    EXPECT_FALSE(added);
    EXPECT_TRUE(removed);
    ASSERT_OK(model.updateMembership(photo.get(), album.get(), added, removed));
    EXPECT_FALSE(removed) << "no longer a member";
    service()->setToolsForFilterFactory(&factory());
}

} // namespace
