/*
 * Runs the apply, paste, reset and copy commands against a settings service and checks both their
 * result codes and the bytes stored for twenty photos. The fixture gives the even-numbered photos
 * an edit and takes a snapshot, the state that later comparisons measure against. Commands run
 * through a QUndoStack, whose push performs the redo, or by direct calls to redo and undo. Presets
 * reach a paste as uuids on the application's one clipboard, so a test fills or clears it before
 * it makes the command. A scripted progress provider plays the user who cancels midway.
 */
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/NDService/KXNDCopyCmd.h"
#include "Common/KXServices/NDService/KXNDUndoCmdPhotos.h"
#include "Platform/Core/KXProgress.h"
#include "Tests/Common/KXServices/NDService/NDServiceFixture.h"

#include <QClipboard>
#include <QDataStream>
#include <QGuiApplication>
#include <QMimeData>
#include <QUndoStack>

#include <condition_variable>

namespace {

/// A progress window that the user cancels once the work has reported `cancelAt` photos; -1 never.
class CancellingProvider final : public IKXNDProgressProvider {
public:
    explicit CancellingProvider(int cancelAt)
        : mCancelAt(cancelAt)
    {
    }
    // Each call starts a new run: it marks the window open again and replaces the progress of the
    // run before. The returned pointer is borrowed; `mProgress` keeps the object alive until the
    // next call or the provider's end.
    __KXProgress* createProgress(const QString&, bool cancellable) override
    {
        {
            const std::lock_guard lock(mMutex);
            // Cleared before the new progress is handed out: left true from an earlier run, it
            // would let execProgress return while the new work still goes on.
            mClosed = false;
        }
        mProgress = KXProgressCreate();
        mCancellable = cancellable;
        KXProgressAddCB(mProgress.get(), &CancellingProvider::listen, this);
        return mProgress.get();
    }
    void execProgress() override
    {
        // The flag ends the wait, not the notification: if closeProgress ran first, the predicate
        // is already true and the call returns at once, and a spurious wake-up goes back to
        // waiting.
        std::unique_lock lock(mMutex);
        mClosedChanged.wait(lock, [this] { return mClosed; });
    }
    void closeProgress() override
    {
        {
            const std::lock_guard lock(mMutex);
            mClosed = true;
        }
        mClosedChanged.notify_all();
    }

private:
    // Static, because the progress takes a plain function and a context pointer; the provider
    // passes itself as that context. A cancel is told through the progress, so the return value is
    // kKXNoError either way.
    static int listen(__KXProgress* progress, KXProgressCmdType command, void* context)
    {
        auto* self = static_cast<CancellingProvider*>(context);
        if (command == kKXProgressCmdBeginStage) {
            const std::lock_guard lock(self->mMutex);
            self->mStages.push_back(KXProgressGetStage(progress));
        }
        // With `mCancelAt` 10 the first stage value to cancel is 9, since 9 + 1 reaches 10; with
        // -1 no value does. The comparison is >= so that a value that jumps past the mark still
        // cancels. A run announced as not cancellable is left to finish.
        if (self->mCancellable && self->mCancelAt >= 0 && command == kKXProgressCmdUpdateStage
            && KXProgressGetStageValue(progress) + 1 >= self->mCancelAt)
            KXProgressSetCancel(progress);
        return kKXNoError;
    }

public:
    /// The stage flag of every stage begun so far.
    std::vector<int> stages()
    {
        const std::lock_guard lock(mMutex);
        return mStages;
    }

private:
    int mCancelAt;
    bool mCancellable = false;
    std::vector<int> mStages; // Guarded by `mMutex`.
    KXSharedPtrC<__KXProgress> mProgress;
    std::mutex mMutex;
    std::condition_variable mClosedChanged;
    bool mClosed = false; // Guarded by `mMutex`.
};

// Twenty photos, of which the ten even ones start with settings under `kTestType`: p0 holds "0",
// p2 holds "2", and so on to "18". The odd ones start with none, so a command meets both a type
// that it overwrites and one that it adds.
class CommandTest : public NDServiceFixture {
protected:
    void SetUp() override
    {
        NDServiceFixture::SetUp();
        for (int i = 0; i < 20; ++i) {
            photos.append(addPhoto(QStringLiteral("p%1.jpg").arg(i)));
            // Every other photo has an edit of its own before the command.
            if (i % 2 == 0)
                ASSERT_OK(service->setSettingForPhoto(photos.back(), kTestType,
                                                      makeSettings(QByteArray::number(i)).get(), false, true, {}));
        }
        before = snapshot();
    }

