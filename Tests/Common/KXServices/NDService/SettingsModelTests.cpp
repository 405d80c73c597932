/*
 * Checks which status code a settings model gives when something it works with is missing, failed
 * to open or was shut down. The fixture class builds the models: flags choose the parts to hand
 * over, and the result of initialize stays in a member that each test reads before it makes the
 * next model. One test follows a single record through a failed purge; another keeps its calls as
 * lambdas in a table and runs them in a loop once all the models exist. The last test needs no
 * model and calls tools built from null pointers alone.
 */
#include "Common/KXServices/NDService/KXNDFileMetadataModel.h"
#include "Common/KXServices/NDService/KXNDReconcilerTools.h"
#include "Tests/Common/KXServices/NDService/NDServiceFixture.h"

#include <functional>

namespace {

/// A settings model of its own beside the running service, over what the host may leave out: a store (no database
/// location, or one that can't be opened), the sidecar path resolver or the catalog's photo tools.
class SettingsModelTest : public NDServiceFixture {
protected:
    // Distinct powers of two, so that they combine with | and makeModel can test each with &. For
    // example kStore | kResolver | kTypes is 1 + 2 + 8 = 11, which leaves out the photo tools (4)
    // and the rewrite dialog (16).
    enum Parts { kStore = 1, kResolver = 2, kTools = 4, kTypes = 8, kRewriteDialog = 16 };
    // The location matters only together with kStore; callers without a store pass {}. The model
    // is returned even when initialize fails, because some rows need to call one in that state.
    KXSharedPtrCpp<KXNDModel> makeModel(int parts, const QString& location)
    {
        auto params = KXMakeShared<KXNDServiceParams>();
        if (parts & kStore) {
            // The result of mkpath isn't checked here: where a regular file already has that name,
            // no folder is made, and the test expects initialize to report the failure.
            QDir().mkpath(location);
            params->setDatabaseLocation(KXQtPath(location, true));
        }
        // Set for every mix of parts. The rows with the uuid "../x" depend on it, as that uuid is
        // meant to be resolved against this folder.
        params->setUserPresetFileLocation(KXQtPath(userPresets(), true));
        params->setWriteSidecarFiles(true);
        if (parts & kTypes)
            params->setPhotoSettingPresetTypes(kKXVeskPluginIDProcess, {kTestType});
        if (parts & kResolver)
            params->setSidecarPathResolver(KXRetain<IKXNDSidecarPathResolver>(catalog.get()).detach());
        if (parts & kTools)
            params->setPhotoMetadataTools(catalog.get());
        if (parts & kRewriteDialog) {
            // The user asks for the sidecar to be written again, and for nothing of it to be taken in.
            params->setSidecarUpdateDialog([](const KXQtPath&, bool& rewrite, bool& apply) {
                rewrite = true;
                apply = false;
                return true;
            });
        }
        auto model = KXMakeShared<KXNDModel>();
        // GoogleTest's fatal assertions need a function that returns void, so this helper can't
        // use them; it keeps the code for the test body to assert.
        mInitialized = model->initialize(params.get());
        return model;
    }
    // Overwritten by each makeModel call. It starts as kKXNoError, so a check made before the
    // first call would pass without proving anything.
    int mInitialized = kKXNoError;
};

} // namespace

// Clearing the sidecar records forgets the records held in memory even when the store's purge fails: what the model
// answers next is read from the store again.
TEST_F(SettingsModelTest, ClearingSidecarRecordsForgetsThoseInMemoryAlsoWhenThePurgeFails)
{
    stop();
    const auto model = makeModel(kStore | kResolver | kTypes, mFolder.path() + "/own");
    ASSERT_OK(mInitialized);
    // Guards the calls below, which go through this pointer: a model whose store didn't open has
    // none.
    ASSERT_TRUE(model->fileMetadataModel());
    const KXQtPath sidecar(photo("c.vyn"));
    // Held until the test ends, so the old record stays alive and its address can't be reused.
    // Only then does a different pointer at the end prove that a new record was made.
    KXSharedPtrCpp<KXNDFileMetadata> before;
    bool created = false;
    ASSERT_OK(model->fileMetadataModel()->metadataForPath(sidecar, before.out(), created));
    ASSERT_TRUE(before);

    // A paused model's store is closed, and its purge fails.
    ASSERT_OK(model->pause());
    // Has to run between pause and resume: with the store open the purge could succeed, and the
    // failing path would go untested. A non-fatal check, so that the model is resumed either way.
    EXPECT_NE(model->deleteAllSidecarMetadata(), kKXNoError);
    ASSERT_OK(model->resume());
    KXSharedPtrCpp<KXNDFileMetadata> after;
    ASSERT_OK(model->fileMetadataModel()->metadataForPath(sidecar, after.out(), created));
    EXPECT_NE(after.get(), before.get()) << "the record in memory is forgotten";
}

