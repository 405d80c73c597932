#pragma once

#include "Common/Shortcuts/IKXShortcutHost.h"
#include "Common/Shortcuts/KXShortcutKey.h"
#include "Common/Shortcuts/KXShortcutPreset.h"

#include <QKeySequence>
#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <map>
#include <utility>

class IKXHostConfig;
struct KXShortcutStyleRecord;
class QAbstractButton;
class QAction;
class QMenu;
class QShortcut;
class QWidget;

/// The tag that binds an action, button or shortcut to its shortcut key: the key as an int.
extern const char* const kShortcutManagerShortcutKeyProperty;
/// A button whose property holds a sequence keeps it through every update.
extern const char* const kToolButtonKeySequenceProperty;

/// The shortcut groups by menu or area: each query and the ranges of keys it lists.
#define KX_SHORTCUT_GROUPS(X)                                                                                          \
    X(getAlbumMenuShortcuts, {184, 187})                                                                               \
    X(getBrowseShortcuts, {215, 221}, {311, 311}, {312, 312})                                                          \
    X(getCloudConnectMenuShortcuts, {248, 248})                                                                        \
    X(getColorsMenuShortcuts, {195, 200})                                                                              \
    X(getDevelopSliderShortcuts, {10, 20})                                                                             \
    X(getDualModeMenuShortcuts, {249, 249}, {250, 250})                                                                \
    X(getEditMenuShortcuts, {98, 110}, {112, 115})                                                                     \
    X(getFileMenuShortcuts, {71, 76}, {78, 97})                                                                        \
    X(getIntentModeMenuShortcuts, {182, 182}, {183, 183})                                                              \
    X(getLayerMenuShortcuts, {300, 310})                                                                               \
    X(getLikeMenuShortcuts, {201, 203})                                                                                \
    X(getMaskMenuShortcuts, {290, 296})                                                                                \
    X(getMaskViewModeMenuShortcuts, {297, 299})                                                                        \
    X(getModuleShortcuts, {0, 9})                                                                                      \
    X(getPhotoMenuShortcuts, {204, 221})                                                                               \
    X(getPresetBrowserMenuShortcuts, {177, 181})                                                                       \
    X(getPreviewBackgroundColorMenuShortcuts, {173, 176})                                                              \
    X(getQuickSlideshowMenuShortcuts, {251, 257})                                                                      \
    X(getRatingsMenuShortcuts, {189, 194})                                                                             \
    X(getSearchByLabelMenuShortcuts, {149, 154})                                                                       \
    X(getSearchByLikesMenuShortcuts, {155, 157})                                                                       \
    X(getSearchByRatingMenuShortcuts, {140, 148})                                                                      \
    X(getSettingsMenuShortcuts, {222, 224}, {226, 247})                                                                \
    X(getSortMenuShortcuts, {158, 167})                                                                                \
    X(getToolOptionsShortcuts, {45, 67})                                                                               \
    X(getToolsShortcuts, {21, 44})                                                                                     \
    X(getViewMenuShortcuts, {116, 116}, {117, 117}, {119, 119}, {120, 120}, {122, 139})                                \
    X(getViewModeMenuShortcuts, {168, 172})                                                                            \
    X(getWindowMenuShortcuts, {258, 286})

/// The single owner of the application's keyboard shortcuts: the factory preset, the current style's preset, the
/// command texts, and the key sequences of every registered action, button and shortcut.
class KXShortcutManager : public QObject, public IKXStyleMgrDelegate {
    Q_OBJECT

public:
    /// The shared manager, made on the first call. The menu texts must be filled before.
    static KXShortcutManager* instance();

    explicit KXShortcutManager(QObject* parent);
    ~KXShortcutManager() override;

    int initialize(IKXShortcutSettings* settings, IKXStylesMgr* stylesMgr, IKXHostConfig* hostConfig);
    int initStylesMenu(QMenu* menu);
    void setParentWidget(QWidget* parent);
    void doSaveStyle();
    bool shortcutExpandAll();
    void setShorcutExpandAll(bool expandAll);

    KXShortcutPreset& defaultPreset() { return mDefaultPreset; }
    const KXShortcutPreset& currentPreset() const { return mCurrentPreset; }
    /// Only assigns: nothing is saved, bound or told.
    void setCurrentPreset(const KXShortcutPreset& preset) { mCurrentPreset = preset; }

    QKeySequence keySequence(Vyn::ShortcutKey key) const { return mCurrentPreset.value(key); }
    Vyn::ShortcutKey shortcutKey(const QKeySequence& sequence) const { return mCurrentPreset.key(sequence); }
    bool inUse(const QKeySequence& sequence) const { return mCurrentPreset.containsValue(sequence); }
    /// Gives one key a sequence, saves the style and rebinds the key's objects.
    void setKeySequence(Vyn::ShortcutKey key, const QKeySequence& sequence);

    void registerListener(IKXShortcutManagerListener* listener) { mListeners.append(listener); }
    void unregisterListener(IKXShortcutManagerListener* listener) { mListeners.removeAll(listener); }

    /// The command's text; empty for a key without one, and before the first manager loads the table.
    static QString commandText(const Vyn::ShortcutKey& key);
    static bool hasCommandText(const Vyn::ShortcutKey& key);

