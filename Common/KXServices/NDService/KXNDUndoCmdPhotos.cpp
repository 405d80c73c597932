/*
 * Undoable commands that apply, paste or reset settings on a list of photos. redo and undo set the
 * direction and call execute, which prepares on the calling thread, runs the work on the command's
 * own thread and meanwhile serves the progress window. Before its first change a command captures
 * the photos' current settings with loadPresets, and undoing writes them back through
 * restorePhoto. A redo that fails or is cancelled goes straight on to doUndo, so each doUndo must
 * cope with work that is only partly done.
 */
#include "Common/KXServices/NDService/KXNDUndoCmdPhotos.h"

#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/NDService/KXNDCopyCmd.h"
#include "Common/KXServices/NDService/KXNDModel.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLocale.h"
#include "Platform/Core/KXProgress.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMimeData>

namespace {

QString stageTitle(CFStringRef text)
{
    return KXLocaleGetString(text)->toQString();
}

/// Whether a photo's sidecar may be written: not for a copy that the cloud sync brought from another machine.
/// Without a catalog no photo has a record, and a photo without one is not local.
bool isLocal(const QString& photo)
{
    KXExploreService* catalog = KXExploreService::sharedInstance();
    if (!catalog)
        return false;
    bool local = false;
    // A failed lookup counts as not local, so the sidecar is left alone in doubt.
    if (catalog->isLocal(photo, local) != kKXNoError)
        return false;
    return local;
}

/// A step ends before it changes anything when the settings service doesn't run (it was never started, or was
/// stopped): it answers `kKXErrNotFound`, logged.
int requireRunning(const KXNDService* service)
{
    return service && service->model() ? kKXNoError : KX_LOGGED(kKXErrNotFound);
}

} // namespace

// With borrowProvider false the command takes over the caller's reference to the provider and
// releases it in the destructor. Apply borrows; Paste and Reset take ownership.
KXNDUndoCmdPhotos::KXNDUndoCmdPhotos(const QList<QString>& photos, IKXNDProgressProvider* provider, bool borrowProvider,
                                     const QString& title)
    : mPhotos(photos)
    , mProvider(provider)
    , mOwnsProvider(!borrowProvider)
    , mTitle(title)
{
}

KXNDUndoCmdPhotos::~KXNDUndoCmdPhotos()
{
    // A thread object must not be destroyed while its thread runs. execute already waits for the
    // end, so this normally returns at once.
    wait();
    if (mOwnsProvider && mProvider)
        KXAdopt(mProvider).reset();
}

void KXNDUndoCmdPhotos::redo()
{
    // Has to be set before execute, because the progress, run and an override of prepare choose by
    // it.
    mUndo = false;
    execute();
}

void KXNDUndoCmdPhotos::undo()
{
    mUndo = true;
    execute();
}

int KXNDUndoCmdPhotos::execute()
{
    // prepare runs on the calling thread, and its result reaches run through mResult. The two
    // threads don't compete for that member: it is written before start and read again only after
    // wait.
    mResult = prepare();
    mProgress = nullptr;
    if (mProvider)
        mProgress = KXRetainC(mProvider->createProgress(QObject::tr(mTitle.toUtf8().constData()), !mUndo));
    start(QThread::InheritPriority);
    if (mProgress) {
        mProvider->execProgress();
        mProvider->closeProgress();
    }
    // The window can be gone while the work still runs, so the result is read only once the thread
    // has ended.
    wait(QDeadlineTimer(QDeadlineTimer::Forever));
    return mResult;
}

void KXNDUndoCmdPhotos::run()
{
    if (!mUndo) {
        const int prepared = mResult;
        // An error from prepare takes the place of the redo, so doRedo isn't called at all.
        mResult = prepared != kKXNoError ? prepared : doRedo();
        if (mResult == kKXNoError) {
            if (mProvider)
                mProvider->closeProgress();
            return;
        }
    }
    // Reached by an undo and also by a redo that failed, which rolls back what it had done so far.
    mResult = doUndo();
    if (mProvider)
        mProvider->closeProgress();
}

int KXNDUndoCmdPhotos::beginStage(const QString& title, int64_t count, int flag)
{
    // Without a progress, stages and reports succeed and do nothing, so the same steps work with
    // or without a window.
    return mProgress ? KXProgressDoProgressBeginStage(mProgress.get(), flag, title, count) : kKXNoError;
}

