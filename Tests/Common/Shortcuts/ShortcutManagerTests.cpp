#include "Common/Config/IKXHostConfig.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Common/Shortcuts/KXMenuText.h"
#include "Common/Shortcuts/KXShortcutManager.h"
#include "Platform/Foundation/CFData.h"
#include "Tests/Support/TestSupport.h"

#include <QAction>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPushButton>

#include <map>

namespace {

/// One product for the whole program, since the first host configuration decides the supported keys.
class Product : public IKXHostConfig {
public:
    QString productName() const override { return "Test Product"; }
// Each override looks up its own name in kYes, so a query missing from that set is answered false.
#define KX_PRODUCT_QUERY(name)                                                                                         \
    bool name() const override                                                                                         \
    {                                                                                                                  \
        return kYes.contains(#name);                                                                                   \
    }
    KX_HOST_CONFIG_QUERIES(KX_PRODUCT_QUERY)
#undef KX_PRODUCT_QUERY

    inline static const QSet<QString> kYes
        = {"hasBrowse",          "hidesTetheredShooting", "hasLayers",       "hidesLayersModule", "isResizeProduct",
           "hasSinglePhotoOpen", "hasTethering",          "hasMaskingTools", "hasDevelop"};
};

// Keeps the two settings in plain members, so a test can read styleID to see what the manager has
// stored.
class Settings : public IKXShortcutSettings {
public:
    QString shortcutStyleID() override { return styleID; }
    void setShortcutStyleID(const QString& id) override { styleID = id; }
    bool shortcutExpandAll() override { return expandAll; }
    void setShortcutExpandAll(bool value) override { expandAll = value; }
    QString styleID;
    bool expandAll = false;
};

/// Keeps style records by identifier, and counts what the manager asks of it.
class Styles : public IKXStylesMgr {
public:
    void registerDelegate(IKXStyleMgrDelegate* delegate, const KXStyleMgrSetupInfo& info) override
    {
        registered = delegate;
        setup = info;
    }
    // The comma operator counts the call and then returns 0.
    int buildStylesMenu(QMenu*) override { return ++fills, 0; }
    void setParentWidget(QWidget*) override {}
    bool isSaveStyleAction(const QString& id) override { return id == "save"; }
    bool isSecondStyleAction(const QString&) override { return false; }
    bool isThirdStyleAction(const QString&) override { return false; }
    void saveStyle() override { ++saves; }
    void runSecondStyleAction() override {}
    void runThirdStyleAction() override {}
    void updateStyle(KXNDPresetWrapper* style, bool) override
    {
        ++stores;
        // Copies the bytes out, so the test can still read them after the manager has let go of
        // the wrapper.
        stored = QByteArray(reinterpret_cast<const char*>(style->data()->bytes()), int(style->data()->length()));
    }
    void stylesChanged() override { ++refreshes; }
    // Hands out the record itself with one more reference, not a duplicate, so whatever the caller
    // writes into it shows in records as well. detach() gives up the smart pointer without
    // dropping that reference, which leaves the release to the caller. An unknown identifier gives
    // null.
    KXNDPresetWrapper* getStyleCopy(const QString& id) override
    {
        ++copies;
        const auto record = records.find(id);
        return record == records.end() ? nullptr : KXRetain(record->second.get()).detach();
    }

    KXSharedPtrCpp<KXNDPresetWrapper> add(const QString& id, const QString& name, bool factory, const QByteArray& data)
    {
        auto record = KXMakeShared<KXNDPresetWrapper>();
        record->setName(name);
        record->setFactory(factory);
        record->setData(CFData::make(data).get(), false);
        // An identifier that is already there has its record replaced.
        records[id] = record;
        return record;
    }