    /// Whether the sequence, every chord alike, is one that the application keeps for itself.
    static bool isReserved(const QKeySequence& sequence);
    /// Every entry of the factory key map, supported or not: the Mac's sequence first, then everyone else's.
    static std::map<Vyn::ShortcutKey, std::pair<QKeySequence, QKeySequence>> defaultKeyMap();
    QKeySequence keySequenceFromDefault(const Vyn::ShortcutKey& key) const { return mDefaultPreset.value(key); }
    Vyn::ShortcutKey shortcutKeyFromDefault(const QKeySequence& sequence) const { return mDefaultPreset.key(sequence); }
    /// The first manager with a host configuration decides for the whole process.
    bool isShortcutKeySupported(const Vyn::ShortcutKey& key);
    QString productName() const;

    // Binding objects to keys.
    static QAbstractButton* attachShortcutKey(QAbstractButton* button, Vyn::ShortcutKey key);
    static QShortcut* attachShortcutKey(QShortcut* shortcut, Vyn::ShortcutKey key);
    /// With `UNDEFINED`, the key comes from the action's text.
    static QAction* attachShortcutKey(QAction* action, Vyn::ShortcutKey key);
    static void attachShortcutKeys(const QList<QAction*>& actions);
    void registerMenu(QMenu* menu);
    void unregisterMenu(QMenu* menu);
    void registerButton(QAbstractButton* button);
    void unregisterButton(QAbstractButton* button);
    void registerButtons(const QList<QAbstractButton*>& buttons);
    void unregisterButtons(const QList<QAbstractButton*>& buttons);
    void registerShortcut(QShortcut* shortcut);
    void unregisterShortcut(QShortcut* shortcut);
    void registerShortcuts(const QList<QShortcut*>& shortcuts);
    void unregisterShortcuts(const QList<QShortcut*>& shortcuts);

    // What the styles manager asks.
    QString currentStyleID() override;
    void setCurrentStyleID(const QString& styleID) override;
    int createCurrentStyleData(CFDataRef& data) override;
    bool isEqualWithCurrent(CFDataRef data) override;
    bool isStyleVisibleToUser() override { return true; }
    void updateStyleText(const QString& styleID, const QString& name, bool modified) override;
    QString defaultStyleID() override;

    // The supported keys of each group with the current preset's sequences; an unassigned key maps to the empty
    // sequence.
#define KX_DECLARE_SHORTCUT_GROUP(name, ...) QMap<Vyn::ShortcutKey, QKeySequence> name() const;
    KX_SHORTCUT_GROUPS(KX_DECLARE_SHORTCUT_GROUP)
#undef KX_DECLARE_SHORTCUT_GROUP

    /// The texts of the table in key order, one per key that has one.
    static QList<QString> sCommandTextList;

signals:
    void shortcutStyleChanged(QString inStyleID, QString inStyleName, bool inStyleModified);

private slots:
    void onAboutToShowStylesMenu();
    void onTriggeredStylesMenu(QAction* inAction);

private:
    /// Fills the table once per process, from the translators and menu texts of the time.
    static void loadCommandText();
    void loadSupportedDefaultShortcutKeyMap(KXShortcutPreset::KeyMap& map);
    void initDefaultPreset();
    void initSupportedShortcutKeys(QSet<Vyn::ShortcutKey>& keys);
    /// The style from the host's store; `kKXErrNotFound` when it has none, or when there is no store.
    int readStyle(const QString& styleID, KXShortcutStyleRecord& style) const;
    void switchStyle(const QString& styleID, bool force);
    void saveCurrentStyle();
    void notifyListeners(const QKeySequence& oldSequence, const QKeySequence& newSequence);

    void registerAction(QAction* action);
    void unregisterAction(QAction* action);
    static QList<QMenu*> getMenus(QMenu* menu);
    static QList<QMenu*> getChildMenus(QMenu* menu);
    void updateRegisteredMenuActions(Vyn::ShortcutKey key, const QKeySequence& sequence);
    void updateRegisteredShortcuts(Vyn::ShortcutKey key, const QKeySequence& sequence);
    void updateRegisteredButtons(Vyn::ShortcutKey key, const QKeySequence& sequence);
    void updateRegisteredKeySequences(const KXShortcutPreset& oldPreset);
    void updateKey(Vyn::ShortcutKey key, const QKeySequence& sequence);
    QMap<Vyn::ShortcutKey, QKeySequence> getShortcutsMap(const QList<Vyn::ShortcutKey>& keys) const;

    IKXShortcutSettings* mSettings = nullptr;
    IKXStylesMgr* mStylesMgr = nullptr;
    IKXHostConfig* mHostConfig = nullptr;
    QMenu* mStylesMenu = nullptr;
    KXShortcutPreset mDefaultPreset;
    KXShortcutPreset mCurrentPreset;
    QMultiMap<Vyn::ShortcutKey, QAction*> mRegisteredActions;
    QMultiMap<Vyn::ShortcutKey, QShortcut*> mRegisteredShortcuts;
    QMultiMap<Vyn::ShortcutKey, QAbstractButton*> mRegisteredButtons;
    QList<IKXShortcutManagerListener*> mListeners;

    static KXShortcutManager* sInstance;
    static QMap<Vyn::ShortcutKey, QString> sCommandTextMap;
};
