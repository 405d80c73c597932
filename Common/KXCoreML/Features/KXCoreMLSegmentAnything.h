#pragma once

#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXGeometry.h"

#include <cstdint>

class IKXCoreStackCtrlr;
class IKXHostConfig;
class IKXSegmentMap;
class KXConfig;
class KXCoreImage;
class KXCoreMLInferenceJob;
class KXCoreMLSegmentAnythingMaskState;
struct __KXImage;
struct __KXProgress;

/// Segment anything for one photo and model version: the image features of the photo, made once by the encoder job
/// that `initialize` prepares, and the decoder jobs that turn a mask state's prompts into a selection mask. The model's
/// working space is the photo scaled so that its longer side is 1024 pixels.
///
/// Shared by counted references. It has no lock: the features are written by the encoder job only, so no decoder job
/// may start before that job has finished; after that any thread may ask for masks.
class KXCoreMLSegmentAnything : public CBaseCore {
public:
    /// The side of the model's square input.
    static constexpr int kImageSize = 1024;
    /// The render of the photo that the encoder sees.
    static constexpr const char* kRenderID = "SegmentAnything";

    int versionID() const { return mVersionID; }
    float scaleFactor() const { return mScaleFactor; }
    _KXRectF imageRect() const { return mImageRect; }
    const KXCoreMLTensor& imageFeatures() const { return mImageFeatures; }

    /// Prepares the encoder job for the controller's photo; the caller runs it. The controller's renders for the
    /// encoder are dropped again on every path.
    int initialize(IKXCoreStackCtrlr* ctrlr, int versionID, KXCoreMLInferenceJob& job);
    /// Prepares a decoder job, on the CPU with one thread, for the prompts of `state` that have no mask yet. The job
    /// owns the decoder, whose `maskState` holds the result after the run.
    int fillInDecoderJob(const KXCoreMLSegmentAnythingMaskState& state, int priority, KXCoreMLInferenceJob& job) const;
    /// The mask of `state` at `scale` of the photo, refined with `image` (and the quick mask) by image matting when an
    /// image is given. Runs the decoder, synchronously, only when the state lacks the mask of all its prompts. `out`
    /// is the caller's on success. Virtual so that a stand-in can answer for the model.
    virtual int createMaskPixels(float scale, const KXCoreMLSegmentAnythingMaskState& state, __KXImage* image,
                                 IKXSegmentMap* quickMask, int priority, uint64_t maxThreads, __KXProgress* progress,
                                 __KXImage*& out) const;
    /// The same as an engine image over the pixels.
    int createMaskImage(float scale, const KXCoreMLSegmentAnythingMaskState& state, __KXImage* image,
                        IKXSegmentMap* quickMask, int priority, uint64_t maxThreads, __KXProgress* progress,
                        KXCoreImage*& out) const;
    /// Keeps a copy of the encoder's output.
    int setImageFeatures(const KXCoreMLTensor& features);

    /// Reads the configuration bundle "segment_anything", now and whenever the configuration is saved.
    static int registerModel(IKXHostConfig* hostConfig);
    /// Whether a preview bundle is inserted while prompts are edited ("preview_bundle_insert"; true by default).
    static bool previewBundleInsert();
    /// Whether a model for the version is installed.
    static bool versionSupported(int versionID);

private:
    static void loadConfig(KXConfig* config);
    int createRefinedMaskPixels(__KXImage* image, IKXSegmentMap* quickMask, __KXImage* mask, int mattingVersion,
                                int priority, uint64_t maxThreads, __KXProgress* progress, __KXImage*& out) const;
    int createResizedMaskPixels(float scale, __KXImage* mask, __KXImage*& out) const;

    int mVersionID = 0;
    _KXRectF mImageRect {};
    float mScaleFactor = 1.0f;
    KXCoreMLTensor mImageFeatures;
};
