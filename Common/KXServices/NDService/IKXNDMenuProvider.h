#pragma once

#include "Platform/Core/CBaseCore.h"

class IKXHostConfig;
class IKXNDPluginMenuContext;
class QMenu;

/// Fills an editor's settings menu with the settings service's commands.
class IKXNDMenuProvider : public CBaseCore {
public:
    virtual void buildSettingsMenu(QMenu* menu, IKXNDPluginMenuContext* context, IKXHostConfig* config) = 0;
};
