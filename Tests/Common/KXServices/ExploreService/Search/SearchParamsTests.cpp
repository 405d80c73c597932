/*
 * Pins how a set of search criteria behaves: its defaults, what its setters record, what its
 * readers answer, and what clearing, copying, comparing and restoring keep. A setter that changes
 * something raises the modified flag and may keep the value it replaced; setModified(false) lowers
 * the flag and drops those earlier values, so tests call it to see what the next call alone does.
 * The last test hands criteria to a search node and matches photos, which ties the copying rules
 * to what a search finds.
 */
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Tests/Support/TestSupport.h"

namespace {

using Params = KXExploreSearchParams;

TEST(SearchParams, NewSetHasItsDefaults)
{
    Params params;
    EXPECT_FALSE(params.isModified());
    EXPECT_EQ(params.version(), 13);
    EXPECT_TRUE(params.persistSearch());
    EXPECT_EQ(params.typeOperator(), kSearchOpIs);
    EXPECT_EQ(params.filePathOperator(), kSearchOpIs);
    EXPECT_EQ(params.fileTypeOperator(), kSearchOpIs);
    QString text;
    auto op = kSearchOpNone;
    // The return value tells whether the criterion is there, and the operator is an output of its
    // own: it goes in as none and comes back as contains, although there is no camera model.
    EXPECT_FALSE(params.cameraModel(text, op));
    EXPECT_EQ(op, kSearchOpContains) << "the camera model reader fills its operator even when absent";
    op = kSearchOpNone;
    EXPECT_FALSE(params.cameraSerialNumber(text, op));
    EXPECT_EQ(op, kSearchOpContains);
    // A marker that the reader must leave alone: with no flash criterion the 7 survives, so a
    // caller has to look at the return value before using the number.
    int number = 7;
    EXPECT_FALSE(params.flash(number, op));
    EXPECT_EQ(number, 7);
    EXPECT_EQ(params.publishedToService(), -1);
    EXPECT_EQ(params.cloudConnectState(), -1);
}

TEST(SearchParams, SettersTrackChangesAndPreviousValues)
{
    Params params;
    params.setWidth(Params::_Value(100), kSearchOpGreaterThan);
    params.setModified(false);
    params.setWidth(Params::_Value(100), kSearchOpGreaterThan);
    EXPECT_FALSE(params.isModified()) << "the same value and operator change nothing";

    params.setWidth(Params::_Value(200), kSearchOpGreaterThan);
    EXPECT_TRUE(params.isModified());
    EXPECT_EQ(params.width().value.toInt(), 200);
    // The slot holds the value that the last change replaced: 100 was set, then 200, so 100 is
    // kept here and 200 is current. Lowering the flag empties the slot, which makes 200 the new
    // starting point.
    EXPECT_EQ(params.valueCriterion(Params::kWidth).previous.value.toInt(), 100);
    params.setModified(false);
    EXPECT_TRUE(params.valueCriterion(Params::kWidth).previous.isEmpty());

    // The cloud state compares its value alone: a new operator with the same state is ignored.
    params.setCloudConnectState(4, kSearchOpIs);
    params.setModified(false);
    params.setCloudConnectState(4, kSearchOpIsNot);
    EXPECT_FALSE(params.isModified());
    EXPECT_EQ(params.cloudConnectStateOperator(), kSearchOpIs);
    EXPECT_TRUE(params.isCloudConnectStateSynced());
    EXPECT_FALSE(params.isCloudConnectEmpty());

    params.addKeyword({});
    params.addKeyword(QStringLiteral("sea"));
    params.setModified(false);
    params.addKeyword(QStringLiteral("sea"));
    EXPECT_FALSE(params.isModified());
}

TEST(SearchParams, NamesKeepThePreviousFirstEntry)
{
    Params params;
    params.setName(QStringLiteral("a"), kSearchOpIs);
    EXPECT_TRUE(params.previousName().isEmpty());
    params.addName(QStringLiteral("x"), kSearchOpIs);
    Params other;
    other.addName(QStringLiteral("a"), kSearchOpContains);
    // setName replaces the whole list with one entry and moves the old first entry, name and
    // operator together, to the previous slot: "a" with contains goes there, and "b" with is
    // remains.
    other.setName(QStringLiteral("b"), kSearchOpIs);
    ASSERT_EQ(other.names().size(), 1);
    EXPECT_EQ(other.names().first().name, QStringLiteral("b"));
    EXPECT_EQ(other.previousName(), QStringLiteral("a"));
    EXPECT_EQ(other.previousNameOperator(), kSearchOpContains);
    // The name stays "b" and just the operator differs, so the previous name remains "a". Were "b"
    // moved into the slot here, the earlier name would be lost.
    other.setName(QStringLiteral("b"), kSearchOpContains);
    EXPECT_EQ(other.previousName(), QStringLiteral("a"));
}

TEST(SearchParams, ReadersAnswerPresence)
{
    Params params;
    int value = 0;
    auto op = kSearchOpNone;
    params.setNdeSettings(2, kSearchOpNone);
    EXPECT_FALSE(params.ndeSettings(value, op));
    params.setNdeSettings(2, kSearchOpYes);
    EXPECT_TRUE(params.ndeSettings(value, op));
    EXPECT_EQ(value, 2);

    Params::_Value range;
    params.setLayerCount(Params::_Value(3), kSearchOpNone);
    EXPECT_FALSE(params.layerCount(range, op));
    // The reverse of the layer count above: no value but a real operator. An is-empty test needs
    // no value, so presence can't be judged by the value.
    params.setFaceCount(Params::_Value(), kSearchOpIsEmpty);
    EXPECT_TRUE(params.faceCount(range, op)) << "an operator alone makes a value criterion present";

    params.setMetadataChanged(-1, kSearchOpNone);
    // Starts at 5 so that the write shows. Unlike the flash reader, this one overwrites its output
    // even when it answers false, so a caller's own default does not survive the call.
    value = 5;
    EXPECT_FALSE(params.metadataChanged(value, op));
    EXPECT_EQ(value, -1) << "the metadata-changed reader always fills";
}

TEST(SearchParams, ClearingKeepsWhereTheSearchLooks)
{
    Params params;
    params.setRecursive(true);
    params.setVirtual(true);
    params.setResultLimit(50);
    params.setDebugName(QStringLiteral("dbg"));
    params.setCatalogToSearch(KXExploreKey::fromJson({}));
    params.setCameraModel(QStringLiteral("X100"), kSearchOpIs);
    params.setCameraSerialNumber(QStringLiteral("42"), kSearchOpIs);
    params.setRating(Params::_Value(3), kSearchOpGreaterOrEqual);
    params.setUserFlags({1}, kSearchOpIs);
    // Drops the values, but not every operator goes back to its default: the camera model keeps
    // is, while the serial number returns to the contains that a new set has.
    params.clearCriteria();
    QString text;
    auto op = kSearchOpNone;
    params.cameraModel(text, op);
    EXPECT_EQ(op, kSearchOpIs) << "clearing keeps the camera model's operator";
    params.cameraSerialNumber(text, op);
    EXPECT_EQ(op, kSearchOpContains);
    EXPECT_TRUE(params.ratingEmpty());
    EXPECT_TRUE(params.userFlagsEmpty());

    // clear() too keeps the settings for how to search: recursion, virtual items, the limit of 50
    // and the debug name. Afterwards the flag is down, so a cleared set counts as unchanged.
    params.clear();
    EXPECT_TRUE(params.recursive());
    EXPECT_TRUE(params.isVirtual());
    EXPECT_EQ(params.resultLimit(), 50);
    EXPECT_EQ(params.debugName(), QStringLiteral("dbg"));
    EXPECT_FALSE(params.isModified());
}

// Copies take every criterion that decides what a search finds (a node runs a copy: see the test below), and leave
// the target its own published state.
TEST(SearchParams, CopiesAndComparisonsCoverEveryCriterion)
{
    Params source;
    source.setExists(1);
    source.setVirtual(true);
    source.setResultLimit(50);
    source.setModifiedDate(QDateTime(QDate(2024, 5, 1), QTime(10, 0)));
    source.setWidth(Params::_Value(100), kSearchOpGreaterThan);
    source.setOrientation(Params::kPortrait, kSearchOpIs);
    source.addHierarchicalKeyword(QStringLiteral("a|b"), kSearchOpIs);
    source.setName(QStringLiteral("IMG"), kSearchOpStartsWith);
    source.setCloudConnectRoot(true);

    const Params copied(source);
    EXPECT_FALSE(copied.isModified());
    EXPECT_FALSE(copied.existsEmpty());
    EXPECT_TRUE(copied.exists());
    EXPECT_TRUE(copied.isVirtual());
    EXPECT_EQ(copied.resultLimit(), 0) << "the result limit is the target's own";
    EXPECT_TRUE(copied.resultLimitEmpty());
    EXPECT_EQ(copied.modifiedDate(), source.modifiedDate());
    EXPECT_TRUE(copied.cloudConnectRoot() && copied.cloudConnectRootSet()) << "a copy still looks for cloud roots only";
    EXPECT_EQ(copied, source);

    Params assigned;
    assigned.setResultLimit(7);
    assigned = source;
    EXPECT_EQ(assigned, source);
    // Assignment leaves the target's 7 in place, neither the source's 50 nor the 0 that a
    // copy-constructed set starts from.
    EXPECT_EQ(assigned.resultLimit(), 7);
    EXPECT_FALSE(assigned.resultLimitEmpty());

    Params published;
    published.setPublished(true);
    const Params publishedCopy(published);
    EXPECT_FALSE(publishedCopy.published()) << "the published state is the target's own";
    EXPECT_TRUE(publishedCopy.publishedEmpty());
    EXPECT_FALSE(publishedCopy.publishedChanged());

    Params otherOperator(source);
    otherOperator.setWidth(Params::_Value(100), kSearchOpLessThan);
    EXPECT_NE(otherOperator, source);

    // The names, the hierarchical keywords, the result limit and bookkeeping take no part in a comparison.
    Params otherNames(source);
    otherNames.setName(QStringLiteral("DSC"), kSearchOpStartsWith);
    EXPECT_EQ(otherNames, source);
    Params otherKeywords(source);
    otherKeywords.addHierarchicalKeyword(QStringLiteral("c"), kSearchOpIs);
    EXPECT_EQ(otherKeywords, source);
    Params otherLimit(source);
    otherLimit.setResultLimit(5);
    EXPECT_EQ(otherLimit, source);
    Params bookkeeping(source);
    bookkeeping.setDebugName(QStringLiteral("x"));
    bookkeeping.setPersistSearch(false);
    bookkeeping.setVersion(3);
    EXPECT_EQ(bookkeeping, source);
    Params unlimited, unsetLimit;
    unlimited.setResultLimit(0);
    EXPECT_TRUE(unlimited == unsetLimit);
    Params cloudObject(source);
    cloudObject.setCloudConnectObject(false, kSearchOpIsNot);
    EXPECT_NE(cloudObject, source) << "the cloud-connect object's operator counts";

    // What only the target's own edits made stays its own: its key source, its time limit and the previous values
    // of its sizes, which restore its own earlier criteria.
    Params target;
    target.setPrimaryKeySource(Params::PrimaryKeySource(2));
    target.setTimeLimit(30);
    target.setWidth(Params::_Value(10), kSearchOpGreaterThan);
    target.setWidth(Params::_Value(20), kSearchOpGreaterThan);
    target = source;
    EXPECT_EQ(target, source);
    EXPECT_EQ(target.primaryKeySource(), Params::PrimaryKeySource(2));
    EXPECT_EQ(target.timeLimit(), 30);
    Params restored;
    // The two edits above left 20 current and 10 as the previous width. After the assignment the
    // current width is the source's 100 and the previous one is still 10, so restoring gives 10;
    // the 20 that the assignment replaced is not recorded.
    ASSERT_TRUE(target.makeOldCriteria(restored));
    EXPECT_EQ(restored.width().value.toInt(), 10);
}

} // namespace

