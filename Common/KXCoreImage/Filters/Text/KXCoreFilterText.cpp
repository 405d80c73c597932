/*
 * Draws a photo's text boxes over the input image and keeps their settings in step with the
 * filter's parameters. Each box is an entry in `mEntries` that holds its element, the rendered
 * bitmap, and the placed text and background images. The setters and `loadInfo` change entries;
 * `outputImage` first calls `updateTextImages`, which renders stale bitmaps and places them, and
 * then blends the entries in list order. The accessors that take no id work on the first entry.
 */
#include "Common/KXCoreImage/Filters/Text/KXCoreFilterText.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterAffineTransform.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"
#include "Common/KXCoreImage/Filters/Text/KXTextToolHelper.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Platform/Foundation/CFArray.h"

#include <cmath>

const KXFilterDefinition KXCoreFilterText::kDefinition {
    .className = "KXCoreFilterText",
    .displayName = "Text",
    .title = "TEXT",
};

KX_REGISTER_FILTER(KXCoreFilterText);

// Creates the element along with the entry, since the filter's methods dereference it without a
// null test.
KXCoreFilterText::KXTextFilterElementInfo::KXTextFilterElementInfo()
    : element(KXMakeShared<KXCoreStackTextElement>())
{
}

// Drops the images with the text, so that no picture of the old content remains and the next
// update renders again.
void KXCoreFilterText::KXTextFilterElementInfo::reset()
{
    element->clear();
    renderedImage.reset();
    textImage.reset();
    backgroundImage.reset();
    needsUpdate = true;
}

KXCoreFilterText::KXCoreFilterText() = default;
KXCoreFilterText::~KXCoreFilterText() = default;

// Describes an element for the parameters. The short form holds the ids, the content and the
// position; the full form adds opacity, background, extra data and z-order. A background colour
// that is not valid is left out together with its opacity, and extra data that fails to serialize
// is skipped.
CFMutableDictionaryPtr KXCoreFilterText::elementDictionary(const KXCoreStackTextElement& element, bool full)
{
    CFMutableDictionaryPtr dictionary = CFDictionary::make();
    element.setUniqueIDDictionary(dictionary.get());
    element.setTextImageContentDictionary(dictionary.get());
    dictionary->set(kKXTextImagePosition, element.oRelativeRectAt100());
    if (!full)
        return dictionary;
    dictionary->set(kKXTextImageOpacity, float(element.textOpacity()));
    dictionary->set(kKXTextImageIsBackgroundFillChecked, element.isBackgroundFillChecked());
    if (element.backgroundColor().isValid()) {
        dictionary->set(kKXTextImageBackgroundColor, element.backgroundColor().name());
        dictionary->set(kKXTextImageBackgroundOpacity, float(element.backgroundOpacity()));
    }
    if (element.getTextToolExtraData()) {
        CFDataPtr data;
        if (KxTextToolExtraSerializer::serialize(element.getTextToolExtraData(), data) == kKXNoError && data)
            dictionary->set(kKXTextImageExtraData, data.get());
    }
    dictionary->set(kKXTextImageZOrder, element.getZOrder());
    return dictionary;
}

// Adds a box or replaces the one with the same id, in the parameters and in `mEntries`. A null
// element or an empty id changes nothing. A box that is new to the parameters is stored in the
// short form, a known one in full.
void KXCoreFilterText::setTextElement(const KXCoreStackTextElement* element)
{
    if (!element || element->uniqueTextAreaId().isEmpty())
        return;
    const CFArrayRef stored = paramArray(kKXTextImages);
    // Works on a copy, so the stored array stays untouched until `setParameters` installs the new
    // one.
    const CFMutableArrayPtr images = stored ? stored->copy() : CFArray::make();
    CFIndex match = -1;
    for (CFIndex index = 0; index < images->count() && match < 0; ++index) {
        const auto* dictionary = CFCast<CFDictionary>(images->at(index));
        if (dictionary && dictionary->get<QString>(kKXTextImageUniqueId) == element->uniqueTextAreaId())
            match = index;
    }
    KXTextFilterElementInfo* entry = elementForId(element->uniqueTextAreaId());
    if (match >= 0) {
        images->set(match, elementDictionary(*element, true).get());
    } else {
        images->append(elementDictionary(*element, false).get());
    }
    // A box whose settings are kept without a box of its own (one saved before it had any text) gets its box now.
    if (match >= 0 && entry) {
        entry->reset();
    } else {
        mEntries.push_back(std::make_unique<KXTextFilterElementInfo>());
        entry = mEntries.back().get();
    }
    // The destination comes first. The entry gets its own copy of the element, not the caller's
    // object.
    KXCoreStackTextElement::detachedCopy(entry->element.get(), element);

    const CFMutableDictionaryPtr parameters = this->parameters()->copy();
    parameters->set(kKXTextImages, images.get());
    setParameters(parameters.get());
}

