/*
 * Keeps three things in step: the text element stored in a stack's text bundle, the base pixels
 * rendered from it, and the position of the document layer. Replacing or reloading a text first
 * compares old and new, which splits the change into picture and origin. The picture part leads to
 * configureLayerText and the origin part to placeLayerAtTextOrigin; both read the bundle, so the
 * new element must be stored before they run. Listeners of the broadcaster are then told. Plain
 * lookups go through textBundle and may give null, while madeTextBundle creates what is missing.
 */
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleText.h"
#include "Common/KXCoreEdit/Bundles/PCModel.h"
#include "Common/KXCoreEdit/Controllers/IKXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackBroadcaster.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Stack/IKXCoreStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackImageParams.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackLayer.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Filters/Text/KXCoreFilterText.h"
#include "Common/KXCoreImage/Filters/Text/KXCoreStackTextElement.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXStopwatch.h"

// A text layer: its base pixels are its rendered text, rendered again whenever the text's picture changes, and the
// layer sits on the canvas where the text's relative origin puts it.

KXCoreStackBundleText* PCStackCtrlr::textBundle()
{
    // The cast gives null both when the stack has no text bundle and when the bundle is of another
    // class, so callers check the result.
    return dynamic_cast<KXCoreStackBundleText*>(layerTextBundle());
}

KXCoreStackGroup* PCStackCtrlr::textGroup()
{
    return groupWithClassID(QLatin1String(PCModel::kGroupLayerText));
}

namespace {

// A text stack may stand without a document (its document controller "may be absent"): it then renders against its
// own rectangle and no catalog identifier rather than reach through a missing controller.
_KXRectF textCanvas(PCStackCtrlr& stack)
{
    return stack.docCtrlr() ? stack.docCtrlr()->canvasRectAt100() : stack.origImageRectAt100();
}

QString textDocumentID(PCStackCtrlr& stack)
{
    return stack.docCtrlr() ? stack.docCtrlr()->exploreGlobalID() : QString();
}

} // namespace

// Renders the element held by the bundle, not one passed in, and loads the result as if it were a
// photo. Returns kKXErrBadData when the bundle or its element is missing. The render is
// synchronous, so the pixels are ready when loadImage takes them.
int PCStackCtrlr::configureLayerText(_KXRectF canvas, const QString& identifier, __KXProgress* progress)
{
    KXCoreStackBundleText* bundle = textBundle();
    KX_REQUIRE(bundle, kKXErrBadData);
    const KXCoreStackTextElement* element = bundle->textElement();
    KX_REQUIRE(element, kKXErrBadData);
    KXElapsedTime elapsed(logPerformance());

    KXSharedPtrCpp<KXCoreImage> text;
    KX_TRY(element->createImage(identifier, canvas, 1.0f, text));
    const auto job = KXMakeShared<KXCorePixelJob>(text, KXCorePixelJob::kRenderModeCPU);
    job->setPixelOriginToZero(true);
    job->setThreads(maxCPUs());
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job));

    const KXColorProfilePtr profile = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
    const auto params = KXMakeShared<KXCoreStackImageParams>();
    params->setBaseImage(job->pixels());
    params->setColorProfile(profile.get());
    // The original rectangle is the bounds of the rendered text, not the canvas; where the text
    // sits on the canvas is kept separately, as the layer's origin.
    params->setOrigRectAt100(KXImageGetBounds(job->pixels()));
    params->setScaledProxy(false);
    params->setOrientPixels(false);
    params->setOrientationHint(kKXMetaDataOrientationNormal);
    KX_TRY(loadImage(params.get()));
    KX_TRY(configureImage(progress));

    // Made after the new pixels are loaded and configured, so that the stored linear info belongs
    // to this text and not to the previous one.
    KXSharedPtrC<__KXLinearImageInfo> info;
    KX_TRY(createLinearImageInfo(nullptr, false, *info.out()));
    setLinearImageInfo(info.get());
    if (logPerformance())
        elapsed.logReport("PCStackCtrlr::configureLayerText");
    return kKXNoError;
}

// Sets up a stack for its first text but renders nothing; configureLayerText has to follow for
// pixels to exist. A develop group is made only for a model without children.
int PCStackCtrlr::initializeLayerText(KXCoreStackTextElement* element)
{
    if (stackModel()->childCount() == 0) {
        KXCoreStackGroup* develop = nullptr;
        KX_TRY(makeDevelopGroup(develop));
    }
    // One text bundle per stack: calling this on a stack that already has one fails here, before a
    // second text group is made.
    KX_REQUIRE(!textBundle(), kKXErrBadData);
    KXCoreStackGroup* madeGroup = nullptr;
    KX_TRY(makeLayerTextGroup(madeGroup));
    const KXSharedPtrCpp<KXCoreStackGroup> group = KXAdopt(madeGroup);
    KXCoreStackBundle* made = nullptr;
    KX_TRY(makeLayerTextBundle(group.get(), made));
    auto* bundle = static_cast<KXCoreStackBundleText*>(made);
    bundle->setTextElement(element);
    bundle->setNewlyCreated(true);
    // Has to come after setTextElement, because the origin is read back from the bundle.
    placeLayerAtTextOrigin(bundle);
    return kKXNoError;
}

