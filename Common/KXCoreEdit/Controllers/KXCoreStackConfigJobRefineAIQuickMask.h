#pragma once

#include "Common/KXCoreEdit/Controllers/KXCoreStackConfigJob.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXSharedPtr.h"

#include <functional>

class KXAIQuickMaskRefine;
class KXAIQuickMaskSelection;
class KXCorePixelPair;
class PCStackCtrlr;
class PCStackDocCtrlr;

/// Refines a quick-mask selection into a soft 16-bit mask on a pool thread. It works on the layer's stack itself
/// when that already holds the photo's pixels for the matting version (the work then only reads it), else on a
/// copy; on success the pixels go back to the original stack for the next job. A newer job of the same document
/// replaces a waiting one.
class KXCoreStackConfigJobRefineAIQuickMask final : public KXCoreStackConfigJob {
public:
    using Callback = std::function<void(KXCoreStackConfigJob*)>;

    KXCoreStackConfigJobRefineAIQuickMask();
    ~KXCoreStackConfigJobRefineAIQuickMask() override;

    /// On the calling thread, before submission.
    int initialize(PCStackDocCtrlr* doc, PCStackCtrlr* ctrlr, const KXAIQuickMaskSelection& selection, bool paintOut,
                   int mattingVersion);
    void setCB(Callback callback) { mCallback = std::move(callback); }

    PCStackDocCtrlr* origDocCtrlr() const { return mOrigDocCtrlr.get(); }
    void setOrigDocCtrlr(PCStackDocCtrlr* doc);
    PCStackCtrlr* origStackCtrlr() const { return mOrigStackCtrlr.get(); }
    void setOrigStackCtrlr(PCStackCtrlr* ctrlr);
    PCStackCtrlr* stackCtrlr() const { return mStackCtrlr.get(); }
    void setStackCtrlr(PCStackCtrlr* ctrlr);
    KXAIQuickMaskRefine* refine() const { return mRefine.get(); }
    void setRefine(KXAIQuickMaskRefine* refine);
    /// The refine object's photo pixels, or null.
    __KXImage* origImagePixels() const;
    /// The refined mask the work made, or null.
    KXCorePixelPair* refineMaskPixels() const { return mRefineMaskPixels.get(); }
    void setRefineMaskPixels(KXCorePixelPair* pixels);
    /// True when the work had to make the photo's pixels.
    bool createdImagePixels() const { return mCreatedImagePixels; }

    void run() override;
    void processMainThread() override;
    bool allowOneJob() override { return true; }
    const void* coalescingKey() const override { return mOrigDocCtrlr.get(); }

private:
    Callback mCallback;
    KXSharedPtrCpp<KXAIQuickMaskRefine> mRefine;
    KXSharedPtrCpp<KXCorePixelPair> mRefineMaskPixels;
    KXSharedPtrCpp<PCStackCtrlr> mStackCtrlr;
    KXSharedPtrCpp<PCStackCtrlr> mOrigStackCtrlr;
    KXSharedPtrCpp<PCStackDocCtrlr> mOrigDocCtrlr;
    bool mCreatedImagePixels = false;
};