// Replaces all boxes. Entries and stored dictionaries are written in the same order, and elements
// without an id are left out of both. Null `elements` leaves no entries and stores an empty array.
void KXCoreFilterText::setTextSettings(const KXCoreStackTextElements* elements)
{
    mEntries.clear();
    const CFMutableDictionaryPtr parameters = this->parameters()->copy();
    parameters->remove(kKXTextImages);
    const CFMutableArrayPtr images = CFArray::make();
    if (elements) {
        for (const auto& element : elements->textElements()) {
            if (!element || element->uniqueTextAreaId().isEmpty())
                continue;
            mEntries.push_back(std::make_unique<KXTextFilterElementInfo>());
            KXCoreStackTextElement::detachedCopy(mEntries.back()->element.get(), element.get());
            images->append(elementDictionary(*element, true).get());
        }
    }
    parameters->set(kKXTextImages, images.get());
    setParameters(parameters.get());
}

// Returns copies, so a caller can edit them without touching the filter. Elements that are not
// valid are left out.
KXSharedPtrCpp<KXCoreStackTextElements> KXCoreFilterText::getTextSettings() const
{
    auto settings = KXMakeShared<KXCoreStackTextElements>();
    for (const auto& entry : mEntries) {
        if (!entry->element->valid())
            continue;
        const auto copy = KXMakeShared<KXCoreStackTextElement>();
        KXCoreStackTextElement::detachedCopy(copy.get(), entry->element.get());
        settings->addElement(copy.get());
    }
    return settings;
}

// Searches by id and returns null when there is no match. The entry belongs to `mEntries`; it
// stays in place while the vector grows, but is gone once the entries are cleared.
KXCoreFilterText::KXTextFilterElementInfo* KXCoreFilterText::elementForId(const QString& id) const
{
    for (const auto& entry : mEntries) {
        if (entry->element->uniqueTextAreaId() == id)
            return entry.get();
    }
    return nullptr;
}

// Changes the visibility flag only. `outputImage` passes over a hidden box, whose images stay
// ready for when it is shown again. An unknown id is ignored.
void KXCoreFilterText::showTextToolArea(const QString& id, bool show)
{
    if (KXTextFilterElementInfo* entry = elementForId(id))
        entry->element->setShowTextArea(show);
}

// With no boxes the answer is true.
bool KXCoreFilterText::showTextToolArea() const
{
    return mEntries.empty() || mEntries.front()->element->showTextArea();
}

void KXCoreFilterText::setShowTextToolArea(bool show)
{
    if (!mEntries.empty())
        mEntries.front()->element->setShowTextArea(show);
}

KXCoreStackTextElement* KXCoreFilterText::textElement() const
{
    return mEntries.empty() ? nullptr : mEntries.front()->element.get();
}

// The origin is a fraction of the canvas, not pixels; `updateTextImages` multiplies it by the
// canvas size.
_KXPointF KXCoreFilterText::textOrigin() const
{
    if (mEntries.empty())
        return {0, 0};
    const QRectF& rect = mEntries.front()->element->relativeRectAt100();
    return {float(rect.x()), float(rect.y())};
}

void KXCoreFilterText::setTextOrigin(_KXPointF origin)
{
    if (mEntries.empty())
        return;
    KXCoreStackTextElement& element = *mEntries.front()->element;
    QRectF rect = element.relativeRectAt100();
    rect.setX(origin.x);
    rect.setY(origin.y);
    element.setRelativeRectAt100(rect);
}

