/*
 * Creates text layers, replaces their text and converts the text group of the document stack into
 * layers. Creation and insertion are separate steps, and an inserted layer is left unconfigured so
 * that the caller can choose when to configure it. The migration builds on this: it inserts one
 * layer per text element at the front of the document, configures it on request and removes the
 * old group at the end.
 */
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleText.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackUtils.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/PCStackLayerText.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreImage/Filters/Text/KXCoreStackTextElement.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Effects/KXEffectsBlendMode.h"

// Text layers of a document: made from a text element, their text replaced with the layer's placement following it,
// and the document text of older settings turned into text layers.

int PCStackDocCtrlr::createTextLayer(const QString& name, KXCoreStackTextElement* element, bool configure,
                                     PCStackLayerText*& out)
{
    out = nullptr;
    KX_REQUIRE(element, kKXErrBadData);
    const auto layer = KXMakeShared<PCStackLayerText>();
    layer->setCachePixels(true);
    layer->setEdit(true);
    layer->setName(name);
    layer->setEnabled(true);
    layer->setDocCtrlr(this);
    layer->setBlendMode(kKXBlendModeNormal);
    layer->setOpacity(1.0f);
    layer->setContent(kKXLayerContentPixels);
    PCStackCtrlr* stack = layer->pcStackCtrlr();
    stack->setMaxCPUs(KXProcessGetNumProcessors());
    // Text layers always prefer the GPU.
    stack->setPreferGPU(true);
    // The document's own setting is not enough here: the decision also depends on the bounds the
    // text takes on the canvas at 100 percent.
    stack->setUseBasePixelTextures(
        KXCoreStackUtils::canUseBasePixelTextures(useBasePixelTextures(), element->bounds(canvasRectAt100())));
    stack->setDocCtrlr(this);
    stack->setDocLayer(layer.get());
    KX_TRY(layer->initializeLayerText(element));
    if (configure)
        KX_TRY(stack->configure2(nullptr));
    // The temporary copy adds a reference, and detach passes that one to the caller while the
    // local pointer releases its own.
    out = KXSharedPtrCpp<PCStackLayerText>(layer).detach();
    return kKXNoError;
}

// Creates an unconfigured text layer and inserts it at index. The out pointer is set after the
// insertion has succeeded; if it fails, the adopted reference is released and the caller gets
// null.
int PCStackDocCtrlr::insertTextLayer(const QString& name, int index, KXCoreStackTextElement* element,
                                     PCStackLayerText*& out)
{
    out = nullptr;
    PCStackLayerText* raw = nullptr;
    const int made = createTextLayer(name, element, false, raw);
    KXSharedPtrCpp<PCStackLayerText> layer = KXAdopt(raw);
    KX_TRY(made);
    KX_TRY(insertLayerAtIndex(layer.get(), index));
    out = layer.detach();
    return kKXNoError;
}

// Replaces the layer's text and moves the layer when the placement differs. The comparison has to
// come before setTextElement, while the layer still holds the old text. Both flags start as true,
// so a layer without text also gets its placement set.
int PCStackDocCtrlr::setLayerTextElement(PCStackLayerText* layer, KXCoreStackTextElement* element, bool processAsync)
{
    KX_REQUIRE(layer && element, kKXErrBadData);
    bool imageChanged = true;
    bool placementChanged = true;
    // A text layer that has no text yet takes the new one whole.
    if (KXCoreStackTextElement* current = layer->textElement())
        element->compare(*current, imageChanged, placementChanged);
    KX_TRY(layer->setTextElement(element, processAsync));
    if (!placementChanged)
        return kKXNoError;
    // Starting from the current transform keeps the fields that are not set here. For bounds that
    // begin at 40, 60 the origin becomes 40, 60, and the angle comes from the element.
    KXOrientation transform = layer->transform();
    const _KXRectF bounds = element->bounds(canvasRectAt100());
    transform.origin = {bounds.x, bounds.y};
    transform.angle = element->rotationAngle();
    KX_TRY(setLayerOrientation(layer, transform));
    return kKXNoError;
}

// Turns each element of the document's text group into a layer of its own. It acts when the group
// has exactly one child; otherwise it succeeds without a change. A child of another bundle type,
// or one without elements, gives a count of 0, and the group is still removed.
int PCStackDocCtrlr::migrateTextToLayers(bool configure, __KXProgress* progress)
{
    PCStackCtrlrDoc* doc = localStackCtrlr();
    KXCoreStackGroup* group = doc ? doc->groupWithClassID(QLatin1String(KXCoreStackSchema::kGroupText)) : nullptr;
    if (!group || group->childCount() != 1)
        return kKXNoError;
    auto* bundle = dynamic_cast<KXCoreStackBundleText*>(group->bundleAtIndex(0));
    const KXSharedPtrCpp<KXCoreStackTextElements> elements
        = bundle ? bundle->textInfo() : KXSharedPtrCpp<KXCoreStackTextElements>();
    const int count = elements ? int(elements->textElements().size()) : 0;
    for (int index = 0; index < count; ++index) {
        KXCoreStackTextElement* element = elements->textElements()[size_t(index)].get();
        PCStackLayerText* raw = nullptr;
        // The element's index is also the layer index, so three elements become layers 0, 1 and 2
        // in the same order, ahead of the existing layers. A null element makes the insertion fail
        // and ends the migration.
        const int inserted = insertTextLayer(element ? element->createName() : QString(), index, element, raw);
        const KXSharedPtrCpp<PCStackLayerText> layer = KXAdopt(raw);
        KX_TRY(inserted);
        layer->setMigrated(true);
        if (configure) {
            KX_TRY(layer->pcStackCtrlr()->configure2(progress));
            // A configured layer must not be stashed and configured again around a reload. Without
            // configure the flag is left alone, which lets insertConfigureNewlyCreatedTextLayers
            // do that work later.
            layer->setLayerTextNewlyCreated(false);
        }
    }
    // The extra reference keeps the group alive while the stack removes it. Removal comes after
    // the loop, so an insertion that fails leaves the document's text group in place.
    const KXSharedPtrCpp<KXCoreStackGroup> held = KXRetain(group);
    KX_TRY(doc->removeGroup(group));
    return kKXNoError;
}