// Each row is a call that finds a part missing which the model's callers may leave out, and the code it answers
// instead of following a null.
TEST_F(SettingsModelTest, RefusesWhatItCannotTake)
{
    const QString guid = addPhoto("a.jpg");
    ASSERT_OK(service->setSettingForPhoto(guid, kTestType, makeSettings("on disk").get(), false, true, {}));
    const QString unsided = addPhoto("b.jpg");
    // The service writes the sidecar before it stops; the rows then read that same file through
    // models of their own.
    stop();
    const KXQtPath sidecar(photo("a.vyn"));
    ASSERT_TRUE(sidecar.exists());
    // A file where the store's folder would be: the store can't open, and the model has no file-metadata model.
    writeFile(mFolder.path() + "/blocked", "not a folder");

    const auto withoutStore = makeModel(kResolver | kTypes, {});
    ASSERT_OK(mInitialized);
    // Each model with a store gets a folder of its own, since they all stay alive together until
    // the end of the test.
    const auto withoutResolver = makeModel(kStore | kTools | kTypes, mFolder.path() + "/db-1");
    ASSERT_OK(mInitialized);
    const auto withoutTools = makeModel(kStore | kResolver | kTypes, mFolder.path() + "/db-2");
    ASSERT_OK(mInitialized);
    const auto unopened = makeModel(kStore | kResolver | kTools, mFolder.path() + "/blocked");
    ASSERT_NE(mInitialized, kKXNoError);
    const auto whole = makeModel(kStore | kResolver | kTools | kTypes, mFolder.path() + "/db-3");
    ASSERT_OK(mInitialized);
    // Shut down, a model has no writer thread left to queue a rewrite to; without a store its sidecars still read.
    const auto shutDown = makeModel(kResolver | kTools | kTypes | kRewriteDialog, {});
    ASSERT_OK(mInitialized);
    ASSERT_OK(shutDown->shutdown());
    const auto uninitialized = KXMakeShared<KXNDModel>();
    KXNDFileMetadataModel bare(nullptr, nullptr);
    // Files that a uuid climbing out of the preset folder would name.
    const QStringList outside {userPresets() + "/../x.kxp", userPresets() + "/../x.kxr"};
    // The files must exist for the rows to prove anything: without them a uuid that was followed
    // out of the folder would find nothing to report or delete.
    for (const QString& file : outside)
        writeFile(file, "not a preset");

    // Building the table calls nothing; the loop below runs the rows in order. A row that checks
    // more than the status returns kKXErrUnexpected when that check fails, a code no row expects,
    // so the row fails.
    const struct {
        const char* input;
        std::function<int()> call;
        int expected;
    } rows[] = {
        {"a deleted sidecar without a store", [&] { return withoutStore->removeSidecar(sidecar); }, kKXNoError},
        {"a pruned sidecar without a store", [&] { return withoutStore->pruneSidecar(sidecar); }, kKXNoError},
        {"a sidecar's check without a store",
         [&] {
             bool newer = false;
             bool created = false;
             return withoutStore->isSidecarNewer(sidecar, newer, created);
         },
         kKXNoError},
        {"a file's record without a store",
         [&] {
             KXSharedPtrCpp<KXNDFileMetadata> record;
             bool created = false;
             const int status = bare.metadataForPath(sidecar, record.out(), created);
             // With no store to look in, the call must still hand out a record and report it as
             // newly created.
             return record && created ? status : kKXErrUnexpected;
         },
         kKXNoError},
        {"a file's record removed without a store", [&] { return bare.removeMetadataForPath(sidecar); }, kKXNoError},
        {"a setting to write without a resolver",
         [&] {
             std::string stored;
             std::vector<KXNDServiceMsg> messages;
             return withoutResolver->setSettingForPhoto(guid, kTestType, makeSettings("new").get(), stored, true, true,
                                                        false, messages);
         },
         kKXNoError},
        {"a changed sidecar read without photo tools",
         [&] {
             // A copy, because guid is const and the other rows use it too.
             QString photoGuid = guid;
             KXSharedPtrCpp<KXNDPresetWrapper> record;
             bool changed = false;
             return withoutTools->getFirstSettingForPhoto(photoGuid, true, record.out(), changed);
         },
         kKXErrNoObject},
        {"a sidecar written by a model without photo tools",
         [&] {
             // The status alone wouldn't show that the refusal came before the file was touched,
             // so its bytes are compared as well.
             const QByteArray before = readFile(sidecar.path());
             const int status = withoutTools->writeSidecarForPhoto(guid, sidecar, true);
             return readFile(sidecar.path()) == before ? status : kKXErrUnexpected;
         },
         kKXErrNoObject},
        {"a sidecar rewrite asked of a model that was shut down",
         [&] {
             QString photoGuid = guid;
             KXSharedPtrCpp<KXNDPresetWrapper> record;
             bool changed = false;
             return shutDown->getFirstSettingForPhoto(photoGuid, true, record.out(), changed);
         },
         kKXNoError},
        {"a preset's file asked of a model without parameters",
         [&] {
             KXQtPath path;
             return uninitialized->presetFilePath("00000000-0000-0000-0000-000000000000", path, ".kxp");
         },
         kKXErrFailed},
        {"a photo's setting read from a model without parameters",
         [&] {
             QString photoGuid = guid;
             KXSharedPtrCpp<KXNDPresetWrapper> record;
             const int status = uninitialized->getSettingForPhoto(photoGuid, kTestType, false, record.out());
             return record ? kKXErrUnexpected : status;
         },
         kKXNoError},
        {"a photo's first setting read from a model without parameters",
         [&] {
             QString photoGuid = guid;
             KXSharedPtrCpp<KXNDPresetWrapper> record;
             bool changed = false;
             const int status = uninitialized->getFirstSettingForPhoto(photoGuid, true, record.out(), changed);
             return record ? kKXErrUnexpected : status;
         },
         kKXNoError},
        {"a setting stored in a model without parameters",
         [&] {
             // Reading or removing on such a model counts as success with nothing found, but
             // storing must not: the caller would take the setting for saved.
             std::string stored;
             std::vector<KXNDServiceMsg> messages;
             return uninitialized->setSettingForPhoto(guid, kTestType, makeSettings("new").get(), stored, true, true,
                                                      false, messages);
         },
         kKXErrNotReady},
        {"a setting removed from a model without parameters",
         [&] { return uninitialized->removeSettingForPhoto(guid, kTestType, true); }, kKXNoError},
        {"a preset's file looked for by a uuid that climbs out of the preset folder",
         [&] {
             // Starts as true, so the refused call must also set it to false; left untouched, it
             // fails the row.
             bool exists = true;
             const int status = withoutStore->presetFileExists("../x", exists);
             return exists ? kKXErrUnexpected : status;
         },
         kKXErrBadParam},
        {"a preset's file deleted by a uuid that climbs out of the preset folder",
         [&] { return withoutStore->deletePreset("../x", true, {}); }, kKXErrBadParam},
        {"a photo's setting of a type that no plug-in registers",
         [&] {
             // This model registers kTestType alone. An unknown type is no error: the call
             // succeeds and leaves the record null.
             QString photoGuid = guid;
             KXSharedPtrCpp<KXNDPresetWrapper> record;
             const int status = withoutResolver->getSettingForPhoto(photoGuid, "unregistered.type", true, record.out());
             return record ? kKXErrUnexpected : status;
         },
         kKXNoError},
        {"a setting stored in a store that did not open",
         [&] {
             // A store that failed to open answers kKXErrFailed, unlike the kKXErrNotReady of a
             // model that was never initialized.
             std::string stored;
             std::vector<KXNDServiceMsg> messages;
             return unopened->setSettingForPhoto(guid, kTestType, makeSettings("new").get(), stored, false, false,
                                                 false, messages);
         },
         kKXErrFailed},
        {"a setting removed from a store that did not open",
         [&] { return unopened->removeSettingForPhoto(guid, kTestType, true); }, kKXErrFailed},
        {"a setting removed from a photo that has no sidecar path",
         [&] {
             // The model here has store, resolver, photo tools and types, so the missing sidecar
             // path is the only gap. The status is kept in a local so that the catalog is restored
             // before the row returns.
             catalog->withoutSidecar.insert(unsided);
             const int status = whole->removeSettingForPhoto(unsided, kTestType, true);
             catalog->withoutSidecar.clear();
             return status;
         },
         kKXNoError},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.call(), row.expected) << row.input;
    // Looked at after all the rows, since an error code from the delete wouldn't prove that the
    // files outside the folder survived.
    for (const QString& file : outside)
        EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    // The model already shut down and the one never initialized are left out.
    for (const auto& model : {withoutStore, withoutResolver, withoutTools, unopened, whole})
        model->shutdown();
}