    /// Each photo's settings bytes by type.
    std::map<QString, std::map<std::string, QByteArray>> snapshot()
    {
        // A photo gets a key only when a record is found for it, so photos without settings are
        // absent and a complete reset gives an empty map. Comparing two snapshots thus also
        // compares which photos have settings at all.
        std::map<QString, std::map<std::string, QByteArray>> all;
        for (const QString& photo : photos) {
            QList<std::string> types;
            EXPECT_OK(service->getSettingTypesForPhoto(photo, types));
            for (const std::string& type : types) {
                QString guid = photo;
                KXSharedPtrCpp<KXNDPresetWrapper> record;
                EXPECT_OK(service->getSettingForPhotoCopy(guid, type, record));
                if (record)
                    all[photo][type] = record->data()->toQByteArray();
            }
        }
        return all;
    }
    std::string savePreset(const QByteArray& bytes, const std::string& type)
    {
        auto preset = makeSettings(bytes);
        preset->setUsage(kKXNDUsagePreset);
        preset->setPluginID({type});
        EXPECT_OK(service->savePreset(preset.get(), false, {}));
        return preset->uuid();
    }
    int changedPhotos()
    {
        auto now = snapshot();
        // Copied because the subscript below inserts an empty entry for a missing photo; in
        // `before` itself that would spoil later comparisons of the whole map. A photo missing on
        // both sides compares empty with empty and counts as unchanged.
        auto was = before;
        int changed = 0;
        for (const QString& photo : photos)
            changed += now[photo] != was[photo] ? 1 : 0;
        return changed;
    }

    QList<QString> photos;
    std::map<QString, std::map<std::string, QByteArray>> before;
};

} // namespace

TEST_F(CommandTest, ApplyThenUndoAndRedoThroughTheUndoStack)
{
    const std::string preset = savePreset("preset", kTestType);
    QUndoStack stack;
    auto* apply = new KXNDUndoCmdApply(preset, photos, nullptr);
    stack.push(apply);
    EXPECT_OK(apply->result());
    for (const QString& photo : photos)
        EXPECT_EQ(snapshot()[photo][kTestType], "preset");
    stack.undo();
    // Equality of the whole map covers the odd photos too: the type that the apply added to them
    // is gone again. A paste's undo differs in this.
    EXPECT_EQ(snapshot(), before);
    stack.redo();
    EXPECT_EQ(changedPhotos(), 20);
    stack.undo();
    EXPECT_EQ(snapshot(), before);
}

TEST_F(CommandTest, APasteCancelledHalfwayRestoresExactlyThePhotosItChanged)
{
    const std::string first = savePreset("pasted", kTestType);
    const std::string second = savePreset("other type", "KXPluginOther");
    auto* data = new QMimeData;
    data->setData(KXNDService::kNDMimeType, KXNDCopyCmd::constructMimePayload({first, second}));
    QGuiApplication::clipboard()->setMimeData(data);

    const auto provider = KXMakeShared<CancellingProvider>(10);
    // The command gets a counted reference of its own: KXRetain adds one, and detach hands it over
    // without releasing it. `provider` keeps the test's.
    KXNDUndoCmdPaste paste(photos, KXRetain<IKXNDProgressProvider>(provider.get()).detach(), nullptr);
    // Undo writes back what each photo had; a type that the paste added stays, on the photos it reached: the
    // number of those.
    const auto photosKeepingThePaste = [&] {
        auto now = snapshot();
        int reached = 0;
        for (const QString& photo : photos) {
            auto expected = before.count(photo) ? before.at(photo) : std::map<std::string, QByteArray>();
            if (now[photo].count("KXPluginOther")) {
                ++reached;
                // An insert leaves an existing key alone, so p0 is expected to hold its own "0"
                // again, while p1, which had no `kTestType`, is expected to keep "pasted".
                expected.insert({kTestType, "pasted"});
                expected.insert({"KXPluginOther", "other type"});
            }
            EXPECT_EQ(now[photo], expected) << qPrintable(photo);
        }
        return reached;
    };
    paste.redo();
    // The cancel makes redo roll the photos back before it returns, and the result is then the
    // rollback's, not an error for the cancel.
    EXPECT_EQ(paste.result(), kKXNoError) << "the rollback itself worked";
    const int reached = photosKeepingThePaste();
    EXPECT_GT(reached, 0);
    EXPECT_LT(reached, photos.size()) << "only the photos the cancelled paste reached";

    const auto uncancelled = KXMakeShared<CancellingProvider>(-1);
    KXNDUndoCmdPaste whole(photos, KXRetain<IKXNDProgressProvider>(uncancelled.get()).detach(), nullptr);
    whole.redo();
    EXPECT_OK(whole.result());
    EXPECT_EQ(changedPhotos(), 20);
    whole.undo();
    // Photos that the cancelled paste reached already had the added types, so this undo writes
    // those back; the others gained them in this run and keep them. Either way all 20 count.
    EXPECT_EQ(photosKeepingThePaste(), photos.size());
    EXPECT_EQ(uncancelled->stages(), (std::vector {1, 1})) << "the paste's stages, redo and undo";
}

