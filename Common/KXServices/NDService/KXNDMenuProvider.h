#pragma once

#include "Common/KXServices/NDService/IKXNDMenuProvider.h"

#include <QObject>

class IKXNDPluginMenuContext;
class QAction;

/// Fills an editor's settings menu: which items appear comes from the host configuration, their state from the
/// host's context each time the menu is about to show, and their action from the host's handler or, for reset,
/// copy, paste and export, from the service's own commands. No state of its own. The GUI thread only.
class KXNDMenuProvider final : public QObject, public IKXNDMenuProvider {
public:
    KXNDMenuProvider() = default;

    void buildSettingsMenu(QMenu* menu, IKXNDPluginMenuContext* context, IKXHostConfig* config) override;

private:
    void updateMenuState(QMenu* menu, IKXNDPluginMenuContext* context);
    void runItem(int id, IKXNDPluginMenuContext* context);
    void resetAllSettings(IKXNDPluginMenuContext* context);
    void copySettings(IKXNDPluginMenuContext* context);
    void pasteSettings(IKXNDPluginMenuContext* context);
    void exportPreset(IKXNDPluginMenuContext* context);
    void getMorePresets();
};