// The reconciler's tools without the resolver and the photo tools that a host may leave out.
TEST(ReconcilerTools, RefusesWhatItCannotTake)
{
    KXNDReconcilerTools tools(nullptr, nullptr, nullptr, nullptr, nullptr);
    // Shared by the rows as output arguments only; their values are never checked.
    bool exists = false;
    QString guid;
    KXQtPath path;
    // There is no column for the expected code, because every row must answer kKXErrNoObject.
    const struct {
        const char* input;
        std::function<int()> call;
    } rows[] = {
        {"a version looked up", [&] { return tools.doesVersionExist("g", exists); }},
        {"a photo's GUID from its path", [&] { return tools.photoGuidForPath(KXQtPath("/p/a.jpg"), guid); }},
        {"a photo's path from its GUID", [&] { return tools.photoPathForGuid("g", path); }},
        {"a photo's data set", [&] { return tools.setPhotoData("g", nullptr, false); }},
        {"a photo's GUID set", [&] { return tools.setPhotoGUID(KXQtPath("/p/a.jpg"), "g", guid); }},
        {"a version's GUID set", [&] { return tools.setVersionGUID("g", guid); }},
        {"a version's GUID looked up", [&] { return tools.getVersionGUID("g", "a.jpg", guid); }},
        {"a photo registered", [&] { return tools.registerPhoto(KXQtPath("/p/a.jpg"), "g"); }},
        {"a version registered", [&] { return tools.registerVersion("v", KXQtPath("/p", true), "g", "h"); }},
        {"a version's original looked up", [&] { return tools.getVersionOriginalGUID("v", guid); }},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.call(), kKXErrNoObject) << row.input;
}