// Does nothing for a stack that belongs to no document layer.
void PCStackCtrlr::placeLayerAtTextOrigin(KXCoreStackBundleText* bundle)
{
    if (!docLayer())
        return;
    const _KXRectF canvas = docCtrlr()->canvasRectAt100();
    const _KXPointF relative = bundle->relativeTextOrigin();
    // The relative origin is a fraction of the canvas size: on a 4000 × 3000 canvas, (0.25, 0.5)
    // puts the layer at (1000, 1500).
    docLayer()->setOrigin({canvas.width * relative.x, canvas.height * relative.y});
}

// Builds a loose bundle from the info, in no group, so that a stored text can be compared with the
// present one. On success the caller owns the reference and must adopt it; on failure the
// out-argument is null.
int PCStackCtrlr::createLayerTextBundle(CFDictionaryRef info, KXCoreStackBundleText*& bundle)
{
    bundle = nullptr;
    KXCoreStackBundle* raw = nullptr;
    if (const int status = createBundleInstance(
            bundleInfoWithClassID(QLatin1String(PCModel::kGroupLayerText), QStringLiteral("bundle_layer_text")), raw);
        status != kKXNoError)
        return KX_LOGGED(status);
    // Adopted before loadInfo, so a failed load releases the bundle; detach hands the reference
    // over only once loading has worked.
    KXSharedPtrCpp<KXCoreStackBundle> made = KXAdopt(raw);
    auto* text = static_cast<KXCoreStackBundleText*>(made.get());
    KX_TRY(text->loadInfo(nullptr, info));
    bundle = static_cast<KXCoreStackBundleText*>(made.detach());
    return kKXNoError;
}

// Loads the info twice: into a temporary bundle to find out what differs, then into the real one.
// The comparison must precede reloadInfo, since afterwards both would hold the same text.
int PCStackCtrlr::reloadBundleLayerText(KXCoreStackBundle* target, CFDictionaryRef info)
{
    auto* bundle = static_cast<KXCoreStackBundleText*>(target);
    KXCoreStackBundleText* raw = nullptr;
    KX_TRY(createLayerTextBundle(info, raw));
    const KXSharedPtrCpp<KXCoreStackBundleText> incoming = KXAdopt(raw);
    bool imageChanged = true;
    bool originChanged = true;
    bundle->compareElements(incoming->textElement(), imageChanged, originChanged);

    // The old settings are saved before the reload overwrites them; they travel in the change
    // message as its old info.
    CFMutableDictionaryPtr old;
    KX_TRY(bundle->createInfo(nullptr, old));
    KX_TRY(bundle->reloadInfo(info));
    if (imageChanged)
        KX_TRY(configureLayerText(textCanvas(*this), textDocumentID(*this), nullptr));
    if (originChanged)
        placeLayerAtTextOrigin(bundle);
    // Sent after rendering and placement, so listeners find the stack already up to date. It goes
    // out even when neither picture nor origin changed.
    if (broadcaster() && broadcaster()->hasListeners()) {
        const auto message = KXMakeShared<KXCoreStackChangeMsg>();
        KX_TRY(message->addChange(kKXCoreStackChangeModify, bundle->parent()->classID(), bundle));
        if (KXCoreStackChange* change = message->lastChange())
            change->setOldInfo(old.get());
        message->setRebuildMaps(bundle->rebuildMaps());
        KX_TRY(broadcaster()->sendMessage(message.get()));
    }
    return kKXNoError;
}

int PCStackCtrlr::setLayerTextElement(KXCoreStackTextElement* element, bool processAsync)
{
    KXCoreStackBundleText* bundle = textBundle();
    KX_REQUIRE(bundle, kKXErrBadData);
    bool imageChanged = true;
    bool originChanged = true;
    // Compared before the new element is stored, while the bundle still holds the old one. The
    // element is stored even when both flags come back false; only the rendering and the message
    // are skipped.
    bundle->compareElements(element, imageChanged, originChanged);
    bundle->setTextElement(element);
    if (!imageChanged && !originChanged)
        return kKXNoError;
    // With nobody listening the text is rendered here at once, and processAsync plays no part.
    if (!broadcaster() || !broadcaster()->hasListeners()) {
        KX_TRY(configureLayerText(textCanvas(*this), textDocumentID(*this), nullptr));
        return kKXNoError;
    }
    // With listeners this method renders nothing itself; the message carries the layer, both
    // change flags and the wish for asynchronous work.
    const auto message = KXMakeShared<KXCoreStackChangeLayerTextMsg>();
    message->setLayer(dynamic_cast<KXCoreStackLayer*>(docLayer()));
    message->setImageChange(imageChanged);
    message->setOriginChange(originChanged);
    message->setProcessAsync(processAsync);
    broadcaster()->sendDidChangeTextImage(message.get());
    return kKXNoError;
}