    std::map<QString, KXSharedPtrCpp<KXNDPresetWrapper>> records;
    IKXStyleMgrDelegate* registered = nullptr;
    KXStyleMgrSetupInfo setup;
    int fills = 0, saves = 0, stores = 0, refreshes = 0, copies = 0;
    QByteArray stored;
};

class Listener : public IKXShortcutManagerListener {
public:
    void shortcutChanged(const QKeySequence& from, const QKeySequence& to) override
    {
        // One entry per call, such as "D>F2", so the list shows the order of the changes and any
        // repeats.
        heard.append(from.toString() + ">" + to.toString());
    }
    QStringList heard;
};

// Parses the portable spelling, which keeps the tests independent of the system's language and
// native key names.
QKeySequence keys(const char* text)
{
    return QKeySequence(text, QKeySequence::PortableText);
}

class ShortcutManager : public testing::Test {
protected:
    ShortcutManager()
    {
        // Static, because the first host configuration counts for the whole program, while a
        // fixture lives for one test only.
        static Product product;
        // The comma expression gives the static a value, so the menu texts are initialised once,
        // at the first fixture. This has to come before instance(), since the first manager copies
        // its command texts from them.
        static bool texts = (KXMenuText::initializeStrings(&product), true);
        (void)texts;
        mManager = KXShortcutManager::instance();
        // Each test starts from empty settings and no style records, which makes the manager
        // select and store its default style again.
        mManager->initialize(&mSettings, &mStyles, &product);
    }
    // The body runs before the members are destroyed, so the manager has dropped its pointers to
    // the settings and styles by the time they go.
    ~ShortcutManager() override { mManager->initialize(nullptr, nullptr, nullptr); }

    /// The stored form of the default preset with one change.
    QByteArray defaultDocument(const std::function<void(QJsonObject&)>& change = {}) const
    {
        QByteArray info;
        mManager->defaultPreset().createInfo(false, info);
        QJsonObject document = QJsonDocument::fromJson(info).object();
        // toObject() returns a copy. The change is made on that copy, which therefore has to be
        // put back into the document below.
        QJsonObject shortcuts = document["shortcuts"].toObject();
        if (change)
            change(shortcuts);
        document["shortcuts"] = shortcuts;
        return QJsonDocument(document).toJson();
    }

