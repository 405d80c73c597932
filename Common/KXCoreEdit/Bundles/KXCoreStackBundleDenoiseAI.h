#pragma once

#include "Common/KXCoreEdit/Bundles/KXCoreStackBundle.h"
#include "Common/KXCoreML/Features/KXCoreMLDenoiseMethod.h"
#include "Common/KXCoreML/Features/KXCoreMLDenoiseParams.h"

#include <QString>

class KXCoreFilterDenoiseAI;
class KXCoreMLDenoiseOutput;
class KXCoreMLInferenceJob;
class KXCoreMLDenoiseSource;
class KXCoreStackCtrlr;
class KXCoreStackMips;
class KXQtPath;
struct __KXDocRawData;
struct __KXProgress;

/// The AI denoise (and deblur) bundle over its denoise filter. A new or reset bundle takes the process's default enable
/// state, which starts off: a photo is denoised only when someone asks for it.
///
/// Adjustable, after `beginAdjustment`, it holds the photo's denoise source and output: every preview render queues
/// the tiles of the visible region that aren't computed yet for the current amounts, and shows what the output holds
/// so far through its after mips. `applyAdjustment` runs the model over the whole photo, renders the bundle into the
/// controller's base pixels and drops the model state. Everything runs on the caller's thread (the document's
/// configure operation or a render); jobs run on the inference worker and reach the bundle only through the shared
/// output, the job type ID and the progress object.
class KXCoreStackBundleDenoiseAI final : public KXCoreStackBundle {
public:
    static const KXCoreStackBundleKind kKind;

    using Style = int32_t;

    /// The names of the two features, products' own.
    static inline const QString kDenoiseMarketingName = QStringLiteral("Hushlet AI");
    static inline const QString kDeblurMarketingName = QStringLiteral("Crispen");
    /// The preset names that `resetName` knows.
    static inline const QString kDetailsHighNoise = QStringLiteral("DetailsHighNoise");
    static inline const QString kDetailsDeblur = QStringLiteral("DetailsDeblur");
    static inline const QString kDetailsHighNoiseDeblur = QStringLiteral("DetailsHighNoiseDeblur");

    KXCoreStackBundleDenoiseAI();
    ~KXCoreStackBundleDenoiseAI() override;

    /// The enable state of every bundle made or reset from now on.
    static void setDefaultEnableState(bool enabled);
    static bool defaultEnableState();
    static Style getDefaultStyle();
    static void setDefaultStyle(Style style);
    /// 0.5 for style 0, 0.7 for style 1, else 1.0.
    static float lumaAmountForStyle(Style style);
    static float autoLumaValue() { return lumaAmountForStyle(getDefaultStyle()); }

    KXCoreMLDenoiseID denoiseID() const { return mDenoiseID; }
    KXCoreMLDeblurID deblurID() const { return mDeblurID; }
    /// A change is resolved against the available models, which may change either ID.
    void setDenoiseID(KXCoreMLDenoiseID id);
    void setDeblurID(KXCoreMLDeblurID id);
    bool isAutoLuma() const { return mAutoLuma; }
    void setAutoLuma(bool autoLuma);

    float noiseLumaAmount() const;
    void setNoiseLumaAmount(float amount);
    float noiseColorAmount() const;
    void setNoiseColorAmount(float amount);
    float noiseDetailAmount() const;
    void setNoiseDetailAmount(float amount);
    float deblurAmount() const;
    void setDeblurAmount(float amount);
    float microSharpenAmount() const;
    void setMicroSharpenAmount(float amount);

    /// The item of the denoise filter, item 0, and its filter; null when the bundle has none.
    KXCoreStackItem* blendStackItem() const { return stackItemAtIndex(0); }
    KXCoreFilterDenoiseAI* blendFilter() const;

    bool isAdjustable() const { return mSource && mOutput; }
    KXCFAImageInfoPattern pattern() const;
    KXSharedPtrC<__KXProgress> denoiseProgress() const { return mProgress; }
    const QString& chromaCacheKey() const { return mChromaCacheKey; }
    uint64_t jobTypeID() const { return mJobTypeID; }
    KXCoreMLDenoiseOutput* denoiseOutput() const { return mOutput.get(); }
    KXCoreStackMips* afterMips() const { return mAfterMips.get(); }

    /// Enters adjustable mode over the controller's chroma pixels and the RAW data; a RAW proxy stays idle.
    int beginAdjustment(__KXDocRawData* rawData, KXMetaDataOrientation orientation, bool, int, __KXProgress*);
    /// Runs the model over the whole photo, renders into the controller's base pixels, and ends adjustable mode.
    int applyAdjustment(int threads, __KXProgress* progress, bool cachePixels);
    void cancelAdjustment();
    /// Pausing drops the queued jobs; resuming asks for a new render and returns true.
    bool pause(bool paused);
    int copyDenoiseState(KXCoreStackBundleDenoiseAI* other);
    /// Whether the photo settings cache holds the result of the controller's orientation; `path` receives its file.
    bool resourcePath(KXQtPath& path);

    /// The model's settings from the filter of item 0; unchanged when it holds none.
    int updateParams(KXCoreMLDenoiseParams& params) const;
    /// Queues the missing tiles of `rect` (the stack's coordinates at 100 %) and loads what the output holds.
    int scheduleJob(const _KXRectF& rect);
    QString createChromaCacheKey(KXMetaDataOrientation orientation);

    int reset() override;
    int createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info) override;
    int loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info) override;
    int rotate(const KXCoreRotateParams& params) override;
    int copyPixels(KXCoreStackNode* source, const KXCoreStackCopyParams& params) override;
    int initWithBundleInfo(KXCoreStackBundleInfo* info) override;
    int reloadInfo(CFDictionaryRef info) override;
    int resetName(KXCoreStackResetNameParams& params) override;
    int createFiltersImage(KXCoreStackCreateImageParams& params, KXCoreImage* input, KXCoreImage*& out) override;
    bool needsToBuildPixels() override { return enabled(); }
    int addCachedItems(KXCoreStackCachedItemGroup& items) const override;

private:
    void resetModelDefaults();
    void resolveAndInvalidate(bool denoiseChanged);
    void readArchiveKeys(CFDictionaryRef info);
    int loadAfterImage(__KXImage* image, uint64_t generation);
    void saveCachedChromaPixelPair(KXCorePixelPair* pair, bool save, KXMetaDataOrientation orientation);
    int loadCachedChromaPixelPair(KXSharedPtrCpp<KXCorePixelPair>& pair, KXMetaDataOrientation orientation);
    int queueJob(KXCoreMLInferenceJob& job, uint64_t priorityBias);
    KXCoreStackCtrlr* controller() const;
    float itemFloat(CFStringRef key) const;
    void setItemFloat(CFStringRef key, float value);
    void setDenoiseSource(KXCoreMLDenoiseSource* source);
    void setDenoiseOutput(KXCoreMLDenoiseOutput* output);

    KXSharedPtrCpp<KXCoreMLDenoiseSource> mSource;
    KXSharedPtrCpp<KXCoreMLDenoiseOutput> mOutput;
    uint64_t mJobTypeID = 0;
    bool mPaused = false;
    KXSharedPtrC<__KXProgress> mProgress;
    KXSharedPtrCpp<KXCoreStackMips> mAfterMips;
    uint64_t mAfterGeneration = 0;
    KXCoreMLDenoiseID mDenoiseID = kKXCoreMLDenoiseIDAny;
    KXCoreMLDeblurID mDeblurID = kKXCoreMLDeblurIDAny;
    bool mAutoLuma = true;
    QString mChromaCacheKey;
};
