/*
 * Computes the colour histograms of photos, stores them, and derives label entries from them.
 * Computing or storing a histogram does not label the photo; that is a separate step, in which all
 * forms of histogramAnalysis end in one helper. The forms that take no histogram classify the one
 * stored on the photo, so computeHistogram or storeHistogram has to have run before they find
 * anything to do. The item lock is held only to read or write the item, never while an image is
 * measured or a histogram classified.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreUtils.h"

#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreModel.h"
#include "Common/KXServices/ExploreService/Search/KXHistogramClassifier.h"
#include "Common/KXServices/ExploreService/Service/KXExploreAnalysisSupport.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Service/KXExploreUpdateFlags.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Effects/KXEffectsMat.h"

#include <opencv2/core.hpp>

#include <QElapsedTimer>
#include <QScopeGuard>

#include <memory>

namespace {

// Used for the bins, the copies and the stored size alike, so the three agree; each channel array
// must have room for this many floats.
constexpr int kHistogramBins = KXExplorePhotoHistogram::kHistogramSize;

/// The form with and without a given histogram: without one, the photo's stored histogram is classified.
int analyse(KXExploreService* service, KXExploreBaseItem* item, const KXExplorePhotoHistogram* given,
            __KXProgress* /*progress*/, int logLevel)
{
    QElapsedTimer timer;
    timer.start();
    const QString name = item->name();
    // Runs on every way out, including failures and the early return for a photo without a
    // histogram. It uses `timer` and `name`, so it must be declared after them to run before they
    // are destroyed.
    const auto logTime = qScopeGuard([&] {
        if (logLevel > 0)
            KXLogUTF8("Histogram analysis for labels on photo %s took %ld ms.\n", qUtf8Printable(name),
                      long(timer.elapsed()));
    });
    auto* holder = dynamic_cast<KXExploreMLClassification*>(item);
    KX_REQUIRE(holder, kKXErrNoClassifications);
    // Taken from the item as it came in, before the new record and the metadata mark change it.
    const int flags = KXExploreAnalysis::updateFlags(item);

    KXExplorePhotoHistogram histogram;
    if (given) {
        histogram = *given;
    } else if (auto* photo = dynamic_cast<KXExplorePhoto*>(item)) {
        // The stored histogram is copied out under the lock and classified after its release. A
        // photo that has none is left as it is, with success.
        KXExploreItemLocker locker(photo);
        if (!photo->getHistogram(histogram))
            return kKXNoError;
    }

    KXHistogramClassifier classifier;
    classifier.setPhotoName(name);
    classifier.setLogLevel(logLevel);
    std::vector<KXExploreMLClassification::Entry> entries;
    KX_TRY(classifier.analyze(histogram, entries));

    // Has to be read before the entries are moved into the record, because a moved-from vector no
    // longer tells whether there were labels.
    const bool labelled = !entries.empty();
    {
        KXExploreItemLocker locker(item);
        // Also done with no entries, so labels from an earlier histogram are cleared.
        KXExploreAnalysis::replaceRecord(*holder, KXExploreUtils::kAIKeywords_HistogramClasses, std::move(entries));
    }
    // Only labels from the photo's own stored histogram mark the metadata as changed; a histogram
    // passed in by the caller never does.
    if (!given && labelled)
        KXExploreAnalysis::markMetadataChanged(item);
    KX_TRY(service->update(item, flags, QStringLiteral("histogramAnalysis")));
    return kKXNoError;
}

/// The item of a key, for the key forms; 1016 when there is none.
int readItem(KXExploreService* service, const KXExploreKey& key, KXSharedPtrCpp<KXExploreBaseItem>& item)
{
    KX_TRY(service->readCopy(key, kExploreReadNoServer, item.outRef()));
    KX_REQUIRE(item, kKXErrNotFound);
    return kKXNoError;
}

} // namespace

