/*
 * Runs single steps of a preview job on temporary files and checks what they leave behind in the
 * reading options, the job's calibration, the disk cache and the log. A small subclass opens those
 * steps to the tests, and two helpers build the parameters, run one step on a fresh job and carry
 * the results out after the job is gone. Parameters are normally filled in before the job is made,
 * and the job reaches them through the pointer it was given. The RAW input is either a synthetic
 * DNG or a file of filler bytes, so no sample photo is needed.
 */
#include "Common/KXCoreEdit/Controllers/PCStackArchive.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXCoreImage/Filters/Raw/Develop/KXQtCoreRawCalibration.h"
#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Common/KXServices/ImageCache/KXImageCacheCollection.h"
#include "Common/KXServices/ImageCache/KXImageCacheParams.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcParams.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcRunnable.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXPluginIDs.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Tests/Support/SyntheticDNG.h"
#include "Tests/Support/TestPictures.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QTemporaryDir>

namespace {

/// A job whose reading options are prepared without running it.
class ReferenceJob final : public KXPreviewSvcRunnable {
public:
    // The first and third arguments of the base stay null, so a test using this job has only the
    // parameters to configure. The using-declarations below lift the named base members to public,
    // which lets a test call one step without a whole run.
    explicit ReferenceJob(KXPreviewSvcParams* params)
        : KXPreviewSvcRunnable(nullptr, params, nullptr)
    {
    }
    using KXPreviewSvcRunnable::getFastPreview;
    using KXPreviewSvcRunnable::prepareRawReference;
    using KXPreviewSvcRunnable::savePreviewDiskCacheImpl;
    using KXPreviewSvcRunnable::setSourceOptions;
};

// What one preparation leaves, held by value so that it can be examined after the job has ended.
// The status starts at -1, so a result that was never filled in doesn't look like the outcome of a
// call.
struct Prepared {
    int status = -1;
    KXImageFormatOptionsPtr options;
    KXSharedPtrCpp<KXQtCoreRawCalibration> readBack;
};

// Builds a new job for each call, so that a calibration read back for one set of flags can't show
// up in the next. The two switches are separate parameters because the test turns them on and off
// together with the flags.
Prepared prepare(const QString& path, int flags, bool useMatchRef, bool computeLensMatch)
{
    const auto params = KXMakeShared<KXPreviewSvcParams>();
    params->setUrl(KXQtPath(path));
    params->setJobFlags(flags);
    params->setUseMatchRef(useMatchRef);
    params->setComputeLensMatch(computeLensMatch);
    params->setCameraMake("Kestrel");
    params->setCameraModel("X100");
    const KXSharedPtrCpp<ReferenceJob> job = KXAdopt(new ReferenceJob(params.get()));
    Prepared prepared;
    prepared.options = KXImageFormatOptionsCreate();
    prepared.status = job->prepareRawReference(KXQtPath(path).url().get(), prepared.options.get());
    // The job is a local and lets go of its calibration when this function returns, so the result
    // takes a reference of its own.
    prepared.readBack = KXRetain(job->calibration());
    return prepared;
}

} // namespace

TEST(PreviewRawReference, ARawCompositePreviewAsksForTheLensMatchAndReadsItsCalibrationBack)
{
    QTemporaryDir folder;
    const QString dng = folder.filePath("photo.dng");
    ASSERT_TRUE(SyntheticDNG().write(dng));

    const Prepared composite = prepare(dng, kKXImageFormatCompositePreview, true, true);
    ASSERT_OK(composite.status);
    EXPECT_TRUE(composite.options->computeLensMatch);
    EXPECT_TRUE(composite.readBack); // A DNG always wants a reference; without a calibration one is read back.
    ASSERT_TRUE(composite.options->cameraModel);

    // Without the composite preview, or without asking, nothing of the reference is set.
    const Prepared thumbnail = prepare(dng, kKXImageFormatExtractThumbnail, true, true);
    ASSERT_OK(thumbnail.status);
    EXPECT_FALSE(thumbnail.options->computeLensMatch);
    EXPECT_FALSE(thumbnail.readBack);
    // The flag is the same as in the first case and only the two switches are off, which shows
    // that the composite flag alone doesn't bring in the reference.
    const Prepared unasked = prepare(dng, kKXImageFormatCompositePreview, false, false);
    ASSERT_OK(unasked.status);
    EXPECT_FALSE(unasked.options->computeLensMatch);
    EXPECT_FALSE(unasked.options->refImage);
    EXPECT_FALSE(unasked.readBack);
}

