/*
 * Keeps the segment-anything objects and refine pixels of a layer stack in maps keyed by kind, and
 * puts the overlay bundles that show AI masks into groups of the stack. A make method first looks
 * for what is already held and builds only when nothing is found. Its out parameter then carries
 * one reference that the caller must release, whereas the plain getters return borrowed pointers.
 * Clearing empties the maps, and rebuilding then tells the bundles that use segment-anything to
 * refresh themselves. The quick mask is shared with other threads through mAIMutex, so it is
 * copied under the lock and used after the lock is released.
 */
#include "Common/KXCoreEdit/Controllers/PCStackCtrlr.h"

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleAIQuickMaskOverlay.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleGenerativeEraserOverlay.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleSegmentAnythingOverlay.h"
#include "Common/KXCoreEdit/Controllers/IKXCoreStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/KXCoreStackChangeMsg.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMask.h"
#include "Common/KXCoreEdit/Masks/KXAIQuickMaskRefine.h"
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackGroup.h"
#include "Common/KXCoreEdit/Stack/KXCoreStackModel.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnything.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceJob.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Platform/Core/KXErrors.h"

#include <QMutexLocker>

// The segment-anything objects of a layer stack, one per model kind, each made on first need by running its encoder
// job on the asking thread, which waits for it.

KXCoreMLSegmentAnything* PCStackCtrlr::segmentAnything(int kind)
{
    // A plain lookup that never starts an encoder job. The pointer is borrowed from the map, so it
    // must be retained if it has to outlive the next clearSegmentAnything.
    const auto found = mSegmentAnything.find(kind);
    return found == mSegmentAnything.end() ? nullptr : found->second.get();
}

void PCStackCtrlr::insertSegmentAnything(KXCoreMLSegmentAnything* service)
{
    // The map takes a reference of its own. An object already stored under the same version is
    // replaced and its reference dropped.
    mSegmentAnything[service->versionID()] = KXSharedPtrCpp<KXCoreMLSegmentAnything>::retain(service);
}

int PCStackCtrlr::makeSegmentAnything(__KXProgress* progress, int version, KXCoreMLSegmentAnything*& service)
{
    service = nullptr;
    // A hit needs a non-null pointer as well as a key, so an entry holding null leads to a new
    // object being made.
    if (const auto found = mSegmentAnything.find(version); found != mSegmentAnything.end() && found->second) {
        service = KXSharedPtrCpp<KXCoreMLSegmentAnything>::retain(found->second.get()).detach();
        return kKXNoError;
    }
    const auto made = KXMakeShared<KXCoreMLSegmentAnything>();
    KXCoreMLInferenceJob job;
    KX_TRY(made->initialize(this, version, job));
    job.setProgress(progress);
    // The bias passes through a signed 64-bit value before it becomes unsigned, so a negative one
    // wraps to a huge number: -1 becomes 18446744073709551615.
    job.setPriority(uint64_t(int64_t(inferencePriorityBias())));
    KX_TRY(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job));
    // Stored only after the job has succeeded. A failed initialize or job returns earlier and
    // leaves no entry, so the next call tries again.
    insertSegmentAnything(made.get());
    service = KXSharedPtrCpp<KXCoreMLSegmentAnything>::retain(made.get()).detach();
    return kKXNoError;
}

int PCStackCtrlr::clearSegmentAnything()
{
    // Clearing drops the map's references only; a caller that retained an object through
    // makeSegmentAnything still holds it.
    mSegmentAnything.clear();
    mRefineMaskOriginalPixels.clear();
    unloadCachedPixels();
    return kKXNoError;
}

int PCStackCtrlr::rebuildSegmentAnything()
{
    // The objects are made again only when a bundle asks for one.
    KX_TRY(clearSegmentAnything());
    KX_TRY(rebuildSegmentAnythingBundles(nullptr));
    return kKXNoError;
}

int PCStackCtrlr::rebuildSegmentAnythingBundles(KXCoreStackChangeMsg* message)
{
    // Repeated from clearSegmentAnything because this method can also be called on its own, and
    // the refine pixels must not outlast a rebuild.
    mRefineMaskOriginalPixels.clear();
    return walkBundlesFromLast([message](KXCoreStackBundle* bundle) {
        // The casts to int give the returns one common type, which a lambda without a declared
        // return type requires.
        if (!bundle->usesSegmentAnything())
            return int(kKXNoError);
        KX_TRY(bundle->rebuildSegmentAnything());
        // The message is optional. rebuildSegmentAnything passes null, so the bundles are rebuilt
        // without a change being recorded.
        if (message) {
            KX_TRY(message->addChange(kKXCoreStackChangeModify, bundle->parent()->classID(), bundle));
        }
        return int(kKXNoError);
    });
}

