/*
 * Gathers timing records per photo key and turns them into a CSV text. `addPerformanceRecord`
 * starts a new record, `setAnalysisTimes` then fills the analysis fields of the newest one, and
 * `writeCsv` looks up each photo's path through the catalog service. Records arriving while
 * collection is off are dropped, but switching it off keeps those already gathered.
 */
#include "Common/KXServices/ExploreService/Service/KXCatalogPerformanceModel.h"

#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Service/KXExploreCatalogPipelineRequest.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreReadFlags.h"
#include "Platform/Core/KXAtomicFile.h"
#include "Platform/Core/KXErrors.h"

// The timeline counts from the construction of the model, not from the moment collection is
// switched on.
KXCatalogPerformanceModel::KXCatalogPerformanceModel()
{
    mUptime.start();
}

void KXCatalogPerformanceModel::setEnabled(bool enabled)
{
    QMutexLocker locker(&mMutex);
    mEnabled = enabled;
}

bool KXCatalogPerformanceModel::isEnabled() const
{
    QMutexLocker locker(&mMutex);
    return mEnabled;
}

// Overwrites the caller's `timelineSeconds` with the arrival time in whole seconds: 61900 ms is
// stored as 61.
void KXCatalogPerformanceModel::addPerformanceRecord(const KXExploreKey& key, const KXCatalogPerformanceRecord& record)
{
    QMutexLocker locker(&mMutex);
    if (!mEnabled)
        return;
    KXCatalogPerformanceRecord stored = record;
    stored.timelineSeconds = mUptime.elapsed() / 1000;
    mRecords[key].append(stored);
}

// Analysis times join the key's last record, so they belong to the latest `addPerformanceRecord`
// call for it. Without one, a blank record is made to hold them, and its timeline isn't set from
// the clock.
void KXCatalogPerformanceModel::setAnalysisTimes(const KXExploreKey& key, const KXExploreCatalogPipelineTimings& times)
{
    QMutexLocker locker(&mMutex);
    if (!mEnabled)
        return;
    QList<KXCatalogPerformanceRecord>& records = mRecords[key];
    if (records.isEmpty())
        records.append(KXCatalogPerformanceRecord {});
    KXCatalogPerformanceRecord& last = records.last();
    // The pipeline's segmentation time is what the report calls object detection.
    const auto setWhenRan = [](qint64& field, qint64 value) {
        // A time of 0 means that the step didn't run, and must not erase a value from an earlier
        // call.
        if (value > 0)
            field = value;
    };
    setWhenRan(last.objectDetectionMs, times.segmentationMs);
    setWhenRan(last.faceDetectionMs, times.facesMs);
    setWhenRan(last.histogramMs, times.histogramMs);
    setWhenRan(last.locationMs, times.locationMs);
}

// Uses `find` because indexing the map would add an empty list for an unknown key.
QList<KXCatalogPerformanceRecord> KXCatalogPerformanceModel::records(const KXExploreKey& key) const
{
    QMutexLocker locker(&mMutex);
    const auto found = mRecords.find(key);
    return found == mRecords.end() ? QList<KXCatalogPerformanceRecord>() : found->second;
}

namespace {

/// A path as one field of the report: quoted, with its quotes doubled, when it holds a separator, a quote or a line
/// break, so that the columns after it stay in place.
QString csvField(const QString& text)
{
    // For example, the text a,"b" becomes "a,""b""", while a plain path is returned untouched.
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

} // namespace

// Holds the mutex during the service reads and the file write, so recording threads wait until it
// ends. The mutex isn't recursive: a read that called back into this model on the same thread
// would deadlock.
int KXCatalogPerformanceModel::writeCsv(const KXQtPath& path)
{
    QMutexLocker locker(&mMutex);
    const auto service = KXExploreService::sharedInstanceAddRef();
    if (!mEnabled || !service)
        return kKXNoError;
    // The column order here must match `numbers` below; the path comes first and the ten numbers
    // follow.
    QString text = QStringLiteral("Path, Timeline (s), Preview Generation (ms), NDE Apply (ms), Write Cache time (ms), "
                                  "Job Latency (ms), Preview Service (ms), Object Detection (ms), Face Det (ms), "
                                  "Histogram (ms), PS Job ID\n");
    for (const auto& [key, records] : mRecords) {
        // A photo that has left the catalog keeps its rows, with an empty path.
        QString itemPath;
        KXSharedPtrCpp<KXExploreBaseItem> item;
        if (service->readCopy(key, kExploreReadNoServer, item.outRef()) == kKXNoError && item)
            itemPath = item->path().platformSpecificPath();
        for (const KXCatalogPerformanceRecord& record : records) {
            // Joined rather than formatted, so that a "%" in a path stays as it is.
            const QList<qint64> numbers {record.timelineSeconds,   record.previewGenerationMs, record.ndeApplyMs,
                                         record.writeCacheMs,      record.jobLatencyMs,        record.previewServiceMs,
                                         record.objectDetectionMs, record.faceDetectionMs,     record.histogramMs,
                                         record.previewJobId};
            text += csvField(itemPath);
            for (const qint64 number : numbers)
                text += u',' + QString::number(number);
            text += u'\n';
        }
    }
    if (KXAtomicFile::write(path.toString(), text.toUtf8()) != kKXNoError)
        return kKXErrFailed;
    return kKXNoError;
}
