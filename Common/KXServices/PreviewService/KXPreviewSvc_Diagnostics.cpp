// What the preview service says of its jobs in its log, its periodic cache report, and the performance CSV.

#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/PreviewService/KXPreviewSvc.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcEntry.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcParams.h"
#include "Common/KXServices/PreviewService/KXPreviewSvcRunnable.h"
#include "Platform/Core/KXAtomicFile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/System/KXSystemErrors.h"

#include <QFile>
#include <QTextStream>

#include <cerrno>

namespace {

// Log times arrive in nanoseconds and are shown in milliseconds with six significant digits,
// trailing zeros dropped: 1500000 becomes "1.5" and 1234567 becomes "1.23457". From a million
// milliseconds up, the 'g' format switches to an exponent, so the result is meant for reading and
// not for parsing back.
QString milliseconds(int64_t nanoseconds)
{
    return QString::number(double(nanoseconds) / 1000000.0, 'g', 6);
}

} // namespace

// Collects one row for the CSV that writePerformanceDataToLog() builds from mPerfRecords. Below
// level 1 it returns before taking mPerfLock, so with logging off a job pays for no lock and the
// list does not grow.
void KXPreviewSvc::logPerformance(int client, int priority, int flags, int time, int visible, int latency,
                                  bool cacheHit, bool ndeSettings, const QString& requester)
{
    if (mLogParams.level < 1)
        return;
    const QMutexLocker lock(&mPerfLock);
    // Each negative latency is stored as -1, so -250 and -3 look alike in the CSV, while 0 stays a
    // real measurement.
    mPerfRecords.append(
        {client, priority, flags, time, visible, latency < 0 ? -1 : latency, cacheHit, ndeSettings, requester});
}

// Writes the collected rows as CSV over the file at path. mPerfLock is held from the empty test to
// the commit, so the rows cannot change while they are formatted, and a logPerformance() call on
// another thread waits until the disk work is over. With no rows it reports success and leaves the
// existing file alone. The rows are not cleared here, so another call writes them again together
// with newer ones.
int KXPreviewSvc::writePerformanceDataToLog(KXQtPath& path)
{
    const QMutexLocker lock(&mPerfLock);
    if (mPerfRecords.isEmpty())
        return kKXNoError;
    // The new log takes the old one's place only once it is written whole: on a full disk the earlier log stays, and
    // the failure says why.
    KXAtomicFile replacement;
    if (replacement.begin(path.path()) != kKXNoError)
        return kKXErrFailed;
    QFile file(replacement.temporaryPath());
    // Unbuffered mode hands the bytes to the system inside write(), so a full disk shows up in
    // that call's result and not later, when the file is closed.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Unbuffered))
        return kKXErrFailed;
    QString text;
    QTextStream out(&text);
    // The fourteen headings must stay in step with the fields streamed in the loop below. A column
    // added to one has to be added at the same place in the other, or the values shift under the
    // wrong headings.
    out << "Client,FSM Job,Priority,Flags,Thumbnail,By Size,Composite Preview,Composite,Time,Visible,Latency,Cache "
           "Hit,NDE Settings,Requester\n";
    for (const KXPreviewSvcPerfRecord& record : std::as_const(mPerfRecords)) {
        // Gives 1 if the record's flags share a bit with the given flag, else 0. The raw flags
        // value is written as well, so these four columns merely spare the reader from decoding
        // it.
        const auto bit = [&](int flag) { return (record.flags & flag) ? 1 : 0; };
        // The second column is not recorded but derived: it is 1 when the job's client is the
        // service's own mFSMClientID.
        out << record.client << ',' << (record.client == mFSMClientID ? 1 : 0) << ',' << record.priority << ','
            << record.flags << ',' << bit(kKXImageFormatExtractThumbnail) << ',' << bit(kKXImageFormatBySize) << ','
            << bit(kKXImageFormatCompositePreview) << ',' << bit(kKXImageFormatGetComposite) << ',' << record.time
            << ',' << record.visible << ',' << record.latency << ',' << (record.cacheHit ? 1 : 0) << ','
            << (record.ndeSettings ? 1 : 0) << ',' << record.requester << '\n';
    }
    out.flush();
    // The size check below compares byte counts, so the text is encoded first. A requester name
    // with non-ASCII letters has more UTF-8 bytes than characters.
    const QByteArray bytes = text.toUtf8();
    // A short write is a failed one.
    errno = 0;
    if (file.write(bytes) != bytes.size())
        return KXErrorFromErrno(errno);
    // The temporary file is closed before the commit, so that no open handle is left on it when it
    // takes the old log's place.
    file.close();
    return replacement.commit();
}