int PCStackCtrlr::refineMaskOriginalImagePixelsCopy(int kind, __KXImage*& pixels)
{
    pixels = nullptr;
    // Cached pixels are shared, not duplicated: the caller gets another reference to the same
    // image.
    if (__KXImage* held = refineMaskOriginalImagePixels(kind)) {
        pixels = KXRetainC(held).detach();
        return kKXNoError;
    }
    KXCoreImage* made = nullptr;
    KX_TRY(KXAIQuickMaskRefine::createOptimalRefineImage(this, kind, made));
    // Adopting the raw pointer at once means the image is released on every later return,
    // including a failed render.
    const KXSharedPtrCpp<KXCoreImage> image = KXAdopt(made);
    const auto job = KXMakeShared<KXCorePixelJob>(image, KXCorePixelJob::kRenderModeAuto);
    job->setPixelOriginToZero(false);
    job->setUseGPU(preferGPU(), true);
    KX_TRY(KXCorePixelCreator::sharedInstance()->renderJobSync(job));
    // Cached before being handed out, so the next call for this kind returns from the lookup at
    // the top without rendering.
    setRefineMaskOriginalImagePixels(kind, job->pixels());
    pixels = KXRetainC(job->pixels()).detach();
    return kKXNoError;
}

// The overlays.

namespace {

/// The single bundle of a group, cast to the overlay's kind; null when the group holds none or several.
template <class Overlay>
Overlay* onlyOverlay(KXCoreStackGroup* group)
{
    if (!group || group->childCount() != 1)
        return nullptr;
    return dynamic_cast<Overlay*>(group->children().front());
}

/// The group's overlay, else a new one made by `make`, named and weighted, appended to the group.
template <class Overlay>
int findOrMakeOverlay(PCStackCtrlr& ctrlr, const char* groupID, const char* name,
                      const std::function<int(Overlay&)>& fill, Overlay*& overlay)
{
    overlay = nullptr;
    KXCoreStackGroup* group = nullptr;
    KX_TRY(ctrlr.makeGroup(QLatin1String(groupID), group));
    if (Overlay* found = onlyOverlay<Overlay>(group)) {
        overlay = KXSharedPtrCpp<Overlay>::retain(found).detach();
        return kKXNoError;
    }
    const auto made = KXMakeShared<Overlay>();
    made->setBundleName(QLatin1String(name));
    made->setWeight(100);
    // Filling comes before insertion, so when it fails the new overlay is released and the group
    // never receives it. An overlay that was found skips this step and keeps the state it has.
    KX_TRY(fill(*made));
    KX_TRY(ctrlr.insertBundleAtIndex(group, -1, made.get(), static_cast<KXCoreStackChangeMsg*>(nullptr)));
    // This reference belongs to the caller; the one in made ends with the function.
    overlay = KXSharedPtrCpp<Overlay>::retain(made.get()).detach();
    return kKXNoError;
}

} // namespace

int PCStackCtrlr::makeAIQuickMaskOverlay(KXCoreStackBundleAIQuickMaskOverlay*& overlay)
{
    return findOrMakeOverlay<KXCoreStackBundleAIQuickMaskOverlay>(
        *this, PCModel::kGroupQuickMask, "AI QuickMask Overlay",
        [this](KXCoreStackBundleAIQuickMaskOverlay& made) {
            KXSharedPtrCpp<KXAIQuickMask> held;
            {
                // The lock covers just the pointer copy. The copied reference keeps the mask alive
                // while it is passed on after the lock is gone.
                const QMutexLocker lock(&mAIMutex);
                held = mAIQuickMask;
            }
            made.setAIQuickMask(held.get());
            return int(kKXNoError);
        },
        overlay);
}

int PCStackCtrlr::makeSegmentAnythingOverlay(int kind, KXCoreStackBundleSegmentAnythingOverlay*& overlay)
{
    return findOrMakeOverlay<KXCoreStackBundleSegmentAnythingOverlay>(
        *this, PCModel::kGroupSegmentAnything, "SegmentAnythingOverlay",
        [this, kind](KXCoreStackBundleSegmentAnythingOverlay& made) {
            // Uses whatever the map holds for this kind and runs no encoder, so the overlay
            // receives null if makeSegmentAnything has not succeeded for it. The kind matters only
            // for a new overlay.
            made.setSegmentAnything(segmentAnything(kind));
            return int(kKXNoError);
        },
        overlay);
}

int PCStackCtrlr::makeGenerativeEraserOverlay(KXCoreStackBundleGenerativeEraserOverlay*& overlay)
{
    return findOrMakeOverlay<KXCoreStackBundleGenerativeEraserOverlay>(
        *this, PCModel::kGroupGenerativeEraser, "GenerativeEraserOverlay",
        [](KXCoreStackBundleGenerativeEraserOverlay& made) {
            KXCoreStackMaskGroup* mask = nullptr;
            return made.makeMask(mask);
        },
        overlay);
}

namespace {

int removeOverlayGroup(PCStackCtrlr& ctrlr, const char* groupID)
{
    KXCoreStackGroup* group = ctrlr.groupWithClassID(QLatin1String(groupID));
    // A missing group counts as success, so removing an overlay twice does no harm. The document's
    // crop controller is invalidated only when a group was really removed.
    if (!group)
        return kKXNoError;
    KX_TRY(ctrlr.removeGroup(group));
    if (IKXCoreStackDocCtrlr* doc = ctrlr.docCtrlr())
        doc->invalidateCropStackCtrlr();
    return kKXNoError;
}

} // namespace