// Fills the size and the three channels but not the type, which is left to the caller. A null
// image succeeds and leaves `histogram` untouched. After a failure some channels may already be
// overwritten, so the result counts only on success.
int KXExploreUtils::computeHistogram(__KXImage* image, KXExplorePhotoHistogram& histogram)
{
    if (!image)
        return kKXNoError;
    cv::Mat* pixels = nullptr;
    KX_TRY(MatFromImage(image, &pixels, 1.0, -1));
    // Takes ownership of the matrix at once, so it is freed when any later step returns early.
    const std::unique_ptr<cv::Mat> matrix(pixels);
    cv::Mat red, green, blue;
    KX_TRY(MakeHistogram(*matrix, kHistogramBins, red, green, blue));
    histogram.size = kHistogramBins;
    KX_TRY(CopyFloats(red, histogram.red.data(), kHistogramBins));
    KX_TRY(CopyFloats(green, histogram.green.data(), kHistogramBins));
    KX_TRY(CopyFloats(blue, histogram.blue.data(), kHistogramBins));
    return kKXNoError;
}

// A missing photo is success here, whereas storeHistogram reports it as kKXErrNotFound.
int KXExploreUtils::computeHistogram(KXExploreService* service, const KXExploreKey& key, __KXImage* image,
                                     KXExplorePhotoHistogram::HistogramType type)
{
    KXSharedPtrCpp<KXExplorePhoto> photo;
    KX_TRY(service->readPhotoCopy(key, photo.outRef()));
    if (!photo)
        return kKXNoError;
    return computeHistogram(service, photo.get(), image, type);
}

int KXExploreUtils::computeHistogram(KXExploreService* service, KXExplorePhoto* photo, __KXImage* image,
                                     KXExplorePhotoHistogram::HistogramType type)
{
    // The image form would also accept a null image, but with an empty histogram, which would then
    // overwrite the stored one. Hence the check here.
    if (!image)
        return kKXNoError;
    KXExplorePhotoHistogram histogram;
    KX_TRY(computeHistogram(image, histogram));
    histogram.type = type;
    {
        KXExploreItemLocker locker(photo);
        photo->setHistogram(histogram);
    }
    // Updates without flags, while storeHistogram passes kExploreUpdateAnalysis for a histogram
    // that was made elsewhere.
    KX_TRY(service->update(photo, kExploreUpdateNone, QStringLiteral("ComputeHistogram")));
    return kKXNoError;
}

// Stores the histogram exactly as given, its type included, so the caller must have filled in
// every field.
int KXExploreUtils::storeHistogram(KXExploreService* service, const KXExploreKey& key,
                                   const KXExplorePhotoHistogram& histogram)
{
    KXSharedPtrCpp<KXExplorePhoto> photo;
    KX_TRY(service->readPhotoCopy(key, photo.outRef()));
    KX_REQUIRE(photo, kKXErrNotFound);
    {
        KXExploreItemLocker locker(photo.get());
        photo->setHistogram(histogram);
    }
    KX_TRY(service->update(photo.get(), kExploreUpdateAnalysis, QStringLiteral("histogramAnalysis")));
    return kKXNoError;
}

// Classifies the caller's histogram for the item of the key; the histogram itself is not stored on
// the photo.
int KXExploreUtils::histogramAnalysis(KXExploreService* service, const KXExploreKey& key,
                                      const KXExplorePhotoHistogram& histogram, __KXProgress* progress, int logLevel)
{
    KXSharedPtrCpp<KXExploreBaseItem> item;
    KX_TRY(readItem(service, key, item));
    return analyse(service, item.get(), &histogram, progress, logLevel);
}

int KXExploreUtils::histogramAnalysis(KXExploreService* service, KXExploreBaseItem* item,
                                      const KXExplorePhotoHistogram& histogram, __KXProgress* progress, int logLevel)
{
    return analyse(service, item, &histogram, progress, logLevel);
}

// The null histogram passed on makes the helper read the stored one from the photo.
int KXExploreUtils::histogramAnalysis(KXExploreService* service, const KXExploreKey& key, __KXProgress* progress,
                                      int logLevel)
{
    KXSharedPtrCpp<KXExploreBaseItem> item;
    KX_TRY(readItem(service, key, item));
    return analyse(service, item.get(), nullptr, progress, logLevel);
}

int KXExploreUtils::histogramAnalysis(KXExploreService* service, KXExploreBaseItem* item, __KXProgress* progress,
                                      int logLevel)
{
    return analyse(service, item, nullptr, progress, logLevel);
}