namespace {

TEST(SearchParams, OldCriteriaRestorePreviousValues)
{
    Params params;
    Params snapshot;
    EXPECT_FALSE(params.makeOldCriteria(snapshot));
    EXPECT_EQ(snapshot, params);

    params.setWidth(Params::_Value(100), kSearchOpGreaterThan);
    // Value and operator change together. The value goes back to 100 in the snapshot, but the
    // operator stays less-than, so the restored criterion, width less than 100, is one that was
    // not set at any time.
    params.setWidth(Params::_Value(200), kSearchOpLessThan);
    params.setHeight(Params::_Value(50), kSearchOpIs);
    params.setCity(QStringLiteral("Oslo"), kSearchOpIs);
    params.setCity(QStringLiteral("Bergen"), kSearchOpIs);
    params.setOrientation(Params::kLandscape, kSearchOpIs);
    params.setOrientation(Params::kOrientationNone, kSearchOpIs);
    // The list was empty before this, and the snapshot comes out with an empty list. Height, also
    // set once, keeps its 50 instead.
    params.addKeyword(QStringLiteral("sea"));
    // The camera model keeps a previous value, but it is not among the criteria that a snapshot restores.
    params.setCameraModel(QStringLiteral("X100"), kSearchOpIs);
    params.setCameraModel(QStringLiteral("X200"), kSearchOpIs);
    ASSERT_TRUE(params.makeOldCriteria(snapshot));
    QString camera;
    auto cameraOp = kSearchOpNone;
    snapshot.cameraModel(camera, cameraOp);
    EXPECT_EQ(camera, QStringLiteral("X200"));
    EXPECT_EQ(snapshot.width().value.toInt(), 100);
    EXPECT_EQ(snapshot.widthOperator(), kSearchOpLessThan) << "restored under the current operator";
    EXPECT_EQ(snapshot.height().value.toInt(), 50) << "no previous value restores nothing";
    QString city;
    auto op = kSearchOpNone;
    snapshot.city(city, op);
    EXPECT_EQ(city, QStringLiteral("Oslo"));
    EXPECT_EQ(snapshot.orientation(), Params::kLandscape);
    EXPECT_TRUE(snapshot.keywords().isEmpty());

    params.setModified(false);
    EXPECT_FALSE(params.makeOldCriteria(snapshot));
}

} // namespace

