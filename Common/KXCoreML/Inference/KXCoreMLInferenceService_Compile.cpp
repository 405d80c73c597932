#include "Common/KXCoreML/Inference/KXCoreMLDeviceManager.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXCoreML/Inference/KXCoreMLONNXRuntime.h"
#include "Common/KXCoreML/Inference/KXCoreMLReportUtils.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveUtils.h"
#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"

#include <QCoreApplication>
#include <QDir>

#include <condition_variable>
#include <fstream>
#include <set>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

struct Attempt {
    KXString modelID;
    KXCoreMLManifest manifest;
    KXCoreMLArchiveDeviceSource source;
};

/// What the run and an attempt's worker share; it lives as long as either holds it.
struct KXCoreMLCompileReportAttemptState {
    KXCoreMLConfigureParams params;
    std::shared_ptr<KXCoreMLDevice> device;
    CFURLPtr compiledURL;
    CFURLPtr runtimeCacheURL;
    CFURLPtr logURL;
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;     // Guarded by `mutex`.
    int status = 0;        // Guarded by `mutex`.
    int64_t compileMS = 0; // Guarded by `mutex`.
};

std::string pathOf(CFURLRef url)
{
    return url ? url->path().toStdString() : std::string();
}

std::string sanitizeFileComponent(const std::string& text)
{
    std::string result;
    for (const char c : text) {
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'
                       || c == '-' || c == '_';
        result += kept ? c : '_';
    }
    return result.empty() ? "unknown" : result;
}

uint64_t monotonicNanoseconds()
{
    return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
}

int makeCompileTempPaths(CFURLRef work, CFURLPtr& compiled, CFURLPtr& cache)
{
    const auto stamp = static_cast<unsigned long long>(monotonicNanoseconds());
    compiled = KXAdoptC(KXFileMgrCreateUniquePathName(
        work, CFString::make(QString::fromStdString(KXUtilsFormat("compile-%llu.kxml", stamp))).get(), true));
    cache = KXAdoptC(KXFileMgrCreateUniquePathName(
        work, CFString::make(QString::fromStdString(KXUtilsFormat("runtime-cache-%llu", stamp))).get(), false));
    KX_REQUIRE(compiled && cache, kKXErrMemory);
    return KX_LOGGED(KXFileMgrCreateDirectory(cache));
}

int makeOrtLogURL(CFURLRef logs, const Attempt& attempt, uint64_t position, CFURLPtr& url)
{
    const std::string provider = attempt.source.device ? attempt.source.device->executionProvider : "";
    const std::string name = KXUtilsFormat("%03llu_%s_%s.ort.log", static_cast<unsigned long long>(position),
                                           sanitizeFileComponent(attempt.modelID.toStdString()).c_str(),
                                           sanitizeFileComponent(provider).c_str());
    url = KXAdoptC(KXFileMgrCreateUniquePathName(logs, CFString::make(QString::fromStdString(name)).get(), true));
    KX_REQUIRE(url, kKXErrMemory);
    return kKXNoError;
}

void removeItem(CFURLRef url)
{
    if (!url || !KXFileMgrPathExists(url))
        return;
    // What a diagnostic run leaves behind is removed as far as it can be; a failure changes nothing in the report.
    if (KXFileMgrIsDir(url))
        QDir(url->path()).removeRecursively();
    else
        KXFileMgrDeleteFile(url);
}