    Settings mSettings;
    Styles mStyles;
    KXShortcutManager* mManager = nullptr;
};

TEST_F(ShortcutManager, TheProductDecidesTheDefaultKeys)
{
    EXPECT_TRUE(mManager->isShortcutKeySupported(Vyn::ModuleBrowse));
    for (int key : {4, 8, 87, 205, 206, 266, 68, 225})
        EXPECT_FALSE(mManager->isShortcutKeySupported(Vyn::ShortcutKey(key))) << key;
    for (int key : {86, 89, 265, 267, 88, 304})
        EXPECT_TRUE(mManager->isShortcutKeySupported(Vyn::ShortcutKey(key))) << key;
    EXPECT_EQ(mManager->productName(), "Test Product");

    const KXShortcutPreset& preset = mManager->defaultPreset();
    EXPECT_TRUE(preset.factory());
    EXPECT_EQ(preset.name(), "Default");
    EXPECT_EQ(preset.styleID(), "db5b11b7-4fe4-4c9b-a65e-a0961d1b462f");
    // The factory map gives WindowMenuShowPhotoPanel the same sequence; the lookup settles on this
    // key.
    EXPECT_EQ(mManager->shortcutKeyFromDefault(keys("Ctrl+Right")), Vyn::WindowMenuShowControlPanel);
    EXPECT_EQ(mManager->shortcutKeyFromDefault(keys("Ctrl+Space")), Vyn::FileMenuFireCamera);
    // An empty sequence is looked up like any other and finds a key, so callers can't count on
    // UNDEFINED for it.
    EXPECT_EQ(mManager->shortcutKeyFromDefault(QKeySequence()), Vyn::FileMenuSaveAs);
    EXPECT_TRUE(mManager->keySequenceFromDefault(Vyn::WindowMenuMinimize).isEmpty());
    EXPECT_TRUE(mManager->keySequenceFromDefault(Vyn::ModulePortrait).isEmpty());
    EXPECT_EQ(mManager->keySequenceFromDefault(Vyn::ModuleDevelop), keys("D"));

    EXPECT_EQ(mStyles.registered, mManager);
    EXPECT_EQ(mStyles.setup.name, "shortcuts");
    EXPECT_FALSE(mStyles.setup.flag1);
    // Nothing stored: the default style becomes current and is stored.
    EXPECT_EQ(mSettings.styleID, "db5b11b7-4fe4-4c9b-a65e-a0961d1b462f");
    // One refresh has already happened during the fixture's initialize(). Later tests count on
    // from this 1.
    EXPECT_EQ(mStyles.refreshes, 1);
}

TEST_F(ShortcutManager, PresetsSurviveTheirStoredForm)
{
    const KXShortcutPreset& defaults = mManager->defaultPreset();
    QByteArray info;
    ASSERT_OK(defaults.createInfo(false, info));
    const QJsonObject document = QJsonDocument::fromJson(info).object();
    // The first argument decides whether the style's identifier is written along with the keys.
    EXPECT_FALSE(document.contains("style_id"));
    EXPECT_EQ(document["version"].toInt(), 1);
    EXPECT_EQ(document["shortcuts"]["ModuleDevelop"].toObject(), QJsonObject({{"mac", "D"}, {"win", "D"}}));
    ASSERT_OK(defaults.createInfo(true, info));
    EXPECT_EQ(QJsonDocument::fromJson(info).object()["style_id"].toString(), defaults.styleID());

    CFDataRef data = nullptr;
    ASSERT_OK(defaults.createData(true, data));
    // createData() passes on a reference that the caller owns, and adopting it releases it at the
    // end of the test.
    const CFDataPtr held = KXAdoptC(data);
    KXShortcutPreset loaded;
    ASSERT_OK(loaded.loadWithData(held.get()));
    EXPECT_TRUE(loaded == defaults);
    EXPECT_FALSE(loaded.modified());

    // An old version with exactly the default keys merges nothing in.
    QByteArray old = defaultDocument();
    // The match depends on the indented output of toJson(), with one space after the colon. If
    // that spelling changed, replace() would find nothing and the test would load version 1
    // without notice.
    old.replace("\"version\": 1", "\"version\": 0");
    ASSERT_OK(loaded.loadInfo(old));
    EXPECT_FALSE(loaded.modified());

    // A missing key whose sequence another key took comes back without it.
    ASSERT_OK(loaded.loadInfo(defaultDocument([](QJsonObject& shortcuts) {
        shortcuts.remove("ModuleDevelop");
        shortcuts["ModuleBrowse"] = QJsonObject {{"mac", "D"}, {"win", "D"}};
        // The name ToolMaskBug is read as ToolMaskBugLinear, which is checked below by its F7.
        shortcuts["ToolMaskBug"] = QJsonObject {{"mac", "F7"}, {"win", "F7"}};
        // A name that is not in the enum is passed over and doesn't fail the load.
        shortcuts["NoSuchKey"] = QJsonObject {{"mac", "F8"}, {"win", "F8"}};
    })));
    // The merge added a key that the document lacked, so the preset now differs from its stored
    // form. In the case above nothing had to be added and the flag stayed false.
    EXPECT_TRUE(loaded.modified());
    EXPECT_TRUE(loaded.containsKey(Vyn::ModuleDevelop));
    // ModuleDevelop has D by default, but the document gives D to ModuleBrowse. The key therefore
    // comes back present and empty, which keeps D with one owner and its lookup unambiguous.
    EXPECT_TRUE(loaded.value(Vyn::ModuleDevelop).isEmpty());
    EXPECT_EQ(loaded.value(Vyn::ModuleBrowse), keys("D"));
    EXPECT_EQ(loaded.value(Vyn::ToolMaskBugLinear), keys("F7"));
    EXPECT_EQ(loaded.key(keys("D")), Vyn::ModuleBrowse);

    // A failed load has to leave the preset as it was, so this copy is compared after both errors.
    const KXShortcutPreset before = loaded;
    EXPECT_EQ(loaded.loadInfo("{not json"), 1005);
    EXPECT_EQ(loaded.loadInfo("{\"shortcuts\": {}}"), 1016);
    EXPECT_TRUE(loaded == before);

    // Only this platform's half counts, and the copy starts unmodified.
    KXShortcutPreset copy = loaded;
    EXPECT_FALSE(copy.modified());
    copy.setKeySequence(Vyn::ModuleBrowse, keys("F9"));
    EXPECT_TRUE(copy != loaded);
    // Setting the old sequence again makes the two equal, since the comparison goes by the
    // sequences held and not by whether something was set in between.
    copy.setKeySequence(Vyn::ModuleBrowse, keys("D"));
    EXPECT_TRUE(copy == loaded);
}

TEST_F(ShortcutManager, RefusesWhatItCannotTake)
{
    KXShortcutPreset preset;
    const struct {
        const char* input;
        // The calls are kept as functions and run in the loop below, so each result is reported
        // with its own description.
        std::function<int()> call;
        int expected;
    } rows[] = {
        {"a preset loaded from no data", [&] { return preset.loadWithData(nullptr); }, kKXErrBadParam},
        {"a manager given no styles manager, settings or host",
         [&] { return mManager->initialize(nullptr, nullptr, nullptr); }, kKXNoError},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.call(), row.expected) << row.input;
    }
    // The preset was never loaded, so this also shows that a newly built preset starts with the
    // default keys.
    EXPECT_TRUE(preset == mManager->defaultPreset());
    EXPECT_TRUE(mManager->currentPreset() == mManager->defaultPreset());
}

TEST_F(ShortcutManager, KeyChangesReachTheBoundObjectsAndTheStyle)
{
    Listener listener;
    mManager->registerListener(&listener);
    // Registering twice is deliberate: the listener is then told twice of each change, as the
    // doubled "D>F2" below shows.
    mManager->registerListener(&listener);
    QMenu menu;
    QMenu* sub = menu.addMenu("Sub");
    // Returns the action it was given, tagged with the key in a property, which lets the tagging
    // wrap addAction().
    QAction* develop = KXShortcutManager::attachShortcutKey(sub->addAction("x"), Vyn::ModuleDevelop);
    // With UNDEFINED the key is found by the action's text: "Open..." is the command text of
    // FileMenuOpen. The action below has a text that matches no command and stays without the
    // property.
    QAction* open = KXShortcutManager::attachShortcutKey(menu.addAction("Open..."), Vyn::UNDEFINED);
    QAction* untagged = menu.addAction("Nothing at all");
    QPushButton button;
    // The button carries no key of its own. Its sequence G is that of ModuleBrowse, and from its
    // registration on it follows that key, to F3 and later to F5.
    button.setShortcut(keys("G"));
    // Registration reaches into submenus, since develop sits in one and still gets its sequence D.
    mManager->registerMenu(&menu);
    mManager->registerButton(&button);
    EXPECT_EQ(develop->shortcut(), keys("D"));
    EXPECT_EQ(open->property(kShortcutManagerShortcutKeyProperty).toInt(), int(Vyn::FileMenuOpen));
    EXPECT_FALSE(untagged->property(kShortcutManagerShortcutKeyProperty).isValid());

    // ModuleDevelop already has D, so this is no change and the listener hears nothing.
    mManager->setKeySequence(Vyn::ModuleDevelop, keys("D"));
    EXPECT_TRUE(listener.heard.isEmpty());
    // The current preset is the factory one: nothing is saved.
    mManager->setKeySequence(Vyn::ModuleDevelop, keys("F2"));
    EXPECT_EQ(develop->shortcut(), keys("F2"));
    EXPECT_EQ(listener.heard, QStringList({"D>F2", "D>F2"}));
    EXPECT_EQ(mStyles.refreshes, 1);
    mManager->setKeySequence(Vyn::ModuleBrowse, keys("F3"));
    EXPECT_EQ(button.shortcut(), keys("F3"));
    mManager->unregisterListener(&listener);
    mManager->setKeySequence(Vyn::ModuleBrowse, keys("F4"));
    // Two changes told twice make 4. The change to F4 adds nothing, so one unregisterListener()
    // has removed both registrations.
    EXPECT_EQ(listener.heard.size(), 4);

    // A user style that lacked a key is stored again once, at the switch.
    mStyles.add("mine", "Mine", false, defaultDocument([](QJsonObject& shortcuts) {
                    shortcuts.remove("ModuleDevelop");
                    shortcuts["ModuleBrowse"] = QJsonObject {{"mac", "F5"}, {"win", "F5"}};
                }));
    // Remembered because earlier calls have asked for records too; the switch may add just one.
    const int copiesBeforeSwitch = mStyles.copies;
    mManager->setCurrentStyleID("mine");
    EXPECT_EQ(mManager->currentPreset().name(), "Mine");
    EXPECT_EQ(mStyles.stores, 1);
    EXPECT_EQ(mStyles.copies, copiesBeforeSwitch + 1) << "the record read is the one stored";
    EXPECT_TRUE(QJsonDocument::fromJson(mStyles.stored).object()["shortcuts"].toObject().contains("ModuleDevelop"));
    EXPECT_EQ(button.shortcut(), keys("F5"));
    // The style lacked ModuleDevelop, but here ModuleBrowse uses F5 and D is free. The merged key
    // therefore keeps its default D, unlike in the test above where D was taken.
    EXPECT_EQ(develop->shortcut(), keys("D"));
    mManager->setCurrentStyleID("mine");
    EXPECT_EQ(mStyles.stores, 1);
    // A key change in a user style is saved through the settings service, which isn't running here.
    const int copiesBefore = mStyles.copies;
    mManager->setKeySequence(Vyn::ModuleDevelop, keys("F6"));
    EXPECT_EQ(mStyles.refreshes, 2);
    EXPECT_EQ(mStyles.copies, copiesBefore + 1) << "the record is taken once, filled and saved";
    // The menu and button live on this test's stack, while the manager lives on.
    mManager->unregisterMenu(&menu);
    mManager->unregisterButton(&button);
    mManager->setKeySequence(Vyn::ModuleDevelop, keys("F7"));
    // An unregistered action keeps the last sequence it was given and no longer follows its key.
    EXPECT_EQ(develop->shortcut(), keys("F6"));
    // An unknown style changes the stored identifier only.
    mManager->setCurrentStyleID("gone");
    EXPECT_EQ(mSettings.styleID, "gone");
    EXPECT_EQ(mManager->currentPreset().name(), "Mine");
}

} // namespace

