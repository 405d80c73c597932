/*
 * Builds the settings menu from a fixed table and carries out the chosen item. buildSettingsMenu
 * keeps the items whose group the host's configuration allows, and updateMenuState refreshes their
 * state and text each time the menu is about to show. A click goes to runItem, which prefers the
 * host's handler and falls back on a built-in action for a few ids. The command id links all these
 * steps. The connections hold the bare context pointer, so the context must outlive them.
 */
#include "Common/KXServices/NDService/KXNDMenuProvider.h"

#include "Common/Config/IKXHostConfig.h"
#include "Common/Config/KXConfig.h"
#include "Common/KXServices/NDService/IKXNDPluginMenuContext.h"
#include "Common/KXServices/NDService/KXNDCopyCmd.h"
#include "Common/KXServices/NDService/KXNDUndoCmdPhotos.h"
#include "Common/KXServices/NDService/KXNDUndoCmdPresets.h"
#include "Common/Shortcuts/KXKeySequence.h"
#include "Common/Shortcuts/KXMenuText.h"
#include "Common/Shortcuts/KXShortcutManager.h"

#include <QAction>
#include <QDesktopServices>
#include <QMenu>
#include <QUrl>

#include <algorithm>
#include <memory>

namespace {

using Handler = IKXNDPluginMenuContext::Handler;
using HandlerOf = Handler (IKXNDPluginMenuContext::*)();

/// The menu's items in their order: command id, text, default keys, the host's group, the host's handler.
struct MenuItem {
    // Must be unique, since runItem takes the first item with the id. The table's order, not the
    // number, sets the place in the menu: 30 stands between 24 and 25.
    int id;
    // A pointer and not a copy: the table is built once, yet the text is read anew each time a
    // menu is built.
    QString* text;
    // Null when the item has no default shortcut.
    const QKeySequence* keys;
    bool (IKXHostConfig::*group)() const; ///< null: always shown
    // Asks the context for a handler, which may turn out empty. Null for item 27, which runItem
    // deals with itself.
    HandlerOf handler;
    // Added only when the item itself is shown, so a hidden item takes its separator with it. With
    // hasVersions false, the line before item 17 is missing too.
    bool separatorBefore;
};

const std::vector<MenuItem>& menuItems()
{
    static const std::vector<MenuItem> items {
        {1, &KXMenuText::kSettingsMenuResetAllSettings, &KXKeySequence::kResetAllSettings, nullptr,
         &IKXNDPluginMenuContext::resetAllSettingsHandler, false},
        {3, &KXMenuText::kSettingsMenuResetDevelopSettings, nullptr, &IKXHostConfig::hasDevelopReset,
         &IKXNDPluginMenuContext::resetDevelopSettingsHandler, false},
        {4, &KXMenuText::kSettingsMenuEffectsSettings, nullptr, &IKXHostConfig::hasEffectsReset,
         &IKXNDPluginMenuContext::resetEffectsSettingsHandler, false},
        {6, &KXMenuText::kSettingsMenuSkySettings, nullptr, &IKXHostConfig::hasSky,
         &IKXNDPluginMenuContext::resetSkySettingsHandler, false},
        {7, &KXMenuText::kSettingsMenuFacettaSettings, nullptr, &IKXHostConfig::hasFacetta,
         &IKXNDPluginMenuContext::resetFacettaSettingsHandler, false},
        {8, &KXMenuText::kSettingsMenuAllRetouchingTools, nullptr, &IKXHostConfig::hasRetouchReset,
         &IKXNDPluginMenuContext::resetRetouchingHandler, false},
        {9, &KXMenuText::kSettingsMenuResetLocalAdjustments, nullptr, &IKXHostConfig::hasLocalAdjustmentReset,
         &IKXNDPluginMenuContext::resetLocalAdjustmentsHandler, false},
        {10, &KXMenuText::kSettingsMenuResetLiquify, nullptr, &IKXHostConfig::hasLiquifyReset,
         &IKXNDPluginMenuContext::resetLiquifyHandler, false},
        {11, &KXMenuText::kSettingsMenuResetCrop, nullptr, &IKXHostConfig::hasCrop,
         &IKXNDPluginMenuContext::resetCropHandler, false},
        {12, &KXMenuText::kSettingsMenuCopySettings, &KXKeySequence::kCopySettings,
         &IKXHostConfig::hasCopyPasteSettings, &IKXNDPluginMenuContext::copySettingsHandler, true},
        {13, &KXMenuText::kSettingsMenuPasteSettings, &KXKeySequence::kPasteSettings,
         &IKXHostConfig::hasCopyPasteSettings, &IKXNDPluginMenuContext::pasteSettingsHandler, false},
        {14, &KXMenuText::kSettingsMenuPasteSettingsFromPreviousEdit, &KXKeySequence::kPasteSettingsPreviousEdit,
         &IKXHostConfig::hasCopyPasteSettings, &IKXNDPluginMenuContext::pasteSettingsFromPreviousEditHandler, false},
        {15, &KXMenuText::kSettingsMenuSyncSettings, &KXKeySequence::kSyncSettings, &IKXHostConfig::hasSyncSettings,
         &IKXNDPluginMenuContext::syncSettingsHandler, true},
        {16, &KXMenuText::kSettingsMenuSyncAllSettings, &KXKeySequence::kSyncAllSettings,
         &IKXHostConfig::hasSyncSettings, &IKXNDPluginMenuContext::syncAllSettingsHandler, false},
        {17, &KXMenuText::kSettingsMenuCreateVersion, &KXKeySequence::kCreateVersion, &IKXHostConfig::hasVersions,
         &IKXNDPluginMenuContext::createVersionHandler, true},
        {23, &KXMenuText::kSettingsMenuSaveSettingsAsPreset, nullptr, &IKXHostConfig::hasPresetManagement,
         &IKXNDPluginMenuContext::saveSettingsAsPresetHandler, true},
        {24, &KXMenuText::kSettingsMenuUpdatePresetWithCurrentSettings, nullptr, &IKXHostConfig::hasPresetManagement,
         &IKXNDPluginMenuContext::updatePresetHandler, false},
        {30, &KXMenuText::kSettingsMenuRenamePreset, nullptr, &IKXHostConfig::hasPresetManagement,
         &IKXNDPluginMenuContext::renamePresetHandler, false},
        {25, &KXMenuText::kSettingsMenuDeletePreset, nullptr, &IKXHostConfig::hasPresetManagement,
         &IKXNDPluginMenuContext::deletePresetHandler, false},
        {29, &KXMenuText::kSettingsMenuExportPreset, nullptr, &IKXHostConfig::hasPresetManagement,
         &IKXNDPluginMenuContext::exportPresetHandler, true},
        {26, &KXMenuText::kSettingsMenuImportPreset, nullptr, &IKXHostConfig::hasPresetManagement,
         &IKXNDPluginMenuContext::importPresetHandler, false},
        {27, &KXMenuText::kSettingsMenuGetMorePresets, nullptr, &IKXHostConfig::hasPresetManagement, nullptr, false},
    };
    return items;
}

using Group = bool (IKXHostConfig::*)() const;

/// The groups in the order in which the host's configuration is asked about them, once each.
const std::vector<Group>& groupQuestions()
{
    // Every group used in menuItems must be listed here as well: groupShown answers false for a
    // group that was not asked about, and its items would never appear.
    static const std::vector<Group> groups {
        &IKXHostConfig::hasCrop,
        &IKXHostConfig::hasFacetta,
        &IKXHostConfig::hasSyncSettings,
        &IKXHostConfig::hasRetouchReset,
        &IKXHostConfig::hasLocalAdjustmentReset,
        &IKXHostConfig::hasLiquifyReset,
        &IKXHostConfig::hasSky,
        &IKXHostConfig::hasCopyPasteSettings,
        &IKXHostConfig::hasVersions,
        &IKXHostConfig::hasDevelopReset,
        &IKXHostConfig::hasEffectsReset,
        &IKXHostConfig::hasPresetManagement,
    };
    return groups;
}

/// A state table whose records the table frees.
struct StateTable {
    explicit StateTable(std::initializer_list<int> ids)
    {
        for (const int id : ids) {
            // Each record has its own heap allocation, so the pointers in states stay valid when
            // the vector grows.
            owned.push_back(std::make_unique<KXNDMenuItemState>());
            states.insert(id, owned.back().get());
        }
    }
    // Holds bare pointers into owned, so it must not be used after the table is gone. Looking up
    // an id that was not listed gives null.
    IKXNDPluginMenuContext::States states;
    std::vector<std::unique_ptr<KXNDMenuItemState>> owned;
};

} // namespace

