/*
 * Checks the histogram arithmetic on its own first, then the photo analyses against a running
 * catalog. The arithmetic tests compare computeHistogram with a separate count made sample by
 * sample. The catalog tests share a fixture that stores one photo and one folder and keeps their
 * keys; a test passes the service, a key and usually an image to an analysis, then reads the photo
 * back from the database to see which records, faces or metadata were replaced or kept. Older
 * results are stored before an analysis runs, so that replacing and keeping can be told apart. The
 * inference service, its model archives and the mapping settings are shared by the whole process,
 * so tests set them up first and clear them afterwards.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreUtils.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Tests/Support/TestSupport.h"

#include <array>
#include <cmath>
#include <random>

namespace {

using Counts = std::array<std::array<double, 256>, 3>;

/// Fills an image with random samples, and counts the bins the plain way: a sample's bin is its top 8 bits, or for
/// float samples the floor of 256 times the sample clamped to [0, 1], with 1 in the top bin.
template <class Sample>
Counts fillAndCount(__KXImage* image, int colourPlanes, std::mt19937& random)
{
    Counts counts {};
    const _KXRect bounds = image->bounds();
    for (int y = bounds.y; y < bounds.y + bounds.height; ++y) {
        // The row is looked up by its absolute y, while x counts from the row's first sample. With
        // bounds {5, -3, 37, 23}, y runs from -3 to 19 and x from 0 to 36, whatever the left edge
        // is.
        Sample* row = image->row<Sample>(y);
        for (int x = 0; x < bounds.width; ++x) {
            for (int plane = 0; plane < image->planes(); ++plane) {
                Sample& sample = row[x * image->planes() + plane];
                int bin = 0;
                if constexpr (std::is_floating_point_v<Sample>) {
                    // Samples a little beyond [0, 1] fall into the end bins.
                    sample = std::uniform_real_distribution<float>(-0.05f, 1.05f)(random);
                    // A sample of 0.5 gives bin 128. One of 1.05 is clamped to 1 and gives 256,
                    // which min brings back to 255; without it the count would be written past the
                    // end of the array.
                    bin = std::min(255, int(std::floor(std::clamp(sample, 0.0f, 1.0f) * 256.0f)));
                } else {
                    // The distribution draws int because the standard does not allow it to be
                    // instantiated for 8-bit types. Both ends are included, so the top bin can be
                    // reached.
                    sample = Sample(std::uniform_int_distribution<int>(0, std::numeric_limits<Sample>::max())(random));
                    // The shift is 0 for 8-bit samples and 8 for 16-bit ones, so 0xABCD falls into
                    // bin 0xAB.
                    bin = int(sample) >> (sizeof(Sample) * 8 - 8);
                }
                // Transparency planes get random samples too but are not counted. If
                // computeHistogram counted them, the bins would differ from these.
                if (plane < colourPlanes) {
                    counts[size_t(plane)][size_t(bin)] += 1;
                    // A single grey plane stands for all three channels, so its counts are
                    // repeated in the second and third.
                    if (colourPlanes == 1) {
                        counts[1][size_t(bin)] += 1;
                        counts[2][size_t(bin)] += 1;
                    }
                }
            }
        }
    }
    // One maximum serves the three channels, which keeps their heights comparable: if red peaks at
    // 10 samples and green at 5, green's tallest bin becomes 0.5 and not 1. It is above zero as
    // long as the image has at least one pixel and one colour plane, which the division below
    // relies on.
    double tallest = 0;
    for (const auto& channel : counts)
        tallest = std::max(tallest, *std::max_element(channel.begin(), channel.end()));
    for (auto& channel : counts)
        for (double& bin : channel)
            bin /= tallest;
    return counts;
}

// One pixel layout to test. The name becomes the suffix of the test's name, so it has to be unique
// and made of letters, digits or underscores.
struct HistogramCase {
    const char* name;
    int depth;
    int planes;
    // How many of the planes, counted from the last, hold transparency: 4 planes with 1 here leave
    // 3 colour planes.
    int transparency;
};

class HistogramTest : public ::testing::TestWithParam<HistogramCase> {};

TEST_P(HistogramTest, BinsAreSharesOfTheTallestBinOfTheThreeChannels)
{
    const HistogramCase& test = GetParam();
    // A non-zero origin, so that rows are found through the bounds.
    KXImagePtr image = KXImageMake({5, -3, 37, 23}, test.depth, test.planes);
    ASSERT_TRUE(image);
    // The seed depends on the case alone, 83 for Rgb8 and 324 for RgbaFloat, so a failing case
    // fails again with the same samples.
    std::mt19937 random(test.depth * 10 + test.planes);
    const int colourPlanes = test.planes - test.transparency;
    Counts expected;
    if (test.depth == 8)
        expected = fillAndCount<uint8_t>(image.get(), colourPlanes, random);
    else if (test.depth == 16)
        expected = fillAndCount<uint16_t>(image.get(), colourPlanes, random);
    else
        expected = fillAndCount<float>(image.get(), colourPlanes, random);

    KXExplorePhotoHistogram histogram;
    histogram.type = KXExplorePhotoHistogram::kHistogramTypePreview;
    ASSERT_OK(KXExploreUtils::computeHistogram(image.get(), histogram));
    EXPECT_EQ(histogram.size, 256);
    EXPECT_EQ(histogram.type, KXExplorePhotoHistogram::kHistogramTypePreview) << "the image form keeps the type";
    const KXExplorePhotoHistogram::Bins* channels[] = {&histogram.red, &histogram.green, &histogram.blue};
    // The tolerance covers rounding but not a miscount. A plane has 37 x 23 = 851 samples, so a
    // single sample in the wrong bin moves a share by at least 1/851, about 0.0012.
    for (size_t channel = 0; channel < 3; ++channel)
        for (size_t bin = 0; bin < 256; ++bin)
            ASSERT_NEAR((*channels[channel])[bin], expected[channel][bin], 1e-6)
                << "channel " << channel << " bin " << bin;
}

INSTANTIATE_TEST_SUITE_P(Depths, HistogramTest,
                         ::testing::Values(HistogramCase {"Rgb8", 8, 3, 0}, HistogramCase {"Rgba8", 8, 4, 1},
                                           HistogramCase {"Rgb16", 16, 3, 0}, HistogramCase {"Grey8", 8, 1, 0},
                                           HistogramCase {"GreyAlphaFloat", 32, 2, 1},
                                           HistogramCase {"RgbaFloat", 32, 4, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// A null image counts as success, and the caller's histogram must come back untouched.
TEST(Histogram, WithoutAnImageNothingIsComputed)
{
    KXExplorePhotoHistogram histogram;
    // Values that no computed histogram would have here, so that a reset or a partial write shows
    // in the comparison.
    histogram.size = 7;
    histogram.red[3] = 0.5f;
    const KXExplorePhotoHistogram before = histogram;
    EXPECT_OK(KXExploreUtils::computeHistogram(nullptr, histogram));
    EXPECT_EQ(histogram, before);
}

// Each channel has its 64 samples in one bin, which is therefore also the tallest: 64/64 is
// exactly 1 and 0/64 exactly 0, so the bins can be compared without a tolerance. The three values
// differ, which would reveal swapped channels.
TEST(Histogram, AFlatImageHasOneFullBin)
{
    KXImagePtr image = KXImageMake({0, 0, 8, 8}, 8, 3);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t* pixel = image->pixel(x, y);
            pixel[0] = 10;
            pixel[1] = 128;
            pixel[2] = 255;
        }
    KXExplorePhotoHistogram histogram;
    ASSERT_OK(KXExploreUtils::computeHistogram(image.get(), histogram));
    for (int bin = 0; bin < 256; ++bin) {
        EXPECT_EQ(histogram.red[bin], bin == 10 ? 1.0f : 0.0f);
        EXPECT_EQ(histogram.green[bin], bin == 128 ? 1.0f : 0.0f);
        EXPECT_EQ(histogram.blue[bin], bin == 255 ? 1.0f : 0.0f);
    }
}

} // namespace

#include "Common/KXCoreML/Features/KXCoreMLImageClassifier.h"
#include "Common/KXCoreML/Features/KXPanopticSegmenter.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFace.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreMLFaceModel.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Platform/Core/KXProduct.h"
#include "Tests/Common/KXServices/ExploreService/Service/ExploreServiceFixture.h"
#include "Tests/Support/ModelFixtures.h"

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

namespace {

/// The analyses on a running catalog with one photo.
class PhotoAnalysisTest : public ExploreServiceFixture {
protected:
    // The file's content cannot be decoded as a picture; tests whose analysis needs pixels hand in
    // an image of their own. The photo is stored through update before its key is kept, and the
    // same item pointer is then reused for the folder.
    void SetUp() override
    {
        ExploreServiceFixture::SetUp();
        const KXQtPath path(photosFolder().toString() + "/a.jpg", false);
        writeFile(path.toString(), "not really a photo");
        KXSharedPtrCpp<KXExploreBaseItem> item;
        bool created = false;
        ASSERT_OK(service()->makePhoto(path, item.outRef(), created));
        ASSERT_OK(service()->update(item.get(), 0, QStringLiteral("test")));
        mKey = item->id();
        ASSERT_OK(service()->makeFolder(photosFolder(), item.outRef(), created, false));
        mFolder = item->id();
    }

    // Reads the stored photo as a copy, by default past the cache, so that a test sees what was
    // written and not an object still in memory. The result is null if the read fails or the item
    // is no photo. Callers lock the copy before they look into it.
    KXSharedPtrCpp<KXExplorePhoto> photo(int flags = kExploreReadNoCache)
    {
        KXSharedPtrCpp<KXExploreBaseItem> item;
        EXPECT_OK(service()->readCopy(mKey, flags, item.outRef()));
        // The item pointer still owns its reference and drops it on return, so the photo pointer
        // has to take one of its own.
        return KXSharedPtrCpp<KXExplorePhoto>::retain(dynamic_cast<KXExplorePhoto*>(item.get()));
    }
    /// Copies of the photo's records of one name, fresh from the database.
    std::vector<KXExploreMLClassification::Data> records(const QString& name)
    {
        std::vector<KXExploreMLClassification::Data> found;
        const auto stored = photo();
        // Held for the whole loop, as the records are read while the photo is locked.
        KXExploreItemLocker locker(stored.get());
        for (KXExploreMLClassification::Data* record : stored->getClassificationsCopy()) {
            // The record is copied by value, so the returned data does not depend on the reference
            // that is given back below.
            if (record->type == name)
                found.push_back(*record);
            // The list hands over a reference to each record, so it is released whether or not the
            // name matched.
            record->Release();
        }
        return found;
    }
    /// A dark image: the classifier calls it low-key.
    static KXImagePtr darkImage()
    {
        // Twelve of the sixteen columns have value 8 and four have 60: 192 pixels in bin 8 and 64
        // in bin 60. In the histogram these become 1 and 1/3 in each channel, with nothing in the
        // brighter bins.
        KXImagePtr image = KXImageMake({0, 0, 16, 16}, 8, 3);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                std::fill_n(image->pixel(x, y), 3, uint8_t(x < 12 ? 8 : 60));
        return image;
    }
    // Gives the photo one face and one record of each of three names, as if earlier analyses had
    // left them. Tests then look at which of these survive.
    void addOldResults()
    {
        const auto stored = photo(kExploreReadDefault);
        {
            // The inner block ends the lock before the photo is passed to update.
            KXExploreItemLocker locker(stored.get());
            for (const QString& name : {KXExploreMLFaceModel::kModelV1, KXExploreUtils::kAIKeywords_ObjectClasses,
                                        KXExploreUtils::kAIKeywords_PanopticClasses}) {
                auto record
                    = KXSharedPtrCpp<KXExploreMLClassification::Data>::adopt(new KXExploreMLClassification::Data);
                record->type = name;
                // The label 300000 marks an old entry: a test that still finds it knows that the
                // record was not replaced.
                record->entries.push_back({QString(), 300000, QString(), 0.0f, true});
                stored->addClassification(record.get());
            }
            // The face is added without a scan time, so a scan time found later can come only from
            // a real search.
            stored->addFace(KXSharedPtrCpp<KXExploreFace>::adopt(new KXExploreFace).get());
        }
        ASSERT_OK(service()->update(stored.get(), 0, QStringLiteral("test")));
    }

    KXExploreKey mKey;
    // The key of an item that exists but is no photo, for the error that analyses give in that
    // case.
    KXExploreKey mFolder;
};

TEST_F(PhotoAnalysisTest, AHistogramIsStoredOnThePhotoAndClassifiedIntoOneRecord)
{
    // No histogram has been stored yet. That is a success with nothing to do, unlike the folder
    // and the missing photo at the end of this test.
    EXPECT_OK(KXExploreUtils::histogramAnalysis(service(), mKey, nullptr, 0));
    EXPECT_TRUE(records(KXExploreUtils::kAIKeywords_HistogramClasses).empty())
        << "a photo without a histogram is left alone";

    const KXImagePtr image = darkImage();
    // This overload computes the histogram and also stores it on the photo with the given type. It
    // is then read back from the database and compared with the one that the image overload
    // computes.
    ASSERT_OK(
        KXExploreUtils::computeHistogram(service(), mKey, image.get(), KXExplorePhotoHistogram::kHistogramTypePreview));
    KXExplorePhotoHistogram stored;
    {
        const auto current = photo();
        KXExploreItemLocker locker(current.get());
        ASSERT_TRUE(current->getHistogram(stored));
    }
    KXExplorePhotoHistogram expected;
    ASSERT_OK(KXExploreUtils::computeHistogram(image.get(), expected));
    // The image overload leaves the type alone, so it has to be set by hand before the two can be
    // equal.
    expected.type = KXExplorePhotoHistogram::kHistogramTypePreview;
    EXPECT_EQ(stored, expected);

    // Run twice because adding a record and replacing it look the same after a single run.
    for (int run = 0; run < 2; ++run)
        ASSERT_OK(KXExploreUtils::histogramAnalysis(service(), mKey, nullptr, 0));
    const auto labels = records(KXExploreUtils::kAIKeywords_HistogramClasses);
    ASSERT_EQ(labels.size(), 1u) << "a second run replaces the record";
    EXPECT_TRUE(labels[0].timestamp.isValid());
    EXPECT_EQ(labels[0].timestamp.timeSpec(), Qt::UTC);
    // 200000 is the label for low-key. The entries are searched for it, since the histogram may
    // fall into other classes as well.
    const bool lowKey = std::any_of(labels[0].entries.begin(), labels[0].entries.end(),
                                    [](const auto& entry) { return entry.labelId == 200000; });
    EXPECT_TRUE(lowKey);

    // A given histogram that falls into no class still replaces the record, with no entries.
    KXExplorePhotoHistogram flat;
    flat.size = 256;
    flat.red.fill(1);
    flat.green.fill(1);
    flat.blue.fill(1);
    ASSERT_OK(KXExploreUtils::storeHistogram(service(), mKey, flat));
    // This overload takes the histogram as an argument instead of reading it from the photo.
    ASSERT_OK(KXExploreUtils::histogramAnalysis(service(), mKey, flat, nullptr, 0));
    const auto replaced = records(KXExploreUtils::kAIKeywords_HistogramClasses);
    ASSERT_EQ(replaced.size(), 1u);

    // The two failures are kept apart: an existing item that cannot hold classifications gives one
    // status, and a key with no item behind it gives another.
    EXPECT_EQ(KXExploreUtils::histogramAnalysis(service(), mFolder, nullptr, 0), kKXErrNoClassifications);
    KXExploreKey missing;
    // A key is made from the type and the path alone, so it can name a photo that was never
    // cataloged and a file that does not exist.
    ASSERT_OK(KXExploreKeyFactory::makeKey(kExploreItemTypePhoto, "/nowhere/b.jpg", missing));
    EXPECT_EQ(KXExploreUtils::histogramAnalysis(service(), missing, nullptr, 0), kKXErrNotFound);
    EXPECT_EQ(KXExploreUtils::storeHistogram(service(), missing, flat), kKXErrNotFound);
}

TEST_F(PhotoAnalysisTest, AnAnalysisThatCannotRunReportsThatAndKeepsTheEarlierResults)
{
    KXCoreMLInferenceService& inference = KXCoreMLInferenceService::sharedInstance();
    ASSERT_OK(inference.startup(KXProductGetProduct(kKXProductPriskLayers), false));
    // Neither model is installed: archives that other tests installed stay in the product's model folder.
    QFile::remove(installedModelArchivePath(CFStringToQString(KXCoreMLThingClassifier::kPartialLabelingCSLModelID)));
    QFile::remove(installedModelArchivePath(CFStringToQString(KXPanopticSegmenter::kKXPanopticSegmenterModelID)));
    // The manager belongs to the shared service, so archives that another test registered in this
    // process could otherwise still be found after their files are gone.
    inference.archiveManager().clear();
    addOldResults();
    const KXImagePtr image = darkImage();
    const KXColorProfilePtr sRGB = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    // The queued jobs are only queued; their outcome is theirs to log. The runs that wait come after them.
    EXPECT_OK(KXExploreUtils::detectThingsAsync(service(), mKey, image.get(), nullptr, 0));
    EXPECT_OK(KXExploreUtils::runPanopticAsync(service(), mKey, image.get(), sRGB.get(), nullptr, 0));
    // The photo does exist here; it is the model that is not found. Both analyses must report this
    // to the caller and not end quietly with an empty result.
    EXPECT_EQ(KXExploreUtils::detectThings(service(), mKey, image.get(), nullptr, 0), kKXErrNotFound);
    EXPECT_EQ(KXExploreUtils::runPanoptic(service(), mKey, image.get(), sRGB.get(), nullptr, 0), kKXErrNotFound);
    for (const QString& name :
         {KXExploreUtils::kAIKeywords_ObjectClasses, KXExploreUtils::kAIKeywords_PanopticClasses}) {
        const auto kept = records(name);
        // addOldResults stored one record with one entry under each name. No record would mean
        // that the failed run deleted it, and a record without entries that it was overwritten
        // with an empty result.
        ASSERT_EQ(kept.size(), 1u) << qPrintable(name);
        ASSERT_EQ(kept[0].entries.size(), 1u) << qPrintable(name);
    }
    const auto stored = photo();
    KXExploreItemLocker locker(stored.get());
    // The one face is the one that addOldResults added.
    EXPECT_EQ(stored->faceCount(), 1);
    QDateTime scanned;
    EXPECT_FALSE(stored->getFaceScanTimestamp(scanned)) << "the photo was never searched for faces";
}

// Supplies the code that runs in the child process of a death test. It ends the process itself,
// with exit code 0 when the analyses returned and 2 when they still waited after the time limit.
class PhotoAnalysisDeathTest : public PhotoAnalysisTest {
protected:
    /// Runs both analyses that wait for a model on a thread of their own and prints their statuses and what the photo
    /// then holds.
    [[noreturn]] void runAnalysesThatWait()
    {
        const KXImagePtr image = darkImage();
        const KXColorProfilePtr sRGB = KXColorProfileCreateStandard(kKXColorProfileSRGB);
        std::promise<std::pair<int, int>> done;
        std::future<std::pair<int, int>> statuses = done.get_future();
        // Detached, because joining a thread that waits for ever would hang the child as well. It
        // uses this function's locals by reference, which works because the function is left only
        // through _Exit, so they exist until the process ends.
        std::thread([&] {
            const int things = KXExploreUtils::detectThings(service(), mKey, image.get(), nullptr, 0);
            // The value is set after both analyses have returned, so the 30 seconds cover the two
            // together.
            done.set_value({things, KXExploreUtils::runPanoptic(service(), mKey, image.get(), sRGB.get(), nullptr, 0)});
        }).detach();
        if (statuses.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            std::fprintf(stderr, "still waiting after 30 s\n");
            // _Exit runs no destructors and does not wait for other threads, so the process ends
            // even while the analysis is stuck.
            std::_Exit(2);
        }
        const auto [things, segments] = statuses.get();
        // Goes to stderr because that is the output which EXPECT_EXIT matches against its pattern.
        std::fprintf(stderr, "status %d %d, records %zu %zu\n", things, segments,
                     records(KXExploreUtils::kAIKeywords_ObjectClasses).size(),
                     records(KXExploreUtils::kAIKeywords_PanopticClasses).size());
        std::_Exit(0);
    }
};

// Before the inference service has been started nothing would ever run a model: the analyses that wait for one fail
// at once instead of waiting for ever. Other tests in this program start the service, so this one runs in a process
// of its own.
TEST_F(PhotoAnalysisDeathTest, WithoutTheInferenceServiceTheModelAnalysesFailAtOnce)
{
    // In this style the child starts the program afresh and runs just this test, instead of
    // forking a process in which other tests may have started the service. It must be set before
    // EXPECT_EXIT.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // No older results were added, so zero records shows that the failing analyses stored nothing,
    // not even an empty record.
    EXPECT_EXIT(runAnalysesThatWait(), testing::ExitedWithCode(0), "status 1025 1025, records 0 0");
}

TEST_F(PhotoAnalysisTest, SegmentationReplacesTheSegmentClassesWithThoseThatThePhotoShows)
{
    ASSERT_OK(KXCoreMLInferenceService::sharedInstance().startup(KXProductGetProduct(kKXProductPriskLayers), false));
    // Holds the archive's files until the end of the test, so they are still there while the model
    // runs and when the manager is cleared.
    QTemporaryDir models;
    // One object of class 3 over the whole picture, which the manifest calls class 5003; index 0 is no class.
    OnnxWriter::PanopticDetections found;
    found.boxes = {0, 0, 15, 15};
    found.classes = {3};
    found.scores = {0.9f};
    found.masks = {1.0f};
    std::vector<int> classes(60, -1);
    classes[58] = 5003;
    registerPanopticArchive(models.path(), CFStringToQString(KXPanopticSegmenter::kKXPanopticSegmenterModelID), found,
                            classes);
    addOldResults();
    const KXImagePtr image = darkImage();
    const KXColorProfilePtr sRGB = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    // The status is kept and checked after the manager is cleared. An assertion here would leave
    // the test at once on failure, with the archive still registered for later tests.
    const int status = KXExploreUtils::runPanoptic(service(), mKey, image.get(), sRGB.get(), nullptr, 0);
    KXCoreMLInferenceService::sharedInstance().archiveManager().clear();
    ASSERT_OK(status);
    const auto segments = records(KXExploreUtils::kAIKeywords_PanopticClasses);
    ASSERT_EQ(segments.size(), 1u);
    // One entry in all: the old 300000 has to be gone, and not merely joined by 5003.
    ASSERT_EQ(segments[0].entries.size(), 1u);
    EXPECT_EQ(segments[0].entries[0].labelId, 5003);
    EXPECT_EQ(records(KXExploreUtils::kAIKeywords_ObjectClasses)[0].entries[0].labelId, 300000)
        << "the labels are another analysis's";
}

TEST_F(PhotoAnalysisTest, AFaceSearchReplacesTheEarlierFaces)
{
    addOldResults();
    const KXImagePtr image = darkImage();
    // The image shows nobody, so the search succeeds with an empty result. That still counts as a
    // result: the old face goes and the scan time is set.
    ASSERT_OK(KXExploreUtils::detectPeople(service(), mKey, image.get(), nullptr, 0));
    const auto stored = photo();
    KXExploreItemLocker locker(stored.get());
    EXPECT_EQ(stored->faceCount(), 0) << "a dark picture shows no face";
    QDateTime scanned;
    EXPECT_TRUE(stored->getFaceScanTimestamp(scanned));
}

// A face search that is cancelled tells nothing about the faces: the photo keeps those it had.
TEST_F(PhotoAnalysisTest, ACancelledFaceSearchKeepsTheEarlierFaces)
{
    addOldResults();
    // Counted in a block of its own, so that the lock and this copy are gone before the search
    // begins.
    int before = 0;
    {
        const auto stored = photo();
        KXExploreItemLocker locker(stored.get());
        before = stored->faceCount();
    }
    // With no face to start with, equal counts at the end would prove nothing.
    ASSERT_GT(before, 0);
    const KXImagePtr image = darkImage();
    const KXSharedPtrC<__KXProgress> progress = KXProgressCreate();
    // Cancelled before the search begins, so the outcome does not depend on timing.
    KXProgressSetCancel(progress.get());
    EXPECT_EQ(KXExploreUtils::detectPeople(service(), mKey, image.get(), progress.get(), 0), kKXErrCancelled);
    const auto stored = photo();
    KXExploreItemLocker locker(stored.get());
    EXPECT_EQ(stored->faceCount(), before);
}

TEST_F(PhotoAnalysisTest, APhotoWithoutAPositionKeepsItsPlaces)
{
    // Without a position there is no place to look up: the call succeeds and writes no record, not
    // even an empty one.
    EXPECT_OK(KXExploreUtils::identifyLocations(service(), mKey, nullptr, 0));
    EXPECT_TRUE(records(KXExploreUtils::kAIKeywords_MapBoxClasses).empty());
    KXExploreKey missing;
    ASSERT_OK(KXExploreKeyFactory::makeKey(kExploreItemTypePhoto, "/nowhere/b.jpg", missing));
    // For a missing photo the analyses differ: the location and face searches report it as not
    // found, while detectThings returns success.
    EXPECT_EQ(KXExploreUtils::identifyLocations(service(), missing, nullptr, 0), kKXErrNotFound);
    EXPECT_EQ(KXExploreUtils::detectPeople(service(), missing, nullptr, nullptr, 0), kKXErrNotFound);
    EXPECT_OK(KXExploreUtils::detectThings(service(), missing, nullptr, nullptr, 0)) << "no item is no failure here";
}

} // namespace

#include "Common/KXServices/ExploreService/Items/Location/KXMappingService.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/Remote/Http/KXHttp.h"
#include "SyncServer/LoopbackServer.h"

#include <QJsonArray>

namespace {

TEST_F(PhotoAnalysisTest, ThePlaceOfThePhotosPositionBecomesItsLocationRecordAndFillsItsEmptyFields)
{
    // HTTP has to be started before identifyLocations sends its request to the local server below.
    KXHttp::startup();
    LoopbackServer server([](const HttpRequest& request) {
        // A request for another path gets a 404, so it yields no place and the checks further down
        // fail.
        if (request.path() != "/v1/geocode/reverse")
            return HttpReply {404, {}};
        const QJsonObject place {{"city", "Valparaíso"}, {"state", "Valparaíso Region"}, {"country", "Chile"}};
        return HttpReply::json({{"type", "FeatureCollection"},
                                {"features", QJsonArray {QJsonObject {{"type", "Feature"}, {"properties", place}}}}});
    });
    // These settings are static and so shared by later tests. They are emptied again after the
    // runs, because the server ends with this test.
    KXMappingService::setSettings({server.url(), "key", QString()});
    {
        const auto stored = photo(kExploreReadDefault);
        auto metadata = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(new KXExploreMetadataProperties);
        // In decimal degrees this is about -33.0455, -71.6273. The text holds a degree sign, hence
        // the conversion from UTF-8.
        metadata->setGPS(QString::fromUtf8("33°2'43.9\" S 71°37'38.3\" W"));
        // Differs on purpose from the city that the server returns, so that overwriting it would
        // show. State and country stay empty and are there to be filled.
        metadata->setLocationCity("Viña del Mar");
        ASSERT_OK(stored->setMetadata(metadata.get()));
        ASSERT_OK(service()->update(stored.get(), 0, QStringLiteral("test")));
    }

    // The second run must replace the location record and not add another.
    for (int run = 0; run < 2; ++run)
        ASSERT_OK(KXExploreUtils::identifyLocations(service(), mKey, nullptr, 0));
    KXMappingService::setSettings({});

    const auto places = records(KXExploreUtils::kAIKeywords_MapBoxClasses);
    ASSERT_EQ(places.size(), 1u);
    // Label and text are compared as pairs in a vector, so the order of city, state and country is
    // checked too.
    std::vector<std::pair<int, QString>> entries;
    for (const auto& entry : places[0].entries)
        entries.emplace_back(entry.labelId, entry.value);
    // The place has no county, so three entries.
    EXPECT_EQ(entries, (std::vector<std::pair<int, QString>> {{KXExploreUtils::kCityClass, "Valparaíso"},
                                                              {KXExploreUtils::kStateClass, "Valparaíso Region"},
                                                              {KXExploreUtils::kCountryClass, "Chile"}}));
    const auto stored = photo();
    // metadataCopy hands over a reference, which adopt takes without adding another.
    const auto metadata = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(stored->metadataCopy());
    ASSERT_TRUE(metadata);
    KXExploreMetadataLocker locker(metadata.get());
    EXPECT_EQ(metadata->locationCity(), "Viña del Mar") << "the photo's own city stays";
    EXPECT_EQ(metadata->locationState(), "Valparaíso Region");
    EXPECT_EQ(metadata->locationCountry(), "Chile");
}

} // namespace
