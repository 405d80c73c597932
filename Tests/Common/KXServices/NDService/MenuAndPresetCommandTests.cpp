/*
 * Checks the settings menu, the commands that edit presets and categories, and the stamp that a
 * saved preset gets from the sync. A scripted host configuration decides which groups the menu
 * shows; a scripted editor supplies the photos and pushes each command on its own undo stack. As
 * that editor has no handlers, the menu falls back on its own commands. The preset tests use a
 * QUndoStack as well, where the push already runs the redo, and read the effect back from the
 * service.
 */
#include "Common/Config/IKXHostConfig.h"
#include "Common/KXServices/CloudConnect/IKXCloudPhotoBuilder.h"
#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectConfig.h"
#include "Common/KXServices/NDService/IKXNDMenuProvider.h"
#include "Common/KXServices/NDService/IKXNDPluginMenuContext.h"
#include "Common/KXServices/NDService/KXNDUndoCmdPhotos.h"
#include "Common/KXServices/NDService/KXNDUndoCmdPresets.h"
#include "Common/KXServices/NDService/KXNDUtilities.h"
#include "Common/Shortcuts/KXMenuText.h"
#include "Tests/Common/KXServices/NDService/NDServiceFixture.h"
#include "Tests/Support/CloudConnectTestAccess.h"

#include <QAction>
#include <QMenu>
#include <QUndoStack>

#include <functional>

namespace {

// A host configuration whose yes-or-no queries are answered from a set of names. A name that is
// left out or misspelled gives false and no error.
class GroupsConfig : public IKXHostConfig {
public:
    QString productName() const override { return "Test"; }
// Each query becomes a lookup of its own name as text: `hasCopyPasteSettings()` returns whether
// `groups` contains "hasCopyPasteSettings". A query added to the KX_HOST_CONFIG_QUERIES list is
// thereby overridden here too.
#define KX_TEST_QUERY(name)                                                                                            \
    bool name() const override                                                                                         \
    {                                                                                                                  \
        return groups.contains(#name);                                                                                 \
    }
    KX_HOST_CONFIG_QUERIES(KX_TEST_QUERY)
#undef KX_TEST_QUERY
    QSet<QString> groups;
};

/// An editor with no handlers of its own, so that the menu's own commands run.
class BareContext : public IKXNDPluginMenuContext {
public:
    void selectedPhotos(QList<QString>& selected) override { selected = photos; }
    void currentPhoto(QString& photo) override { photo = current; }
    QWidget* parentWidget() override { return nullptr; }
    // The push runs the command's redo at once and gives the stack ownership, so a triggered menu
    // entry has taken effect by the time trigger returns.
    void executeCommand(QUndoCommand* command) override { stack.push(command); }
    IKXNDProgressProvider* progressProvider() override { return provider; }
    IKXPreferences* preferences() override { return nullptr; }
    std::string currentPresetUUID() override { return preset; }
    void fillMenuItemStates(States& states) override
    {
        for (auto it = states.begin(); it != states.end(); ++it)
            it.value()->enabled = 1;
        states.value(12)->text = "Copy These";
        // Taken out after the loop has enabled them; the menu test then expects Export Preset...
        // to be disabled and Import Preset... to be enabled.
        states.remove(29);
        states.remove(30);
    }
    void fillMenuItemAvailability(States&) override {}
#define KX_NO_HANDLER(name)                                                                                            \
    Handler name() override                                                                                            \
    {                                                                                                                  \
        return {};                                                                                                     \
    }
    KX_NO_HANDLER(resetAllSettingsHandler)
    KX_NO_HANDLER(resetDevelopSettingsHandler)
    KX_NO_HANDLER(resetEffectsSettingsHandler)
    KX_NO_HANDLER(resetSkySettingsHandler)
    KX_NO_HANDLER(resetFacettaSettingsHandler)
    KX_NO_HANDLER(resetRetouchingHandler)
    KX_NO_HANDLER(resetLocalAdjustmentsHandler)
    KX_NO_HANDLER(resetLiquifyHandler)
    KX_NO_HANDLER(resetCropHandler)
    KX_NO_HANDLER(copySettingsHandler)
    KX_NO_HANDLER(pasteSettingsHandler)
    KX_NO_HANDLER(pasteSettingsFromPreviousEditHandler)
    KX_NO_HANDLER(syncSettingsHandler)
    KX_NO_HANDLER(syncAllSettingsHandler)
    KX_NO_HANDLER(createVersionHandler)
    KX_NO_HANDLER(saveSettingsAsPresetHandler)
    KX_NO_HANDLER(updatePresetHandler)
    KX_NO_HANDLER(deletePresetHandler)
    KX_NO_HANDLER(renamePresetHandler)
    KX_NO_HANDLER(importPresetHandler)
    KX_NO_HANDLER(exportPresetHandler)
#undef KX_NO_HANDLER

