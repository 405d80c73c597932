/*
 * Brings preset files from the factory, user and common folders into the model and tells listeners
 * what came in. The full run walks the folders in turn, starts one pool task per file, waits for a
 * counter shared with the tasks to fall to zero and then sends a closing message. The single-file
 * calls run on the caller's thread instead, and differ in which of the model's messages they pass
 * on.
 */
#include "Common/KXServices/NDService/KXNDModel.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/Utilities/KXQtDirIterator.h"
#include "Platform/Core/KXErrors.h"

#include <QRunnable>
#include <QThread>
#include <QThreadPool>

#include <memory>

/// Ingests one preset file on the global thread pool; the pool deletes it. The counter and the service are shared,
/// since a call that fails on a later folder returns without waiting for the files it started.
class KXNDIngest final : public QRunnable {
public:
    KXNDIngest(KXNDService* service, bool announce, bool reconcile, const KXQtPath& file,
               std::shared_ptr<std::atomic<int>> counter)
        : mService(KXRetain(service))
        , mSendMessages(announce)
        , mReconcile(reconcile)
        , mFile(file)
        , mCounter(std::move(counter))
    {
        setAutoDelete(true);
    }

    void run() override
    {
        // The status is dropped, so a file that fails doesn't stop the rest. The counter goes down
        // either way, or the caller waiting on it would never return.
        mService->ingest(mFile, mSendMessages, mReconcile);
        mCounter->fetch_sub(1);
    }

private:
    // Holds a reference, so that the service outlives a task still waiting in the pool's queue.
    KXSharedPtrCpp<KXNDService> mService;
    bool mSendMessages;
    bool mReconcile;
    KXQtPath mFile;
    std::shared_ptr<std::atomic<int>> mCounter;
};

int KXNDService::ingestPresets(bool fixPreviews)
{
    const KXSharedPtrCpp<KXNDServiceParams> params = this->params();
    const auto counter = std::make_shared<std::atomic<int>>(0);
    // A location that isn't set is skipped, while one that is set but isn't a folder ends the run
    // with an error and without the closing message.
    if (params && !params->factoryPresetFileLocation().isEmpty())
        KX_TRY(ingestPresets(params->factoryPresetFileLocation(), counter, true, true));
    if (params && !params->userPresetFileLocation().isEmpty())
        KX_TRY(ingestPresets(params->userPresetFileLocation(), counter, false, true));
    if (fixPreviews)
        fixupMissingFilterCategoryPreviews();
    if (params && !params->commonPresetFileLocation().isEmpty())
        KX_TRY(ingestPresets(params->commonPresetFileLocation(), counter, true, true));
    // Blocks the calling thread, looking about once a millisecond, until the last task has counted
    // itself off. The closing message therefore comes after each started file has been tried.
    while (counter->load() != 0)
        QThread::msleep(1);
    KXNDServiceMsg ingested;
    ingested.kind = KXNDServiceMsg::kKXNDMsgPresetsIngested;
    sendMessage(ingested);
    return kKXNoError;
}

int KXNDService::ingestPresets(const KXQtPath& folder, const std::shared_ptr<std::atomic<int>>& counter, bool announce,
                               bool reconcile)
{
    KX_REQUIRE(!folder.isEmpty() && folder.isFolder(), kKXErrBadParam);
    KX_REQUIRE(model(), kKXErrFailed);
    KXQtPathFilter filter;
    filter.clearExtensions();
    // `mid(1)` drops the leading dot: an extension kept as ".kxp" goes into the filter as "kxp".
    filter.addExtension(kRawPresetExtension.mid(1));
    filter.addExtension(kRawResizePresetExtension.mid(1));
    const std::unique_ptr<KXQtDirIterator> it(KXQtDirIterator::makeIterator(folder, filter));
    KX_REQUIRE(it, kKXErrMemory);
    KXQtDirEntry entry;
    while (it->next(entry)) {
        const KXQtPath& file = entry.path;
        if (!file.endsWith(kRawPresetExtension) && !file.endsWith(kRawResizePresetExtension))
            continue;
        if (counter) {
            // Counted before the start, since a quick task could otherwise subtract first and take
            // the counter below zero.
            counter->fetch_add(1);
            QThreadPool::globalInstance()->start(new KXNDIngest(this, announce, reconcile, file, counter), 0);
        } else {
            ingest(file, announce, reconcile);
        }
    }
    return kKXNoError;
}

int KXNDService::ingest(const KXQtPath& file, bool announce, bool reconcile)
{
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    bool changed = false;
    std::vector<KXNDServiceMsg> messages;
    KX_TRY(model->ingest(file, changed, messages, reconcile));
    // The model has taken the file in by now; without `announce` its messages are simply dropped.
    if (!announce)
        return kKXNoError;
    std::vector<KXNDServiceMsg> posted;
    for (const KXNDServiceMsg& message : messages) {
        if (message.kind == KXNDServiceMsg::kKXNDMsgCategorySaved
            || message.kind == KXNDServiceMsg::kKXNDMsgPresetSaved)
            posted.push_back(message);
    }
    sendMessages(posted);
    return kKXNoError;
}

int KXNDService::ingestPreset(const KXQtPath& file, int& count)
{
    count = 0;
    KX_REQUIRE(!file.isEmpty() && !file.isFolder(), kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    bool changed = false;
    std::vector<KXNDServiceMsg> messages;
    KX_TRY(model->ingest(file, changed, messages, false));
    std::vector<KXNDServiceMsg> posted;
    // Passes on saved categories but not saved presets, unlike `ingest` with `announce`.
    for (const KXNDServiceMsg& message : messages) {
        if (message.kind == KXNDServiceMsg::kKXNDMsgCategorySaved)
            posted.push_back(message);
    }
    sendMessages(posted);
    return kKXNoError;
}

int KXNDService::ingestPreset(const KXQtPath& file, const std::string& categoryUuid, int& count,
                              const PresetFilter& filter)
{
    count = 0;
    KX_REQUIRE(!file.isEmpty() && !file.isFolder(), kKXErrBadParam);
    const KXSharedPtrCpp<KXNDModel> model = this->model();
    KX_REQUIRE(model, kKXErrFailed);
    std::vector<KXNDServiceMsg> messages;
    KX_TRY(model->ingestPreset(file, categoryUuid, messages, count, filter));
    sendMessages(messages);
    return kKXNoError;
}
