#include "Platform/Core/KXProgress.h"

#include "Platform/Core/KXErrors.h"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace {

/// Callbacks with their contexts. The lock is held while they run, so that removal waits for a running one; it is
/// recursive, so that a callback may remove itself.
template <class Callback>
class CallbackList {
public:
    void add(Callback callback, void* context)
    {
        const std::lock_guard lock(mMutex);
        mEntries.emplace_back(callback, context);
    }

    void remove(Callback callback, void* context)
    {
        const std::lock_guard lock(mMutex);
        std::erase(mEntries, Entry(callback, context));
    }

    template <class Visitor>
    void forEach(Visitor visit)
    {
        const std::lock_guard lock(mMutex);
        for (const Entry& entry : std::vector(mEntries)) {
            if (std::ranges::find(mEntries, entry) != mEntries.end())
                visit(entry.first, entry.second);
        }
    }

private:
    using Entry = std::pair<Callback, void*>;

    std::recursive_mutex mMutex;
    std::vector<Entry> mEntries;
};

struct State {
    KXProgressCB callback = nullptr;
    void* context = nullptr;
    QString title;
    QStringList stageNames;
    QString stageName;
    int stages = 0;
    int stage = 0;
    int nextStage = 0;
    int64_t count = 0;
    int64_t value = 0;
};

} // namespace

struct __KXProgress final : CBaseCore {
    std::atomic<bool> cancelled {false};
    CallbackList<KXProgressListenerCB> listeners;
    CallbackList<KXProgressCancelCB> cancelListeners;
    std::mutex mutex;
    State state; // Guarded by `mutex`.
};

namespace {

template <class T>
T get(__KXProgress* progress, T State::*field)
{
    if (!progress)
        return {};
    const std::lock_guard lock(progress->mutex);
    return progress->state.*field;
}

template <class Change>
void change(__KXProgress* progress, Change apply)
{
    if (!progress)
        return;
    const std::lock_guard lock(progress->mutex);
    apply(progress->state);
}

template <class T>
void set(__KXProgress* progress, T State::*field, const T& value)
{
    change(progress, [&](State& state) { state.*field = value; });
}

void beginStage(State& state, int stage, const QString& name, int64_t count)
{
    state.stage = stage;
    state.nextStage = stage + 1;
    state.stageName = name.isEmpty() ? state.stageNames.value(stage) : name;
    state.count = count;
    state.value = 0;
}

} // namespace

KXSharedPtrC<__KXProgress> KXProgressCreate()
{
    return KXAdoptC(new __KXProgress);
}

void KXProgressRetain(__KXProgress* progress)
{
    if (progress)
        progress->AddRef();
}

void KXProgressRelease(__KXProgress* progress)
{
    if (progress)
        progress->Release();
}

void KXProgressSetCB(__KXProgress* progress, KXProgressCB callback, void* context)
{
    change(progress, [&](State& state) {
        state.callback = callback;
        state.context = context;
    });
}

void KXProgressAddCB(__KXProgress* progress, KXProgressListenerCB callback, void* context)
{
    if (progress)
        progress->listeners.add(callback, context);
}

void KXProgressRemoveCB(__KXProgress* progress, KXProgressListenerCB callback, void* context)
{
    if (progress)
        progress->listeners.remove(callback, context);
}

bool KXProgressGetCancel(__KXProgress* progress)
{
    return progress && progress->cancelled;
}

int KXProgressCheckCancel(__KXProgress* progress)
{
    return KXProgressGetCancel(progress) ? kKXErrCancelled : kKXNoError;
}

void KXProgressSetCancel(__KXProgress* progress, bool cancel)
{
    if (!progress || progress->cancelled.exchange(cancel) == cancel)
        return;
    progress->cancelListeners.forEach(
        [&](KXProgressCancelCB callback, void* context) { callback(progress, context, cancel); });
}

void KXProgressAddCancelCB(__KXProgress* progress, KXProgressCancelCB callback, void* context)
{
    if (progress)
        progress->cancelListeners.add(callback, context);
}

