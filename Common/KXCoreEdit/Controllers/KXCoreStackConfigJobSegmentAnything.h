#pragma once

#include "Common/KXCoreEdit/Controllers/KXCoreStackConfigJob.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnything.h"
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnythingMaskState.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXSharedPtr.h"

#include <functional>

class KXAIQuickMask;
class PCStackCtrlr;
class PCStackDocCtrlr;

/// Refines a segment-anything mask at full size on a pool thread, with the photo's pixels for the state's matting
/// version and the stack's segment map. When the layer's stack already holds those pixels, everything the work needs
/// is taken from it on the submitting thread and the pool thread never touches it; otherwise the work runs on a copy.
/// On success the pixels go back to the original stack for the next job. A newer job of the same document replaces a
/// waiting one.
class KXCoreStackConfigJobSegmentAnything final : public KXCoreStackConfigJob {
public:
    using Callback = std::function<void(KXCoreStackConfigJob*)>;

    KXCoreStackConfigJobSegmentAnything();
    ~KXCoreStackConfigJobSegmentAnything() override;

    /// On the calling thread, before submission.
    int initialize(PCStackDocCtrlr* doc, PCStackCtrlr* ctrlr, const KXCoreMLSegmentAnythingMaskState& state);
    void setCB(Callback callback) { mCallback = std::move(callback); }

    const KXCoreMLSegmentAnythingMaskState& maskState() const { return mMaskState; }
    KXCoreMLSegmentAnything* segmentAnything() const { return mSegmentAnything.get(); }
    void setSegmentAnything(KXCoreMLSegmentAnything* service);
    /// The photo's pixels that the refinement starts from, or null.
    __KXImage* oringinalImagePixels() const { return mOriginalImagePixels.get(); }
    void setOringinalImagePixels(__KXImage* pixels);
    /// True when the work had to make the photo's pixels.
    bool createdOringinalImagePixels() const { return mCreatedOriginalImagePixels; }
    /// The refined mask the work made, or null.
    __KXImage* refineMaskPixels() const { return mRefineMaskPixels.get(); }
    void setRefineMaskPixels(__KXImage* pixels);
    PCStackCtrlr* stackCtrlr() const { return mStackCtrlr.get(); }
    void setStackCtrlr(PCStackCtrlr* ctrlr);
    PCStackCtrlr* origStackCtrlr() const { return mOrigStackCtrlr.get(); }
    void setOrigStackCtrlr(PCStackCtrlr* ctrlr);
    PCStackDocCtrlr* origDocCtrlr() const { return mOrigDocCtrlr.get(); }
    void setOrigDocCtrlr(PCStackDocCtrlr* doc);

    void run() override;
    void processMainThread() override;
    bool allowOneJob() override { return true; }
    const void* coalescingKey() const override { return mOrigDocCtrlr.get(); }

private:
    Callback mCallback;
    KXCoreMLSegmentAnythingMaskState mMaskState;
    KXSharedPtrCpp<KXCoreMLSegmentAnything> mSegmentAnything;
    KXImagePtr mOriginalImagePixels;
    bool mCreatedOriginalImagePixels = false;
    KXImagePtr mRefineMaskPixels;
    KXSharedPtrCpp<PCStackCtrlr> mStackCtrlr;
    KXSharedPtrCpp<PCStackCtrlr> mOrigStackCtrlr;
    KXSharedPtrCpp<PCStackDocCtrlr> mOrigDocCtrlr;
    KXSharedPtrCpp<KXAIQuickMask> mQuickMask;
};
