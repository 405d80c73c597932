#include "Common/KXServices/ImageCache/KXImageCacheCollection.h"
#include "Common/KXServices/PreviewService/KXPreviewSvc.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcEntry.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcRunnable.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Tests/Common/KXServices/ExploreService/Service/CatalogWriteFixture.h"
#include "Tests/Support/TestPictures.h"

namespace {

/// Reaches the service's write-back of a job's outcome into the photo's catalog item.
class OutcomeWriter : public KXPreviewSvc {
public:
    using KXPreviewSvc::updatePhotoEntry;
};

class PreviewSvcCatalog : public CatalogWriteFixture {};

TEST_F(PreviewSvcCatalog, ADocumentOfAnotherDepthOrColourSpaceIsRecordedUnsupported)
{
    struct Case {
        const char* name;
        KXColorSpaceType colorSpace;
        int depth;
        bool supported;
    };
    const Case cases[] = {
        {"rgb8.jpg", kKXColorSpaceTypeRGB, 8, true},    {"rgb16.tif", kKXColorSpaceTypeRGB, 16, true},
        {"float.tif", kKXColorSpaceTypeRGB, 32, false}, {"grey.png", kKXColorSpaceTypeGray, 8, false},
        {"cmyk.tif", kKXColorSpaceTypeCMYK, 8, false},
    };
    OutcomeWriter writer;
    for (const Case& c : cases) {
        const KXQtPath path = file(c.name);
        ASSERT_OK(add({path}));
        ItemPtr photo = item(path);
        ASSERT_TRUE(photo) << c.name;
        {
            // As a failed job leaves it: a supported photo whose processing failed.
            const KXExploreItemLocker lock(photo.get());
            photo->setCorrupt(3);
        }
        ASSERT_OK(service()->update(photo.get(), 0, QString()));

        const KXDocPtr doc = KXDocCreateWithParams({0, 0, 64, 48}, c.colorSpace, c.depth,
                                                   c.colorSpace == kKXColorSpaceTypeGray   ? 1
                                                   : c.colorSpace == kKXColorSpaceTypeCMYK ? 4
                                                                                           : 3,
                                                   kKXDensityUnitsNone, 0, 0);
        ASSERT_TRUE(doc);
        bool continueProcessing = false;
        writer.updatePhotoEntry(photo->guid(), kKXNoError, doc.get(), false, continueProcessing);
        EXPECT_TRUE(continueProcessing) << c.name;

        const ItemPtr stored = item(keyOf(path), kExploreReadNoCache);
        ASSERT_TRUE(stored) << c.name;
        EXPECT_EQ(stored->supported(), c.supported) << c.name;
        EXPECT_EQ(stored->corrupt(), c.supported ? 0 : 3) << c.name << ": only a supported document clears the mark";
    }
}

// A host that never set its metadata tools has jobs of cataloged photos end all the same: the catalog's record isn't
// brought up to date from a document read, and a preview served from the disk cache, whose document size only the
// catalog could tell, fails its step as not ready. Each row is a job that would reach for the tools.
TEST_F(PreviewSvcCatalog, JobsOfCatalogedPhotosEndWithoutTheHostsMetadataTools)
{
    const KXQtPath path = file("tools/a.jpg");
    const KXImagePtr pixels = makeTestPicture({0, 0, 320, 240}, {.depth = 8, .planes = 3});
    const KXDocPtr picture = KXDocCreateWithImage(pixels, nullptr);
    ASSERT_OK(KXImageFormatSaveDoc(picture, path.url().get(), kKXImageFormatJPEG));
    ASSERT_OK(add({folder("tools"), path}));
    const ItemPtr photo = item(keyOf(path));
    ASSERT_TRUE(photo);

    KXSharedPtrCpp<KXImageCacheParams> cacheParams = KXMakeShared<KXImageCacheParams>();
    cacheParams->setLocation(KXQtPath(tempPath("cache/Files"), true));
    cacheParams->setDatabaseLocation(KXQtPath(tempPath("cache/Database.db"), true));
    cacheParams->setImageFormatType(kKXImageFormatTIFF);
    QDir().mkpath(tempPath("cache/Files"));
    const KXSharedPtrCpp<KXImageCacheCollection> collection
        = KXImageCacheCollection::createFastCacheCollection(cacheParams, 7);
    ASSERT_TRUE(collection);

    // Runs one job of the photo on a service of its own, which has no entry of the photo yet.
    struct Outcome {
        bool ended = false;
        bool cacheHit = false;
        KXPreviewSvcState state = kPreviewEntryEmpty;
    };
    const auto runJob = [&] {
        Outcome outcome;
        KXPreviewSvc service;
        service.initialize(nullptr, {});
        const KXSharedPtrCpp<KXPreviewSvcParams> params = KXMakeShared<KXPreviewSvcParams>(path);
        params->setClient(5);
        params->setPriority(20);
        params->setJobFlags(kKXImageFormatBySize);
        params->setFitRequestedSize({160, 120});
        params->setApplyColorProfile(false);
        params->setExploreKey(photo->id());
        params->setPhotoGuid(photo->guid());
        params->setDiskCacheCollection(collection);
        params->setSyncWriteToDiskCache(true);
        std::atomic<bool> hit = false;
        params->setJobDoneCallback([&](KXPreviewSvcRunnable* runnable) { hit = runnable->cacheHit(); });
        {
            const KXSharedPtrCpp<KXPreviewSvcEntry> entry = KXAdopt(service.getPreviewCopy(params.get()));
            if (entry && params->queued() && waitUntil([&] {
                    return entry->getState() != kPreviewEntryLoading && service.countRunningTasks() == 0;
                })) {
                outcome.ended = true;
                outcome.state = entry->getState();
            }
        }
        outcome.cacheHit = hit;
        service.emptyMemoryCache({}); // as the host's shutdown does
        return outcome;
    };
    const struct {
        const char* input;
        bool cacheHit;
        KXPreviewSvcState state;
    } rows[] = {
        {"a preview read from the photo's file", false, kPreviewEntryGood},
        {"a preview served from the disk cache to an entry without a document size", true, kPreviewEntryFileNotValid},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.input);
        const Outcome outcome = runJob();
        ASSERT_TRUE(outcome.ended);
        EXPECT_EQ(outcome.cacheHit, row.cacheHit);
        EXPECT_EQ(outcome.state, row.state);
    }
}

} // namespace