int PCStackCtrlr::removeAIQuickMaskOverlay()
{
    return removeOverlayGroup(*this, PCModel::kGroupQuickMask);
}

int PCStackCtrlr::removeSegmentAnythingOverlay()
{
    return removeOverlayGroup(*this, PCModel::kGroupSegmentAnything);
}

int PCStackCtrlr::removeGenerativeEraserOverlay()
{
    return removeOverlayGroup(*this, PCModel::kGroupGenerativeEraser);
}

KXCoreStackBundleSegmentAnythingOverlay* PCStackCtrlr::segmentAnythingOverlay()
{
    KXCoreStackGroup* group = groupWithClassID(QLatin1String(PCModel::kGroupSegmentAnything));
    // Takes the first child even when there are several, unlike onlyOverlay, which wants exactly
    // one. The result is borrowed, and null if the first child is of another type.
    if (!group || group->childCount() == 0)
        return nullptr;
    return dynamic_cast<KXCoreStackBundleSegmentAnythingOverlay*>(group->children().front());
}

bool PCStackCtrlr::setAIQuickMaskOverlayBlurRadius(float radius)
{
    KXCoreStackGroup* group = groupWithClassID(QLatin1String(PCModel::kGroupQuickMask));
    auto* overlay = group && group->childCount() > 0
                      ? dynamic_cast<KXCoreStackBundleAIQuickMaskOverlay*>(group->children().front())
                      : nullptr;
    // The blur radius is set only on an overlay that exists; unlike
    // setAIQuickMaskOverlaySelection, this method does not make one.
    if (!overlay) {
        (void)KX_LOGGED(kKXErrBadData);
        return false;
    }
    return overlay->setBlurRadius(radius);
}

bool PCStackCtrlr::setAIQuickMaskOverlaySelection(const KXAIQuickMaskSelection& keep,
                                                  const KXAIQuickMaskSelection& drop)
{
    KXCoreStackBundleAIQuickMaskOverlay* made = nullptr;
    if (makeAIQuickMaskOverlay(made) != kKXNoError || !made)
        return false;
    // Takes over the reference that the make method handed out, so it is released on return.
    const auto overlay = KXSharedPtrCpp<KXCoreStackBundleAIQuickMaskOverlay>::adopt(made);
    return overlay->setSelection(keep, drop);
}

bool PCStackCtrlr::setSegmentAnythingOverlayEnabled(bool enabled)
{
    KXCoreStackBundleSegmentAnythingOverlay* overlay = segmentAnythingOverlay();
    // True means the state really changed; false covers both a missing overlay and one already in
    // the wanted state.
    if (!overlay || overlay->enabled() == enabled)
        return false;
    overlay->setEnabled(enabled);
    return true;
}

bool PCStackCtrlr::setSegmentAnythingOverlayMaskState(const KXCoreMLSegmentAnythingMaskState& state,
                                                      KXCoreMLSegmentAnythingMaskState& current)
{
    KXCoreStackBundleSegmentAnythingOverlay* overlay = segmentAnythingOverlay();
    // Without an overlay the call is skipped, so current keeps the value the caller gave it.
    return overlay && overlay->setMaskState(state, current);
}

void PCStackCtrlr::setSegmentAnythingOverlayMaskStatePixels(const KXCoreMLSegmentAnythingMaskState& state)
{
    if (KXCoreStackBundleSegmentAnythingOverlay* overlay = segmentAnythingOverlay())
        overlay->setMaskStatePixels(state);
}

int PCStackCtrlr::updateAIQuickMaskMattingVersion()
{
    for (KXCoreStackNode* node : stackModel()->children()) {
        auto* group = dynamic_cast<KXCoreStackGroup*>(node);
        if (!group)
            continue;
        for (KXCoreStackNode* child : group->children()) {
            auto* bundle = dynamic_cast<KXCoreStackBundle*>(child);
            // Only masks of bundles directly inside a top-level group are reached. Bundles without
            // a mask are passed over, and the first error ends the walk.
            if (KXCoreStackMaskGroup* mask = bundle ? bundle->mask() : nullptr)
                KX_TRY(mask->updateAIQuickMaskMattingVersion());
        }
    }
    return kKXNoError;
}

void PCStackCtrlr::carryAISegmentationTo(PCStackCtrlr& clone)
{
    KXSharedPtrCpp<KXAIQuickMask> mask;
    {
        const QMutexLocker lock(&mAIMutex);
        mask = mAIQuickMask;
    }
    // Called after the lock is released, so this controller's mutex is not held while the clone is
    // being changed.
    if (mask)
        clone.setAIQuickMask(mask.get());
    // The clone shares the same objects, so no encoder has to run again. Entries it already has
    // under other versions stay.
    for (const auto& [kind, service] : mSegmentAnything)
        clone.insertSegmentAnything(service.get());
    for (const auto& [kind, pixels] : mRefineMaskOriginalPixels)
        clone.setRefineMaskOriginalImagePixels(kind, pixels.get());
}