// Saves the same 100 by 80 picture twice for a photo of 1000 by 800, first uncropped and then
// cropped, and asks the cache for 400 by 320 each time. Uncropped, the picture is a reduction and
// can't stand in for the larger size. Cropped, it holds every pixel the crop leaves, so the larger
// request must be answered with it.
TEST(PreviewRawReference, ACroppedPhotosSmallPreviewIsTheLargestThereIs)
{
    QTemporaryDir folder;
    const auto cacheParams = KXMakeShared<KXImageCacheParams>();
    cacheParams->setLocation(KXQtPath(folder.filePath("cache/Files"), true));
    cacheParams->setDatabaseLocation(KXQtPath(folder.filePath("cache/Database.db"), true));
    cacheParams->setImageFormatType(kKXImageFormatTIFF);
    QDir().mkpath(folder.filePath("cache/Files"));
    const KXSharedPtrCpp<KXImageCacheCollection> collection
        = KXImageCacheCollection::createFastCacheCollection(cacheParams, 7);
    ASSERT_TRUE(collection);

    for (const bool cropped : {false, true}) {
        // Settings whose crop leaves 100 by 80 of a photo of 1000 by 800.
        PCStackSettings settings;
        settings.setCrop(cropped);
        // The rectangle is set in both passes, so the crop switch is the only setting that differs
        // between them.
        settings.setFilteredImageRectAt100({0, 0, 100, 80});
        CFDataRef rawArchive = nullptr;
        ASSERT_OK(PCStackArchive().createDocArchive(
            settings, true, CFDictionary::make({{CFSTR("class_id"), "pc_stack_ctrlr_doc_id"}}).get(), nullptr,
            rawArchive));
        // The archive comes back through a plain CFDataRef, and adopting it here releases it at
        // the end of each pass.
        const CFDataPtr archive = CFDataPtr::adopt(rawArchive);
        const auto record = KXMakeShared<KXNDPresetWrapper>();
        record->setData(archive.get(), true);
        record->addPluginID(kKXVeskPluginIDProcess);

        const auto params = KXMakeShared<KXPreviewSvcParams>();
        // Each pass has its own file name and so its own cache entry, otherwise the second lookup
        // could find what the first pass saved.
        params->setUrl(KXQtPath(folder.filePath(cropped ? "cropped.jpg" : "plain.jpg")));
        params->setThumbnailHQRequestedSize({400, 320});
        // The lookup follows directly after the save, so the write has to be finished when the
        // save returns.
        params->setSyncWriteToDiskCache(true);
        params->setPhotoSettings(record.get());
        const KXSharedPtrCpp<ReferenceJob> job = KXAdopt(new ReferenceJob(params.get()));

        KXPreviewSvcPreview preview;
        preview.image = KXImageMake({0, 0, 100, 80}, 8, 4);
        // The lookup below builds its reference from this same record's identifier; with a
        // different one the saved entry would not be the one asked for.
        preview.ndeSettings = {record->uuid()};
        ASSERT_OK(job->savePreviewDiskCacheImpl(collection.get(), {0, 0, 1000, 800}, preview));

        const KXSharedPtrCpp<KXImageCache> cache = KXAdopt(collection->cacheForPreviewSizeCopy(2, KXExploreKey()));
        ASSERT_TRUE(cache);
        int type = 0;
        int origin = 0;
        EXPECT_EQ(cache->sizeExists(params->makeDiskCacheKey(), {400, 320},
                                    KXImageCache::buildCacheRef({record->uuid()}), "", type, origin),
                  cropped)
            << "a cropped photo's preview serves the larger size asked for";
    }
}

TEST(PreviewRawReference, TheOptionsOfBothReadingsCarryTheJobsRawParameters)
{
    int development = 0; // Any object of the caller's: the options only carry its address.
    const auto params = KXMakeShared<KXPreviewSvcParams>();
    params->setRawParams(&development);
    const KXSharedPtrCpp<ReferenceJob> job = KXAdopt(new ReferenceJob(params.get()));
    // The cloud's editable photo keeps its image source; the file's fast preview doesn't.
    for (const bool keepsImageSource : {true, false}) {
        const KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
        job->setSourceOptions(options.get(), keepsImageSource);
        EXPECT_EQ(KXImageFormatGetRawParams(options.get()), &development) << keepsImageSource;
    }
    // The same job is used again after its parameters change, so this also checks that the pointer
    // is read at each call. The new options are given the address beforehand, because the null has
    // to overwrite a value to be noticed.
    params->setRawParams(nullptr);
    const KXImageFormatOptionsPtr without = KXImageFormatOptionsCreate();
    KXImageFormatOptionsSetRawParams(without.get(), &development);
    job->setSourceOptions(without.get(), false);
    EXPECT_FALSE(KXImageFormatGetRawParams(without.get())) << "a job without them hands none on";
}