// Compares without touching the stack's own bundle. A missing bundle or an info that fails to load
// counts as unchanged.
bool PCStackCtrlr::layerTextChanged(CFDictionaryRef info)
{
    KXCoreStackBundleText* bundle = textBundle();
    KXCoreStackBundleText* raw = nullptr;
    if (!bundle || KX_LOGGED(createLayerTextBundle(info, raw)) != kKXNoError)
        return false;
    const KXSharedPtrCpp<KXCoreStackBundleText> incoming = KXAdopt(raw);
    bool imageChanged = true;
    bool originChanged = true;
    bundle->compareElements(incoming->textElement(), imageChanged, originChanged);
    return imageChanged || originChanged;
}

// May add a text group and bundle to the stack, so even getters built on it, such as
// layerTextNewlyCreated and getLayerTextSettings, can change the model. The returned pointer is
// borrowed.
KXCoreStackBundleText* PCStackCtrlr::madeTextBundle()
{
    if (KXCoreStackBundleText* bundle = textBundle())
        return bundle;
    KXCoreStackGroup* madeGroup = nullptr;
    if (KX_LOGGED(makeLayerTextGroup(madeGroup)) != kKXNoError)
        return nullptr;
    const KXSharedPtrCpp<KXCoreStackGroup> group = KXAdopt(madeGroup);
    KXCoreStackBundle* made = nullptr;
    if (KX_LOGGED(makeLayerTextBundle(group.get(), made)) != kKXNoError)
        return nullptr;
    return dynamic_cast<KXCoreStackBundleText*>(made);
}

bool PCStackCtrlr::layerTextNewlyCreated()
{
    KXCoreStackBundleText* bundle = madeTextBundle();
    return bundle && bundle->newlyCreated();
}

void PCStackCtrlr::setLayerTextNewlyCreated(bool created)
{
    if (KXCoreStackBundleText* bundle = madeTextBundle())
        bundle->setNewlyCreated(created);
}

bool PCStackCtrlr::showLayerTextToolArea()
{
    KXCoreStackBundleText* bundle = textBundle();
    if (!bundle)
        return false;
    KXCoreFilterText* filter = bundle->textFilter();
    // The stored flag counts only once the filter has entries: with none, the area shows even if
    // the flag is false.
    return !filter || filter->entries().empty() || bundle->showTextToolArea();
}

// Sends a plain modify message without old info. The method returns nothing, so a failed send is
// dropped.
void PCStackCtrlr::setShowLayerTextToolArea(bool show)
{
    KXCoreStackBundleText* bundle = madeTextBundle();
    if (!bundle)
        return;
    bundle->setShowTextToolArea(show);
    if (docLayer())
        docLayer()->childChanged({});
    if (broadcaster() && broadcaster()->hasListeners()) {
        const auto message = KXMakeShared<KXCoreStackChangeMsg>();
        if (message->addChange(kKXCoreStackChangeModify, bundle->parent()->classID(), bundle) == kKXNoError)
            (void)broadcaster()->sendMessage(message.get());
    }
}

KXSharedPtrCpp<KXCoreStackTextElements> PCStackCtrlr::getLayerTextSettings()
{
    KXCoreStackBundleText* bundle = madeTextBundle();
    return bundle ? bundle->textInfo() : KXSharedPtrCpp<KXCoreStackTextElements>();
}

// Only writes the origin into the filter: no rendering, no move of the layer, no message. Without
// a bundle or filter it still reports success.
int PCStackCtrlr::updateLayerTextOrientation(_KXPointF origin, float angle)
{
    (void)angle;
    if (KXCoreStackBundleText* bundle = textBundle())
        if (KXCoreFilterText* filter = bundle->textFilter())
            filter->setTextOrigin(origin);
    return kKXNoError;
}

int PCStackCtrlr::reloadBundle(KXCoreStackBundle* bundle, const __CFDictionary* info)
{
    // This check is what allows reloadBundleLayerText to use a static_cast; a null bundle goes to
    // the base class.
    if (bundle && bundle->supportsLayerText())
        return reloadBundleLayerText(bundle, info);
    return KXCoreStackCtrlr::reloadBundle(bundle, info);
}