int KXNDUndoCmdPhotos::report(int64_t position)
{
    return mProgress ? KXProgressDoProgressUpdateStage(mProgress.get(), position) : kKXNoError;
}

// Captures a copy of each setting the photos have now. The service is used without a test, so
// callers check requireRunning first.
int KXNDUndoCmdPhotos::loadPresets(bool reportStages)
{
    const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
    Captured captured;
    if (reportStages)
        KX_TRY(beginStage(stageTitle(CFSTR("Loading Settings")), mPhotos.size()));
    for (int i = 0; i < mPhotos.size(); ++i) {
        const QString& photo = mPhotos[i];
        QList<std::string> types;
        KX_TRY(service->getSettingTypesForPhoto(photo, types));
        for (const std::string& type : types) {
            QString guid = photo;
            KXSharedPtrCpp<KXNDPresetWrapper> copy;
            KX_TRY(service->getSettingForPhotoCopy(guid, type, copy));
            // Photos without settings get no entry in the map, so readers look them up with find
            // and accept a miss.
            if (copy)
                captured[photo][type] = copy;
        }
        if (reportStages)
            KX_TRY(report(i));
    }
    // The result is built aside and stored only when complete. An error or a cancel on the way
    // leaves mIsCaptured false, and the next redo captures afresh.
    mCaptured = std::move(captured);
    mIsCaptured = true;
    return kKXNoError;
}

// Writes the captured settings back, then removes those types in added that the photo didn't have
// at capture. If "a" was captured and added holds "a" and "b", "a" is written back and only "b" is
// removed. An error is logged and the remaining types are still handled; last stays as it was when
// there is nothing to do.
void KXNDUndoCmdPhotos::restorePhoto(KXNDService* service, const QString& photo, const std::vector<std::string>& added,
                                     int& last)
{
    const auto found = mCaptured.find(photo);
    if (found != mCaptured.end()) {
        for (const auto& [type, copy] : found->second) {
            last = service->setSettingForPhoto(photo, type, copy.get(), false, true, {});
            KX_LOGGED(last);
        }
    }
    for (const std::string& type : added) {
        if (found != mCaptured.end() && found->second.count(type))
            continue;
        last = service->removeSettingForPhoto(photo, type, isLocal(photo), {});
        KX_LOGGED(last);
    }
}

KXNDUndoCmdApply::KXNDUndoCmdApply(const std::string& presetUuid, const QList<QString>& photos,
                                   IKXNDProgressProvider* provider)
    : KXNDUndoCmdPhotos(photos, provider, true, QStringLiteral("Updating settings"))
    , mPresetUuid(presetUuid)
{
}

int KXNDUndoCmdApply::execute()
{
    // An empty list also takes the threaded way; only exactly one photo is handled here.
    if (mPhotos.size() != 1)
        return KXNDUndoCmdPhotos::execute();
    // One photo needs no window: the work runs here, from a fresh start as on the command's thread.
    mResult = prepare();
    // With no progress, beginStage and report have no effect while run works on this thread.
    mProgress = nullptr;
    run();
    return mResult;
}

int KXNDUndoCmdApply::doRedo()
{
    const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
    if (const int running = requireRunning(service.get()); running != kKXNoError)
        return running;
    KXSharedPtrCpp<KXNDPresetWrapper> preset;
    KX_TRY(service->getPresetCopy(mPresetUuid, preset));
    // A uuid the store no longer holds hands back no preset, and a preset may carry no setting type: neither has a
    // type to apply under.
    KX_REQUIRE(preset && preset->pluginID().size() == 1, kKXErrFailed);
    // Kept for doUndo, which needs it to remove the type from photos that didn't have it.
    mAppliedType = preset->pluginID().front();
    // Captured once only: a later redo keeps the settings from before the first one.
    if (!mIsCaptured)
        KX_TRY(loadPresets(false));
    // The results of beginStage and report aren't looked at in this command, so a cancel doesn't
    // end the loop.
    beginStage(stageTitle(CFSTR("Updating Settings")), mPhotos.size());
    int last = kKXNoError;
    for (int i = 0; i < mPhotos.size(); ++i) {
        last = service->setSettingForPhoto(mPhotos[i], mAppliedType, preset.get(), false, true, {});
        KX_LOGGED(last);
        report(i);
    }
    return last;
}

