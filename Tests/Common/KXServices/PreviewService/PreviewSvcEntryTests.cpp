/*
 * Exercises the in-memory record of one photo's previews without a service or a queue. Images go
 * in either one at a time, into the thumbnail and best preview slots, or as a finished job's
 * results, where the job's flags choose the slot. They come out by settings, serial, display and
 * size. Alongside the images the tests follow the entry's bookkeeping: what is believed to exist,
 * whether its state is stale, and what a quarter turn does to all of it.
 */
#include "Common/KXServices/PreviewService/KXPreviewSvcEntry.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcRunnable.h"
#include "Platform/Core/KXImage.h"
#include "Tests/Support/TestSupport.h"

#include <functional>

namespace {

KXImagePtr rgba(int width, int height)
{
    return KXImageMake({0, 0, width, height}, 8, 4);
}

// The image is retained, so callers may pass the pointer of a temporary. Empty `settings` leave
// the settings list empty instead of adding an empty uuid.
KXPreviewSvcPreview preview(__KXImage* image, int serial, const QString& display = {}, std::string settings = {})
{
    KXPreviewSvcPreview made;
    made.image = KXRetainC(image);
    made.serial = serial;
    made.displayProfile = display;
    if (!settings.empty())
        made.ndeSettings = {settings};
    return made;
}

TEST(PreviewSvcEntry, ANewEntryAndItsGeometry)
{
    const KXSharedPtrCpp<KXPreviewSvcEntry> entry = KXMakeShared<KXPreviewSvcEntry>();
    EXPECT_EQ(entry->getState(), kPreviewEntryEmpty);
    // A new entry holds no image, yet reports that each kind exists: the answer stays true until a
    // job has shown otherwise.
    EXPECT_TRUE(entry->thumbnailLQExists() && entry->thumbnailHighQualityExists());
    EXPECT_TRUE(entry->thumbnailHQRequestedSizeExists() && entry->bestPreviewExists());
    EXPECT_TRUE(entry->empty());
    EXPECT_EQ(entry->memoryKB(false), 0u);
    EXPECT_FALSE(entry->isPano());
    // 10001 x 50 counts as a panorama and 10000 x 10000 doesn't, though it has far more pixels, so
    // the area alone doesn't decide.
    entry->setDocumentSize({10001, 50});
    EXPECT_TRUE(entry->isPano());
    entry->setDocumentSize({10000, 10000});
    EXPECT_FALSE(entry->isPano());
    entry->setDocumentSize({4000, 3000});
    // Turned, the preview is 3986 x 2990, which is 14 and 10 pixels short of 4000 x 3000. The 3000
    // x 2000 one below is 1000 short on both sides.
    entry->setBestPreview(rgba(2990, 3986).get(), {}, 0, {});
    EXPECT_TRUE(entry->hasFullSize()) << "a turned preview within 16 pixels";
    entry->setBestPreview(rgba(3000, 2000).get(), {}, 0, {});
    EXPECT_FALSE(entry->hasFullSize());
    // The priority starts at 0 and stops there instead of going negative.
    entry->decrementCachePriority();
    EXPECT_EQ(entry->cachePriority(), 0);
}

TEST(PreviewSvcEntry, TheRequestedSizeAndTheStateMarkTheEntryStale)
{
    const KXSharedPtrCpp<KXPreviewSvcEntry> entry = KXMakeShared<KXPreviewSvcEntry>();
    entry->setThumbnailHQRequestedSize({800, 600});
    entry->setState(kPreviewEntryLoading);
    // A different size asked for while the entry is loading: the running job was started for 800 x
    // 600, so its result won't answer the new request.
    entry->setThumbnailHQRequestedSize({1024, 768});
    EXPECT_TRUE(entry->isStateStale());
    EXPECT_TRUE(entry->thumbnailHQRequestedSizeDirty());
    entry->setState(kPreviewEntryLoading);
    EXPECT_TRUE(entry->isStateStale()) << "the same state keeps the mark";
    // The first clear leaves the stale mark standing, and the second one lifts it.
    entry->clearThumbnailHQRequestedSize();
    EXPECT_TRUE(entry->isStateStale());
    entry->clearThumbnailHQRequestedSize();
    EXPECT_FALSE(entry->isStateStale());
    for (int i = 0; i < 3; ++i)
        entry->incrementErrorTries();
    entry->setState(kPreviewEntryGood);
    EXPECT_EQ(entry->errorTries(), 0);
}

TEST(PreviewSvcEntry, NewerRenderingsWinAndThumbnailsReplaceTheirSlot)
{
    const KXSharedPtrCpp<KXPreviewSvcEntry> entry = KXMakeShared<KXPreviewSvcEntry>();
    const KXImagePtr five = rgba(64, 48);
    const KXImagePtr four = rgba(32, 24);
    // For the high quality slot the return value says whether the image was taken. Serial 4 after
    // 5 is refused, while an equal serial replaces the image, so the count stays at 1.
    EXPECT_TRUE(entry->addThumbnailHQ(five, "s", 5, "d", 1));
    EXPECT_FALSE(entry->addThumbnailHQ(four, "s", 4, "d", 1)) << "an older rendering is refused";
    EXPECT_TRUE(entry->addThumbnailHQ(four, "s", 5, "d", 1));
    EXPECT_EQ(entry->countThumbnailHQ(), 1);
    // Here the return value means that an image was replaced: the first one for each display gives
    // false although it is stored, as the count of 2 shows.
    EXPECT_FALSE(entry->addThumbnailLQ(five, "s", 1, "a", 1));
    EXPECT_FALSE(entry->addThumbnailLQ(five, "s", 1, "b", 1));
    EXPECT_TRUE(entry->addThumbnailLQ(four, "s", 0, "a", 1)) << "the same slot, whatever the serial";
    EXPECT_EQ(entry->countThumbnailLQ(), 2);
}

TEST(PreviewSvcEntry, AJobsResultsAreStoredByItsKind)
{
    const KXSharedPtrCpp<KXPreviewSvcEntry> entry = KXMakeShared<KXPreviewSvcEntry>();
    KXPreviewSvcRunnableResults small;
    small.previews.append(preview(rgba(300, 200).get(), 1));
    // A full-size extraction 300 pixels wide is not kept and marks the best preview as not
    // existing; at 301 it is kept.
    entry->setImage(kKXImageFormatExtractFullSizePreview, 10, small);
    EXPECT_FALSE(entry->bestPreviewExists());
    EXPECT_FALSE(entry->hasBestPreview());
    KXPreviewSvcRunnableResults big;
    big.previews.append(preview(rgba(301, 200).get(), 1));
    entry->setImage(kKXImageFormatExtractFullSizePreview, 10, big);
    EXPECT_TRUE(entry->hasBestPreview());

    KXPreviewSvcRunnableResults none;
    none.previews.append(KXPreviewSvcPreview());
    // The result has no image, which records that the photo has no thumbnail. The job time of 77
    // is noted all the same.
    entry->setImage(kKXImageFormatExtractThumbnail | kKXImageFormatExtractFullSizePreview, 77, none);
    EXPECT_FALSE(entry->thumbnailLQExists()) << "flags 8 and 32 together count as 8";
    EXPECT_EQ(entry->getThumbnailJobTime(), 77);

    entry->setThumbnailHQRequestedSize({1024, 1024});
    KXPreviewSvcRunnableResults hq;
    hq.previews.append(preview(rgba(1024, 768).get(), 2, {}, "s1"));
    // 1024 x 768 scaled by 160 / 1024 gives the 160 x 120 of the small thumbnail made with it.
    entry->setImage(kKXImageFormatBySize, 5, hq);
    EXPECT_EQ(entry->countThumbnailHQ(), 1);
    EXPECT_EQ(entry->countThumbnailLQ(), 1) << "a thumbnail for 160 x 120 comes along";
    EXPECT_TRUE(entry->hasThumbnailHQRequestedSize({"s1"}, 2, {QString()}));
    EXPECT_FALSE(entry->hasThumbnailHQ({"s1"}, 2, {QString()})) << "768 is short of 1024 - 3";
    KXSharedPtrC<__KXImage> found;
    int serial = 0;
    int origin = 0;
    KXColorProfilePtr profile;
    // 160 x 120 is too small for 1024 x 700, so the large image is returned; for 100 x 100 both
    // would do.
    entry->getPreviewCopyBySize(found, "s1", {}, {1024, 700}, serial, profile, origin);
    EXPECT_EQ(KXImageGetWidth(found), 1024);
    entry->getPreviewCopyBySize(found, "s1", {}, {100, 100}, serial, profile, origin);
    EXPECT_EQ(KXImageGetWidth(found), 160) << "the smallest that fits";
    entry->getPreviewCopyBySize(found, "s1", {}, {1024, 700}, serial, origin);
    EXPECT_EQ(KXImageGetWidth(found), 1024) << "the same without the profile";
    entry->getPreviewCopy(found, "s1", {}, serial, origin);
    EXPECT_TRUE(found);
    EXPECT_TRUE(entry->hasThumbnailLQ({"s1"}, 2, QString()));
    EXPECT_FALSE(entry->hasThumbnailLQ({"s1"}, 2, QString("display"))) << "no thumbnail for that display";
    EXPECT_FALSE(entry->hasThumbnailLQ({"s1"}, 3, QString())) << "none of that serial";
    EXPECT_GT(entry->memoryKB(true), 0u);
    // Also resets what is believed to exist: the thumbnail reported missing above may be looked
    // for again.
    entry->invalidate(false);
    EXPECT_TRUE(entry->empty());
    EXPECT_TRUE(entry->thumbnailLQExists());
}

TEST(PreviewSvcEntry, AMissingInputIsReadAsNothing)
{
    // A job can report back before the service has started its entry's response timer.
    struct Row {
        const char* input;
        std::function<bool(KXPreviewSvcEntry&)> holds;
    };
    const Row rows[] = {
        {"no document", [](KXPreviewSvcEntry&) { return !KXPreviewSvcEntry::isFileSupported(nullptr); }},
        {"no memento",
         [](KXPreviewSvcEntry& entry) {
             entry.addFSMMemento(nullptr);
             return entry.getFSMMementos().isEmpty();
         }},
        {"a response timer never started",
         [](KXPreviewSvcEntry& entry) {
             entry.stopJobResponseTimer();
             return entry.jobResponseTime() == 0;
         }},
    };
    for (const Row& row : rows) {
        // A fresh entry for each row, so that no row depends on what another left behind.
        const KXSharedPtrCpp<KXPreviewSvcEntry> entry = KXMakeShared<KXPreviewSvcEntry>();
        EXPECT_TRUE(row.holds(*entry)) << row.input;
    }
}

} // namespace

