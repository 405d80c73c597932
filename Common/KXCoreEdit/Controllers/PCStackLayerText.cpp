/*
 * Forwards text work from a text layer to its application stack controller, which holds the text
 * bundle. Reading without that controller gives null or false, while setting or initializing the
 * text fails with kKXErrBadData. Resetting or reloading the layer's properties first copies the
 * text element, then lets the base class change the properties, and last moves the copied text to
 * the layer's new origin. Copies and duplicates are made here as well, so that they stay text
 * layers.
 */
#include "Common/KXCoreEdit/Controllers/PCStackLayerText.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleText.h"
#include "Common/KXCoreEdit/Controllers/IKXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"
#include "Common/KXCoreImage/Filters/Text/KXCoreStackTextElement.h"
#include "Platform/Core/KXErrors.h"

PCStackLayerText::PCStackLayerText()
{
    // The base constructor has already set its own class ID, which this call replaces.
    setClassID(QLatin1String(kClassID));
}

KXCoreStackTextElement* PCStackLayerText::textElement() const
{
    PCStackCtrlr* ctrlr = pcStackCtrlr();
    if (!ctrlr) {
        (void)KX_LOGGED(kKXErrBadData);
        // Only a missing controller is logged; a stack without a text bundle gives null silently.
        return nullptr;
    }
    auto* bundle = dynamic_cast<KXCoreStackBundleText*>(ctrlr->layerTextBundle());
    return bundle ? bundle->textElement() : nullptr;
}

int PCStackLayerText::setTextElement(KXCoreStackTextElement* element, bool processAsync)
{
    PCStackCtrlr* ctrlr = pcStackCtrlr();
    KX_REQUIRE(ctrlr, kKXErrBadData);
    KX_TRY(ctrlr->setLayerTextElement(element, processAsync));
    return kKXNoError;
}

int PCStackLayerText::initializeLayerText(KXCoreStackTextElement* element)
{
    PCStackCtrlr* ctrlr = pcStackCtrlr();
    KX_REQUIRE(ctrlr, kKXErrBadData);
    KX_TRY(ctrlr->initializeLayerText(element));
    return kKXNoError;
}

KXSharedPtrCpp<KXCoreStackTextElements> PCStackLayerText::getTextSettings() const
{
    PCStackCtrlr* ctrlr = pcStackCtrlr();
    // Without an application stack the result is a null pointer, not an empty list, so callers
    // must check it.
    return ctrlr ? ctrlr->getLayerTextSettings() : KXSharedPtrCpp<KXCoreStackTextElements>();
}

bool PCStackLayerText::layerTextNewlyCreated() const
{
    PCStackCtrlr* ctrlr = pcStackCtrlr();
    return ctrlr && ctrlr->layerTextNewlyCreated();
}

void PCStackLayerText::setLayerTextNewlyCreated(bool created)
{
    if (PCStackCtrlr* ctrlr = pcStackCtrlr())
        ctrlr->setLayerTextNewlyCreated(created);
}

void PCStackLayerText::setShowTextToolArea(bool show)
{
    if (PCStackCtrlr* ctrlr = pcStackCtrlr())
        ctrlr->setShowLayerTextToolArea(show);
}

bool PCStackLayerText::enableOverride() const
{
    PCStackCtrlr* ctrlr = pcStackCtrlr();
    // The answer follows the text tool area: it is true only while the stack's controller shows
    // that area.
    return ctrlr && ctrlr->showLayerTextToolArea();
}

int PCStackLayerText::createCopy(KXCoreStackLayer*& copy, const KXCoreStackCopyParams& params)
{
    copy = nullptr;
    // The inherited version would make a plain PCStackLayer, which lacks the text behaviour and
    // answers true for the other tools.
    const auto made = KXMakeShared<PCStackLayerText>();
    KX_TRY(made->copy(this, params));
    copy = KXSharedPtrCpp<PCStackLayerText>(made).detach();
    return kKXNoError;
}

int PCStackLayerText::createDuplicate(KXCoreStackLayer*& duplicate)
{
    duplicate = nullptr;
    const auto made = KXMakeShared<PCStackLayerText>();
    const auto snapshots = KXMakeShared<PCStackUserSnapshotMgr>();
    KX_TRY(made->copy(this, KXCoreStackCopyParams::makeCreateNewPixelsUnique()));
    // Replaces the manager that copy() filled, so the order of these two calls matters.
    made->setUserSnapshotMgr(snapshots.get());
    duplicate = KXSharedPtrCpp<PCStackLayerText>(made).detach();
    return kKXNoError;
}

void PCStackLayerText::followLayerOrigin(const KXSharedPtrCpp<KXCoreStackTextElement>& element)
{
    // The document controller is used without a check, so the layer must belong to a document when
    // its properties are reset or reloaded.
    const _KXPointF relative = KXPointFCreateResIndependent(docCtrlr()->canvasRectAt100(), origin());
    _KXRectF rect = element->oRelativeRectAt100();
    // Only the position changes; the rectangle keeps its width and height.
    rect.x = relative.x;
    rect.y = relative.y;
    element->setoRelativeRectAt100(rect);
    // What the layer's properties say is the result; the text follows as far as it can.
    (void)setTextElement(element.get(), true);
}

int PCStackLayerText::resetLayerProperties()
{
    // Without a text element to keep in place the properties stay as they are.
    KXCoreStackTextElement* const current = textElement();
    KX_REQUIRE(current, kKXErrNoObject);
    KXSharedPtrCpp<KXCoreStackTextElement> element;
    // The copy is taken before the base class touches the properties, so the text to put back is
    // the one from before the reset.
    KX_TRY(current->createCopy(element));
    // A failure here returns before the text is moved.
    KX_TRY(PCStackLayer::resetLayerProperties());
    followLayerOrigin(element);
    return kKXNoError;
}

int PCStackLayerText::reloadLayerProperties(CFDictionaryRef info)
{
    // Without a text element to keep in place the properties stay as they are.
    KXCoreStackTextElement* const current = textElement();
    KX_REQUIRE(current, kKXErrNoObject);
    KXSharedPtrCpp<KXCoreStackTextElement> element;
    KX_TRY(current->createCopy(element));
    KX_TRY(PCStackLayer::reloadLayerProperties(info));
    // The text is placed after the reload because the position comes from the origin that the
    // reload has just set.
    followLayerOrigin(element);
    return kKXNoError;
}