TEST_F(CommandTest, AResetCancelledHalfwayRestoresExactlyThePhotosItChanged)
{
    int completed = 0;
    const auto provider = KXMakeShared<CancellingProvider>(6);
    KXNDUndoCmdReset reset(photos, KXRetain<IKXNDProgressProvider>(provider.get()).detach(), [&] { ++completed; });
    reset.redo();
    // A reset only removes settings, so writing back what each photo had restores everything, with
    // none of the leftovers of a cancelled paste.
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(completed, 1) << "the rollback's";

    const auto uncancelled = KXMakeShared<CancellingProvider>(-1);
    KXNDUndoCmdReset whole(photos, KXRetain<IKXNDProgressProvider>(uncancelled.get()).detach(), {});
    whole.redo();
    // Ten and not 20, as the odd photos had nothing to remove.
    EXPECT_EQ(changedPhotos(), 10);
    EXPECT_TRUE(snapshot().empty());
    whole.undo();
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(uncancelled->stages(), (std::vector {0, 1, 1})) << "the capture's, then the reset's, redo and undo";
    whole.redo();
    EXPECT_TRUE(snapshot().empty());
}

// With no catalog running no photo has a record, so none is local: a reset, or the undo of an apply that added a
// type, removes the settings here and leaves the sidecars as they were.
TEST_F(CommandTest, WithoutACatalogTheResetAndTheApplysUndoLeaveTheSidecars)
{
    ASSERT_EQ(KXExploreService::sharedInstance(), nullptr);
    const QByteArray edited = readFile(photo("p0.vyn"));
    ASSERT_FALSE(edited.isEmpty());
    KXNDUndoCmdReset reset({photos[0]}, nullptr, {});
    reset.redo();
    EXPECT_OK(reset.result());
    EXPECT_TRUE(snapshot()[photos[0]].empty());
    EXPECT_EQ(readFile(photo("p0.vyn")), edited);

    const std::string preset = savePreset("other", "KXPluginOther");
    // p1 starts with no settings, so the apply adds the type and its undo has to remove it again.
    KXNDUndoCmdApply apply(preset, {photos[1]}, nullptr);
    apply.redo();
    ASSERT_OK(apply.result());
    const QByteArray applied = readFile(photo("p1.vyn"));
    ASSERT_FALSE(applied.isEmpty());
    apply.undo();
    EXPECT_TRUE(snapshot()[photos[1]].empty());
    EXPECT_EQ(readFile(photo("p1.vyn")), applied);
}

TEST_F(CommandTest, CopyPutsThePhotosUuidsOnTheClipboardForPaste)
{
    KXNDCopyCmd copy(photos.front());
    copy.redo();
    EXPECT_OK(copy.result());
    QList<std::string> uuids;
    KXNDCopyCmd::parseMimePayload(QGuiApplication::clipboard()->mimeData()->data(KXNDService::kNDMimeType), uuids);
    ASSERT_EQ(uuids.size(), 1);
    KXSharedPtrCpp<KXNDPresetWrapper> record;
    // The copied settings can be fetched as a preset under that uuid, with the bytes "0" that
    // SetUp gave the first photo.
    ASSERT_OK(service->getPresetCopy(uuids.front(), record));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->data()->toQByteArray(), "0");
}