int KXNDUndoCmdApply::doUndo()
{
    const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
    if (const int running = requireRunning(service.get()); running != kKXNoError)
        return running;
    // Settings are changed only after a complete capture, so without one no photo has been
    // touched.
    if (!mIsCaptured)
        return kKXErrFailed;
    beginStage(stageTitle(CFSTR("Updating Settings")), mPhotos.size());
    int last = kKXNoError;
    for (int i = 0; i < mPhotos.size(); ++i) {
        // The applied type goes along as the added one: a photo that had no setting of that type
        // loses it again, and one that had gets its old setting back.
        restorePhoto(service.get(), mPhotos[i],
                     mAppliedType.empty() ? std::vector<std::string>() : std::vector<std::string> {mAppliedType}, last);
        report(i);
    }
    return last;
}

// Holds the service for as long as the command lives. The data is optional; when given, doRedo
// puts it into each pasted preset.
KXNDUndoCmdPaste::KXNDUndoCmdPaste(const QList<QString>& photos, IKXNDProgressProvider* provider, CFDataRef data)
    : KXNDUndoCmdPhotos(photos, provider, false, QStringLiteral("Updating settings"))
    , mService(KXNDService::sharedInstanceAddRef())
    , mData(CFDataPtr::retain(data))
{
}

int KXNDUndoCmdPaste::prepare()
{
    // The clipboard belongs to the GUI thread: every redo reads it here, before the work starts.
    mPayload.clear();
    // An undo works from the captured settings and needs nothing from the clipboard.
    if (mUndo)
        return kKXNoError;
    // The clipboard owns the mime object, so its bytes are taken now for the thread to use. With
    // no mime data the payload stays empty and doRedo answers kKXErrFailed.
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard))
        mPayload = data->data(KXNDService::kNDMimeType);
    return kKXNoError;
}

int KXNDUndoCmdPaste::doRedo()
{
    KXNDService* service = mService.get();
    if (const int running = requireRunning(service); running != kKXNoError)
        return running;
    if (mPayload.isEmpty())
        return kKXErrFailed;
    QList<std::string> uuids;
    KXNDCopyCmd::parseMimePayload(mPayload, uuids);
    std::vector<KXSharedPtrCpp<KXNDPresetWrapper>> presets;
    for (const std::string& uuid : uuids) {
        KXSharedPtrCpp<KXNDPresetWrapper> preset;
        KX_TRY(service->getPresetCopy(uuid, preset));
        // A uuid the store no longer holds, or a preset with no setting type, has nothing to paste.
        if (preset && !preset->pluginID().empty())
            presets.push_back(preset);
    }
    if (presets.empty())
        return kKXErrFailed;
    if (!mIsCaptured)
        KX_TRY(loadPresets(false));
    for (const auto& preset : presets) {
        if (mData)
            preset->setData(mData.get(), false);
    }
    KX_TRY(beginStage(stageTitle(CFSTR("Apply Settings")), mPhotos.size(), 1));
    // Starts a new record of the photos this run reaches; doUndo restores only those.
    mDone.clear();
    int last = kKXNoError;
    for (int i = 0; i < mPhotos.size(); ++i) {
        for (const auto& preset : presets) {
            // A preset with several types is pasted under its first; presets without one were left
            // out above.
            last = service->setSettingForPhoto(mPhotos[i], preset->pluginID().front(), preset.get(), false, true, {});
            KX_LOGGED(last);
        }
        // Marked before the report, because the report may end the redo. If a cancel comes back
        // after the second of three photos, both are marked and doUndo restores them, while the
        // third was never touched.
        mDone[mPhotos[i]] = true;
        KX_TRY(report(i));
    }
    return last;
}