// Logs the end of a job, finished or cancelled. Level 0 logs nothing, level 1 a single line, and
// level 2 or higher a block of several lines. The entry may be null: it is used solely in the
// block for a finished job, where a null entry gives an empty string. The runnable and its params
// are used without a test and must exist.
void KXPreviewSvc::jobDoneLogging(KXPreviewSvcEntry* entry, KXPreviewSvcRunnable* runnable, int priority)
{
    // The level is read once, so the choices below all rest on the same value.
    const int level = mLogParams.level;
    if (level < 1)
        return;
    KXPreviewSvcParams* params = runnable->previewParams();
    const QString name = params->url().filename();
    const QString flags = getNameFromPreviewFlags(params->jobFlags());
    if (level == 1) {
        // The texts, with the file name last, go into one arg() call. Qt fills the markers of such
        // a call in a single pass, so a file name containing "%1" is printed as it is and does not
        // swallow another value.
        if (!runnable->canceled())
            logLine(1, QString("KXPS: Job %1 DONE t=%2 ms (PRI=%3 SN=%4 CACHE=%5 Err=%6 Origin=%7 Preset=%8 "
                               "Client=%9 %10 %11 %12) for %13\n\n")
                           .arg(runnable->GetID())
                           .arg(milliseconds(runnable->jobTime()))
                           .arg(priority)
                           .arg(params->serial())
                           .arg(runnable->cacheHit() ? 1 : 0)
                           .arg(runnable->getError())
                           .arg(runnable->origin())
                           .arg(params->hasPhotoSettings() ? "Yes" : "No")
                           .arg(params->userRequestID(), flags, runnable->usedSandbox() ? "Sandbox=Yes" : "",
                                params->computeBlurhash() ? "BH=Yes" : "", name));
        else
            logLine(1, QString("KXPS: Job %1 CANCEL t=%2 ms (PRI=%3 SN=%4 Client=%5 %6)  for %7\n\n")
                           .arg(runnable->GetID())
                           .arg(milliseconds(runnable->cancelTime()))
                           .arg(priority)
                           .arg(params->serial())
                           .arg(params->userRequestID(), flags, name));
        return;
    }
    // arg() fills the lowest-numbered marker still left, so the calls must follow the order of the
    // markers. The serial number is passed twice because it appears as both %5 and %10. The job
    // time is converted from nanoseconds, but latencyTime() is printed unchanged.
    if (!runnable->canceled())
        logLine(2, QString("KXPS: Job %1 done for %2\nKXPS: Flags: %3\nKXPS: Priority: %4\nKXPS: SN: %5\nCache Hit: "
                           "%6\nKXPS: Job Time: %7 ms  Latency: %8 ms\nKXPS: Orientation: %9\nKXPS SN: %10 key: "
                           "%11\nKXPS Sandbox: %12\n%13\n%14\n%15\n\n")
                       .arg(runnable->GetID())
                       .arg(name, flags)
                       .arg(priority)
                       .arg(params->serial())
                       .arg(runnable->cacheHit() ? 1 : 0)
                       .arg(milliseconds(runnable->jobTime()))
                       .arg(runnable->latencyTime())
                       .arg(int(params->orientation()))
                       .arg(params->serial())
                       .arg(params->exploreKey().show(), runnable->usedSandbox() ? "Yes" : "",
                            params->useMatchRef() ? "MatchRef: Yes" : "",
                            params->computeBlurhash() ? "Blurhash: Yes" : "Blurhash: No",
                            entry ? entry->show() : QString()));
    else
        logLine(2, QString("KXPS: Job %1 cancelled for %2\nKXPS: Flags: %3\nKXPS: SN: %4\nKXPS: Cancel Time: %5 "
                           "ms\n\n")
                       .arg(runnable->GetID())
                       .arg(name, flags)
                       .arg(params->serial())
                       .arg(milliseconds(runnable->cancelTime())));
}