namespace {

// The outcome of one fast preview, with the document and the calibration held beyond the job's
// life.
struct FastPreview {
    int status = -1;
    KXDocPtr doc;
    KXSharedPtrCpp<KXQtCoreRawCalibration> readBack;
};

/// The fast preview of a composite-preview job on `path`, asking `flags` besides.
FastPreview fastPreview(const QString& path, int flags, KXMetaDataOrientation orientation,
                        KXQtCoreRawCalibration* calibration = nullptr)
{
    // A null calibration stands for a photo that has none yet, in which case the one found on the
    // job afterwards came from the read itself.
    const auto params = KXMakeShared<KXPreviewSvcParams>();
    params->setUrl(KXQtPath(path));
    params->setJobFlags(kKXImageFormatCompositePreview | flags);
    params->setOrientation(orientation);
    params->setUseMatchRef(true);
    params->setCalibration(calibration);
    const KXSharedPtrCpp<ReferenceJob> job = KXAdopt(new ReferenceJob(params.get()));
    FastPreview preview;
    preview.status = job->getFastPreview(KXQtPath(path).url().get(), preview.doc);
    preview.readBack = KXRetain(job->calibration());
    return preview;
}

} // namespace

TEST(PreviewRawReference, ADevelopedRawPreviewTakesThePhotosCalibrationAndReadsItBack)
{
    QTemporaryDir folder;
    const QString dng = folder.filePath("photo.dng");
    ASSERT_TRUE(SyntheticDNG().write(dng));

    const FastPreview uncalibrated = fastPreview(dng, 0, kKXMetaDataOrientationUnknown);
    ASSERT_OK(uncalibrated.status);
    ASSERT_TRUE(uncalibrated.doc);
    EXPECT_TRUE(uncalibrated.readBack) << "a photo without a calibration gets the one that the read leaves";

    const auto calibration = KXMakeShared<KXQtCoreRawCalibration>();
    ASSERT_OK(calibration->fromJson(QJsonObject {{"Version", 7}, {"EVBias", 1.0}, {"BrightnessBias", 0.5}}));
    const FastPreview calibrated = fastPreview(dng, 0, kKXMetaDataOrientationUnknown, calibration.get());
    ASSERT_OK(calibrated.status);
    ASSERT_TRUE(calibrated.doc);
    // The first preview serves as the baseline: both come from the same file with the same flags,
    // so a difference beyond the tolerance can only stem from the calibration passed in.
    EXPECT_FALSE(picturesMatch(KXDocGetIntermediatePreview(calibrated.doc),
                               KXDocGetIntermediatePreview(uncalibrated.doc), 2.0f / 255, 0.5f))
        << "the calibration reaches the development";
}

// A RAW file whose need of a reference can't be told ends the preparation with that failure, logged once by it.
TEST(PreviewRawReference, AReferenceThatCannotBeToldIsLoggedOnce)
{
    QTemporaryDir folder;
    const QString path = folder.filePath("photo.nef");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(QByteArray(64, 'x')), 64);
    // Closing writes out the buffered bytes, so the job finds all 64 of them in the file.
    file.close();
    const auto params = KXMakeShared<KXPreviewSvcParams>();
    params->setUrl(KXQtPath(path));
    params->setJobFlags(kKXImageFormatCompositePreview);
    const KXSharedPtrCpp<ReferenceJob> job = KXAdopt(new ReferenceJob(params.get()));
    const KXImageFormatOptionsPtr options = KXImageFormatOptionsCreate();
    // Capturing starts after the set-up, which keeps the count below to lines written during the
    // preparation.
    const LogCapture log;
    const int status = job->prepareRawReference(KXQtPath(path).url().get(), options.get());
    EXPECT_NE(status, kKXNoError);
    int lines = 0;
    // A line counts when it starts with the returned status as its event number and ends with the
    // expected source file. Each match adds 1, so a failure logged again by a caller in that file
    // would give 2.
    for (const QString& line : QString::fromStdString(log.text()).split('\n'))
        lines += line.startsWith(QString("Event %1 ").arg(status)) && line.endsWith("KXPreviewSvcRunnable_Sources.cpp");
    EXPECT_EQ(lines, 1) << log.text();
}