    QList<QString> photos;
    QString current;
    std::string preset;
    /// Borrowed, as a host hands it out.
    IKXNDProgressProvider* provider = nullptr;
    QUndoStack stack;
};

/// A progress window that shows nothing.
class QuietProvider final : public IKXNDProgressProvider {
public:
    // With null returned here a command has to do without a progress object, and execProgress
    // returns at once with no wait for closeProgress.
    __KXProgress* createProgress(const QString&, bool) override { return nullptr; }
    void execProgress() override {}
    void closeProgress() override {}
};

// Gives the entries in menu order with a dash for each separator, so that a comparison also checks
// how the groups are divided.
QStringList texts(const QMenu& menu)
{
    QStringList all;
    for (const QAction* action : menu.actions())
        all << (action->isSeparator() ? QString("-") : action->text());
    return all;
}

class MenuTest : public NDServiceFixture {};

} // namespace

TEST_F(MenuTest, TheMenuShowsTheHostsGroupsAndRunsItsOwnReset)
{
    GroupsConfig config;
    KXMenuText::initializeStrings(&config);
    BareContext context;
    QMenu bare;
    service->menuProvider()->buildSettingsMenu(&bare, &context, &config);
    ASSERT_EQ(texts(bare), QStringList {"Reset All Settings"});
    EXPECT_EQ(bare.actions().front()->shortcut(), QKeySequence("Ctrl+Shift+R"));

    config.groups = {"hasCopyPasteSettings", "hasPresetManagement", "hasFacetta"};
    QMenu menu;
    service->menuProvider()->buildSettingsMenu(&menu, &context, &config);
    EXPECT_EQ(texts(menu), (QStringList {"Reset All Settings", "-", "Copy Settings", "Paste Settings...",
                                         "Paste Settings from Previous Edit", "-", "Save Settings as Preset...",
                                         "Update Preset with Current Settings...", "Rename Preset...", "Delete Preset",
                                         "-", "Export Preset...", "Import Preset...", "Get More Presets..."}));
    // Emitted by hand in place of opening the menu. The states are filled at this point and not
    // when the menu is built: the entry read "Copy Settings" in the list above and reads "Copy
    // These" now.
    emit menu.aboutToShow();
    EXPECT_EQ(menu.actions()[2]->text(), "Copy These");
    EXPECT_FALSE(menu.actions()[11]->isEnabled());
    EXPECT_TRUE(menu.actions()[12]->isEnabled());

    const QString guid = addPhoto("a.jpg");
    ASSERT_OK(service->setSettingForPhoto(guid, kTestType, makeSettings("edit").get(), false, true, {}));
    // Set after the menu was built, and still used: the entry asks the context for its photos when
    // it is triggered.
    context.photos = {guid};
    menu.actions().front()->trigger();
    QList<std::string> types;
    ASSERT_OK(service->getSettingTypesForPhoto(guid, types));
    EXPECT_TRUE(types.isEmpty());
    context.stack.undo();
    ASSERT_OK(service->getSettingTypesForPhoto(guid, types));
    EXPECT_EQ(types, QList<std::string> {kTestType});
}

// The context lends its progress window: the reset and paste commands that release it hold a reference of their own.
TEST_F(MenuTest, TheResetAndPasteKeepTheHostsProgressWindowAlive)
{
    GroupsConfig config;
    config.groups = {"hasCopyPasteSettings"};
    KXMenuText::initializeStrings(&config);
    const auto provider = KXMakeShared<QuietProvider>();
    // A second reference beside `provider`, which brings the count to 2 before a command exists.
    const auto hostsOwn = KXRetain<QuietProvider>(provider.get());
    BareContext context;
    context.provider = provider.get();
    context.photos = {addPhoto("a.jpg")};
    QMenu menu;
    service->menuProvider()->buildSettingsMenu(&menu, &context, &config);
    for (QAction* action : menu.actions()) {
        if (action->text() == "Reset All Settings" || action->text() == "Paste Settings...")
            action->trigger();
    }
    EXPECT_EQ(context.stack.count(), 2);
    context.stack.clear();
    // A lower count would mean that a command released the host's reference, a higher one that it
    // kept its own. The clear above deletes the commands, so the count has to be read after it.
    EXPECT_EQ(provider->RefCount(), 2) << "the commands gave back only what they took";
}

TEST_F(MenuTest, PresetEditsGoThroughTheirCommands)
{
    auto category = KXMakeShared<KXNDPresetCategory>();
    category->setName("Mine");
    category->setType("User");
    category->setUsage(kKXNDUsagePreset);
    category->setVisibleToUser(true);
    ASSERT_OK(service->saveCategory(category.get(), {}));
    const QByteArray data("settings");
    QUndoStack stack;
    // The command marks itself obsolete, and QUndoStack deletes such a command right after its
    // redo, so saving a preset leaves no undo step. A pointer to it would be of no use after the
    // push.
    stack.push(new KXNDUndoCmdSaveSettings("Film", {kTestType}, category->uuid(), CFData::make(data).get(), {}));
    KXSharedPtrCpp<IKXNDServicePresetIterator> presets;
    ASSERT_OK(KXNDUtilities::presetIteratorCreate(category->uuid(), true, presets));
    ASSERT_EQ(presets->count(), 1);
    KXNDPresetWrapper* saved = nullptr;
    ASSERT_TRUE(presets->next(&saved));
    const std::string uuid = saved->uuid();
    EXPECT_EQ(stack.count(), 0) << "an obsolete command leaves the stack";

    auto* rename = new KXNDUndoCmdRenamePresetCategory(category->uuid(), "Ours");
    stack.push(rename);
    EXPECT_EQ(KXNDUtilities::getCategoryName(category->uuid()), "Ours");
    stack.undo();
    EXPECT_EQ(KXNDUtilities::getCategoryName(category->uuid()), "Mine");

    KXSharedPtrCpp<IKXNDServiceCategoryIterator> top;
    ASSERT_OK(KXNDUtilities::categoryIteratorCreate({}, top));
    EXPECT_EQ(top->count(), 1);
    // A push after an undo deletes the undone commands, so `rename` must not be used from here on.
    // Hiding takes the one category out of the listing, from 1 to 0, and the undo brings it back.
    stack.push(new KXNDUndoCmdHideUnhidePresetCategory({category->uuid()}, true));
    ASSERT_OK(KXNDUtilities::categoryIteratorCreate({}, top));
    EXPECT_EQ(top->count(), 0);
    stack.undo();
    ASSERT_OK(KXNDUtilities::categoryIteratorCreate({}, top));
    EXPECT_EQ(top->count(), 1);

    stack.push(new KXNDUndoCmdRenamePreset(uuid, "Film 2"));
    KXSharedPtrCpp<KXNDPresetWrapper> renamed;
    ASSERT_OK(service->getPresetCopy(uuid, renamed));
    EXPECT_EQ(renamed->name(), "Film 2");

    // Run directly and not through the stack. Its question for a file is replaced by a function,
    // so no dialog opens and the test can check the proposed name, which is the one that the
    // rename has just given.
    KXNDUndoCmdExportPreset exportCommand(uuid, nullptr, nullptr);
    const QString file = mFolder.path() + "/Exported.kxp";
    exportCommand.askForFile = [&](QWidget*, const QString& proposed, const QString& filter) {
        EXPECT_EQ(proposed, "Film 2");
        EXPECT_EQ(filter, "Vyn Rawlix Preset (*.kxp)");
        return file;
    };
    exportCommand.redo();
    EXPECT_OK(exportCommand.result());
    EXPECT_TRUE(QFileInfo::exists(file));

    stack.push(new KXNDUndoCmdDeletePreset(uuid));
    // Asking for a preset that isn't there is no error: the call succeeds and clears `renamed`,
    // which still held the earlier copy.
    ASSERT_OK(service->getPresetCopy(uuid, renamed));
    EXPECT_FALSE(renamed);
}

TEST_F(MenuTest, SettingsCommandsNeverMergeOnTheUndoStack)
{
    auto category = KXMakeShared<KXNDPresetCategory>();
    category->setName("Mine");
    category->setType("User");
    category->setUsage(kKXNDUsagePreset);
    ASSERT_OK(service->saveCategory(category.get(), {}));
    QUndoStack stack;
    auto* first = new KXNDUndoCmdRenamePresetCategory(category->uuid(), "Ours");
    // Both commands are made while the category is still called "Mine". The second one's undo
    // nevertheless gives "Ours", so a rename notes the old name when it runs and not when it is
    // made.
    auto* second = new KXNDUndoCmdRenamePresetCategory(category->uuid(), "Theirs");
    // QUndoStack tries to merge only commands whose id isn't -1, so this value is enough to keep
    // two renames in a row as two undo steps.
    EXPECT_EQ(first->id(), -1);
    EXPECT_FALSE(first->mergeWith(second));
    stack.push(first);
    stack.push(second);
    EXPECT_EQ(stack.count(), 2);
    EXPECT_EQ(KXNDUtilities::getCategoryName(category->uuid()), "Theirs");
    stack.undo();
    EXPECT_EQ(KXNDUtilities::getCategoryName(category->uuid()), "Ours");
    stack.undo();
    EXPECT_EQ(KXNDUtilities::getCategoryName(category->uuid()), "Mine");

    KXNDUndoCmdReset reset(QList<QString>(), nullptr, {});
    KXNDUndoCmdReset other(QList<QString>(), nullptr, {});
    EXPECT_EQ(reset.id(), -1);
    EXPECT_FALSE(reset.mergeWith(&other));
}

namespace {

/// The sync's settings of a client that has signed in, kept in memory.
class SignedInConfig final : public KXCloudConnectConfig {
public:
    // The base class gets a file path inside the given folder, and the cache and database
    // locations lie in it too, so the folder has to outlive the config.
    explicit SignedInConfig(const QString& folder)
        : KXCloudConnectConfig(folder + "/secrets.json")
        , mFolder(folder)
    {
    }
    bool isSyncHost() override { return true; }
    std::string getPluginID() override { return {}; }
    int getBuildNumber() override { return 1; }
    int getMajorVersion() override { return 1; }
    QString getClientType() override { return "test"; }
    bool isEnabled() override { return true; }
    bool isFirstRunPending() override { return false; }
    void setFirstRunPending(bool) override {}
    KXQtPath getCacheLocation() override { return KXQtPath(mFolder + "/Cache", true); }
    KXQtPath getDatabaseLocation() override { return KXQtPath(mFolder, true); }
    // The setters drop what they are given and the getters answer empty, so each read looks like
    // that of a client that has received no message yet.
    void setLastMessageID(const QString&) override {}
    QString getLastMessageID() override { return {}; }
    void setLastMessageTimestamp(const QDateTime&) override {}
    QDateTime getLastMessageTimestamp() override { return {}; }
    qint64 getCacheQuota() override { return 0; }
    _KXSize getPreviewSize() override { return {1024, 1024}; }
    KXQtPhotoBuilder* createPhotoBuilder() override { return IKXCloudPhotoBuilder::create(); }
    int save() override { return kKXNoError; }

private:
    QString mFolder;
};

} // namespace

TEST_F(MenuTest, ASavedPresetIsStampedAsTheEditOfTheSyncsClientAndUser)
{
    QTemporaryDir sync;
    const auto config = KXMakeShared<SignedInConfig>(sync.path());
    config->setClientGuid("6b1f0c2a-5d3e-4f7a-9b8c-0d1e2f3a4b5c");
    config->setUserID("user-7");
    // The stamp comes from the sync, so the sync has to be up, with the client's guid and user ID
    // set, before the preset is saved.
    ASSERT_OK(KXCloudConnect::startup(nullptr, service.get()));
    bool created = false;
    ASSERT_OK(KXCloudConnect::sharedInstance()->initialize(nullptr, config.get(), created));
    auto category = KXMakeShared<KXNDPresetCategory>();
    category->setName("Mine");
    category->setUsage(kKXNDUsagePreset);
    ASSERT_OK(service->saveCategory(category.get(), {}));
    QUndoStack stack;
    stack.push(new KXNDUndoCmdSaveSettings("Film", {kTestType}, category->uuid(), CFData::make("settings").get(), {}));
    // Ended before the record is read back, so the values checked below were stored with the
    // preset and not filled in by a running sync.
    endSyncProcess();
    KXSharedPtrCpp<IKXNDServicePresetIterator> presets;
    ASSERT_OK(KXNDUtilities::presetIteratorCreate(category->uuid(), true, presets));
    KXNDPresetWrapper* saved = nullptr;
    ASSERT_TRUE(presets->next(&saved));
    EXPECT_EQ(saved->lastEditMachineUUID(), "6b1f0c2a-5d3e-4f7a-9b8c-0d1e2f3a4b5c");
    EXPECT_EQ(saved->authorOrvaneID(), "user-7");
}

// A settings service that was never started answers the rename with its own failure.
TEST(PresetCommands, RenamingAPresetOfAServiceNeverStartedGivesTheServicesOwnFailure)
{
    // No fixture starts a service for this test. An earlier test may have left a shared instance
    // behind, so either none or one without a model counts as never started.
    const KXSharedPtrCpp<KXNDService> running = KXNDService::sharedInstanceAddRef();
    ASSERT_TRUE(!running || !running->model());
    KXNDUndoCmdRenamePreset rename("db5b11b7-4fe4-4c9b-a65e-a0961d1b462f", "New");
    // The result is a failure even before the first redo, so a command that has not run can't pass
    // for one that succeeded.
    EXPECT_EQ(rename.result(), kKXErrFailed);
    rename.redo();
    EXPECT_EQ(rename.result(), kKXErrFailed);
}

// The utilities' one input that a caller may leave out: the categories whose presets are wanted.
// A menu is built only into a menu and for an editor; without the host's configuration no group is shown.
TEST_F(MenuTest, TheMenuIsBuiltOnlyWithAMenuAndAnEditor)
{
    GroupsConfig config;
    KXMenuText::initializeStrings(&config);
    config.groups = {"hasCopyPasteSettings"};
    BareContext context;
    service->menuProvider()->buildSettingsMenu(nullptr, &context, &config);
    QMenu withoutEditor;
    service->menuProvider()->buildSettingsMenu(&withoutEditor, nullptr, &config);
    EXPECT_TRUE(withoutEditor.actions().isEmpty());
    QMenu withoutConfiguration;
    // The reset belongs to no group, so it is still offered when no configuration is given.
    service->menuProvider()->buildSettingsMenu(&withoutConfiguration, &context, nullptr);
    EXPECT_EQ(texts(withoutConfiguration), QStringList {"Reset All Settings"});
}

TEST_F(MenuTest, UtilitiesRefuseWhatTheyCannotTake)
{
    KXSharedPtrCpp<IKXNDServicePresetIterator> presets;
    // The cast picks the overload that takes a category iterator over the one that takes a uuid.
    // Null gives success and an iterator with nothing in it, so the walk below ends at once.
    EXPECT_OK(KXNDUtilities::presetIteratorCreate(static_cast<IKXNDServiceCategoryIterator*>(nullptr), false, presets))
        << "no categories";
    ASSERT_TRUE(presets);
    KXNDPresetWrapper* preset = nullptr;
    EXPECT_FALSE(presets->next(&preset));
}

namespace {

// Saves a visible category and returns the object itself, so a test can alter it and save it
// again, as the case with the hidden category does.
KXSharedPtrCpp<KXNDPresetCategory> storedCategory(KXNDService* service, const QString& name)
{
    auto category = KXMakeShared<KXNDPresetCategory>();
    category->setName(name);
    category->setType("User");
    category->setUsage(kKXNDUsagePreset);
    category->setVisibleToUser(true);
    EXPECT_OK(service->saveCategory(category.get(), {}));
    return category;
}

// The favorite flag and membership in the favorites category are set separately: a caller that
// wants both passes `favorite` as true and that category's uuid in the list.
std::string storedPreset(KXNDService* service, const QString& name, const QList<std::string>& categories, bool favorite)
{
    auto preset = KXMakeShared<KXNDPresetWrapper>();
    preset->setName(name);
    preset->setUsage(kKXNDUsagePreset);
    preset->setVisibleToUser(true);
    preset->setFavorite(favorite);
    preset->setPluginID({kTestType});
    preset->setData(CFData::make(QByteArray("settings")).get(), false);
    for (const std::string& category : categories)
        preset->addCategoryMembership(category);
    EXPECT_OK(service->savePreset(preset.get(), false, {}));
    return preset->uuid();
}

// Reads a new copy from the service, so it sees what a command wrote and not the test's own
// object. A preset that no longer exists gives false as well.
bool isMember(KXNDService* service, const std::string& preset, const std::string& category)
{
    KXSharedPtrCpp<KXNDPresetWrapper> stored;
    EXPECT_OK(service->getPresetCopy(preset, stored));
    return stored && stored->categories().contains(category);
}

} // namespace

// Follows two presets through hide, undo, redo and undo. Loved goes from Mine and the favorites to
// Mine alone and back again; Plain is in Mine alone and must not gain the favorites when the hide
// is undone.
TEST_F(MenuTest, HidingACategoryTakesItsFavoritesOutAndUndoPutsThemBack)
{
    const auto favorites = storedCategory(service.get(), KXNDPresetCategory::kFavoritesCategoryName);
    const auto mine = storedCategory(service.get(), "Mine");
    const std::string loved = storedPreset(service.get(), "Loved", {mine->uuid(), favorites->uuid()}, true);
    const std::string plain = storedPreset(service.get(), "Plain", {mine->uuid()}, false);
    QUndoStack stack;
    stack.push(new KXNDUndoCmdHideUnhidePresetCategory({mine->uuid()}, true));
    EXPECT_FALSE(isMember(service.get(), loved, favorites->uuid()));
    EXPECT_TRUE(isMember(service.get(), loved, mine->uuid()));
    EXPECT_FALSE(isMember(service.get(), plain, favorites->uuid()));
    stack.undo();
    EXPECT_TRUE(isMember(service.get(), loved, favorites->uuid()));
    EXPECT_FALSE(isMember(service.get(), plain, favorites->uuid()));
    stack.redo();
    // The second hide differs from the first: the category is hidden again, as checked below, but
    // Loved stays among the favorites.
    EXPECT_TRUE(isMember(service.get(), loved, favorites->uuid())) << "a second hide keeps the first one's record";
    KXSharedPtrCpp<KXNDPresetCategory> hidden;
    ASSERT_OK(service->getCategoryByUUIDCopy(mine->uuid(), hidden));
    EXPECT_TRUE(hidden->userHidden());
    stack.undo();
    EXPECT_TRUE(isMember(service.get(), loved, favorites->uuid()));
}

TEST_F(MenuTest, HideCommandRefusedInputs)
{
    struct Case {
        const char* input;
        // Returns void because the ASSERT macros need it. One that fails leaves just its own case,
        // and the loop goes on to the next.
        std::function<void()> run;
    };
    const Case cases[] = {
        {"a favorite deleted between the hide and its undo",
         [&] {
             const auto favorites = storedCategory(service.get(), KXNDPresetCategory::kFavoritesCategoryName);
             const auto mine = storedCategory(service.get(), "Mine");
             const std::string gone = storedPreset(service.get(), "Gone", {mine->uuid(), favorites->uuid()}, true);
             const std::string kept = storedPreset(service.get(), "Kept", {mine->uuid(), favorites->uuid()}, true);
             QUndoStack stack;
             auto* hide = new KXNDUndoCmdHideUnhidePresetCategory({mine->uuid()}, true);
             stack.push(hide);
             ASSERT_FALSE(isMember(service.get(), kept, favorites->uuid()));
             // The hide has already taken this preset out of the favorites, so the undo meets one
             // that it can't find. That must neither fail the command nor keep Kept from going
             // back.
             ASSERT_OK(service->deletePreset(gone, true, {}));
             stack.undo();
             EXPECT_OK(hide->result());
             KXSharedPtrCpp<KXNDPresetWrapper> stored;
             ASSERT_OK(service->getPresetCopy(gone, stored));
             EXPECT_FALSE(stored) << "no record comes back for it";
             EXPECT_TRUE(isMember(service.get(), kept, favorites->uuid()));
         }},
        // Last: the store stays closed.
        {"an unhide of every hidden category while the store is closed",
         [&] {
             const auto hidden = storedCategory(service.get(), "Hidden");
             // Saved a second time with the flag set, so there is a hidden category that an unhide
             // could find if the store were open.
             hidden->setUserHidden(true);
             ASSERT_OK(service->saveCategory(hidden.get(), {}));
             ASSERT_OK(service->model()->shutdown());
             // An empty list asks for every hidden category and not for none. With the store
             // closed the search comes up empty, and the command ends with success.
             KXNDUndoCmdHideUnhidePresetCategory unhide({}, false);
             unhide.redo();
             EXPECT_OK(unhide.result()) << "it finds no category to unhide";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        c.run();
    }
}
