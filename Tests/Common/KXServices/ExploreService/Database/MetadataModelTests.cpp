/*
 * Checks the sets of metadata values that the catalog collects, from the model that gathers them
 * to the adapters that list them. The fixture's tests feed keywords and photo records into a
 * metadata model, then save and load its sets through a real store in a temporary folder. The
 * keyword tests need no store: they count update signals and read the adapters' rows. Where a
 * change is announced, rows follow after a delay, so those tests wait for the new row count
 * instead of reading it at once.
 */
#include "Common/KXServices/ExploreService/Database/KXExploreKeywordsModel.h"
#include "Common/KXServices/ExploreService/Database/KXExploreLevelDB.h"
#include "Common/KXServices/ExploreService/Database/KXExploreMetadataModel.h"
#include "Common/KXServices/ExploreService/Database/KXExploreModelAdapters.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreHierarchicalKeywordsModel.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Tests/Support/TestSupport.h"

#include <QDataStream>

namespace {

using Texts = KXExploreTextSet::Texts;

class MetadataModelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        int version = 0;
        bool upgrade = false;
        // A fatal failure here keeps the test body from running, so the tests can rely on an open
        // store.
        ASSERT_OK(mStore->open(KXQtPath(mFolder.filePath("Core"), true), version, upgrade));
    }

    // Declared before the store because members are destroyed in reverse order: the fixture lets
    // go of the store before the folder is deleted.
    QTemporaryDir mFolder;
    KXSharedPtrCpp<KXExploreLevelDB> mStore = KXMakeShared<KXExploreLevelDB>();
};

TEST_F(MetadataModelTest, MasterKeywordsAddTheirLevels)
{
    auto model = KXMakeShared<KXExploreMetadataModel>();
    EXPECT_FALSE(model->changed());
    EXPECT_OK(model->addMasterKeyword("Animals|Dog", false));
    EXPECT_OK(model->addMasterKeyword("Beach", false));
    // The path is split at its bar into one keyword per level, while the hierarchy checked below
    // knows it as a whole path.
    EXPECT_EQ(model->keywords(), (Texts {"Animals", "Dog", "Beach"}));
    EXPECT_TRUE(model->changed());
    // The call hands over a reference, which adopt takes without adding another. The object is the
    // model's own hierarchy and no snapshot: the removal below shows through it.
    KXSharedPtrCpp<KXExploreHierarchicalKeywordsModel> hierarchy
        = KXSharedPtrCpp<KXExploreHierarchicalKeywordsModel>::adopt(model->getHierarchicalKeywordsModelCopy());
    EXPECT_TRUE(hierarchy->isHierarchicalKeyword("Animals|Dog"));
    EXPECT_TRUE(hierarchy->isHierarchicalKeyword("Beach"));

    // A bar at the end names no further level, so this removes "Beach".
    EXPECT_OK(model->removeMasterKeyword("Beach|"));
    EXPECT_EQ(model->keywords(), (Texts {"Animals", "Dog"}));
    EXPECT_FALSE(hierarchy->isHierarchicalKeyword("Beach"));
}

TEST_F(MetadataModelTest, PhotosBringTheirValues)
{
    auto model = KXMakeShared<KXExploreMetadataModel>();
    auto record = KXMakeShared<KXExploreMetadataProperties>();
    // The empty entries here and among the artists must be dropped: they reach neither the sets
    // nor the change message.
    record->setKeywords({"Sea", ""});
    record->setArtists({"Ann", ""});
    record->setModel("K-1");
    record->setLens("");
    record->setLensModel("50mm");
    record->setLabel("Red");
    std::vector<KXExploreServiceChange> changes;
    EXPECT_EQ(model->extractValues(nullptr, changes), kKXErrBadParam);
    EXPECT_OK(model->extractValues(record, changes));
    EXPECT_EQ(model->authors(), Texts {"Ann"});
    EXPECT_EQ(model->cameras(), Texts {"K-1"});
    // A camera's entry joins its parts with bars and keeps the places of absent ones: "K-1||"
    // without a serial number, "K-1||123" once the record has one.
    EXPECT_EQ(model->cameraSNs(), Texts {"K-1||"});
    // The record's lens name is empty, so its lens model stands in.
    EXPECT_EQ(model->lenses(), Texts {"50mm"});
    EXPECT_EQ(model->labels(), Texts {"Red"});
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].message, kExploreKeywordsChanged);
    EXPECT_EQ(changes[0].hint, 0x100000);
    EXPECT_EQ(changes[0].text, "Sea");

    // Known paths bring no message, and a lens name wins over the lens model.
    record->setCameraSN("123");
    record->setLens("Prime");
    // Emptied so that a message found below can only come from the second call.
    changes.clear();
    EXPECT_OK(model->extractValues(record, changes));
    EXPECT_TRUE(changes.empty());
    // The entry with a serial number joins the one without it; values gathered earlier aren't
    // replaced.
    EXPECT_EQ(model->cameraSNs(), (Texts {"K-1||", "K-1||123"}));
    EXPECT_EQ(model->lenses(), (Texts {"50mm", "Prime"}));

    // A new label alone is no change that asks for a save: the labels are saved with the rest, and at the end.
    auto labelled = KXMakeShared<KXExploreMetadataModel>();
    auto labelOnly = KXMakeShared<KXExploreMetadataProperties>();
    labelOnly->setLabel("Blue");
    EXPECT_OK(labelled->extractValues(labelOnly, changes));
    EXPECT_EQ(labelled->labels(), Texts {"Blue"});
    EXPECT_FALSE(labelled->changed());
}