__KXImage* KXCoreFilterText::renderedTextImage() const
{
    return mEntries.empty() ? nullptr : mEntries.front()->renderedImage.get();
}

// Keeps a reference to the image but leaves `needsUpdate` alone. While that flag is set, the next
// update discards this image and renders a new one, so a caller who wants it used has to clear the
// flag as well.
void KXCoreFilterText::setRenderedTextImage(__KXImage* image)
{
    if (!mEntries.empty())
        mEntries.front()->renderedImage = KXRetainC(image);
}

void KXCoreFilterText::setRenderedTextNeedsUpdating(bool update)
{
    if (!mEntries.empty())
        mEntries.front()->needsUpdate = update;
}

// Re-expresses each box relative to the new canvas `n` so that it keeps its place on the photo.
// With x from 0 and width 100 before, and x from 50 and width 50 after, a box at 0.6 with width
// 0.2 moves to (60 - 50) / 50 = 0.2 with width 20 / 50 = 0.4.
int KXCoreFilterText::updateRectForPresetChanged(const _KXRectF& o, const _KXRectF& n)
{
    // Checked before the loop, so a zero size fails without having moved some of the boxes.
    KX_REQUIRE(n.width != 0 && n.height != 0, kKXErrBadParam);
    for (const auto& entry : mEntries) {
        const QRectF& r = entry->element->relativeRectAt100();
        entry->element->setRelativeRectAt100({(o.width * r.x() + o.x - n.x) / n.width,
                                              (o.height * r.y() + o.y - n.y) / n.height, o.width * r.width() / n.width,
                                              o.height * r.height() / n.height});
        entry->needsUpdate = true;
    }
    return kKXNoError;
}

// Brings the bitmap and the placed images of each entry up to date for the current scale. Without
// an input image it does nothing.
void KXCoreFilterText::updateTextImages()
{
    if (!inputImage())
        return;
    const float s = scaleFactor();
    const _KXRectF c = KXRectFScale(canvasRectAt100(), s);
    // The offset counts towards the size: a scaled canvas at x = 10 with width 200 gives w = 210,
    // and a box at 0.1 starts at 21.
    const float w = std::abs(c.x) + c.width;
    const float h = std::abs(c.y) + c.height;
    const float angle = cropInfo().angle;

    // Must come before the loop, which acts on the flags, and before `mLastRenderScale` is
    // overwritten at the end.
    findTextElementsThatNeedRerendering(s);

    for (const auto& entry : mEntries) {
        const KXCoreStackTextElement& element = *entry->element;
        if (element.html().isEmpty())
            continue;
        const QRectF& r = element.relativeRectAt100();
        _KxTextToolExtraDataCollection request {s, float(w * r.width()), float(h * r.height()),
                                                element.getTextToolExtraData()};
        if (entry->needsUpdate) {
            entry->renderedImage.reset();
            QString html;
            KxTextToolExtraDataPtr runs;
            element.createParamerizedHTML(mDocID, html, runs);
            // `request` holds a plain pointer, so `runs` has to stay alive until the render call
            // below is done.
            if (runs)
                request.extraData = runs.get();
            KXImagePtr rendered;
            if (KXTextToolHelper::imageForTextElement(html, request, rendered) != kKXNoError || !rendered)
                continue;
            entry->renderedImage = std::move(rendered);
            entry->needsUpdate = false;
        }
        if (!entry->renderedImage)
            continue;
        // Outside the previewer an existing bitmap is stretched to the current scale: a last scale
        // of 0.5 and a current one of 1 give 2. The previewer renders again when the scale
        // changes, so its factor is 1.
        const float factor = !mIsRenderClientPreviewer && mLastRenderScale > 0 ? s / mLastRenderScale : 1;
        const _KXPointF origin = KXPointToKXPointF(KXPointFToKXPointISQ({float(r.x() * w), float(r.y() * h)}));
        const KXSharedPtrCpp<KXCoreImage> node = KXCoreImage::imageFromKXImage(entry->renderedImage.get());
        entry->textImage.reset();
        // Cleared each time, so a box whose background was switched off does not keep its old
        // fill.
        entry->backgroundImage.reset();
        entry->textImage = transformImageForTextTool(node.get(), c, angle, factor, origin);
        if (element.isBackgroundFillChecked())
            entry->backgroundImage = createBackgroundFill(node.get(), c, angle, factor, origin, &element);
    }
    // Stored after the loop because the staleness test and the factor both compare against the
    // previous scale.
    if (mIsRenderClientPreviewer)
        mLastRenderScale = s;
}