void compileAttemptThread(std::shared_ptr<KXCoreMLCompileReportAttemptState> state)
{
    // The runtime stays up until this attempt is done, even when nobody waits for it any more.
    const KXCoreMLONNXRuntimeUse runtimeInUse;
    KXSharedPtrCpp<KXCoreMLArchiveReader> reader;
    KXSharedPtrCpp<KXCoreMLArchiveWriter> writer;
    auto model = std::make_unique<KXCoreMLModel>();
    Clock::time_point t1 = Clock::now();
    const int status = [&]() -> int {
        KX_REQUIRE(state->params.sourceURL() && state->params.compiledURL() && state->device, kKXErrNoObject);
        KX_TRY(KXCoreMLArchiveCreateReaderForURL(state->params.sourceURL(), reader.out()));
        t1 = Clock::now();
        return KX_LOGGED(model->compileWithArchive(state->params, state->device, reader, writer.out()));
    }();
    const Clock::time_point t2 = Clock::now();
    {
        std::lock_guard lock(state->mutex);
        state->status = status;
        state->compileMS = std::chrono::duration_cast<std::chrono::milliseconds>(t2 - t1).count();
        state->done = true;
    }
    state->changed.notify_all();
    writer.reset();
    reader.reset();
    removeItem(state->compiledURL);
    removeItem(state->runtimeCacheURL);
    model.reset();
}

class CompileReport {
public:
    CompileReport(std::ofstream& report, std::ofstream& log, uint64_t timeoutMS)
        : mReport(report)
        , mLog(log)
        , mTimeoutMS(timeoutMS)
    {
    }

    void writeCompileReportRow(const Attempt& attempt, const char* status, int code, int64_t compileMS,
                               const std::string& source, const std::string& notes)
    {
        const std::shared_ptr<KXCoreMLDevice>& device = attempt.source.device;
        mReport << csvQuoted(currentLocalTimestamp()) << ',' << csvQuoted(attempt.modelID.toStdString()) << ','
                << csvQuoted(device ? device->executionProvider : "") << ',' << csvQuoted(device ? device->name : "")
                << ',' << (device ? device->id.vendorID : 0) << ',' << (device ? device->id.deviceID : 0) << ','
                << csvQuoted(status) << ',' << code << ',' << compileMS << ',' << mTimeoutMS << ','
                << csvQuoted(sourceText(attempt, source)) << ',' << csvQuoted(notes) << '\n';
        mReport.flush();
    }

    void writeCompileReportLogRow(uint64_t position, const Attempt& attempt, const char* stage, int code,
                                  const std::string& source, CFURLRef logURL, CFURLRef compiledURL, CFURLRef cacheURL,
                                  const std::string& notes)
    {
        const std::shared_ptr<KXCoreMLDevice>& device = attempt.source.device;
        mLog << csvQuoted(currentLocalTimestamp()) << ',' << position << ',' << csvQuoted(attempt.modelID.toStdString())
             << ',' << csvQuoted(device ? device->executionProvider : "") << ','
             << csvQuoted(device ? device->name : "") << ',' << (device ? device->id.vendorID : 0) << ','
             << (device ? device->id.deviceID : 0) << ',' << csvQuoted(stage) << ',' << code << ','
             << csvQuoted(sourceText(attempt, source)) << ',' << csvQuoted(pathOf(logURL)) << ','
             << csvQuoted(pathOf(compiledURL)) << ',' << csvQuoted(pathOf(cacheURL)) << ',' << csvQuoted(notes) << '\n';
        mLog.flush();
    }

    /// A row in both files for an attempt that ended before it compiled anything.
    void writeEndedRows(uint64_t position, const Attempt& attempt, const char* stage, int code,
                        const std::string& source, CFURLRef compiledURL, CFURLRef cacheURL, const std::string& notes)
    {
        writeCompileReportRow(attempt, stage, code, 0, source, notes);
        writeCompileReportLogRow(position, attempt, stage, code, source, nullptr, compiledURL, cacheURL, notes);
    }

private:
    static std::string sourceText(const Attempt& attempt, const std::string& source)
    {
        return source.empty() ? pathOf(attempt.source.source.url()) : source;
    }

    std::ofstream& mReport;
    std::ofstream& mLog;
    uint64_t mTimeoutMS;
};