void KXNDMenuProvider::buildSettingsMenu(QMenu* menu, IKXNDPluginMenuContext* context, IKXHostConfig* config)
{
    if (!menu || !context)
        return;
    // Item 7 is the one item whose presence depends on the context as well as on the
    // configuration, so its state is asked for before anything is added.
    StateTable availability {7};
    context->fillMenuItemAvailability(availability.states);
    const KXNDMenuItemState* facetta = availability.states.value(7);
    std::vector<std::pair<Group, bool>> shown;
    // The answers are gathered up front, so a group is asked about once however many items share
    // it; hasPresetManagement alone covers seven. Without a configuration each answer is false,
    // and only item 1, which has no group, remains.
    for (const Group group : groupQuestions())
        shown.emplace_back(group, config && (config->*group)());
    // A linear search, because pointers to members can be compared for equality but have no order
    // that a sorted map could use.
    const auto groupShown = [&shown](Group group) {
        for (const auto& [asked, answer] : shown)
            if (asked == group)
                return answer;
        return false;
    };
    std::vector<std::pair<int, QAction*>> added;
    for (const MenuItem& item : menuItems()) {
        if (item.group && !groupShown(item.group))
            continue;
        // Shown only if the group allowed it above and the context also marked it enabled.
        if (item.id == 7 && !(facetta && facetta->enabled))
            continue;
        if (item.separatorBefore)
            menu->addSeparator();
        QAction* action = menu->addAction(*item.text);
        if (item.keys)
            action->setShortcut(*item.keys);
        const int id = item.id;
        // The action is both sender and receiver, so the connection ends with it. The provider and
        // the context are captured as bare pointers and must still exist when the item is
        // triggered.
        connect(
            action, &QAction::triggered, action, [this, id, context] { runItem(id, context); }, Qt::DirectConnection);
        added.emplace_back(id, action);
    }
    // The refresh finds the items by their command ids, which are also the shortcut commands' own.
    std::sort(added.begin(), added.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // The sort comes after the items were added to the menu, so it changes only this list: the
    // menu still shows 24, 30, 25, while the shortcut manager gets 24, 25, 30.
    QList<QAction*> actions;
    for (const auto& [id, action] : added) {
        action->setData(id);
        // Keeps Qt on macOS from moving an item into the application menu because of its text.
        action->setMenuRole(QAction::NoRole);
        actions.append(action);
    }
    KXShortcutManager::attachShortcutKeys(actions);
    // Call the build once for a menu: a second call would append the items again and connect a
    // second refresh.
    connect(menu, &QMenu::aboutToShow, this, [this, menu, context] { updateMenuState(menu, context); });
}

void KXNDMenuProvider::updateMenuState(QMenu* menu, IKXNDPluginMenuContext* context)
{
    // Fresh records for each opening, so no state is carried over from the last one. Items 26 and
    // 27 have no record here and keep the state they were built with.
    StateTable table {1, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 23, 24, 25, 29, 30, 31};
    context->fillMenuItemStates(table.states);
    for (QAction* action : menu->actions()) {
        if (action->isSeparator())
            continue;
        // An action without data gives 0, which has no record, so actions that others add to the
        // menu without an id are left alone.
        int id = action->data().toInt();
        if (id == 2)
            id = 1;
        if (const KXNDMenuItemState* state = table.states.value(id)) {
            action->setEnabled(state->enabled != 0);
            // An empty text means no change, so a text set at an earlier opening stays until the
            // context supplies another.
            if (!state->text.isEmpty())
                action->setText(state->text);
        } else if (id == 29 || id == 30) {
            action->setEnabled(!context->currentPresetUUID().empty());
        }
    }
}

void KXNDMenuProvider::runItem(int id, IKXNDPluginMenuContext* context)
{
    // Handled ahead of the table lookup because this item has no host handler.
    if (id == 27) {
        getMorePresets();
        return;
    }
    const auto found
        = std::find_if(menuItems().begin(), menuItems().end(), [&](const MenuItem& item) { return item.id == id; });
    if (found != menuItems().end() && found->handler) {
        // Two steps: the member pointer fetches the handler, and only a non-empty one is run. A
        // host that returns an empty handler for item 12 gets copySettings below.
        if (const Handler handler = (context->*found->handler)()) {
            handler();
            return;
        }
    }
    // Only these four ids have a built-in action; for another id without a host handler the click
    // does nothing.
    switch (id) {
    case 1: resetAllSettings(context); break;
    case 12: copySettings(context); break;
    case 13: pasteSettings(context); break;
    case 29: exportPreset(context); break;
    default: break;
    }
}

void KXNDMenuProvider::resetAllSettings(IKXNDPluginMenuContext* context)
{
    QList<QString> photos;
    context->selectedPhotos(photos);
    IKXNDProgressProvider* provider = context->progressProvider();
    // detach gives up the local reference without releasing it, so the provider goes to the
    // command already retained. The command is passed on to the context and not deleted here.
    context->executeCommand(new KXNDUndoCmdReset(photos, KXRetain(provider).detach(), [] {}));
}

void KXNDMenuProvider::copySettings(IKXNDPluginMenuContext* context)
{
    QString photo;
    context->currentPhoto(photo);
    // Without a current photo no command is made, and the clipboard keeps what it had.
    if (!photo.isEmpty())
        context->executeCommand(new KXNDCopyCmd(photo));
}

void KXNDMenuProvider::pasteSettings(IKXNDPluginMenuContext* context)
{
    QList<QString> photos;
    // Copying reads the one current photo, but pasting goes to the whole selection.
    context->selectedPhotos(photos);
    IKXNDProgressProvider* provider = context->progressProvider();
    context->executeCommand(new KXNDUndoCmdPaste(photos, KXRetain(provider).detach(), nullptr));
}

void KXNDMenuProvider::exportPreset(IKXNDPluginMenuContext* context)
{
    // Adopting takes over the reference that preferences() returns instead of adding one, and
    // releases it at the end of the function.
    const KXSharedPtrCpp<IKXPreferences> preferences = KXAdopt(context->preferences());
    // Lives on the stack and is run directly, so unlike the commands above it does not pass
    // through executeCommand and is gone when this function returns.
    KXNDUndoCmdExportPreset command(context->currentPresetUUID(), preferences.get(), context->parentWidget());
    command.redo();
}

void KXNDMenuProvider::getMorePresets()
{
    // The shop's address is a setting of the product, which each language may set to a page of its own.
    QString address;
    if (KXConfig* config = KXConfig::sharedInstance())
        config->valueString(QStringLiteral("nde_service"), QStringLiteral("preset_shop_url"), address);
    // The configured address itself is the key for the translation. A language without an entry
    // gets the same address back, so changing the setting also means changing the key in the
    // translations.
    address = tr(address.toUtf8().constData());
    // An empty address opens nothing.
    if (!address.isEmpty())
        QDesktopServices::openUrl(QUrl(address));
}
