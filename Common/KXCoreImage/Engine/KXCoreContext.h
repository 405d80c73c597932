#pragma once

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/GPU/KXCoreTiler.h"

#include <QColor>
#include <QMatrix4x4>
#include <QString>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

class KXConfig;
class KXCoreFilterBlit;
class KXCoreImageCompiler;
class KXCoreImageInstruction;
class KXCoreImageInstructionList;
class KXCoreImageStep;
class KXGPUContext;
class KXGPURender;
class KXGPUTextureAtlas;
struct __KXProgress;

enum KXCoreFilterPath : int { kKXCoreFilterPathNone = 0, kKXCoreFilterPathCPU = 1, kKXCoreFilterPathGPU = 2 };

enum KXCoreContextDestination : int {
    kKXCoreDestinationNone = 0,
    kKXCoreDestinationTexture = 1,
    kKXCoreDestinationExternal = 2, ///< No target object yet; `replaceDestinationTexture` supplies one.
    kKXCoreDestinationImage = 3,
};

enum KXCoreContextTileState : int {
    kTileStateIdle = 0,
    kTileStateStartTile = 1,
    kTileStateAdvanceTile = 2,
    kTileStateFinishTile = 3,
    kTileStateCancelled = 4,
};

struct _KXCoreContextDesc {
    KXGPUContext* renderContext = nullptr; ///< Borrowed. Without one, the context makes its own when it needs it.
    KXGPUTexture* texture = nullptr;
    __KXImage* image = nullptr;
    KXCoreFilterPath filterPathHint = kKXCoreFilterPathGPU;
    KXCoreContextDestination destinationKind = kKXCoreDestinationNone;
    int maxCPUCores = 0; ///< 0 for no limit.
    int depth = 16;
    int numPlanes = 4;
    int transparency = 1;
    __KXProgress* progress = nullptr; ///< Borrowed.
    bool graphDumpOverride = false;
};

/// Renders lazy images into a texture or a CPU image, one filter at a time, on the GPU or the CPU. It keeps the
/// intermediate images that its compiler expects to need again, so that the next image after an edit costs little.
///
/// Either call `drawImageFromRectToRect`, or `startImageFromRectToRect`, `advanceImage` while there is more, and
/// `finishImage`. A failure or a cancel at any point leaves the context idle, with nothing cached.
///
/// One thread drives a context at a time. Any thread may call `cancelImage`, `isImageCanceled`, `clearAssets`,
/// `setInUse`, `name` and the instruction queries.
class KXCoreContext final : public CBaseCore {
public:
    KXCoreContext();
    ~KXCoreContext() override;
    Q_DISABLE_COPY_MOVE(KXCoreContext)

    int initializeWithDesc(_KXCoreContextDesc desc);
    int initializeWithTexture(KXGPUTexture* texture);
    int initializeWithKXImage(__KXImage* image);
    int initializeWithCurrentOpenGLContext();

    int replaceDestinationTexture(KXGPUTexture* texture);
    /// Does nothing while the context is in use.
    void releaseDestinationTexture();
    KXGPUTexture* destTexture() const { return mDestTexture; }
    __KXImage* destinationImageRef() const { return mDestImage; }
    KXGPUContext* renderContext() const { return mRenderContext; }
    void updateRenderContext(KXGPUContext* context) { mRenderContext = context; }

    /// Callers bracket their use of a context with these. No back end needs anything done there.
    int beginContext() { return 0; }
    int endContext() { return 0; }

    /// Begins to render `roi` of the image onto `dstRect`. A destination texture shows `viewRect` in a viewport of
    /// `viewportSize`. Fails while another image is under way.
    int startImageFromRectToRect(KXCoreImage* image, _KXRectF roi, _KXRectF dstRect, _KXRectF viewRect,
                                 _KXSizeF viewportSize);
    /// Runs at most one filter.
    int advanceImage(bool& more);
    /// Delivers the result. When filters are still to run, it cancels the image instead.
    int finishImage();
    /// These two do nothing while the context is in use.
    int cancelImage();
    int clearAssets();
    bool isImageCanceled() const { return tileState() == kTileStateCancelled; }
    /// Marks the context as owned by a running job, so that a view can't tear it down.
    void setInUse(bool inUse) { mInUse = inUse; }