TEST_F(MetadataModelTest, EverySetIsSavedAndLoadedAgain)
{
    auto model = KXMakeShared<KXExploreMetadataModel>();
    auto record = KXMakeShared<KXExploreMetadataProperties>();
    record->setArtists({"Ann"});
    record->setModel("K-1");
    record->setLens("Prime");
    record->setLabel("Red");
    std::vector<KXExploreServiceChange> changes;
    EXPECT_OK(model->extractValues(record, changes));
    EXPECT_OK(model->addMasterKeyword("Animals|Dog", false));
    EXPECT_OK(model->save(mStore));

    auto loaded = KXMakeShared<KXExploreMetadataModel>();
    EXPECT_OK(loaded->load(mStore));
    EXPECT_EQ(loaded->authors(), Texts {"Ann"});
    EXPECT_EQ(loaded->cameras(), Texts {"K-1"});
    EXPECT_EQ(loaded->lenses(), Texts {"Prime"});
    EXPECT_EQ(loaded->keywords(), (Texts {"Animals", "Dog"}));
    // The labels come back too, so that saving the loaded model keeps them.
    EXPECT_EQ(loaded->labels(), Texts {"Red"});
    EXPECT_OK(loaded->save(mStore));
    // Read straight from the store, to show that saving the loaded model wrote its labels back and
    // not an empty set over them.
    Texts labels;
    EXPECT_OK(KXExploreMetadataModel::loadSet(mStore, "labels", labels));
    EXPECT_EQ(labels, Texts {"Red"});

    // A record that can't be read is an empty set; an absent one leaves the set alone.
    EXPECT_OK(mStore->put("authors", QByteArray("\xff\xff\xff\x00", 4)));
    // Filled beforehand, so that an empty result proves that the load cleared the set.
    Texts authors {"kept"};
    EXPECT_OK(KXExploreMetadataModel::loadSet(mStore, "authors", authors));
    EXPECT_TRUE(authors.empty());
    authors = {"kept"};
    EXPECT_OK(KXExploreMetadataModel::loadSet(mStore, "nothing", authors));
    EXPECT_EQ(authors, Texts {"kept"});
    EXPECT_EQ(KXExploreMetadataModel::loadSet(nullptr, "authors", authors), kKXErrBadParam);
    EXPECT_EQ(KXExploreMetadataModel::saveSet(nullptr, "authors", authors), kKXErrBadParam);

    mStore->close();
    // With the store closed the save must report an error, or the loss of the sets would go
    // unnoticed.
    EXPECT_EQ(loaded->save(mStore), kKXErrDatabase);
}

TEST_F(MetadataModelTest, ASetWhoseCountClaimsMoreThanItsRecordHoldsIsReadAsEmpty)
{
    QByteArray claims;
    QDataStream stream(&claims, QIODevice::WriteOnly);
    // The stream writes the count as four bytes, 7F FF FF FF, and then a single text of six bytes:
    // four for its length and two for "a". A reader that trusted the count would expect over two
    // billion texts in a record of ten bytes. The second case keeps just 7F FF, too short even for
    // the count.
    stream << quint32(0x7FFFFFFF) << QString("a");
    for (const QByteArray& bytes : {claims, claims.left(2)}) {
        ASSERT_OK(mStore->put("authors", bytes));
        Texts authors {"kept"};
        EXPECT_OK(KXExploreMetadataModel::loadSet(mStore, "authors", authors));
        EXPECT_TRUE(authors.empty());
    }
}

