/*
 * Gives null-tolerant access to layers: a missing layer, or a face of another class, ends as null
 * or as the name "None".
 */
#include "Common/KXCoreImage/Controllers/KXCoreStackChangeMsg.h"

#include "Common/KXCoreImage/Stack/KXCoreStackLayer.h"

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
