/*
 * Connects a text layer's callers with the text filter in item 0 and supplies that filter with the
 * document's canvas and ID before it renders. Getters return null or a default value when item 0
 * holds no text filter, and setters then have nothing to store. Settings go straight to the
 * filter, so several methods invalidate the entire image afterwards, while others only pass the
 * value on. Reset and the archive methods add nothing to the base class but a log entry on
 * failure.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleText.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleKind.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackCtrlrDoc.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCreateImageParams.h"
#include "Common/KXCoreImage/Filters/Text/KXCoreFilterText.h"
#include "Common/KXCoreImage/Filters/Text/KXCoreStackTextElement.h"
#include "Platform/Core/KXErrors.h"

// Both class IDs lead to this class and the same single item.
const KXCoreStackBundleKind KXCoreStackBundleText::kKind {
    .classIDs = {"bundle_text_doc", "bundle_layer_text"},
    .className = "KXCoreStackBundleText",
    .items = {{"KXCoreFilterText"}},
};
KX_REGISTER_BUNDLE(KXCoreStackBundleText);

int KXCoreStackBundleText::reset()
{
    if (const int status = KXCoreStackBundle::reset(); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

int KXCoreStackBundleText::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    if (const int status = KXCoreStackBundle::createInfo(delegate, info); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

int KXCoreStackBundleText::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    if (const int status = KXCoreStackBundle::loadInfo(delegate, info); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

int KXCoreStackBundleText::reloadInfo(CFDictionaryRef info)
{
    if (const int status = KXCoreStackBundle::reloadInfo(info); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

// Neither the child nor the key matters: each reported change invalidates the entire image.
void KXCoreStackBundleText::childChanged(KXCoreStackNode* child, CFStringRef key)
{
    (void)child, (void)key;
    invalidate(kInvalEntireImage, kInvalEntireImage);
}

// A repeated value stops here, so whatever the base does on a switch does not run again.
void KXCoreStackBundleText::setEnabled(bool enabled)
{
    if (enabled != this->enabled())
        KXCoreStackBundle::setEnabled(enabled);
}

int KXCoreStackBundleText::createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input,
                                              KXCoreImage*& out)
{
    out = nullptr;
    // These values describe the current render, so they are set again each time, before the base
    // runs the filter.
    if (KXCoreFilterText* const filter = textFilter()) {
        // Under a controller of another class the filter keeps the canvas it had.
        if (auto* doc = dynamic_cast<KXCoreStackCtrlrDoc*>(stackCtrlr()))
            filter->setCanvasRectAt100(doc->canvasRectAt100());
        // The match is case-sensitive: "previewer" in small letters does not count.
        filter->setIsRenderClientPreviewer(params.renderID().contains(QLatin1String("Previewer")));
        filter->setDocID(params.docID());
    }
    // The base writes to a separate pointer, so out stays null if it fails.
    KXCoreImage* made = nullptr;
    if (const int status = KXCoreStackBundle::createFiltersImage(params, input, made); status != kKXNoError)
        return KX_LOGGED(status);
    out = made;
    return kKXNoError;
}

KXCoreFilterText* KXCoreStackBundleText::textFilter() const
{
    return filterAtIndex<KXCoreFilterText>(0);
}

KXCoreStackTextElement* KXCoreStackBundleText::textElement() const
{
    KXCoreFilterText* const filter = textFilter();
    return filter ? filter->textElement() : nullptr;
}

KXSharedPtrCpp<KXCoreStackTextElements> KXCoreStackBundleText::textInfo() const
{
    KXCoreFilterText* const filter = textFilter();
    return filter ? filter->getTextSettings() : KXSharedPtrCpp<KXCoreStackTextElements>();
}

void KXCoreStackBundleText::setTextElement(const KXCoreStackTextElement* element)
{
    if (KXCoreFilterText* const filter = textFilter())
        filter->setTextElement(element);
}

// Without a text filter this returns before the invalidation, as nothing has changed.
void KXCoreStackBundleText::setTextInfo(const KXCoreStackTextElements* elements)
{
    KXCoreFilterText* const filter = textFilter();
    if (!filter)
        return;
    filter->setTextSettings(elements);
    invalidate(kInvalEntireImage, kInvalEntireImage);
}

// The image is invalidated even when there is no text filter, unlike in setTextInfo.
void KXCoreStackBundleText::showTextToolArea(const QString& elementID, bool show)
{
    if (KXCoreFilterText* const filter = textFilter())
        filter->showTextToolArea(elementID, show);
    invalidate(kInvalEntireImage, kInvalEntireImage);
}

bool KXCoreStackBundleText::showTextToolArea() const
{
    KXCoreFilterText* const filter = textFilter();
    return filter && filter->showTextToolArea();
}

// Only sets the filter's state; this method requests no redraw itself.
void KXCoreStackBundleText::setShowTextToolArea(bool show)
{
    if (KXCoreFilterText* const filter = textFilter())
        filter->setShowTextToolArea(show);
}

// Without a text filter the result is a default point, which a caller can't tell from a real
// origin of that value.
_KXPointF KXCoreStackBundleText::relativeTextOrigin() const
{
    KXCoreFilterText* const filter = textFilter();
    return filter ? filter->textOrigin() : _KXPointF {};
}

// The filter gets both rectangles by reference. Its status is dropped, so the result is kKXNoError
// in every case, and the image is invalidated only if there is a filter.
int KXCoreStackBundleText::updateRectForPresetChanged(_KXRectF& oldContainer, _KXRectF& newContainer)
{
    if (KXCoreFilterText* const filter = textFilter()) {
        (void)filter->updateRectForPresetChanged(oldContainer, newContainer);
        invalidate(kInvalEntireImage, kInvalEntireImage);
    }
    return kKXNoError;
}

void KXCoreStackBundleText::compareElements(const KXCoreStackBundleText& other, bool& imageChanged,
                                            bool& originChanged) const
{
    compareElements(other.textElement(), imageChanged, originChanged);
}

void KXCoreStackBundleText::compareElements(const KXCoreStackTextElement* element, bool& imageChanged,
                                            bool& originChanged) const
{
    const KXCoreStackTextElement* own = textElement();
    // An element missing on either side counts as a change of both image and origin, even when
    // both are missing.
    if (!element || !own) {
        imageChanged = originChanged = true;
        return;
    }
    // The comparison is called on the given element, with this bundle's own as the argument.
    element->compare(*own, imageChanged, originChanged);
}