void KXProgressRemoveCancelCB(__KXProgress* progress, KXProgressCancelCB callback, void* context)
{
    if (progress)
        progress->cancelListeners.remove(callback, context);
}

void* KXProgressGetContext(__KXProgress* progress)
{
    return get(progress, &State::context);
}

QString KXProgressGetTitle(__KXProgress* progress)
{
    return get(progress, &State::title);
}

void KXProgressSetTitle(__KXProgress* progress, const QString& title)
{
    set(progress, &State::title, title);
}

int KXProgressGetStages(__KXProgress* progress)
{
    return get(progress, &State::stages);
}

void KXProgressSetStages(__KXProgress* progress, int stages)
{
    set(progress, &State::stages, stages);
}

void KXProgressSetStageNames(__KXProgress* progress, const QStringList& names)
{
    set(progress, &State::stageNames, names);
}

int KXProgressGetStage(__KXProgress* progress)
{
    return get(progress, &State::stage);
}

void KXProgressSetStage(__KXProgress* progress, int stage)
{
    change(progress, [&](State& state) { state.stage = state.nextStage = stage; });
}

QString KXProgressGetStageName(__KXProgress* progress)
{
    return get(progress, &State::stageName);
}

void KXProgressSetStageName(__KXProgress* progress, const QString& name)
{
    set(progress, &State::stageName, name);
}

int64_t KXProgressGetStageCount(__KXProgress* progress)
{
    return get(progress, &State::count);
}

void KXProgressSetStageCount(__KXProgress* progress, int64_t count)
{
    set(progress, &State::count, count);
}

int64_t KXProgressGetStageValue(__KXProgress* progress)
{
    return get(progress, &State::value);
}

void KXProgressSetStageValue(__KXProgress* progress, int64_t value)
{
    set(progress, &State::value, value);
}

int KXProgressDoProgress(__KXProgress* progress, KXProgressCmdType command)
{
    if (!progress)
        return kKXNoError;

    const KXProgressCB mainCallback = get(progress, &State::callback);
    int status = mainCallback ? mainCallback(progress, command) : kKXNoError;
    progress->listeners.forEach([&](KXProgressListenerCB callback, void* context) {
        const int result = callback(progress, command, context);
        if (status == kKXNoError)
            status = result;
    });
    return status != kKXNoError ? status : KXProgressCheckCancel(progress);
}

int KXProgressDoProgressBeginStage(__KXProgress* progress, int stage, const QString& name, int64_t count)
{
    change(progress, [&](State& state) { beginStage(state, stage, name, count); });
    return KXProgressDoProgress(progress, kKXProgressCmdBeginStage);
}

int KXProgressDoProgressBeginNextStage(__KXProgress* progress, const QString& name, int64_t count)
{
    change(progress, [&](State& state) { beginStage(state, state.nextStage, name, count); });
    return KXProgressDoProgress(progress, kKXProgressCmdBeginStage);
}

int KXProgressDoProgressUpdateStage(__KXProgress* progress, int64_t value)
{
    KXProgressSetStageValue(progress, value);
    return KXProgressDoProgress(progress, kKXProgressCmdUpdateStage);
}

int KXProgressDoProgressEndStage(__KXProgress* progress)
{
    return KXProgressDoProgress(progress, kKXProgressCmdEndStage);
}

KXProgressCancelWatch::KXProgressCancelWatch(__KXProgress* progress, std::function<void()> onCancel)
    : mProgress(KXRetainC(progress))
    , mOnCancel(std::move(onCancel))
{
    KXProgressAddCancelCB(progress, cancelChanged, this);
    cancelChanged(progress, this, KXProgressGetCancel(progress));
}

KXProgressCancelWatch::~KXProgressCancelWatch()
{
    KXProgressRemoveCancelCB(mProgress, cancelChanged, this);
}

void KXProgressCancelWatch::cancelChanged(__KXProgress*, void* watch, bool cancel)
{
    if (cancel)
        static_cast<KXProgressCancelWatch*>(watch)->mOnCancel();
}