TEST(ClipboardPayload, APayloadIsReadStringByStringUntilOneEndsShort)
{
    const std::string uuid = "db5b11b7-4fe4-4c9b-a65e-a0961d1b462f";
    QList<std::string> read;
    // The empty string in the middle neither ends the read nor appears in the list, so two entries
    // come back from three.
    KXNDCopyCmd::parseMimePayload(KXNDCopyCmd::constructMimePayload({uuid, "", uuid}), read);
    EXPECT_EQ(read, (QList<std::string> {uuid, uuid}));
    // Three UTF-16 characters make 6 bytes after a four-byte big-endian length: 00 00 00 06, then
    // 00 61 00 62 00 63. The size of 10 is spelled out because the literal starts with a zero
    // byte, where a C string would end.
    EXPECT_EQ(KXNDCopyCmd::constructMimePayload({"abc"}), QByteArray("\0\0\0\x06\0a\0b\0c", 10));
    // Another program's text is read as it is; the paste only looks it up.
    KXNDCopyCmd::parseMimePayload(KXNDCopyCmd::constructMimePayload({"../x"}), read);
    // `read` held two uuids before this call, so the parser replaces the list and does not add to
    // it.
    EXPECT_EQ(read, QList<std::string> {"../x"});

    const auto payload = [](quint32 length, const QByteArray& body) {
        QByteArray bytes;
        QDataStream(&bytes, QIODevice::WriteOnly) << length;
        return bytes + body;
    };
    // In turn: a length far beyond the one byte present; 72 bytes promised, a uuid's 36 characters
    // at two bytes each, with 10 present; and three bytes, too few even for a length.
    for (const QByteArray& cut : {payload(0xFFFFFFF0u, "x"), payload(72, QByteArray(10, 'a')), QByteArray(3, '\0')}) {
        KXNDCopyCmd::parseMimePayload(cut, read);
        EXPECT_TRUE(read.isEmpty()) << cut.toHex().left(40).toStdString();
    }
    KXNDCopyCmd::parseMimePayload(KXNDCopyCmd::constructMimePayload({uuid}) + payload(0x7FFFFFFF, {}), read);
    EXPECT_EQ(read, QList<std::string> {uuid});
}

TEST_F(CommandTest, AnApplyToOnePhotoRunsHereAndAPasteGivenDataAppliesItUnderEachType)
{
    const std::string preset = savePreset("preset", kTestType);
    const auto provider = KXMakeShared<CancellingProvider>(-1);
    // Apply gets the plain pointer, with no reference added for it to release as paste and reset
    // have; `provider` is declared first and so outlives it.
    KXNDUndoCmdApply one(preset, {photos[1]}, provider.get());
    one.redo();
    EXPECT_OK(one.result());
    EXPECT_EQ(snapshot()[photos[1]][kTestType], "preset");
    one.undo();
    EXPECT_EQ(snapshot(), before);

    auto* data = new QMimeData;
    data->setData(KXNDService::kNDMimeType, KXNDCopyCmd::constructMimePayload({preset}));
    QGuiApplication::clipboard()->setMimeData(data);
    // The clipboard's preset supplies just the type here; the bytes come from the data argument.
    // That data's temporary owner is gone after this statement, so the command can't count on the
    // caller to keep it alive until redo.
    KXNDUndoCmdPaste paste({photos[0], photos[3]}, nullptr, CFData::make(QByteArray("given")).get());
    paste.redo();
    EXPECT_OK(paste.result());
    EXPECT_EQ(snapshot()[photos[0]][kTestType], "given");
    EXPECT_EQ(snapshot()[photos[3]][kTestType], "given");
    paste.undo();
    auto undone = snapshot();
    ASSERT_FALSE(before.count(photos[3]));
    EXPECT_EQ(undone[photos[3]][kTestType], "given") << "a type that the paste added stays";
    undone.erase(photos[3]);
    EXPECT_EQ(undone, before);

    QGuiApplication::clipboard()->clear();
    // A new reference is needed, because photos[3] still holds the earlier paste and `before` no
    // longer fits.
    const auto kept = snapshot();
    KXNDUndoCmdPaste empty(photos, nullptr, nullptr);
    empty.redo();
    EXPECT_EQ(empty.result(), kKXErrFailed);
    EXPECT_EQ(snapshot(), kept);
}

