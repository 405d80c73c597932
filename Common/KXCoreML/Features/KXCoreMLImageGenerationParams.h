#pragma once

#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Core/KXString.h"

#include <QString>

#include <cstdint>
#include <tuple>
#include <vector>

/// A generation method: the low byte is its family (the mode), the upper 24 bits its variant, which for the on-device
/// families is the version of the model's problem.
enum KXCoreMLImageGenerationID : uint32_t {
    kKXCoreMLImageGenerationNone = 0,
    kKXCoreMLImageGenerationModeRemote = 2,
    kKXCoreMLImageGenerationModeLocalDiffusion = 3,
    kKXCoreMLImageGenerationModeLocalInpaint = 4,
    kKXCoreMLImageGenerationStabilityAI = 0x102, ///< The outside image-edit service, with the user's key.
    kKXCoreMLImageGenerationCloud = 0x202,       ///< The remote inference service's image-edit problem.
};

/// The diffusion schedulers.
enum KXCoreMLSchedulerAlgorithm : int32_t {
    kKXCoreMLSchedulerDDIM = 1,
    kKXCoreMLSchedulerDPMSolverMultistep = 2,
};

/// How the steps are spread over the training timesteps; other values take every training timestep.
enum KXCoreMLTimestepSpacing : int32_t {
    kKXCoreMLTimestepSpacingLeading = 0,
    kKXCoreMLTimestepSpacingTrailing = 1,
};

/// The settings of one generative fill: which method and how to run it. A plain value that the host fills and hands
/// by constant reference to `KXCoreMLImageGeneration`; no setter checks or clamps. The key for the outside service is
/// kept in memory only and written nowhere.
class KXCoreMLImageGenerationParams {
public:
    /// Stored, copied and compared only; its meaning is the host's.
    enum ROIMode : int32_t { kROIModeDefault = 2 };

    KXCoreMLImageGenerationParams() = default;
    KXCoreMLImageGenerationParams(const KXCoreMLImageGenerationParams&) = default;
    KXCoreMLImageGenerationParams(KXCoreMLImageGenerationParams&&) noexcept = default;
    KXCoreMLImageGenerationParams& operator=(const KXCoreMLImageGenerationParams&) = default;
    KXCoreMLImageGenerationParams& operator=(KXCoreMLImageGenerationParams&&) noexcept = default;
    ~KXCoreMLImageGenerationParams() = default;

    KXCoreMLImageGenerationID generationID() const { return mGenerationID; }
    void setGenerationID(KXCoreMLImageGenerationID id) { mGenerationID = id; }
    /// The family alone, the low byte.
    KXCoreMLImageGenerationID generationMode() const { return KXCoreMLImageGenerationID(mGenerationID & 0xFFu); }
    ROIMode roiMode() const { return mROIMode; }
    void setROIMode(ROIMode mode) { mROIMode = mode; }
    int32_t promptIndex() const { return mPromptIndex; }
    void setPromptIndex(int32_t index) { mPromptIndex = index; }
    int32_t negativePromptIndex() const { return mNegativePromptIndex; }
    void setNegativePromptIndex(int32_t index) { mNegativePromptIndex = index; }
    KXCoreMLSchedulerAlgorithm scheduler() const { return mScheduler; }
    void setScheduler(KXCoreMLSchedulerAlgorithm scheduler) { mScheduler = scheduler; }
    int32_t steps() const { return mSteps; }
    void setSteps(int32_t steps) { mSteps = steps; }
    KXCoreMLTimestepSpacing timestepSpacing() const { return mTimestepSpacing; }
    void setTimestepSpacing(KXCoreMLTimestepSpacing spacing) { mTimestepSpacing = spacing; }
    float guidanceScale() const { return mGuidanceScale; }
    void setGuidanceScale(float scale) { mGuidanceScale = scale; }
    float originalScale() const { return mOriginalScale; }
    void setOriginalScale(float scale) { mOriginalScale = scale; }
    bool useSuperResolution() const { return mUseSuperResolution; }
    void setUseSuperResolution(bool use) { mUseSuperResolution = use; }
    bool useHighResolutionFix() const { return mUseHighResolutionFix; }
    void setUseHighResolutionFix(bool use) { mUseHighResolutionFix = use; }
    float highResolutionFixStrength() const { return mHighResolutionFixStrength; }
    void setHighResolutionFixStrength(float strength) { mHighResolutionFixStrength = strength; }
    float maskExtendAmount() const { return mMaskExtendAmount; }
    void setMaskExtendAmount(float amount) { mMaskExtendAmount = amount; }
    const QString& stabilityAPIKey() const { return mStabilityAPIKey; }
    void setStabilityAPIKey(const QString& key) { mStabilityAPIKey = key; }

    /// The fourteen fields, in declaration order.
    auto toTuple() const
    {
        return std::tie(mGenerationID, mROIMode, mPromptIndex, mNegativePromptIndex, mScheduler, mSteps,
                        mTimestepSpacing, mGuidanceScale, mOriginalScale, mUseSuperResolution, mUseHighResolutionFix,
                        mHighResolutionFixStrength, mMaskExtendAmount, mStabilityAPIKey);
    }
    /// Floats by plain equality: a NaN equals nothing.
    bool operator==(const KXCoreMLImageGenerationParams& other) const { return toTuple() == other.toTuple(); }
    bool operator!=(const KXCoreMLImageGenerationParams& other) const { return !(*this == other); }