namespace {

TEST(PreviewSvcEntryTurns, AQuarterTurnTurnsEveryImageUnlessOneIsTooOld)
{
    const KXSharedPtrCpp<KXPreviewSvcEntry> entry = KXMakeShared<KXPreviewSvcEntry>();
    entry->setDocumentSize({4000, 3000});
    entry->addThumbnailHQ(rgba(400, 300).get(), "s", 5, {}, 1);
    entry->addThumbnailLQ(rgba(160, 120).get(), "s", 5, {}, 1);
    bool tooOld = false;
    // The call succeeds even when it refuses; only the flag tells the caller.
    EXPECT_OK(entry->rotate90(true, 7, tooOld));
    EXPECT_TRUE(tooOld) << "serial 5 is below 7 - 1";
    tooOld = false;
    EXPECT_OK(entry->rotate90(true, 6, tooOld));
    EXPECT_FALSE(tooOld);
    _KXSize size;
    ASSERT_TRUE(entry->getDocumentSize(size));
    // One turn of 4000 x 3000. Had the refused call turned the document too, the width would be
    // back at 4000.
    EXPECT_EQ(size.width, 3000);
    KXSharedPtrC<__KXImage> image;
    int serial = 0;
    int origin = 0;
    std::vector<std::string> settings;
    // Both images now have serial 6, so the width decides: 400 x 300 has become 300 wide and 160 x
    // 120 has become 120.
    entry->getMostRecentPreviewCopy({}, image, settings, serial, origin);
    EXPECT_EQ(serial, 6) << "every preview takes the new serial";
    EXPECT_EQ(KXImageGetWidth(image), 300) << "the widest of the newest, turned";
    EXPECT_EQ(settings, std::vector<std::string> {"s"});
    EXPECT_THAT(entry->show().toStdString(), testing::HasSubstr("2) HQ sn=6"));
}

} // namespace