int KXNDUndoCmdPaste::doUndo()
{
    KXNDService* service = mService.get();
    if (const int running = requireRunning(service); running != kKXNoError)
        return running;
    KX_REQUIRE(mIsCaptured, kKXErrFailed);
    int done = 0;
    for (const auto& [photo, isDone] : mDone)
        done += isDone ? 1 : 0;
    // A cancel is let pass: this undo may be the rollback of a cancelled redo, and stopping again
    // would leave the photos half changed.
    if (const int begun = beginStage(stageTitle(CFSTR("Undo")), done, 1);
        begun != kKXNoError && begun != kKXErrCancelled)
        return KX_LOGGED(begun);
    int last = kKXNoError;
    int position = 0;
    for (const QString& photo : mPhotos) {
        // Looking up a photo the redo never reached adds a false entry, which doesn't alter the
        // count of done photos.
        if (!mDone[photo])
            continue;
        restorePhoto(service, photo, {}, last);
        if (const int reported = report(position++); reported != kKXNoError && reported != kKXErrCancelled)
            return KX_LOGGED(reported);
    }
    return last;
}

KXNDUndoCmdReset::KXNDUndoCmdReset(const QList<QString>& photos, IKXNDProgressProvider* provider,
                                   std::function<void()> completion)
    : KXNDUndoCmdPhotos(photos, provider, false, QStringLiteral("Updating Settings"))
    , mService(KXNDService::sharedInstanceAddRef())
    , mCompletion(std::move(completion))
{
}

int KXNDUndoCmdReset::doRedo()
{
    KXNDService* service = mService.get();
    if (const int running = requireRunning(service); running != kKXNoError)
        return running;
    const KXSharedPtrCpp<KXExploreService> catalog = KXExploreService::sharedInstanceAddRef();
    // The first redo shows two stages, loading and resetting; later ones find the capture in place
    // and show only the second.
    if (!mIsCaptured)
        KX_TRY(loadPresets(true));
    KX_TRY(beginStage(stageTitle(CFSTR("Resetting Photos")), mPhotos.size(), 1));
    mDone.clear();
    int last = kKXNoError;
    int reset = 0;
    for (const QString& photo : mPhotos) {
        bool layered = false;
        bool local = false;
        // Without a catalog, or a record in it, the photo is still reset, but as one that isn't
        // local.
        if (catalog) {
            KXSharedPtrCpp<KXExplorePhoto> record;
            KX_TRY(catalog->readPhotoCopy(photo, true, record.outRef()));
            if (record) {
                // Both properties are read under the record's lock, which ends with this block,
                // before the service is called.
                const KXExploreItemLocker lock(record.get());
                layered = record->isMultiLayerVyn();
                local = !record->isCloudConnectObject();
            }
        }
        // A skipped photo isn't marked in mDone, so undo passes over it too.
        if (layered)
            continue;
        if (const auto found = mCaptured.find(photo); found != mCaptured.end()) {
            for (const auto& [type, copy] : found->second) {
                last = service->removeSettingForPhoto(photo, type, local, {});
                KX_LOGGED(last);
            }
        }
        mDone[photo] = true;
        // Counts only the photos reset: of three with the second skipped, positions 0 and 1 are
        // reported.
        KX_TRY(report(reset++));
    }
    // Called on the command's thread, before run closes the progress.
    if (last == kKXNoError && mCompletion)
        mCompletion();
    return last;
}

int KXNDUndoCmdReset::doUndo()
{
    KXNDService* service = mService.get();
    if (const int running = requireRunning(service); running != kKXNoError)
        return running;
    int done = 0;
    for (const auto& [photo, isDone] : mDone)
        done += isDone ? 1 : 0;
    if (const int begun = beginStage(stageTitle(CFSTR("Undo")), done, 1);
        begun != kKXNoError && begun != kKXErrCancelled)
        return KX_LOGGED(begun);
    int last = kKXNoError;
    int position = 0;
    for (const QString& photo : mPhotos) {
        if (!mDone[photo])
            continue;
        // A reset only removes settings, so there is no added type to take away.
        restorePhoto(service, photo, {}, last);
        // Unmarked once restored, so another undo without a redo in between doesn't write it
        // again.
        mDone[photo] = false;
        if (const int reported = report(position++); reported != kKXNoError && reported != kKXErrCancelled)
            return KX_LOGGED(reported);
    }
    // Also called after the rollback of a failed redo, provided the last write succeeded or there
    // was nothing to restore.
    if (last == kKXNoError && mCompletion)
        mCompletion();
    return last;
}