    /// Whether the parameters can be run for their method: a key of the outside service's form for it, and only the
    /// two known remote methods.
    bool isValid() const;

private:
    KXCoreMLImageGenerationID mGenerationID = kKXCoreMLImageGenerationNone;
    ROIMode mROIMode = kROIModeDefault;
    int32_t mPromptIndex = 0;
    int32_t mNegativePromptIndex = 0;
    KXCoreMLSchedulerAlgorithm mScheduler = kKXCoreMLSchedulerDPMSolverMultistep;
    int32_t mSteps = 8;
    KXCoreMLTimestepSpacing mTimestepSpacing = kKXCoreMLTimestepSpacingTrailing;
    float mGuidanceScale = 7.5f;
    float mOriginalScale = 1.5f;
    bool mUseSuperResolution = true;
    bool mUseHighResolutionFix = true;
    float mHighResolutionFixStrength = 0.3f;
    float mMaskExtendAmount = 300.0f;
    QString mStabilityAPIKey;
};

/// An outpainting's settings: the generation settings and the new canvas, where the photo's origin lands on it and
/// its size, in the photo's pixel units. Two records compare by their generation settings alone.
class KXCoreMLImageOutpaintParams : public KXCoreMLImageGenerationParams {
public:
    KXCoreMLImageOutpaintParams() = default;
    KXCoreMLImageOutpaintParams(const KXCoreMLImageOutpaintParams&) = default;
    KXCoreMLImageOutpaintParams(KXCoreMLImageOutpaintParams&&) noexcept = default;
    KXCoreMLImageOutpaintParams& operator=(const KXCoreMLImageOutpaintParams&) = default;
    KXCoreMLImageOutpaintParams& operator=(KXCoreMLImageOutpaintParams&&) noexcept = default;
    /// Replaces the generation settings and keeps the canvas.
    KXCoreMLImageOutpaintParams& operator=(const KXCoreMLImageGenerationParams& params)
    {
        KXCoreMLImageGenerationParams::operator=(params);
        return *this;
    }
    ~KXCoreMLImageOutpaintParams() = default;

    const _KXPointF& canvasOffset() const { return mCanvasOffset; }
    void setCanvasOffset(const _KXPointF& offset) { mCanvasOffset = offset; }
    const _KXSizeF& canvasSize() const { return mCanvasSize; }
    void setCanvasSize(const _KXSizeF& size) { mCanvasSize = size; }

private:
    _KXPointF mCanvasOffset {0, 0};
    _KXSizeF mCanvasSize {0, 0};
};

/// The outcome of one generation: a status, texts that go with it, the name of the method that made the pixels, and
/// the pixels, of which it holds one reference. Copies share the image; a move exchanges the two records.
class KXCoreMLImageGenerationResult {
public:
    enum Status : int32_t {
        kSuccess = 0,
        kRefused = 1,          ///< Refused or failed; the initial value. Also the safety check, and HTTP 403.
        kTransportFailed = 2,  ///< The request to the outside service never got an answer.
        kUnauthorized = 3,     ///< HTTP 401.
        kPaymentRequired = 4,  ///< HTTP 402.
        kNoImageInReply = 5,   ///< HTTP 200 without an image that could be read.
        kHTTPStatusBase = 1000 ///< Plus any other HTTP status.
    };

    KXCoreMLImageGenerationResult() = default;
    KXCoreMLImageGenerationResult(const KXCoreMLImageGenerationResult&) = default;
    KXCoreMLImageGenerationResult(KXCoreMLImageGenerationResult&& other) noexcept { swap(other); }
    KXCoreMLImageGenerationResult& operator=(const KXCoreMLImageGenerationResult&) = default;
    KXCoreMLImageGenerationResult& operator=(KXCoreMLImageGenerationResult&& other) noexcept
    {
        swap(other);
        return *this;
    }

    Status status() const { return mStatus; }
    void setStatus(Status status) { mStatus = status; }
    void setStatus(int status) { mStatus = Status(status); }
    const QString& generatorName() const { return mGeneratorName; }
    void setGeneratorName(const QString& name) { mGeneratorName = name; }
    const QString& statusTitle() const { return mStatusTitle; }
    void setStatusTitle(const QString& title) { mStatusTitle = title; }
    const QString& statusMessage() const { return mStatusMessage; }
    void setStatusMessage(const QString& message) { mStatusMessage = message; }
    /// A new reference; empty without an image.
    KXSharedPtrC<__KXImage> pixels() const { return mPixels; }
    void setPixels(const KXSharedPtrC<__KXImage>& pixels) { mPixels = pixels; }
    /// Releases the image, sets the status back to 1 and empties the texts.
    void clear();

    void swap(KXCoreMLImageGenerationResult& other) noexcept;

private:
    Status mStatus = kRefused;
    QString mGeneratorName;
    QString mStatusTitle;
    QString mStatusMessage;
    KXSharedPtrC<__KXImage> mPixels;
};

/// One method that the user can choose.
struct KXCoreMLImageGenerationMethod {
    KXCoreMLImageGenerationID generationID = kKXCoreMLImageGenerationNone;
    KXString name;
    KXString modelID; ///< Empty for the remote methods.
    bool available = false;
    std::vector<KXString> prompts;         ///< The model's predefined prompts; only latent-diffusion models have any.
    std::vector<KXString> negativePrompts; ///< Its predefined negative prompts.
};
