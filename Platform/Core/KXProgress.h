#pragma once

#include "Platform/Core/KXSharedPtr.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

/// Reports how far a long operation is, and carries the request to cancel it. An operation is a run of stages, each
/// with a name and a count of steps.
///
/// Every function may be called from any thread, and takes null for "no progress object". Callbacks run on the thread
/// that reports or cancels. Once a callback has been removed, it isn't running on another thread.
struct __KXProgress;

enum KXProgressCmdType : int {
    kKXProgressCmdBegin = 0,
    kKXProgressCmdBeginStage = 1,
    kKXProgressCmdUpdateStage = 2,
    kKXProgressCmdEndStage = 3,
    kKXProgressCmdEnd = 4,
};

/// Returns a status; anything but success stops the operation. The main callback finds its context with
/// `KXProgressGetContext`.
using KXProgressCB = int (*)(__KXProgress* progress, KXProgressCmdType command);
using KXProgressListenerCB = int (*)(__KXProgress* progress, KXProgressCmdType command, void* context);
using KXProgressCancelCB = void (*)(__KXProgress* progress, void* context, bool cancel);

KXSharedPtrC<__KXProgress> KXProgressCreate();
void KXProgressRetain(__KXProgress* progress);
void KXProgressRelease(__KXProgress* progress);

void KXProgressSetCB(__KXProgress* progress, KXProgressCB callback, void* context);
void* KXProgressGetContext(__KXProgress* progress);
void KXProgressAddCB(__KXProgress* progress, KXProgressListenerCB callback, void* context);
void KXProgressRemoveCB(__KXProgress* progress, KXProgressListenerCB callback, void* context);

bool KXProgressGetCancel(__KXProgress* progress);
/// Calls the cancel callbacks when the state changes.
void KXProgressSetCancel(__KXProgress* progress, bool cancel = true);
void KXProgressAddCancelCB(__KXProgress* progress, KXProgressCancelCB callback, void* context);
void KXProgressRemoveCancelCB(__KXProgress* progress, KXProgressCancelCB callback, void* context);

QString KXProgressGetTitle(__KXProgress* progress);
void KXProgressSetTitle(__KXProgress* progress, const QString& title);
int KXProgressGetStages(__KXProgress* progress);
void KXProgressSetStages(__KXProgress* progress, int stages);
/// The names that stages take when they begin without one.
void KXProgressSetStageNames(__KXProgress* progress, const QStringList& names);
int KXProgressGetStage(__KXProgress* progress);
/// Makes `stage` the current stage, and the one that `KXProgressDoProgressBeginNextStage` begins.
void KXProgressSetStage(__KXProgress* progress, int stage);
QString KXProgressGetStageName(__KXProgress* progress);
void KXProgressSetStageName(__KXProgress* progress, const QString& name);
int64_t KXProgressGetStageCount(__KXProgress* progress);
void KXProgressSetStageCount(__KXProgress* progress, int64_t count);
int64_t KXProgressGetStageValue(__KXProgress* progress);
void KXProgressSetStageValue(__KXProgress* progress, int64_t value);

// These tell the callbacks. They return the first failure among them, else `kKXErrCancelled` after a cancel.
int KXProgressDoProgress(__KXProgress* progress, KXProgressCmdType command);
/// A `count` of 0 means that the stage's length is unknown.
int KXProgressDoProgressBeginStage(__KXProgress* progress, int stage, const QString& name, int64_t count);
int KXProgressDoProgressBeginNextStage(__KXProgress* progress, const QString& name, int64_t count);
int KXProgressDoProgressUpdateStage(__KXProgress* progress, int64_t value);
int KXProgressDoProgressEndStage(__KXProgress* progress);

/// `kKXErrCancelled` after a cancel, and otherwise success.
int KXProgressCheckCancel(__KXProgress* progress);

/// For as long as it lives, calls a function when a progress object is cancelled; at once if it already is.
class KXProgressCancelWatch {
public:
    KXProgressCancelWatch(__KXProgress* progress, std::function<void()> onCancel);
    ~KXProgressCancelWatch();
    Q_DISABLE_COPY_MOVE(KXProgressCancelWatch)

private:
    static void cancelChanged(__KXProgress*, void* watch, bool cancel);

    KXSharedPtrC<__KXProgress> mProgress;
    std::function<void()> mOnCancel;
};
