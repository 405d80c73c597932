#pragma once

#include "Common/KXCoreEdit/Controllers/KXCoreStackConfigOp.h"

class KXCorePixelPair;
class KXCoreStackBundleRetouch;
class KXCoreStackGroupRetouch;
class PCStackCtrlr;

/// Replays retouch strokes into a layer's base pixels: every bundle of a retouch group in order (group mode), or one
/// bundle (single mode, when a bundle is set). Erase bundles without a stored result work in an inverse-gamma space;
/// one working copy in that space serves a run of consecutive erase bundles and is written back before the next
/// bundle of another kind, and at the end of the run whatever happened. In group mode at 100 % with caching on, the
/// retouched pixels become the group's cache for the photo when it has none yet.
///
/// Holds the group, the bundle and the pixels; the stack controller is borrowed. Runs on the thread of its run.
class PCStackConfigOpRetouch final : public KXCoreStackConfigOp {
public:
    PCStackConfigOpRetouch();
    ~PCStackConfigOpRetouch() override;

    void initGroup(KXCoreStackGroupRetouch* group, PCStackCtrlr* ctrlr, KXCorePixelPair* pixels);
    void initSingle(KXCoreStackBundleRetouch* bundle, PCStackCtrlr* ctrlr, KXCorePixelPair* pixels);
    void setGroup(KXCoreStackGroupRetouch* group);
    void setBundle(KXCoreStackBundleRetouch* bundle);
    void setPixels(KXCorePixelPair* pixels);
    /// The enabled flag handed to the single bundle.
    void setApply(bool apply) { mApply = apply; }

    int run() override;
    QString title() override;
    bool isRetouchJob() override { return true; }

    KXCoreStackGroupRetouch* group() const { return mGroup.get(); }
    KXCoreStackBundleRetouch* bundle() const { return mBundle.get(); }
    KXCorePixelPair* pixels() const { return mPixels.get(); }
    /// The working copy in inverse gamma while a run of erase bundles applies; null otherwise.
    KXCorePixelPair* invGammaPixels() const { return mInvGammaPixels.get(); }
    float gamma() const { return mGamma; }

protected:
    /// The pixels a bundle applies to: the inverse-gamma copy (made on first need) or, after writing any copy back,
    /// the operation's own pixels.
    int getApplyImage(bool inverse, KXCorePixelPair*& pixels);
    /// Writes an inverse-gamma copy back and drops it; pixels living on the GPU then keep only their texture.
    int flushApplyImage();
    int createInvGammaPixelPair(KXCorePixelPair* source, KXSharedPtrCpp<KXCorePixelPair>& out);
    int revertInvGamma(KXCorePixelPair* source, KXCorePixelPair* destination);

private:
    int runGroup();
    int runSingle();
    /// Renders the source's preferred image through a power filter, synchronously.
    int renderGamma(KXCorePixelPair* source, float exponent, bool toTextureLikeSource, int threads,
                    KXCorePixelPair& out);

    float mGamma = 3.0f;
    PCStackCtrlr* mCtrlr = nullptr;
    KXSharedPtrCpp<KXCoreStackGroupRetouch> mGroup;
    KXSharedPtrCpp<KXCorePixelPair> mPixels;
    KXSharedPtrCpp<KXCoreStackBundleRetouch> mBundle;
    bool mApply = false;
    KXSharedPtrCpp<KXCorePixelPair> mInvGammaPixels;
    /// Whether a bundle has retouched the inverse-gamma copy: only then is it brought back, as each way through the
    /// gamma rounds the pixels.
    bool mInvGammaRetouched = false;
};

/// Makes every retouch bundle of a group store its edits for the photo, then calls the reconfigure callback (which
/// saves the group's cache) and the thumbnail callback. The results of the bundles and callbacks don't stop the run;
/// only the display may. Holds the group; runs on the thread of its run.
class PCStackConfigOpRetouchCacheEdits final : public KXCoreStackConfigOp {
public:
    using Callback = std::function<int()>;

    PCStackConfigOpRetouchCacheEdits();
    ~PCStackConfigOpRetouchCacheEdits() override;

    void setGroup(KXCoreStackGroupRetouch* group);
    void setReconfigureCB(Callback callback) { mReconfigureCB = std::move(callback); }
    void setThumbnailCB(Callback callback) { mThumbnailCB = std::move(callback); }
    KXCoreStackGroupRetouch* group() const { return mGroup.get(); }

    int run() override;
    QString title() override;

private:
    KXSharedPtrCpp<KXCoreStackGroupRetouch> mGroup;
    Callback mReconfigureCB;
    Callback mThumbnailCB;
};