// The clipboard's payload is read whole: a uuid that follows more than 64 KiB of other entries is still pasted.
TEST_F(CommandTest, APasteReadsTheWholePayload)
{
    const std::string preset = savePreset("far down", kTestType);
    QByteArray payload;
    // The loop ends only because an empty entry still adds bytes: at four for a bare length it
    // stops at 65540, just past 64 KiB. The reader skips these entries and must still reach the
    // last one.
    while (payload.size() <= 64 * 1024)
        payload += KXNDCopyCmd::constructMimePayload({std::string()});
    payload += KXNDCopyCmd::constructMimePayload({preset});
    auto* data = new QMimeData;
    data->setData(KXNDService::kNDMimeType, payload);
    QGuiApplication::clipboard()->setMimeData(data);
    KXNDUndoCmdPaste paste({photos[0]}, nullptr, nullptr);
    paste.redo();
    EXPECT_OK(paste.result());
    EXPECT_EQ(snapshot()[photos[0]][kTestType], "far down");
}

TEST_F(CommandTest, APresetWithTwoSettingTypesIsNotApplied)
{
    auto preset = makeSettings("two types");
    preset->setUsage(kKXNDUsagePreset);
    preset->setPluginID({kTestType, "KXPluginOther"});
    ASSERT_OK(service->savePreset(preset.get(), false, {}));
    KXNDUndoCmdApply apply(preset->uuid(), photos, nullptr);
    apply.redo();
    // A preset that names two types is refused as a whole, not applied under the first of them.
    EXPECT_EQ(apply.result(), kKXErrFailed);
    EXPECT_EQ(snapshot(), before);
}

// Each step of an apply to one photo, which runs on the caller's thread, starts afresh: a redo that failed before
// does not make the next redo a rollback.
TEST_F(CommandTest, AnApplyToOnePhotoRunsAgainAfterAFailedRedo)
{
    auto preset = makeSettings("two types");
    preset->setUsage(kKXNDUsagePreset);
    preset->setPluginID({kTestType, "KXPluginOther"});
    ASSERT_OK(service->savePreset(preset.get(), false, {}));
    KXNDUndoCmdApply apply(preset->uuid(), {photos[1]}, nullptr);
    apply.redo();
    EXPECT_EQ(apply.result(), kKXErrFailed);
    apply.undo();
    EXPECT_EQ(apply.result(), kKXErrFailed) << "nothing was captured";
    preset->setPluginID({kTestType});
    // The command was made before this second save and still succeeds below, so it looks its
    // preset up by uuid at each redo and not when it is made.
    ASSERT_OK(service->savePreset(preset.get(), false, {}));
    apply.redo();
    EXPECT_OK(apply.result());
    EXPECT_EQ(snapshot()[photos[1]][kTestType], "two types");
    apply.undo();
    EXPECT_OK(apply.result());
    EXPECT_EQ(snapshot(), before);
}

// Apply takes the service at each step and paste and reset hold the one they were made with: each step finds it
// stopped and ends before it changes anything.
TEST_F(CommandTest, WithoutARunningServiceEveryStepFailsAndChangesNothing)
{
    const std::string preset = savePreset("preset", kTestType);
    auto* data = new QMimeData;
    data->setData(KXNDService::kNDMimeType, KXNDCopyCmd::constructMimePayload({preset}));
    QGuiApplication::clipboard()->setMimeData(data);
    KXNDUndoCmdApply earlier(preset, photos, nullptr);
    earlier.redo();
    ASSERT_OK(earlier.result());
    const auto applied = snapshot();

    stop();
    KXNDUndoCmdApply apply(preset, photos, nullptr);
    KXNDUndoCmdPaste paste(photos, nullptr, nullptr);
    KXNDUndoCmdReset reset(photos, nullptr, {});
    // The shared base class lets one loop run all three. An undo after the failed redo must give
    // the same code, not a success for having nothing to restore.
    for (const auto& [command, expected] : std::initializer_list<std::pair<KXNDUndoCmdPhotos*, int>> {
             {&apply, kKXErrNotFound}, {&paste, kKXErrNotFound}, {&reset, kKXErrNotFound}}) {
        command->redo();
        EXPECT_EQ(command->result(), expected);
        command->undo();
        EXPECT_EQ(command->result(), expected);
    }
    earlier.undo();
    EXPECT_EQ(earlier.result(), kKXErrNotFound);
    ASSERT_OK(start());
    EXPECT_EQ(snapshot(), applied) << "no photo changed while the service was away";
}

