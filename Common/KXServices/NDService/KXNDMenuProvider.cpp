#include "Common/KXServices/NDService/KXNDMenuProvider.h"

#include "Platform/Core/KXErrors.h"

void KXNDMenuProvider::buildSettingsMenu(QMenu*, IKXNDPluginMenuContext*, IKXHostConfig*)
{
    KX_NOT_BUILT("the settings menu");
}