namespace {

TEST_F(ShortcutManager, GroupsListTheirSupportedKeysWithTheCurrentSequences)
{
    const auto tools = mManager->getToolsShortcuts();
    EXPECT_EQ(tools.count(Vyn::ToolZoomPan), 1);
    // A key the product doesn't support is left out of its group.
    EXPECT_FALSE(tools.contains(Vyn::ToolCrop));
    EXPECT_EQ(tools.value(Vyn::ToolBlurMask), keys("L"));
    const auto window = mManager->getWindowMenuShortcuts();
    EXPECT_TRUE(window.value(Vyn::WindowMenuMinimize).isEmpty());
    EXPECT_EQ(window.value(Vyn::WindowMenuFullScreen), keys("F11"));
    EXPECT_FALSE(window.contains(Vyn::WindowMenuTetheredShooting));
    const auto background = mManager->getPreviewBackgroundColorMenuShortcuts();
    // The keys come back in ascending enum order, because the map sorts them.
    EXPECT_EQ(background.keys(), QList<Vyn::ShortcutKey>(
                                     {Vyn::PreviewBackgroundColorMenuBlack, Vyn::PreviewBackgroundColorMenuDarkGray,
                                      Vyn::PreviewBackgroundColorMenuLightGray, Vyn::PreviewBackgroundColorMenuWhite}));
    // A supported key without a sequence is still listed, so an empty value and a missing key mean
    // different things here.
    EXPECT_TRUE(background.first().isEmpty());
    EXPECT_EQ(mManager->getBrowseShortcuts().size(), 9);
    EXPECT_TRUE(mManager->getModuleShortcuts().contains(Vyn::ModuleDevelop));
    EXPECT_FALSE(mManager->getModuleShortcuts().contains(Vyn::ModuleEffects));
    mManager->setKeySequence(Vyn::ToolBlurMask, keys("F10"));
    // The group is asked for again, because tools above is a snapshot that still holds L.
    EXPECT_EQ(mManager->getToolsShortcuts().value(Vyn::ToolBlurMask), keys("F10"));
}

} // namespace