int openCSV(CFURLRef url, std::ofstream& file, const char* header)
{
    KX_REQUIRE(url, kKXErrMemory);
    file.open(url->path().toStdString(), std::ios::out | std::ios::trunc);
    KX_REQUIRE(file.is_open(), kKXErrMemory);
    file << header;
    file.flush();
    return kKXNoError;
}

/// Each model on each device that compiles ahead of time, once, those whose archive the device supports first.
int planAttempts(const KXCoreMLArchiveManager& archives, const KXCoreMLConfigureParams& input,
                 std::vector<Attempt>& attempts)
{
    std::vector<std::shared_ptr<KXCoreMLDevice>> all;
    KX_TRY(KXCoreMLDeviceManager::sharedInstance().enumerateDevices(all));
    std::vector<std::shared_ptr<KXCoreMLDevice>> compilers;
    std::ranges::copy_if(all, std::back_inserter(compilers),
                         [](const auto& device) { return device->compilesAheadOfTime; });
    for (const auto& [modelID, manifest] : archives.manifests()) {
        std::vector<KXCoreMLArchiveDeviceSource> sources;
        archives.archiveDeviceSources(modelID.toCFString(), input, compilers, sources);
        std::set<std::string> seen;
        for (const KXCoreMLArchiveDeviceSource& source : sources) {
            const std::string key = source.device->executionProvider + "|" + std::to_string(source.device->id.vendorID)
                                  + "|" + std::to_string(source.device->id.deviceID);
            if (seen.insert(key).second)
                attempts.push_back({modelID, manifest, source});
        }
    }
    std::ranges::stable_partition(attempts, [](const Attempt& attempt) {
        return attempt.source.source.supportedByDevice(attempt.source.device, false);
    });
    return kKXNoError;
}

/// Compiles on a thread of its own and waits for it up to the time-out; a compile that takes longer is left running,
/// detached, and counted in `orphaned`.
void runAttempt(CompileReport& writer, uint64_t position, const Attempt& attempt,
                const std::shared_ptr<KXCoreMLCompileReportAttemptState>& state, const std::string& source,
                const std::string& notes, uint64_t timeoutMS, uint64_t& orphaned)
{
    std::thread worker(compileAttemptThread, state);
    std::unique_lock lock(state->mutex);
    const Clock::time_point now = Clock::now();
    const auto limit = std::chrono::milliseconds(
        int64_t(std::min<uint64_t>(timeoutMS, uint64_t(std::chrono::milliseconds::max().count() / 2))));
    const Clock::time_point deadline = now + std::min<Clock::duration>(limit, Clock::time_point::max() - now);
    if (timeoutMS > 0)
        state->changed.wait_until(lock, deadline, [&] { return state->done; });
    const CFURLRef logURL = state->logURL.get();
    const CFURLRef compiled = state->compiledURL.get();
    const CFURLRef cache = state->runtimeCacheURL.get();
    if (state->done) {
        const int code = state->status;
        const char* outcome = code == kKXNoError ? "success" : code == kKXErrCancelled ? "canceled" : "failed";
        const char* stage = code == kKXNoError      ? "compile_done"
                          : code == kKXErrCancelled ? "canceled"
                                                    : "compile_failed";
        writer.writeCompileReportLogRow(position, attempt, stage, code, source, logURL, compiled, cache, notes);
        writer.writeCompileReportRow(attempt, outcome, code, state->compileMS, source, notes);
        lock.unlock();
        worker.join();
    } else {
        ++orphaned;
        const std::string detached = notes + "; Compile thread was detached and may continue running in the background";
        writer.writeCompileReportLogRow(position, attempt, "timeout_orphaned", kKXErrCancelled, source, logURL,
                                        compiled, cache, detached);
        writer.writeCompileReportRow(attempt, "timeout_orphaned", kKXErrCancelled, int64_t(timeoutMS), source,
                                     detached);
        lock.unlock();
        worker.detach();
    }
}

