#include "Common/KXServices/NDService/KXNDModel.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/Utilities/KXQtDirIterator.h"
#include "Platform/Core/KXErrors.h"

#include <QRunnable>
#include <QThreadPool>

#include <condition_variable>
#include <memory>
#include <mutex>

/// The files of one call of `ingestPresets` that are still being ingested. The runnables share it with the caller,
/// so it outlives a caller that returns early.
struct KXNDIngestCounter {
    std::mutex mutex;
    std::condition_variable done;
    int running = 0; // Guarded by `mutex`.

    void add()
    {
        const std::lock_guard lock(mutex);
        ++running;
    }
    void finish()
    {
        const std::lock_guard lock(mutex);
        if (--running == 0)
            done.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(mutex);
        done.wait(lock, [this] { return running == 0; });
    }
};

/// Ingests one preset file on the global thread pool; the pool deletes it.
class KXNDIngest final : public QRunnable {
public:
    KXNDIngest(KXNDService* service, bool announce, bool reconcile, const KXQtPath& file,
               std::shared_ptr<KXNDIngestCounter> counter)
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
        mService->ingest(mFile, mSendMessages, mReconcile);
        mCounter->finish();
    }

private:
    KXSharedPtrCpp<KXNDService> mService;
    bool mSendMessages;
    bool mReconcile;
    KXQtPath mFile;
    std::shared_ptr<KXNDIngestCounter> mCounter;
};

int KXNDService::ingestPresets(bool fixPreviews)
{
    const KXSharedPtrCpp<KXNDServiceParams> params = this->params();
    const auto counter = std::make_shared<KXNDIngestCounter>();
    // Whatever happens, the call returns only once every runnable that it started has finished.
    struct WaitAtEnd {
        std::shared_ptr<KXNDIngestCounter> counter;
        ~WaitAtEnd() { counter->wait(); }
    } waitAtEnd {counter};
    if (params && !params->factoryPresetFileLocation().isEmpty())
        KX_TRY(ingestPresets(params->factoryPresetFileLocation(), counter, true, true));
    if (params && !params->userPresetFileLocation().isEmpty())
        KX_TRY(ingestPresets(params->userPresetFileLocation(), counter, false, true));
    if (fixPreviews)
        fixupMissingFilterCategoryPreviews();
    if (params && !params->commonPresetFileLocation().isEmpty())
        KX_TRY(ingestPresets(params->commonPresetFileLocation(), counter, true, true));
    counter->wait();
    KXNDServiceMsg ingested;
    ingested.kind = KXNDServiceMsg::kKXNDMsgPresetsIngested;
    sendMessage(ingested);
    return kKXNoError;
}

int KXNDService::ingestPresets(const KXQtPath& folder, const std::shared_ptr<KXNDIngestCounter>& counter, bool announce,
                               bool reconcile)
{
    KX_REQUIRE(!folder.isEmpty() && folder.isFolder(), kKXErrBadParam);
    KX_REQUIRE(model(), kKXErrFailed);
    KXQtPathFilter filter;
    filter.clearExtensions();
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
            counter->add();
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