    /// The whole sequence, with progress. From the GPU into a CPU image it goes tile by tile.
    int drawImageFromRectToRect(KXCoreImage* image, _KXRectF srcRect, _KXRectF dstRect);
    /// Runs a started image to its end, and finishes it.
    int completeImage();
    /// Renders into a new CPU image, on a context of its own.
    static int createKXImageFromRect(KXCoreImage* image, _KXRectF rect, KXCoreFilterPath path, int maxCPUCores,
                                     __KXProgress* progress, KXSharedPtrC<__KXImage>& out);
    /// A single blit of an image that has a texture.
    int drawTileToTexture2(KXCoreImage* image, _KXRectF srcRect, KXGPUTexture* dst, _KXRectF dstRect,
                           bool clearBackground, _KXRectF viewRect, _KXSizeF viewportSize);

    /// The start of the name gives the context's role. The previewer caches whole tiles of its result.
    QString name() const;
    void setName(const QString& name);
    bool isScreen() const { return name().startsWith("Screen"); }
    bool isNavigator() const { return name().startsWith("Navigator"); }
    bool isPreviewer() const { return name().startsWith("Previewer"); }
    bool isHistogram() const { return name().startsWith("Histogram"); }
    QString parentName() const { return mParentName; }
    void setParentName(const QString& name) { mParentName = name; }

    KXCoreFilterPath filterPathHint() const { return mFilterPath; }
    void setFilterPathHint(KXCoreFilterPath path) { mFilterPath = path; }
    int maxCPUCores() const { return mMaxCPUCores; }
    void setMaxCPUCores(int cores) { mMaxCPUCores = cores; }
    int depth() const { return mDepth; }
    int numPlanes() const { return mNumPlanes; }
    int transparency() const { return mTransparency; }
    __KXProgress* progressRef() const { return mProgress; }
    void setProgressRef(__KXProgress* progress) { mProgress = progress; }
    /// The colour of a destination texture outside the image.
    void setBorderColor(const QColor& color);
    /// Stamped on the destination texture by each blit.
    int jobID() const { return mJobID; }
    void setJobID(int jobID) { mJobID = jobID; }
    /// Kept for the caller.
    const QMatrix4x4& transform() const { return mTransform; }
    void setTransform(const QMatrix4x4& transform) { mTransform = transform; }
    bool isCompositeCachingEnabled() const { return mCompositeCaching; }
    void setCompositeCachingEnabled(bool enabled) { mCompositeCaching = enabled; }
    bool shouldCollectTimingData() const { return mShouldCollectTimingData; }
    void setShouldCollectTimingData(bool collect) { mShouldCollectTimingData = collect; }
    /// Dumps this context's textures and graphs, whatever the configuration says.
    void setDumpOtherImagePixelsGPU(bool dump) { mDumpOverride = dump; }
    void setGPUCapture(bool capture) { mGPUCapture = capture; }

    /// Both are 0 unless a tile is under way.
    int currentInstructionIndex() const { return mInstructionIndex; }
    int currentInstructionCount() const { return mInstructionCount; }
    /// Empty when there is no such instruction.
    QString instructionNameAtIndex(int index) const;
    float averageGPURenderTimeMilliseconds() const;

    // Tile sizes (KXCoreContext_Tiles.cpp).

    /// Half of the largest texture, and the size of a tile when memory is no concern.
    static std::pair<int, int> calcMaxTexSize(float = 0);
    static int alignTileSize(int size);
    /// What the textures of one tile may take at once.
    uint64_t estimatedTileWorkingBytes(int tile) const;
    /// Halves the tile until it fits the GPU memory budget, or reaches the configured minimum.
    int calcMemoryLimitedTileSize(int tile) const;
    /// Empties the GPU memory pool when a tile's working set wouldn't fit beside what it holds.
    void releasePooledTexturesForTile(int tile) const;

    /// Reads the bundles "core_context" and "core_image_utils". Every new context does so.
    static void loadConfig(KXConfig* config);
    static int currentFrameNumber() { return sFrameNumber; }
    /// 0 for the largest that the device allows.
    static int tileSize() { return sTileSize; }
    static void setTileSize(int size) { sTileSize = size; }
    static void setATIExtraFlush(bool flush) { sATIExtraFlush = flush; }
    static void setGPUCompatibilityMode(bool enabled) { sGPUCompatibilityMode = enabled; }
    static bool showGpuPreferences() { return sShowGpuPreferences; }
    static void setShowGpuPreferences(bool show) { sShowGpuPreferences = show; }
    /// The live contexts, counted only while the object-use log is on (never, in this library). Read it under no
    /// lock only where no context is being made or destroyed.
    static const std::set<KXCoreContext*>& items();

private:
    using StandIns = std::map<const KXCoreImage*, KXSharedPtrCpp<KXCoreImage>>;

