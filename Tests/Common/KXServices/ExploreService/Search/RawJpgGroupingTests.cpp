/*
 * Checks how a RAW photo and a JPEG of the same base name become one entry of a result view. The
 * grouping helper is initialized first, then collects photos while a result set is filled; a view
 * is built over the set, and groupItems pairs the twins and takes the JPEG out of the view. Once
 * the helper is attached to the view, later additions, removals and key changes in the view keep
 * the pairs up to date. The tests build their photos with times relative to one fixed instant, and
 * those about dates repeat their cases in several time zones.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreFile.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/ExploreService/Search/KXExplorePrivateUtils.h"
#include "Common/KXServices/ExploreService/Search/KXExploreRawJpgGroupingHelper.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultSet.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Tests/Support/TestSupport.h"

#include <QDateTime>

#include <ctime>
#include <limits>
#include <optional>

namespace {

// Given in UTC, so the instant stays the same whatever zone a test switches to. The offsets in the
// cases are milliseconds from here.
const QDateTime kShot = QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);

/// A capture offset that gives the photo metadata without a capture date, as a file that records none leaves it.
constexpr qint64 kNoCaptureDate = std::numeric_limits<qint64>::min();

/// UTC and zones behind and ahead of it: a date that is not there must read alike in each.
const char* const kZones[] = {"UTC", "Europe/Berlin", "America/New_York"};

/// Runs the scope in another time zone, as a photographer's machine may be set.
class InZone {
public:
    // Saves the old value before it is overwritten. Whether TZ was set at all is kept apart, since
    // qgetenv returns an empty array for an unset variable as well as for an empty one.
    explicit InZone(const char* zone)
        : mFormer(qgetenv("TZ"))
        , mHadZone(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // Makes the C library take up the changed variable now; the destructor needs the same call
        // after it has put the old one back.
        tzset();
    }
    // An unset TZ has to be unset again and not set to an empty text, because the two do not mean
    // the same zone. The zone belongs to the whole process, so later tests would otherwise run in
    // it.
    ~InZone()
    {
        if (mHadZone)
            qputenv("TZ", mFormer);
        else
            qunsetenv("TZ");
        tzset();
    }

private:
    QByteArray mFormer;
    bool mHadZone;
};

/// A catalog photo at `path`, keyed by its path, with the given times (none where absent).
KXSharedPtrCpp<KXExplorePhoto> photo(const QString& path, std::optional<qint64> captureOffsetMs,
                                     std::optional<qint64> fileOffsetMs = std::nullopt)
{
    auto item = KXAdopt(new KXExplorePhoto);
    // With the path as its key, IMG_0001.JPG in /a and in /b are two entries of a result set,
    // though they share their name.
    item->setID(KXExploreKey(path.toStdString(), KXExploreKey::kOriginExploreService));
    item->setPath(KXQtPath(path));
    item->setName(KXQtPath(path).filename());
    // The path decides here whether the photo is marked as RAW; any other photo keeps the type it
    // was created with.
    if (KXQtPath(path).isRawPhoto())
        item->setPhotoType(KXExplorePhoto::kPhotoTypeRaw);
    // Three states come out of the offset: absent gives no metadata at all, kNoCaptureDate gives
    // metadata without a date, and any other value gives a date. The marker has to be tested
    // before addMSecs, as it is no real offset.
    if (captureOffsetMs) {
        auto metadata = KXAdopt(new KXExploreMetadataProperties);
        if (*captureOffsetMs != kNoCaptureDate)
            metadata->setCaptureDate(kShot.addMSecs(*captureOffsetMs));
        item->setMetadata(metadata.get());
    }
    if (fileOffsetMs)
        item->setFileModificationDate(kShot.addMSecs(*fileOffsetMs));
    return item;
}

/// Collects the photos as a search would, builds a view over all of them and pairs the groups.
struct Grouped {
    // Photos in the second list are made known to the helper but not put into the set, so they can
    // be paired without being in the view.
    explicit Grouped(const std::vector<KXExplorePhoto*>& photos, const std::vector<KXExplorePhoto*>& collectedOnly = {})
    {
        helper->initialize(true);
        auto set = KXMakeShared<KXExploreResultSet>();
        for (KXExplorePhoto* p : photos) {
            helper->collectItem(p);
            set->set(p->id(), p);
        }
        for (KXExplorePhoto* p : collectedOnly)
            helper->collectItem(p);
        // Built once the set is complete, so that groupItems finds every photo of the first list
        // in the view.
        view = KXMakeShared<KXExploreResultView>(set.get());
        helper->groupItems(view.get());
        // Attaches the helper, so the tests can ask the view about the pairs and the view can pass
        // later changes on.
        view->setRawJpgGroupingHelper(helper.get());
    }
    // Created ahead of the constructor's body, which uses it from its first line; the view can
    // only be made there, after the set.
    KXSharedPtrCpp<KXExploreRawJpgGroupingHelper> helper = KXMakeShared<KXExploreRawJpgGroupingHelper>();
    KXSharedPtrCpp<KXExploreResultView> view;
};

// Twins pair when their times differ by less than 60'000 ms, in either direction: 59'999 pairs and
// 60'000 does not. Capture dates count when both photos have one, otherwise the file dates do, so
// 30'000 pairs and 90'000 does not. With no times at all the name is enough.
TEST(RawJpgGrouping, PairsTwinsWhoseTimesLieWithinAMinute)
{
    struct Case {
        const char* what;
        const char* jpeg;
        std::optional<qint64> rawCapture, rawFile, jpgCapture, jpgFile;
        bool pairs;
    };
    const std::optional<qint64> none;
    const Case cases[] = {
        {"capture dates 59.999 s apart", "/a/IMG_0001.JPG", 0, none, 59'999, none, true},
        {"capture dates a minute apart", "/a/IMG_0001.JPG", 0, none, 60'000, none, false},
        {"capture dates a minute apart the other way", "/a/IMG_0001.JPG", 60'000, none, 0, none, false},
        {"one capture date: file dates decide", "/a/IMG_0001.JPG", 0, 0, none, 30'000, true},
        {"one capture date, file dates apart", "/a/IMG_0001.JPG", 0, 0, none, 90'000, false},
        {"a JPEG whose metadata has no capture date: file dates decide", "/a/IMG_0001.JPG", 0, 0, kNoCaptureDate,
         30'000, true},
        {"neither has a capture date in its metadata, file dates apart", "/a/IMG_0001.JPG", kNoCaptureDate, 0,
         kNoCaptureDate, 90'000, false},
        {"no times at all", "/a/IMG_0001.JPG", none, none, none, none, true},
        {"base names differ in case", "/a/img_0001.jpg", 0, none, 0, none, false},
        {"same name in another folder", "/b/IMG_0001.JPG", 0, none, 0, none, true},
    };
    // Ten cases in three zones make 30 runs. Each zone ends with its round of the loop, before the
    // next one is set.
    for (const char* zone : kZones) {
        const InZone inZone(zone);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " in " + zone);
            const auto raw = photo(QStringLiteral("/a/IMG_0001.CR2"), c.rawCapture, c.rawFile);
            const auto jpg = photo(QString::fromLatin1(c.jpeg), c.jpgCapture, c.jpgFile);
            Grouped grouped({raw.get(), jpg.get()});
            // A pair leaves the RAW alone in the view. The RAW stays in both outcomes; it is the
            // JPEG that goes.
            EXPECT_EQ(grouped.view->count(), c.pairs ? 1 : 2);
            EXPECT_TRUE(grouped.view->contains(raw->id()));
            EXPECT_EQ(grouped.view->contains(jpg->id()), !c.pairs);
            EXPECT_EQ(grouped.view->photoHasGroupedJpg(raw->id()), c.pairs);
            EXPECT_EQ(grouped.view->photoIsGroupedJpg(jpg->id()), c.pairs);
            // The key of the partner is empty when there is no pair, so a caller can test for that
            // instead of an error.
            EXPECT_EQ(grouped.view->groupedJpgKeyForRawKey(raw->id()).empty(), !c.pairs);
            if (c.pairs) {
                EXPECT_EQ(grouped.view->groupedJpgKeyForRawKey(raw->id()), jpg->id());
                EXPECT_EQ(grouped.view->groupedRawKeyForJpgKey(jpg->id()), raw->id());
            }
        }
    }
}

/// Reads a photo's times as the helper does.
struct DateReader : KXExploreRawJpgGroupingHelper {
    using KXExploreRawJpgGroupingHelper::getItemDates;
};

// A date the photo lacks reads as none (0) in every zone; a date it has reads as its instant.
TEST(RawJpgGrouping, ReadsADateThePhotoLacksAsNoneInEveryZone)
{
    struct Case {
        const char* what;
        std::optional<qint64> capture, file;
        int64_t captureRead, fileRead;
    };
    // A file offset of 5'000 must read as this value plus 5'000, with no shift by the zone in
    // force.
    const int64_t shot = kShot.toMSecsSinceEpoch();
    const Case cases[] = {
        {"no metadata, no file date", std::nullopt, std::nullopt, 0, 0},
        {"metadata without a capture date", kNoCaptureDate, 5'000, 0, shot + 5'000},
        {"both dates", 0, 5'000, shot, shot + 5'000},
    };
    for (const char* zone : kZones) {
        const InZone inZone(zone);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " in " + zone);
            const auto item = photo(QStringLiteral("/a/IMG_0002.CR2"), c.capture, c.file);
            // Starting at -1 shows that a 0 was written by the call and is not just what the
            // variable held before.
            int64_t fileDate = -1;
            int64_t captureDate = -1;
            // The file date comes first and the capture date second, the other way round from the
            // fields of the cases.
            DateReader::getItemDates(item.get(), fileDate, captureDate);
            EXPECT_EQ(captureDate, c.captureRead);
            EXPECT_EQ(fileDate, c.fileRead);
        }
    }
}

// A JPEG without a RAW and a PNG lie around the pair, and the pair itself is not adjacent. Taking
// the JPEG out of A, RAW, B, JPEG, C must leave A, RAW, B, C in that order.
TEST(RawJpgGrouping, KeepsEveryOtherPhotoInPlace)
{
    const auto a = photo(QStringLiteral("/a/A.jpg"), 0);
    const auto raw = photo(QStringLiteral("/a/IMG_2.NEF"), 0);
    const auto b = photo(QStringLiteral("/a/B.png"), 0);
    const auto jpg = photo(QStringLiteral("/a/IMG_2.jpeg"), 1'000);
    const auto c = photo(QStringLiteral("/a/C.jpg"), 0);
    auto set = KXMakeShared<KXExploreResultSet>();
    auto helper = KXMakeShared<KXExploreRawJpgGroupingHelper>();
    helper->initialize(true);
    std::vector<KXExploreKey> order;
    for (KXExplorePhoto* p : {a.get(), raw.get(), b.get(), jpg.get(), c.get()}) {
        helper->collectItem(p);
        set->set(p->id(), p);
        order.push_back(p->id());
    }
    auto view = KXMakeShared<KXExploreResultView>(set.get());
    // The order has to be given before the groups are formed, since the test is about what
    // groupItems does to a sorted list.
    view->setSortedResultList(order);
    helper->groupItems(view.get());
    EXPECT_EQ(view->keys(), (std::vector<KXExploreKey> {a->id(), raw->id(), b->id(), c->id()}));
    // The JPEG is gone from the result set as well, not just from the keys the view lists.
    EXPECT_FALSE(set->contains(jpg->id()));
}

// A JPEG that didn't match the search is still paired, but there is nothing to take out.
TEST(RawJpgGrouping, PairsAJpegThatIsNotInTheView)
{
    const auto raw = photo(QStringLiteral("/a/IMG_3.CR2"), 0);
    const auto jpg = photo(QStringLiteral("/a/IMG_3.JPG"), 0);
    Grouped grouped({raw.get()}, {jpg.get()});
    EXPECT_EQ(grouped.view->count(), 1);
    EXPECT_TRUE(grouped.view->photoHasGroupedJpg(raw->id()));
    EXPECT_TRUE(grouped.view->photoIsGroupedJpg(jpg->id()));
}

TEST(RawJpgGrouping, TellsTheRawSide)
{
    // A DNG that can't be read is no RAW while collecting; added later, its extension decides.
    const auto dng = photo(QStringLiteral("/nowhere/IMG_4.dng"), 0);
    // Overrides whatever type the helper function above set, so that collecting has no RAW mark to
    // go by.
    dng->setPhotoType(KXExplorePhoto::kPhotoTypeUnknown);
    const auto jpg = photo(QStringLiteral("/nowhere/IMG_4.jpg"), 0);
    Grouped collected({dng.get(), jpg.get()});
    EXPECT_EQ(collected.view->count(), 2);
    EXPECT_FALSE(collected.view->photoHasGroupedJpg(dng->id()));

    // The second way to a pair: an empty view with the helper already attached, to which the
    // photos are added one at a time.
    auto helper = KXMakeShared<KXExploreRawJpgGroupingHelper>();
    helper->initialize(true);
    auto view = KXMakeShared<KXExploreResultView>(KXMakeShared<KXExploreResultSet>().get());
    view->setRawJpgGroupingHelper(helper.get());
    bool added = false;
    // Receives the key of the photo that an addition pushes out of the view. It stays empty for
    // the JPEG, which has no partner yet, and names the JPEG when the DNG arrives.
    KXExploreKey removed;
    ASSERT_EQ(view->add(jpg.get(), KXExploreSortParams(), added, removed), kKXNoError);
    EXPECT_TRUE(removed.empty());
    ASSERT_EQ(view->add(dng.get(), KXExploreSortParams(), added, removed), kKXNoError);
    EXPECT_TRUE(added);
    EXPECT_EQ(removed, jpg->id()) << "the RAW completes the pair and its JPEG leaves the view";
    EXPECT_EQ(view->keys(), std::vector<KXExploreKey> {dng->id()});

    // A RAW photo kept as a single-photo document is not the RAW side.
    const auto document = photo(QStringLiteral("/a/IMG_5.kxphoto"), 0);
    // Marked as RAW by hand, so the type alone would make it the RAW side; both photos staying in
    // the view shows that it does not.
    document->setPhotoType(KXExplorePhoto::kPhotoTypeRaw);
    const auto twin = photo(QStringLiteral("/a/IMG_5.jpg"), 0);
    Grouped kept({document.get(), twin.get()});
    EXPECT_EQ(kept.view->count(), 2);
}

// Two RAW files share one JPEG. The NEF, collected after the CR2, becomes the RAW that the JPEG
// points to, and collecting the CR2 again does not win it back. Both RAWs stay in the view and the
// JPEG leaves it, hence a count of 2.
TEST(RawJpgGrouping, CollectingTwiceChangesNothingAndALaterRawTakesTheRecord)
{
    const auto raw = photo(QStringLiteral("/a/IMG_6.CR2"), 0);
    const auto other = photo(QStringLiteral("/a/IMG_6.NEF"), 0);
    const auto jpg = photo(QStringLiteral("/a/IMG_6.JPG"), 0);
    Grouped grouped({raw.get(), jpg.get(), other.get()}, {raw.get(), jpg.get()});
    // The first RAW still finds the JPEG although the JPEG answers with the other RAW, so the two
    // lookups need not mirror each other.
    EXPECT_EQ(grouped.view->groupedJpgKeyForRawKey(raw->id()), jpg->id());
    EXPECT_EQ(grouped.view->groupedRawKeyForJpgKey(jpg->id()), other->id());
    EXPECT_EQ(grouped.view->count(), 2);
}

TEST(RawJpgGrouping, FollowsTheViewAsPhotosLeaveAndChangeKeys)
{
    const auto raw = photo(QStringLiteral("/a/IMG_7.CR2"), 0);
    const auto jpg = photo(QStringLiteral("/a/IMG_7.JPG"), 0);
    Grouped grouped({raw.get(), jpg.get()});
    const KXExploreKey renamed(std::string("renamed"), KXExploreKey::kOriginExploreService);
    // Changes the key in the view and its helper but not in the photo, so raw->id() below still
    // gives the former key.
    EXPECT_TRUE(grouped.view->rekey(raw->id(), renamed));
    EXPECT_FALSE(grouped.view->photoHasGroupedJpg(raw->id()));
    EXPECT_EQ(grouped.view->groupedRawKeyForJpgKey(jpg->id()), renamed);
    EXPECT_TRUE(grouped.view->photoHasGroupedJpg(renamed));
    const KXExploreKey stranger(std::string("stranger"), KXExploreKey::kOriginExploreService);
    EXPECT_FALSE(grouped.view->rekey(stranger, raw->id())) << "a key the view lacks";

    // Removing the RAW dissolves the pair in both directions. The JPEG had left the view when the
    // pair was formed, so afterwards neither of the two is in it.
    EXPECT_TRUE(grouped.view->remove(renamed));
    EXPECT_FALSE(grouped.view->photoIsGroupedJpg(jpg->id()));
    EXPECT_FALSE(grouped.view->photoHasGroupedJpg(renamed));
    EXPECT_TRUE(grouped.view->groupedRawKeyForJpgKey(jpg->id()).empty());
    EXPECT_FALSE(grouped.view->contains(jpg->id())) << "a JPEG taken out is not put back";
}

// Goes through the states of a helper in turn: not attached to the view, attached but not
// initialized, initialized with grouping off, and initialized with grouping on.
TEST(RawJpgGrouping, AnswersWithCodesWhenItCannotWork)
{
    const auto raw = photo(QStringLiteral("/a/IMG_8.CR2"), 0);
    const KXExploreKey key = raw->id();
    KXExploreKey removed;
    auto view = KXMakeShared<KXExploreResultView>(KXMakeShared<KXExploreResultSet>().get());

    auto bare = KXMakeShared<KXExploreRawJpgGroupingHelper>();
    EXPECT_EQ(bare->addItem(view.get(), raw.get(), removed), kKXErrNoObject);
    // Attaching changes the answer for the same photo from kKXErrNoObject to 1054, as the helper
    // is still not initialized. A null view is a bad parameter.
    view->setRawJpgGroupingHelper(bare.get());
    EXPECT_EQ(bare->addItem(nullptr, raw.get(), removed), kKXErrBadParam);
    EXPECT_EQ(bare->addItem(view.get(), raw.get(), removed), 1054);
    EXPECT_EQ(bare->rekey(key, key), kKXErrBadParam);
    EXPECT_EQ(bare->remove(key), kKXErrBadParam);
    EXPECT_FALSE(bare->isRawPlusJpgEnabled());
    EXPECT_FALSE(bare->photoHasGroupedJpg(key));

    auto off = KXMakeShared<KXExploreRawJpgGroupingHelper>();
    // Grouping switched off is a valid state: rekey and remove succeed with nothing to do, while
    // addItem reports that nothing was merged. An empty key is still refused.
    off->initialize(false);
    view->setRawJpgGroupingHelper(off.get());
    EXPECT_EQ(off->addItem(view.get(), raw.get(), removed), kKXErrNothingMerged);
    EXPECT_EQ(off->remove(key), kKXNoError);
    EXPECT_EQ(off->rekey(key, key), kKXNoError);
    EXPECT_EQ(off->remove(KXExploreKey()), kKXErrBadParam);
    bool added = false;
    // The view must not take kKXErrNothingMerged from its helper for a failure, or no photo could
    // be added while grouping is off.
    ASSERT_EQ(view->add(raw.get(), KXExploreSortParams(), added, removed), kKXNoError);
    EXPECT_TRUE(added) << "the view adds the photo with grouping off";

    auto on = KXMakeShared<KXExploreRawJpgGroupingHelper>();
    on->initialize(true);
    view->setRawJpgGroupingHelper(on.get());
    // With grouping on, an item that is a plain file and no photo gets an error code and no group.
    auto notAPhoto = KXAdopt(new KXExploreFile);
    EXPECT_EQ(on->addItem(view.get(), notAPhoto.get(), removed), kKXErrNotFound);
}

// All four photos have the same capture date, so only their names and the kind of search decide
// what happens to them.
TEST(RawJpgGrouping, SearchCollectsMatchesAndDropsJpegsThatHaveARawOfTheirName)
{
    const auto raw = photo(QStringLiteral("/a/IMG_9.CR2"), 0);
    const auto beside = photo(QStringLiteral("/a/IMG_9.jpg"), 0);
    const auto elsewhere = photo(QStringLiteral("/b/IMG_9.jpg"), 0);
    const auto alone = photo(QStringLiteral("/b/IMG_8.jpg"), 0);
    const std::vector<KXExploreBaseItem*> candidates {raw.get(), beside.get(), elsewhere.get(), alone.get()};

    // Any search: every match is collected; the name alone makes the group, which pairs the RAW with the last JPEG
    // of its name, wherever it lies, and takes that one out of the view.
    {
        // A node without conditions matches all four. Grouping then removes one JPEG, which leaves
        // the RAW, the JPEG beside it and the one of another name.
        KXExploreSearchNode node;
        auto helper = KXMakeShared<KXExploreRawJpgGroupingHelper>();
        helper->initialize(true);
        auto results = KXMakeShared<KXExploreResultSet>();
        ASSERT_EQ(KXExplorePrivateUtils::searchMultiThreaded(&node, candidates, helper.get(), nullptr, results.get()),
                  kKXNoError);
        ASSERT_EQ(results->count(), 4);
        auto view = KXMakeShared<KXExploreResultView>(results.get());
        helper->groupItems(view.get());
        EXPECT_EQ(view->count(), 3);
        EXPECT_TRUE(view->contains(beside->id()));
        EXPECT_FALSE(view->contains(elsewhere->id()));
        EXPECT_EQ(helper->groupedJpgKeyForRawKey(raw->id()), elsewhere->id());
        EXPECT_TRUE(helper->photoIsGroupedJpg(beside->id())) << "both JPEGs point to the one group";
        EXPECT_FALSE(helper->photoIsGroupedJpg(alone->id()));
    }
    // A search for JPEG files leaves out every JPEG that has a RAW of its name, in any folder.
    {
        // The RAW among the candidates is what keeps its two namesakes out, while IMG_8 has none
        // and is found. No view is built and groupItems is not called, so it is the search itself
        // that leaves them out.
        KXExploreSearchNode node;
        node.getLeftParams()->setFileType(KXExploreSearchParams::kFileTypeJpeg, kSearchOpIs);
        auto helper = KXMakeShared<KXExploreRawJpgGroupingHelper>();
        helper->initialize(true);
        auto results = KXMakeShared<KXExploreResultSet>();
        ASSERT_EQ(KXExplorePrivateUtils::searchMultiThreaded(&node, candidates, helper.get(), nullptr, results.get()),
                  kKXNoError);
        EXPECT_FALSE(results->contains(beside->id()));
        EXPECT_FALSE(results->contains(elsewhere->id()));
        EXPECT_TRUE(results->contains(alone->id()));
        EXPECT_FALSE(helper->photoIsGroupedJpg(beside->id()));
    }
}

} // namespace