// Logs a job as it is queued, from level 2 on. The optional parts are gathered in details first,
// so a job without a requested size, fit size, preset or display profiles adds no empty headings
// to the log.
void KXPreviewSvc::logForQueuedJob(KXPreviewSvcEntry*, KXPreviewSvcParams* params)
{
    if (mLogParams.level < 2)
        return;
    const QString name = params->url().path().isEmpty() ? QString() : params->url().filename();
    QString details;
    if (params->jobFlags() & kKXImageFormatBySize)
        details += QString("KXPS: Requested Size: %1x%2\n")
                       .arg(params->thumbnailHQRequestedSize().width)
                       .arg(params->thumbnailHQRequestedSize().height);
    if (!params->fitRequestedSizeEmpty())
        details += QString("KXPS: Fit Size: %1x%2\n")
                       .arg(params->fitRequestedSize().width)
                       .arg(params->fitRequestedSize().height);
    // hasPhotoSettings() has to be tested first, since front() must not be called on an empty
    // list. The first preset alone is named.
    if (params->hasPhotoSettings())
        details += QString("KXPS: Preset: %1\n").arg(QString::fromStdString(params->photoSettings().front()->uuid()));
    if (!params->transformsForDisplay().isEmpty()) {
        QString profiles;
        for (const QString& profile : params->transformsForDisplay())
            profiles += profile + " ";
        details += QString("KXPS: Display Profiles: %1\n").arg(profiles);
    }
    logLine(2, QString("KXPS: Queue job %1 for %2\nKXPS: Priority: %3  Flags: %4\nKXPS: Client %5\nKXPS: Requester: "
                       "%6\nKXPS: Explore Key: %7\n%8\n\n")
                   .arg(params->jobID())
                   .arg(name)
                   .arg(params->priority())
                   .arg(getNameFromPreviewFlags(params->jobFlags()))
                   .arg(params->getClient())
                   .arg(params->userRequestID(), params->exploreKey().show(), details));
}

// Reports the cache's contents. The figures are summed under mCacheLock, in an inner block that
// ends before the text is built and written, so a slow log does not hold up cache lookups.
void KXPreviewSvc::onLoggingTimer()
{
    uint64_t footprint = 0;
    int composites = 0;
    int bests = 0;
    int lq = 0;
    int hq = 0;
    int count = 0;
    {
        const QMutexLocker lock(&mCacheLock);
        count = int(mMemoryCache.size());
        for (KXPreviewSvcEntry* entry : std::as_const(mMemoryCache)) {
            footprint += entry->memoryKB(false);
            // The yes/no results are added as 0 or 1, which turns the sums into counts of entries.
            // The thumbnail calls return counts of their own, so one entry can add more than 1
            // there.
            composites += entry->hasComposite();
            bests += entry->hasBestPreview();
            lq += entry->countThumbnailLQNoLock();
            hq += entry->countThumbnailHQNoLock();
        }
    }
    // Shifting right by 10 divides kilobytes by 1024 and drops the remainder: 5120 KB prints as 5
    // mb, and 1535 KB as 1 mb.
    KXQtLog::write(
        mLogParams,
        QString("************** KXPreviewSvc **************\n") + QString("Cache size: %1\n").arg(count)
            + QString("Cache footprint: %1 mb / %2 mb\n").arg(footprint >> 10).arg(mMemoryCacheMaxSizeKB >> 10)
            + QString("Composite images: %1\n").arg(composites) + QString("Best previews: %1\n").arg(bests)
            + QString("Thumb LQ: %1\n").arg(lq) + QString("Thumb HQ: %1\n").arg(hq));
}

// Returns a text on the entries with cache priority 1 and 2. Entries with another priority count
// in the total alone, so with ten entries, three of priority 1 and two of priority 2, it reads 10,
// 3 and 2. The file names follow when detail is exactly 2, with the higher priority first.
QString KXPreviewSvc::showCachePriorities(int detail)
{
    const QMutexLocker lock(&mCacheLock);
    QStringList one;
    QStringList two;
    for (KXPreviewSvcEntry* entry : std::as_const(mMemoryCache)) {
        if (entry->cachePriority() == 1)
            one << entry->getUrl().filename();
        else if (entry->cachePriority() == 2)
            two << entry->getUrl().filename();
    }
    QString text = QString("***************\nTotal: %1\nCache 1: %2\nCache 2: %3\n")
                       .arg(mMemoryCache.size())
                       .arg(one.size())
                       .arg(two.size());
    if (detail == 2) {
        text += "******** Priority=2 *******\n";
        for (const QString& name : two)
            text += name + "\n";
        text += "******** Priority=1 *******\n";
        for (const QString& name : one)
            text += name + "\n";
    }
    return text + "***************\n";
}

// Does nothing while there is no job queue.
void KXPreviewSvc::dumpQueuedTasks()
{
    if (mJobQueue)
        mJobQueue->dumpQueuedTasks();
}
