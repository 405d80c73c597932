#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"

#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackQuietBroadcasts.h"
#include "Common/KXCoreEdit/Controllers/PCStackLayerText.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayerGroup.h"
#include "Platform/Core/KXErrors.h"

// Newly created text layers around a reload of the document: they are taken out before the document's layers are
// built again and put back, configured, afterwards. They stand at the front of the document (the migration of text
// to layers inserts them at 0, 1, 2, ...), so the indexes recorded here are exactly those they return to.

namespace {

PCStackLayerText* newlyCreatedText(KXCoreStackLayer* layer)
{
    auto* text = dynamic_cast<PCStackLayerText*>(layer);
    return text && text->layerTextNewlyCreated() ? text : nullptr;
}

} // namespace

int PCStackDocCtrlr::createStashedNewlyCreatedTextLayerList(KXCoreStackLayerList*& list)
{
    list = nullptr;
    const KXCoreStackQuietBroadcasts quiet(this);
    auto made = KXMakeShared<KXCoreStackLayerList>();
    for (int i = 0; i < numLayers(); ++i)
        if (PCStackLayerText* text = newlyCreatedText(layerAtIndex(i)))
            made->addLayer(text, i, false);
    KX_TRY(removeLayersImpl(made.get(), nullptr));
    list = made.detach();
    return kKXNoError;
}

int PCStackDocCtrlr::insertConfigureNewlyCreatedTextLayers(KXCoreStackLayerList* list)
{
    KX_REQUIRE(list, kKXErrBadData);
    const int count = list->numLayers();
    if (count == 0)
        return kKXNoError;
    const KXCoreStackQuietBroadcasts quiet(this);
    KX_TRY(insertLayers(list));
    for (int i = 0; i < count; ++i) {
        PCStackLayerText* text = newlyCreatedText(layerAtIndex(i));
        if (!text)
            continue;
        KX_TRY(text->imageStackCtrlr()->configure2(nullptr));
        text->setLayerTextNewlyCreated(false);
    }
    return kKXNoError;
}