// A search node runs a copy of the criteria it is given: the copy finds what the criteria find. Each row is a
// criterion that a copy made from nothing would otherwise drop, finding every item.
TEST(SearchParams, ANodeMadeFromCriteriaFindsWhatTheyFind)
{
    // In UTC, so that the day added or taken away below gives the same instants whatever zone the
    // machine runs in.
    const QDateTime since(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    struct Case {
        const char* name;
        std::function<void(Params&)> criteria;
        std::function<void(KXExplorePhoto&)> makeFound;
    };
    const Case cases[] = {
        {"missing files", [](Params& p) { p.setExists(0); }, [](KXExplorePhoto& photo) { photo.setExists(false); }},
        {"virtual photos",
         [](Params& p) {
             p.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
             p.setVirtual(true);
         },
         [](KXExplorePhoto& photo) { photo.setVirtual(true); }},
        {"cloud roots", [](Params& p) { p.setCloudConnectRoot(true); },
         [](KXExplorePhoto& photo) { photo.setCloudConnectRoot(true); }},
        {"changed since", [&](Params& p) { p.setModifiedDate(since); },
         [&](KXExplorePhoto& photo) { photo.setModificationDate(since.addDays(1)); }},
    };
    for (const Case& test : cases) {
        Params params;
        test.criteria(params);
        // Both photos start out existing and last modified on 30 April, a day before the limit,
        // and neither meets the row's criterion. The change by makeFound alone tells them apart;
        // in the last row it moves the date to 2 May.
        const KXSharedPtrCpp<KXExplorePhoto> other = KXMakeShared<KXExplorePhoto>();
        other->setExists(true);
        other->setModificationDate(since.addDays(-1));
        const KXSharedPtrCpp<KXExplorePhoto> found = KXMakeShared<KXExplorePhoto>();
        found->setExists(true);
        found->setModificationDate(since.addDays(-1));
        test.makeFound(*found);
        const KXExploreSearchNode node(params);
        // This check catches a lost criterion: a node whose copy dropped it would accept both
        // photos, and the expectation on the found one would still pass.
        EXPECT_FALSE(node.matchAdvanced(other.get(), true, false, nullptr)) << test.name;
        EXPECT_TRUE(node.matchAdvanced(found.get(), true, false, nullptr)) << test.name;
    }
}