TEST(KeywordModels, SetsTellWhatChanged)
{
    auto keywords = KXMakeShared<KXExploreKeywordsModel>();
    int updates = 0;
    QObject::connect(keywords.get(), &KXExploreKeywordsModel::updated, [&updates] { ++updates; });
    EXPECT_TRUE(keywords->addKeyword("a", true));
    EXPECT_FALSE(keywords->addKeyword("a", true));
    EXPECT_TRUE(keywords->addKeyword("b", false));
    EXPECT_FALSE(keywords->removeKeyword("c"));
    // Only the first call signals: the second "a" is a duplicate, "b" is added with its signal
    // turned off, and "c" was never there.
    EXPECT_EQ(updates, 1);
    EXPECT_TRUE(keywords->removeKeyword("b"));
    // Setting the same keywords again still signals, which with the removal of "b" brings the
    // count from 1 to 3.
    keywords->setKeywords(keywords->keywords());
    EXPECT_EQ(updates, 3);
    EXPECT_EQ(keywords->keywords(), Texts {"a"});
}

TEST(KeywordModels, TheCompleterOffersPathsInNaturalOrder)
{
    auto keywords = KXMakeShared<KXExploreKeywordsModel>();
    auto hierarchy = KXMakeShared<KXExploreHierarchicalKeywordsModel>();
    hierarchy->add("A10|x", false);
    hierarchy->add("A9|x", false);
    KXExploreKeywordsModelAdapter adapter(keywords, hierarchy);
    ASSERT_EQ(adapter.rowCount(), 2);
    // Compared as plain text, "A10" would come before "A9"; natural order compares 9 with 10. The
    // bar of the stored path is shown as " < ".
    EXPECT_EQ(adapter.data(adapter.index(0, 0), Qt::DisplayRole).toString(), "A9 < x");
    EXPECT_EQ(adapter.data(adapter.index(1, 0), Qt::EditRole).toString(), "A10 < x");
    EXPECT_FALSE(adapter.data(adapter.index(0, 0), Qt::ToolTipRole).isValid());
    EXPECT_FALSE(adapter.data(adapter.index(2, 0), Qt::DisplayRole).isValid());

    QString suggestion = "none";
    // Case is ignored, and the text must match from the start of the whole path. "x" is only a
    // last level, so it brings no suggestion and leaves the caller's text alone, though startsWith
    // accepts it.
    EXPECT_TRUE(adapter.suggest("a1", suggestion));
    EXPECT_EQ(suggestion, "A10 < x");
    suggestion = "none";
    EXPECT_FALSE(adapter.suggest("x", suggestion));
    EXPECT_EQ(suggestion, "none");
    EXPECT_TRUE(adapter.startsWith("x"));
    EXPECT_TRUE(adapter.contains("a9 < X"));
    EXPECT_EQ(adapter.longestStringInModel(), "A10 < x");

    // Changes reach the rows a second after the last of them.
    hierarchy->add("B|y", true);
    // Still the old count: the signal only starts the delay, and the row for "B|y" comes later.
    EXPECT_EQ(adapter.rowCount(), 2);
    EXPECT_TRUE(waitUntil([&] { return adapter.rowCount() == 3; }, std::chrono::seconds(5)));
}

TEST(KeywordModels, RefusesWhatItCannotTake)
{
    // Adapters over no model have no rows and offer nothing.
    KXExploreKeywordsModelAdapter keywords(nullptr, nullptr);
    keywords.refresh();
    EXPECT_EQ(keywords.rowCount(), 0);
    QString suggestion = "none";
    EXPECT_FALSE(keywords.suggest("a", suggestion));
    EXPECT_EQ(suggestion, "none");
    EXPECT_EQ(keywords.longestStringInModel(), QString());
    KXExploreLabelModelAdapter labels(nullptr);
    labels.refresh();
    EXPECT_EQ(labels.rowCount(), 0);
    // An empty adapter has no row 0, so the data asked for must come back invalid.
    EXPECT_FALSE(labels.data(labels.index(0, 0), Qt::DisplayRole).isValid());
}

TEST(KeywordModels, TheLabelListFillsOnlyWhenAsked)
{
    auto labels = KXMakeShared<KXExploreLabelsModel>();
    labels->addLabel("Red", false);
    KXExploreLabelModelAdapter adapter(labels);
    // Unlike the keyword adapter, which has its rows once it is made, this one stays empty until
    // its first refresh.
    EXPECT_EQ(adapter.rowCount(), 0);
    adapter.refresh();
    ASSERT_EQ(adapter.rowCount(), 1);
    EXPECT_EQ(adapter.data(adapter.index(0, 0), Qt::DisplayRole).toString(), "Red");
    // Added with its signal on, so the adapter picks the label up without another call to refresh.
    labels->addLabel("Blue", true);
    EXPECT_TRUE(waitUntil([&] { return adapter.rowCount() == 2; }, std::chrono::seconds(5)));
}

} // namespace
