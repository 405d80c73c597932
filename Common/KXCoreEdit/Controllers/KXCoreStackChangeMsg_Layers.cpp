/*
 * Resolves layer faces, controllers and names with the complete layer class included, so callers
 * can work from the forward declarations in the header.
 */
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"

#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"

KXCoreStackLayer* KXCoreStackLayerOfFace(IKXCoreStackLayer* face)
{
    return dynamic_cast<KXCoreStackLayer*>(face);
}

KXCoreStackCtrlr* KXCoreStackLayerImageStackCtrlr(KXCoreStackLayer* layer)
{
    return layer ? layer->imageStackCtrlr() : nullptr;
}

QString KXCoreStackLayerName(KXCoreStackLayer* layer)
{
    return layer ? layer->name() : QString("None");
}