    // Each takes a reference on the new object before it lets go of the old one.
    /// Makes the texture (which may be null) the destination, and starts its job identifiers again at 0.
    void setDstTexture(KXGPUTexture* texture);
    void setDstImage(__KXImage* image);
    void setCurrentImage(KXCoreImage* image) { mCurrentImage = KXRetain(image); }
    void setCurrentInstructionList(KXCoreImageInstructionList* list);
    void setCurrentTextureAtlas(KXGPUTextureAtlas* atlas);
    /// Lets go of everything: the compiler, the atlas, the destinations, the instructions, the steps and the image.
    void resetContext();
    /// The sequence of `drawImageFromRectToRect` for one rectangle, with a progress stage when `reportProgress`.
    int _drawImageFromRectToRect(KXCoreImage* image, _KXRectF roi, _KXRectF dstRect, _KXRectF viewRect,
                                 bool reportProgress);

    KXCoreContextTileState tileState() const;
    /// Moves on, unless the image has been cancelled meanwhile.
    void setTileState(KXCoreContextTileState state);
    void resetTileState(KXCoreContextTileState state);

    int beginImage();
    int startTile(_KXRectF rect);
    int advanceTile(bool& more);
    int executeRunFilterInstruction(const KXCoreImageInstruction* instruction);
    int executeReleaseInstruction(const KXCoreImageInstruction* instruction);
    int deliverImage();
    /// Calls `didAdvance` after each step that leaves more to do; its failure ends the image.
    int runToEnd(const std::function<int()>& didAdvance);
    bool hasUnrenderedImages() const;
    void endTile();
    int endImage();
    /// Drops the image under way and all that is cached. Returns `status`.
    int abandonImage(int status);
    KXCoreImageStep* findStep(KXCoreImage* image) const;
    KXCoreImageStep& stepFor(KXCoreImage* image);
    void prune(KXCoreImage* image);
    /// The whole pixels of the image that the current tile needs.
    _KXRectF regionOf(KXCoreImage* image) const;

    // KXCoreContext_GPU.cpp
    int ensureRenderContext();
    int processInstructionGPU(const KXCoreImageInstruction& instruction);
    int prepareInputImageGPU(KXCoreImage* image, KXSharedPtrCpp<KXGPUTexture>& texture);
    int prepareSourceTexture(KXCoreImage* image, KXSharedPtrCpp<KXGPUTexture>& texture);
    int prepareOutputImageGPU(KXCoreImage* image, KXSharedPtrCpp<KXGPUTexture>& texture);
    int createKXImage(KXGPUTexture* texture, KXSharedPtrC<__KXImage>& pixels);
    int createRender(KXCoreFilter& filter, KXGPUTexture* target, _KXRectF viewRect, _KXSizeF viewportSize,
                     std::unique_ptr<KXGPURender>& render);
    int drawToTexture();
    int drawTileToTexture(KXGPUTexture* tile, _KXRectF srcRect, _KXRectF dstRect, bool clearBackground);
    int drawBlit(KXCoreFilterBlit& blit, KXGPUTexture* dst, _KXRectF dstRect, _KXRectF viewRect, _KXSizeF viewportSize,
                 bool toScreen);
    void setUpBlit(KXCoreFilterBlit& blit, KXCoreImage* image, _KXRectF srcRect, _KXRectF dstRect,
                   bool clearBackground) const;
    bool shouldDumpImagePixelsGPU() const;
    void dumpTexture(const KXCoreImage* image, KXGPUTexture* texture, const QString& label) const;

    // KXCoreContext_CPU.cpp
    int processInstructionCPU(const KXCoreImageInstruction& instruction);
    int prepareInputImageCPU(KXCoreImage* image, KXSharedPtrC<__KXImage>& pixels);
    int prepareOutputImageCPU(KXCoreImage* image, _KXRect region, KXSharedPtrC<__KXImage>& pixels);
    int applyInBands(const KXCoreFilter& filter, __KXImage* destination) const;
    /// The work of one band. A cancel before it starts is reported, never taken for success.
    static int applyToCPUImageProc(const KXCoreFilter& filter, __KXImage* destination, _KXRectF band,
                                   __KXProgress* progress);
    static int processInstructionCPUPaint(const KXCoreFilter& filter, __KXImage* destination);
    int drawToKXImage();
    void dumpPixels(const KXCoreImage* image, __KXImage* pixels) const;