TEST_F(CommandTest, PresetsThatAreMissingOrHaveNoSettingTypeChangeNoPhoto)
{
    const std::string good = savePreset("preset", kTestType);
    auto typeless = makeSettings("no type");
    typeless->setUsage(kKXNDUsagePreset);
    typeless->setPluginID({});
    ASSERT_OK(service->savePreset(typeless.get(), false, {}));
    const std::string missing = "0c2e8f7a-27b5-4c7e-9a0b-1d1d3a5e0fff";
    // Each row holds the presets, the result expected of redo and the number of photos that then
    // differ from SetUp's state. The paste that succeeds has to stay last: its undo leaves the
    // added type on the ten odd photos, so changedPhotos would give at least 10 for a row after
    // it.
    const struct {
        const char* name;
        bool paste;
        std::vector<std::string> presets;
        int result;
        int changed;
    } cases[] = {
        {"apply of a missing preset", false, {missing}, kKXErrFailed, 0},
        {"apply of a preset with no type", false, {typeless->uuid()}, kKXErrFailed, 0},
        {"paste of none with a type", true, {typeless->uuid(), missing}, kKXErrFailed, 0},
        {"paste drops the typeless one", true, {typeless->uuid(), good}, kKXNoError, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<KXNDUndoCmdPhotos> command;
        if (c.paste) {
            auto* data = new QMimeData;
            data->setData(KXNDService::kNDMimeType,
                          KXNDCopyCmd::constructMimePayload(QList<std::string>(c.presets.begin(), c.presets.end())));
            QGuiApplication::clipboard()->setMimeData(data);
            command = std::make_unique<KXNDUndoCmdPaste>(photos, nullptr, nullptr);
        } else {
            command = std::make_unique<KXNDUndoCmdApply>(c.presets.front(), photos, nullptr);
        }
        command->redo();
        EXPECT_EQ(command->result(), c.result);
        EXPECT_EQ(changedPhotos(), c.changed);
        command->undo();
        // What each photo had comes back; a type that a paste added stays.
        auto undone = snapshot();
        // `before` lists just the ten photos that had an edit, so the odd ones, where the last
        // paste leaves its type, aren't compared.
        for (const auto& [photo, settings] : before)
            EXPECT_EQ(undone[photo], settings);
    }
}

// An undo step answers with the code of the last write that it made: a photo after a failed one that had nothing
// to write back does not turn the step into a success, and the reset then calls no completion.
TEST_F(CommandTest, AFailedRestoreStaysTheUndosResultWhenTheLaterPhotosHadNothingToWriteBack)
{
    const std::string preset = savePreset("pasted", kTestType);
    auto* data = new QMimeData;
    data->setData(KXNDService::kNDMimeType, KXNDCopyCmd::constructMimePayload({preset}));
    QGuiApplication::clipboard()->setMimeData(data);
    int completed = 0;
    // In each pair the first photo had an edit to write back and the second had none, so the
    // failed write comes first and the step with nothing to do comes last.
    KXNDUndoCmdPaste paste({photos[0], photos[1]}, nullptr, nullptr);
    KXNDUndoCmdReset reset({photos[2], photos[3]}, nullptr, [&] { ++completed; });
    for (KXNDUndoCmdPhotos* command : std::initializer_list<KXNDUndoCmdPhotos*> {&paste, &reset}) {
        command->redo();
        ASSERT_OK(command->result());
        {
            // The disk takes no more than a few bytes: the first photo's settings can't be written back.
            const FileSizeLimit full(64);
            command->undo();
        }
        EXPECT_NE(command->result(), kKXNoError);
    }
    EXPECT_EQ(completed, 1) << "the reset's redo only";
}