/// A folder of this run's own in the temporary folder, which nobody else can have made or be using.
int makeWorkFolder(CFURLPtr& work)
{
    CFURLPtr temporary;
    KX_TRY(KXFileMgrGetFolderPathCopy(kKXFolderDomainUser, kKXFolderTypeTemporary, nullptr, temporary.out()));
    KX_REQUIRE(temporary, kKXErrNotFound);
    QByteArray pattern = (temporary->path() + "/KXCoreMLCompileReport-XXXXXX").toLocal8Bit();
    KX_REQUIRE(mkdtemp(pattern.data()), kKXErrCannotOpen);
    work = CFURL::fromPath(QString::fromLocal8Bit(pattern), true);
    KX_REQUIRE(work, kKXErrMemory);
    return kKXNoError;
}

/// Makes attempt `n` ready to compile: its source archive resolved and its diagnostic paths made, with a row for each
/// step. Null where a step failed, its rows written; `status` then holds `kKXErrCancelled` where the resolve was
/// cancelled.
std::shared_ptr<KXCoreMLCompileReportAttemptState>
prepareAttempt(KXCoreMLArchiveManager& archives, const KXCoreMLConfigureParams& input, CompileReport& writer,
               uint64_t n, const Attempt& attempt, const CFURLPtr& work, const CFURLPtr& logs, __KXProgress* progress,
               int& status)
{
    writer.writeCompileReportLogRow(n, attempt, "resolve_start", 0, {}, nullptr, nullptr, nullptr,
                                    "Resolving source archive");
    KXCoreMLConfigureParams params;
    if (const int code = archives.archiveURLCopy(attempt.modelID.toCFString(), input, attempt.source.source,
                                                 attempt.source.device, progress, params);
        code != kKXNoError) {
        const char* stage = code == kKXErrCancelled ? "canceled" : "resolve_failed";
        writer.writeEndedRows(n, attempt, stage, code, {}, nullptr, nullptr,
                              "Failed to resolve or download source archive");
        status = code;
        return nullptr;
    }
    const std::string source = pathOf(params.sourceURL());
    writer.writeCompileReportLogRow(n, attempt, "resolved", 0, source, nullptr, nullptr, nullptr,
                                    "Resolved source archive");

    CFURLPtr compiled;
    CFURLPtr cache;
    if (const int code = makeCompileTempPaths(work, compiled, cache); code != kKXNoError) {
        writer.writeEndedRows(n, attempt, "temp_path_failed", code, source, compiled, cache,
                              "Failed to create diagnostic temporary paths");
        return nullptr;
    }
    CFURLPtr logURL;
    if (const int code = makeOrtLogURL(logs, attempt, n, logURL); code != kKXNoError) {
        writer.writeEndedRows(n, attempt, "log_path_failed", code, source, compiled, cache,
                              "Failed to create diagnostic log path");
        removeItem(compiled);
        removeItem(cache);
        return nullptr;
    }

    const std::string provider = attempt.source.device->executionProvider;
    params.setDeviceID(attempt.source.device->id);
    params.setCompiledURL(compiled);
    params.setRuntimeCacheURL(cache);
    params.setDiagnosticLogCapture(true);
    params.setDiagnosticLogID("compile-report-" + std::to_string(n) + "-"
                              + sanitizeFileComponent(attempt.modelID.toStdString()) + "-"
                              + sanitizeFileComponent(provider));
    params.setDiagnosticLogURL(logURL);
    writer.writeCompileReportLogRow(n, attempt, "compile_start", 0, source, logURL, compiled, cache,
                                    "Starting compile attempt");

    auto state = std::make_shared<KXCoreMLCompileReportAttemptState>();
    state->params = params;
    state->device = attempt.source.device;
    state->compiledURL = compiled;
    state->runtimeCacheURL = cache;
    state->logURL = logURL;
    return state;
}

} // namespace