// Marks entries that have no bitmap and, in the previewer, those whose scale moved by more than
// 0.01. Going from 0.5 to 0.505 reuses the bitmap, going to 0.6 renders it again. Flags are only
// set here; a successful render clears them.
void KXCoreFilterText::findTextElementsThatNeedRerendering(float scale)
{
    for (const auto& entry : mEntries) {
        if (!entry->renderedImage)
            entry->needsUpdate = true;
        else if (mIsRenderClientPreviewer && std::abs(scale - mLastRenderScale) > 0.01f)
            entry->needsUpdate = true;
    }
}

// Places an image on the canvas. One transform filter is created on first use and shared by texts
// and backgrounds, so its matrix and input are set anew on each call.
KXSharedPtrCpp<KXCoreImage> KXCoreFilterText::transformImageForTextTool(KXCoreImage* image, _KXRectF rect, float angle,
                                                                        float factor, _KXPointF origin)
{
    if (!image)
        return nullptr;
    if (!mTransform) {
        mTransform = KXMakeShared<KXCoreFilterAffineTransform>();
        mTransform->setSamplerAddressMode(KXGPUSamplerDesc::AddressMode::ClampToBorder);
        mTransform->setClearColor({0, 0, 0, 0});
    }
    const _KXPointF centre = KXRectFCenter(rect);
    // `QMatrix4x4` applies the last call first: the image is scaled, moved to `origin`, and then
    // turned by -`angle` about the centre of `rect`. Reordering the calls would turn the text
    // about another point or scale its offset.
    QMatrix4x4 matrix;
    matrix.translate(centre.x, centre.y);
    matrix.rotate(-angle, 0, 0, 1);
    matrix.translate(-centre.x, -centre.y);
    matrix.translate(origin.x, origin.y);
    if (std::abs(factor - 1) > 0.001f)
        matrix.scale(factor);
    mTransform->setTransform(matrix);
    mTransform->setInputImage(image);
    return mTransform->outputImage();
}

// Makes a plain rectangle behind the text and sends it through the same transform, so the two stay
// aligned at any angle.
KXSharedPtrCpp<KXCoreImage> KXCoreFilterText::createBackgroundFill(KXCoreImage* image, _KXRectF rect, float angle,
                                                                   float factor, _KXPointF origin,
                                                                   const KXCoreStackTextElement* element)
{
    if (!image || !element || !element->isBackgroundFillChecked())
        return nullptr;
    if (!mSpotColor)
        mSpotColor = KXMakeShared<KXCoreFilterSpotColor>();
    const QColor& color = element->backgroundColor();
    // Alpha is fixed at 1 here, as the background opacity is applied later by the blend in
    // `outputImage`; using the colour's own alpha as well would fade it twice.
    mSpotColor->setColor({float(color.redF()), float(color.greenF()), float(color.blueF()), 1});
    const _KXRectF e = image->extent();
    const float grow = KXCoreStackTextElement::expandBackgroundPixelSize;
    // Grows the extent on all four sides, hence twice in width and height: a margin of 4 would
    // turn (0, 0, 100, 20) into (-4, -4, 108, 28).
    mSpotColor->setExtent({e.x - grow, e.y - grow, e.width + 2 * grow, e.height + 2 * grow});
    const KXSharedPtrCpp<KXCoreImage> ground = mSpotColor->outputImage();
    return transformImageForTextTool(ground.get(), rect, angle, factor, origin);
}

