#include "Common/KXCoreImage/Controllers/KXCoreStackChangeMsg.h"

#include "Common/KXCoreImage/Stack/IKXCoreStackLayer.h"

// The document's layers are the only `KXCoreStackLayer`s, and the library builds no document of layers: a stack's
// layer face is a host's own object, never such a layer, so no change record names one.
KXCoreStackLayer* KXCoreStackLayerOfFace(IKXCoreStackLayer* face)
{
    (void)face;
    return nullptr;
}

KXCoreStackCtrlr* KXCoreStackLayerImageStackCtrlr(KXCoreStackLayer* layer)
{
    (void)layer;
    return nullptr;
}

QString KXCoreStackLayerName(KXCoreStackLayer* layer)
{
    return layer ? QString("0x%1").arg(quintptr(layer), 16, 16, QChar('0')) : QString("None");
}