    // KXCoreContext_Tiles.cpp
    int drawInTiles(KXCoreImage* image, _KXRectF srcRect, _KXRectF dstRect);
    int startComposite();
    int advanceComposite(bool& more);
    int finishTile();
    int drawComposite();

    KXGPUContext* mRenderContext = nullptr;
    std::shared_ptr<KXGPUContext> mOwnRenderContext;
    KXSharedPtrCpp<KXCoreImageCompiler> mCompiler;
    KXSharedPtrCpp<KXGPUTexture> mDestTexture;
    KXSharedPtrC<__KXImage> mDestImage;
    KXCoreContextDestination mDestinationKind = kKXCoreDestinationNone;
    KXCoreFilterPath mFilterPath = kKXCoreFilterPathGPU;
    int mMaxCPUCores = 0;
    int mDepth = 16;
    int mNumPlanes = 4;
    int mTransparency = 1;
    __KXProgress* mProgress = nullptr;
    _KXVec4F mBorderColor;
    int mJobID = -1;
    QMatrix4x4 mTransform;
    QString mParentName;
    bool mShouldCollectTimingData = false;
    bool mDumpOverride = false;
    bool mGPUCapture = false;

    /// Held through each step of an image, so that another thread's `clearAssets` falls between two of them. It guards
    /// the members from here to `mElapsedMs`, the compiler and the destination.
    mutable std::recursive_mutex mStepMutex;
    std::map<KXCoreImage*, KXSharedPtrCpp<KXCoreImageStep>> mSteps;
    KXSharedPtrCpp<KXCoreImage> mCurrentImage;
    bool mCurrentImageReleased = false; // A release instruction named the current image: pruned once delivered.
    _KXRectF mROI;
    _KXRectF mDstRect;
    _KXRectF mViewRect;
    _KXSizeF mViewportSize;
    KXSharedPtrCpp<KXCoreImageInstructionList> mInstructions; // Those of the current tile.
    bool mTileHasEnded = false;
    int mPassCount = 0;        // Filters run in the current tile.
    int mSkippedPassCount = 0; // Filters of the current tile that the CPU skipped, as `mUnreadOnCPU` says.
    /// The images of the current tile that a CPU render computes and no filter of its reads, as their consumers'
    /// `cpuInputCount` says: their passes are skipped on the CPU.
    std::set<KXCoreImage*> mUnreadOnCPU;
    int mFrameNumber = 0;
    int mTileIndex = -1;
    KXSharedPtrCpp<KXGPUTextureAtlas> mAtlas;
    KXCoreRegion mPendingTiles;
    /// The tiles that make up the picture. They are held here because the atlas may drop any of them at any time.
    std::vector<KXSharedPtrCpp<KXGPUTexture>> mCompositeTiles;
    bool mIsCapturing = false;
    qint64 mElapsedMs = 0;

    mutable std::mutex mStateMutex;
    KXCoreContextTileState mTileState = kTileStateIdle; // Guarded by `mStateMutex`.
    QString mName;                                      // Guarded by `mStateMutex`.

    std::atomic<bool> mInUse = false;
    std::atomic<bool> mCompositeCaching = false;
    std::atomic<int> mInstructionIndex = 0;
    std::atomic<int> mInstructionCount = 0;

    static inline std::atomic<int> sFrameNumber = 0;
    static inline std::atomic<int> sTileSize = 0;
    static inline std::atomic<bool> sTileMemoryLimitEnabled = true;
    static inline std::atomic<float> sTileMemoryWorkingMultiplier = 8;
    static inline std::atomic<int> sTileMemoryMinSize = 256;
    static inline std::atomic<bool> sATIExtraFlush = false;
    static inline std::atomic<bool> sGPUCompatibilityMode = true;
    static inline std::atomic<bool> sShowGpuPreferences = false;
    static inline std::atomic<bool> sDumpPreviewerImagePixelsGPU = false;
    static inline std::atomic<bool> sDumpNavigatorImagePixelsGPU = false;
    static inline std::atomic<bool> sDumpScreenImagePixelsGPU = false;
    static inline std::atomic<bool> sDumpOtherImagePixelsGPU = false;
    static inline std::atomic<bool> sDumpImagePixelsCPU = false;
    static inline std::atomic<bool> sTextureInfoTracing = false;
    static inline std::atomic<bool> sTimerTracing = false;
    static inline std::atomic<bool> sImageTreeTracing = false;
    static inline std::atomic<bool> sImageInstructionTracing = false;
};