int KXCoreMLInferenceService::modelCompileReport(__KXProduct* product, __KXProgress* progress, CFURLRef reportFolder,
                                                 uint64_t timeoutMS, uint64_t maxOrphanedThreads)
{
    KX_REQUIRE(reportFolder, kKXErrNoObject);
    const CFURLPtr folder = KXRetainC(reportFolder);
    std::ofstream report;
    std::ofstream log;
    CFURLPtr work;
    uint64_t orphaned = 0;
    bool stageBegun = false;

    const int status = [&]() -> int {
        if (!KXFileMgrPathExists(folder))
            KX_TRY(KXFileMgrCreateDirectory(folder));
        KX_REQUIRE(KXFileMgrIsDir(folder), kKXErrBadParam);
        KX_TRY(openCSV(KXAdoptC(KXFileMgrCreateUniquePathName(folder, CFSTR("report.csv"), true)).get(), report,
                       "timestamp,model_id,execution_provider,device_name,vendor_id,device_id,"
                       "status,error_code,compile_ms,timeout_ms,source_url,notes\n"));
        KX_TRY(openCSV(folder->appending("compile_report.wal.csv").get(), log,
                       "timestamp,attempt_index,model_id,execution_provider,device_name,vendor_id,device_id,"
                       "stage,error_code,source_url,ort_log_url,compiled_temp_url,runtime_cache_url,notes\n"));
        CompileReport writer(report, log, timeoutMS);

        KXCoreMLConfigureParams input;
        input.setIgnoreAllowDeny(true);
        std::vector<Attempt> attempts;
        KX_TRY(planAttempts(mArchiveManager, input, attempts));

        KX_TRY(makeWorkFolder(work));
        const CFURLPtr logs = folder->appending("ort_logs", true);
        KX_REQUIRE(logs, kKXErrMemory);
        if (!KXFileMgrPathExists(logs))
            KX_TRY(KXFileMgrCreateDirectory(logs));
        if (progress) {
            KX_TRY(KXProgressDoProgressBeginNextStage(
                progress, QCoreApplication::translate("KXCoreMLInferenceService", "Compiling AI Models"),
                int64_t(attempts.size())));
            stageBegun = true;
        }

        for (size_t index = 0; index < attempts.size(); ++index) {
            const Attempt& attempt = attempts[index];
            const uint64_t n = index + 1;
            const auto stopAll = [&](const char* stage, const char* notes) {
                for (size_t rest = index; rest < attempts.size(); ++rest)
                    writer.writeEndedRows(rest + 1, attempts[rest], stage, kKXErrCancelled, {}, nullptr, nullptr,
                                          notes);
            };
            if (progress && KXProgressGetCancel(progress)) {
                stopAll("canceled", "Canceled before attempt started");
                return kKXErrCancelled;
            }
            if (orphaned >= maxOrphanedThreads) {
                stopAll("aborted_orphan_limit", "Maximum orphaned compile thread count reached");
                return kKXNoError;
            }

            int prepared = kKXNoError;
            const auto state
                = prepareAttempt(mArchiveManager, input, writer, n, attempt, work, logs, progress, prepared);
            if (prepared == kKXErrCancelled)
                return kKXErrCancelled;
            if (!state)
                continue;
            const std::string source = pathOf(state->params.sourceURL());
            const std::string notes = "ort_log=" + pathOf(state->logURL);
            runAttempt(writer, n, attempt, state, source, notes, timeoutMS, orphaned);
            if (progress)
                KXProgressDoProgressUpdateStage(progress, int64_t(n));
        }
        return kKXNoError;
    }();

    if (stageBegun)
        KXProgressDoProgressEndStage(progress);
    if (work && orphaned == 0)
        QDir(work->path()).removeRecursively();
    if (report.is_open())
        report.close();
    if (log.is_open())
        log.close();
    copyAppLogToReportFolder(product, folder);
    return status == kKXErrCancelled ? status : KX_LOGGED(status);
}