// Stacks the boxes on the input, each result becoming the ground of the next, so later entries
// cover earlier ones. A missing input gives null, and without a visible box the input comes back
// unchanged.
KXSharedPtrCpp<KXCoreImage> KXCoreFilterText::outputImage()
{
    updateTextImages();
    if (!mBlend)
        mBlend = KXMakeShared<KXCoreFilterBlend>();
    KXSharedPtrCpp<KXCoreImage> current = inputImageAtIndexShared(0);
    if (!current)
        return nullptr;
    // The one blend filter serves all layers, so its inputs are cleared before each use.
    const auto blend = [&](KXCoreImage* above, KXCoreImage* below, float amount) {
        mBlend->clearInputImages();
        mBlend->setInputAboveImage(above);
        mBlend->setInputBelowImage(below);
        mBlend->setCropToBelow(true);
        mBlend->setBlendMode(kKXBlendModeNormal);
        mBlend->setAmount(amount);
        return mBlend->outputImage();
    };
    for (const auto& entry : mEntries) {
        const KXCoreStackTextElement& element = *entry->element;
        if (!element.showTextArea() || !entry->textImage)
            continue;
        KXSharedPtrCpp<KXCoreImage> below = current;
        // The background goes under its own text but over the boxes drawn before. Opacities are
        // percentages: 75 becomes an amount of 0.75.
        if (entry->backgroundImage)
            below = blend(entry->backgroundImage.get(), current.get(), float(element.backgroundOpacity()) / 100);
        current = blend(entry->textImage.get(), below.get(), float(element.textOpacity()) / 100);
    }
    return current;
}

// Copies the base state and then the entries. The elements are detached copies, while the images
// are shared by reference. A source of another type is logged after the base copy and leaves the
// entries as they were.
void KXCoreFilterText::copy(const KXCoreFilter* from)
{
    KXCoreFilter::copy(from);
    const auto* source = dynamic_cast<const KXCoreFilterText*>(from);
    if (!source) {
        KX_LOGGED(kKXErrBadParam);
        return;
    }
    mEntries.clear();
    for (const auto& other : source->mEntries) {
        auto entry = std::make_unique<KXTextFilterElementInfo>();
        // The text goes along too, so that a copy made before the first render can render by itself.
        KXCoreStackTextElement::detachedCopy(entry->element.get(), other->element.get());
        entry->renderedImage = other->renderedImage;
        entry->textImage = other->textImage;
        entry->backgroundImage = other->backgroundImage;
        entry->needsUpdate = other->needsUpdate;
        mEntries.push_back(std::move(entry));
    }
}

std::string KXCoreFilterText::description() const
{
    KX_LOGGED(kKXErrUnexpected);
    return {};
}

// Builds the list of boxes from the entries and puts it under the text images key in the info that
// the base class filled. An element that can't describe itself is left out without failing the
// call.
int KXCoreFilterText::createInfo(CFMutableDictionaryPtr& info) const
{
    KX_TRY(KXCoreFilter::createInfo(info));
    const CFMutableArrayPtr images = CFArray::make();
    for (const auto& entry : mEntries) {
        CFMutableDictionaryPtr element;
        if (entry->element->createInfo(element) == kKXNoError && element)
            images->append(element.get());
    }
    info->set(kKXTextImages, images.get());
    return kKXNoError;
}

// Replaces the entries with those in `info`. They are cleared before the base class loads, so a
// failure there leaves none. A missing list, or a value that is not an array, means no boxes and
// is no error.
int KXCoreFilterText::loadInfo(CFDictionaryRef info)
{
    KX_REQUIRE(info, kKXErrBadParam);
    mEntries.clear();
    KX_TRY(KXCoreFilter::loadInfo(info));
    if (!hasParam(kKXTextImages))
        return kKXNoError;
    const CFArrayRef images = CFCast<CFArray>(info->value(kKXTextImages));
    if (!images)
        return kKXNoError;
    for (CFIndex index = 0; index < images->count(); ++index) {
        const auto* dictionary = CFCast<CFDictionary>(images->at(index));
        if (!dictionary)
            continue;
        auto element = KXMakeShared<KXCoreStackTextElement>();
        element->loadInfo(dictionary);
        // Only the entry is skipped; this method does not remove the box's settings from the
        // parameters. `setTextElement` relies on this when it meets a known id that has no entry.
        if (!element->valid())
            continue;
        mEntries.push_back(std::make_unique<KXTextFilterElementInfo>());
        // Takes the place of the empty element that the entry's constructor made. The new entry
        // has no bitmap yet, so the next update renders it.
        mEntries.back()->element = std::move(element);
    }
    return kKXNoError;
}
