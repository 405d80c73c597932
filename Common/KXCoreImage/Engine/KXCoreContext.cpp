/*
 * Drives the rendering of one image at a time to a texture or a pixel image. Starting an image
 * compiles it into a list of filter and release instructions, each advance runs the list up to the
 * next filter pass, and finishing delivers the result and drops the per-image state. A failure on
 * the way goes through abandonImage, which also clears the compiler. The step mutex guards the
 * instructions, steps and destinations, while a separate state mutex guards the name and tile
 * state, so a cancel can be noted during a pass. Configuration values are static and shared by all
 * contexts.
 */
#include "Common/KXCoreImage/Engine/KXCoreContext.h"

#include "Common/Config/KXConfig.h"
#include "Common/KXCoreImage/Engine/KXCoreCensus.h"
#include "Common/KXCoreImage/Engine/KXCoreContextStatistics.h"
#include "Common/KXCoreImage/Engine/KXCoreContextSupport.h"
#include "Common/KXCoreImage/Engine/KXCoreFilterInputs.h"
#include "Common/KXCoreImage/Engine/KXCoreImageCompiler.h"
#include "Common/KXCoreImage/Engine/KXCoreImageStep.h"
#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUDeviceMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUTextureAtlasManager.h"
#include "Platform/Core/KXProcess.h"

namespace {

/// The images that the list's passes draw and that no CPU filter reads: those reached from `root` only through inputs
/// past a consumer's `cpuInputCount`, which only its kernel samples.
std::set<KXCoreImage*> unreadOnCPU(const KXCoreImageInstructionList& list, KXCoreImage* root)
{
    // Starts as every image that a filter instruction draws; whatever the walk below finds to be
    // read on the CPU is taken out at the end.
    std::set<KXCoreImage*> drawn;
    for (int index = 0; index < list.size(); ++index)
        if (const KXCoreImageInstruction* instruction = list.at(index);
            instruction->instructionOp() == kImageInstructionFilter)
            drawn.insert(instruction->image());
    // The root counts as read from the outset, so its own pass is never skipped even though no
    // filter consumes it.
    std::set<KXCoreImage*> read {root};
    std::vector<KXCoreImage*> pending {root};
    while (!pending.empty()) {
        const KXCoreFilter* filter = pending.back()->rootFilter();
        pending.pop_back();
        if (!filter)
            continue;
        const int inputs = filter->inputImageCount();
        // A negative cpuInputCount means that the CPU reads all inputs. With three inputs and a
        // count of 1, only input 0 is followed; a count of 5 is cut down to 3.
        const int cpuInputs = filter->cpuInputCount() >= 0 ? std::min(filter->cpuInputCount(), inputs) : inputs;
        // An image is queued only when first inserted, so one shared by several consumers is
        // walked once. An image that one consumer reads on the CPU and another only samples ends
        // up in the read set, and is therefore drawn.
        for (int input = 0; input < cpuInputs; ++input)
            if (KXCoreImage* image = filter->inputImageAtIndex(input); image && read.insert(image).second)
                pending.push_back(image);
    }
    std::erase_if(drawn, [&](KXCoreImage* image) { return read.contains(image); });
    return drawn;
}

constexpr const char* kConfigBundle = "core_context";
constexpr const char* kUtilsConfigBundle = "core_image_utils";
/// An image with more references than this is taken for a dangling pointer.
constexpr int kMaxPlausibleRefCount = 1000;
constexpr int kMinTileSize = 6;

KXCoreCensus<KXCoreContext>& census()
{
    // A function-local static is made on first use, so a context built during static
    // initialization still finds its census.
    static auto& contexts = *new KXCoreCensus<KXCoreContext>("KXCoreContext");
    return contexts;
}

bool configFlag(KXConfig* config, const char* bundle, const char* key)
{
    // The lookup's status is dropped, so the flag starts out false to have a defined value even if
    // nothing is written to it.
    bool value = false;
    config->valueBool(bundle, key, value);
    return value;
}

/// A device with little memory of its own, or none (it shares the system's), gets small tiles: 256 pixels on a side
/// up to 256 MiB, 512 up to 512 MiB; a larger one is left to the texture limit.
int tileSizeForDevice()
{
    // The shift turns bytes into whole MiB, rounding down, so 256.9 MiB still counts as 256 and
    // gives 256-pixel tiles, while 300 MiB gives 512. A result of 0 means no limit from here.
    const uint64_t megabytes = KXGPUDeviceMgr::dedicatedVRAMInBytes() >> 20;
    if (megabytes > 512)
        return 0;
    return megabytes <= 256 ? 256 : 512;
}

} // namespace

KXCoreContext::KXCoreContext()
    : mName(KXProcessGetIsMainThread() ? QStringLiteral("KXCoreContext(tid-main)")
                                       : QStringLiteral("KXCoreContext(tid-%1)").arg(KXProcessGetCurrentThreadID()))
{
    static std::once_flag registered;
    // The callback is registered once per process, whichever thread makes the first context. The
    // load after it runs for every new context and rewrites the shared settings for the existing
    // ones too.
    std::call_once(registered, [] { KXConfig::sharedInstance()->registerCallback(kConfigBundle, &loadConfig); });
    loadConfig(KXConfig::sharedInstance());
    KXCoreContextStatistics::shared()->addContext(this);
    census().add(this);
}

KXCoreContext::~KXCoreContext()
{
    // The context leaves the statistics before its state is torn down, and stays in the census
    // until the teardown is over.
    KXCoreContextStatistics::shared()->removeContext(this);
    resetContext();
    census().remove(this);
}

void KXCoreContext::setDstTexture(KXGPUTexture* texture)
{
    // The texture is retained, so it outlives the caller's reference until it is replaced,
    // released or reset. Null is accepted and leaves the context with a texture destination but no
    // texture.
    mDestTexture = KXRetain(texture);
    mDestinationKind = kKXCoreDestinationTexture;
    if (texture)
        texture->setJobID(0);
}

void KXCoreContext::setDstImage(__KXImage* image)
{
    mDestImage = KXRetainC(image);
    mDestinationKind = kKXCoreDestinationImage;
}

void KXCoreContext::setCurrentInstructionList(KXCoreImageInstructionList* list)
{
    mInstructions = KXRetain(list);
}

void KXCoreContext::setCurrentTextureAtlas(KXGPUTextureAtlas* atlas)
{
    mAtlas = KXRetain(atlas);
}

// Also drops the compiler, so no image can be started afterwards until one of the initialize
// methods has run again.
void KXCoreContext::resetContext()
{
    const std::lock_guard lock(mStepMutex);
    mCompiler.reset();
    mAtlas.reset();
    mDestTexture.reset();
    mDestImage.reset();
    mInstructions.reset();
    mSteps.clear();
    mCurrentImage.reset();
    mCurrentImageReleased = false;
    mPendingTiles.clear();
    mCompositeTiles.clear();
}

void KXCoreContext::loadConfig(KXConfig* config)
{
    bool perfMark = false;
    // The lookup of this key decides whether the bundle is read at all: if it fails, the flags and
    // tile settings keep their earlier values, and only the performance marks are switched off.
    if (config->valueBool(kConfigBundle, "perf_mark", perfMark) == kKXNoError) {
        static constexpr std::pair<const char*, std::atomic<bool>*> kFlags[] = {
            {"context_tile_memory_limit_enabled", &sTileMemoryLimitEnabled},
            {"show_gpu_preferences", &sShowGpuPreferences},
            {"dump_previewer_image_pixels_gpu", &sDumpPreviewerImagePixelsGPU},
            {"dump_navigator_image_pixels_gpu", &sDumpNavigatorImagePixelsGPU},
            {"dump_screen_image_pixels_gpu", &sDumpScreenImagePixelsGPU},
            {"dump_other_image_pixels_gpu", &sDumpOtherImagePixelsGPU},
            {"dump_image_pixels_cpu", &sDumpImagePixelsCPU},
            {"texture_info_tracing", &sTextureInfoTracing},
            {"timer_tracing", &sTimerTracing},
            {"image_tree_tracing", &sImageTreeTracing},
            {"image_instruction_tracing", &sImageInstructionTracing},
        };
        for (const auto& [key, flag] : kFlags)
            *flag = configFlag(config, kConfigBundle, key);

        int tileSize = 0;
        int minSize = 0;
        float multiplier = 0;
        config->valueInt(kConfigBundle, "context_tile_size", tileSize);
        config->valueInt(kConfigBundle, "context_tile_memory_min_size", minSize);
        config->valueFloat(kConfigBundle, "context_tile_memory_working_multiplier", multiplier);
        sTileSize = tileSize;
        // Both values are raised to a floor, so a missing or too small setting can't give a
        // minimum size under kMinTileSize or a multiplier that shrinks the working size. A
        // multiplier of 0 becomes 1.
        sTileMemoryMinSize = std::max(minSize, kMinTileSize);
        sTileMemoryWorkingMultiplier = std::max(1.0f, multiplier);
    }
    KXPerfMark::setEnabled(perfMark);
    // A tile size of 0 in the configuration asks for the device's choice, which may itself be 0 on
    // a device with more than 512 MiB.
    if (sTileSize == 0)
        sTileSize = tileSizeForDevice();

    KXGPUTexture::loadConfig(config);
    KXGPUTextureAtlasManager::loadConfig(config);
    KXCoreImageUtils::setThreeChannelImages(configFlag(config, kUtilsConfigBundle, "core_three_channel_images"));
    KXCoreImageUtils::setUseBasePixelTextures(configFlag(config, kUtilsConfigBundle, "use_base_pixel_textures"));
}

// Hands out the live set without the census lock, so the caller must know that no context is made
// or destroyed while it reads.
const std::set<KXCoreContext*>& KXCoreContext::items()
{
    return census().objects();
}

int KXCoreContext::initializeWithDesc(_KXCoreContextDesc desc)
{
    const std::lock_guard lock(mStepMutex);
    // The destination is checked and set before anything else changes: a null image or an unknown
    // kind returns here with the earlier settings and compiler still in place.
    switch (desc.destinationKind) {
    case kKXCoreDestinationTexture: setDstTexture(desc.texture); break;
    case kKXCoreDestinationExternal: break;
    case kKXCoreDestinationImage:
        KX_REQUIRE(desc.image, kKXErrUnexpected);
        setDstImage(desc.image);
        break;
    default: return KX_LOGGED(kKXErrUnexpected);
    }

    mRenderContext = desc.renderContext;
    mDestinationKind = desc.destinationKind;
    mFilterPath = desc.filterPathHint;
    mMaxCPUCores = desc.maxCPUCores;
    mDepth = desc.depth;
    mNumPlanes = desc.numPlanes;
    mTransparency = desc.transparency;
    mProgress = desc.progress;
    // Each initialization gets a new compiler, so nothing that an earlier one recorded as cached
    // carries over. startImageFromRectToRect refuses to run without it.
    mCompiler = KXMakeShared<KXCoreImageCompiler>();
    mCompiler->setGraphDumpOverride(desc.graphDumpOverride);
    return kKXNoError;
}

int KXCoreContext::initializeWithTexture(KXGPUTexture* texture)
{
    KX_REQUIRE(texture, kKXErrBadParam);
    const KXGPUTextureDesc layout = texture->texDescCopy();
    // Only the layout is taken from the texture. The other fields keep the descriptor's defaults,
    // so a caller that wants another filter path, core count or progress sets it after this call.
    return initializeWithDesc({.texture = texture,
                               .destinationKind = kKXCoreDestinationTexture,
                               .depth = layout.depth(),
                               .numPlanes = layout.numPlanes(),
                               .transparency = layout.transparency()});
}

int KXCoreContext::initializeWithKXImage(__KXImage* image)
{
    KX_REQUIRE(image, kKXErrUnexpected);
    return initializeWithDesc({.image = image,
                               .destinationKind = kKXCoreDestinationImage,
                               .depth = KXImageGetDepth(image),
                               .numPlanes = KXImageGetNumPlanes(image),
                               .transparency = KXImageGetTransparency(image)});
}

int KXCoreContext::initializeWithCurrentOpenGLContext()
{
    return initializeWithDesc({.destinationKind = kKXCoreDestinationExternal});
}

int KXCoreContext::replaceDestinationTexture(KXGPUTexture* texture)
{
    KX_REQUIRE(texture, kKXErrBadParam);
    const std::lock_guard lock(mStepMutex);
    // Changes only the texture and the destination kind. The depth, plane count and transparency
    // stay as the last initialization set them.
    setDstTexture(texture);
    return kKXNoError;
}

void KXCoreContext::releaseDestinationTexture()
{
    if (mInUse)
        return;
    const std::lock_guard lock(mStepMutex);
    mDestTexture.reset();
}

QString KXCoreContext::name() const
{
    const std::lock_guard lock(mStateMutex);
    return mName;
}

void KXCoreContext::setName(const QString& name)
{
    const std::lock_guard lock(mStateMutex);
    mName = name;
}

void KXCoreContext::setBorderColor(const QColor& color)
{
    mBorderColor = {color.redF(), color.greenF(), color.blueF(), color.alphaF()};
}

QString KXCoreContext::instructionNameAtIndex(int index) const
{
    const std::lock_guard lock(mStepMutex);
    // The list exists only while an image or tile is in work, so outside of that every index gives
    // an empty name.
    if (!mInstructions || index < 0 || index >= mInstructions->size())
        return {};
    const KXCoreFilter* filter = mInstructions->at(index)->filter();
    return filter ? QString::fromStdString(filter->name()) : QStringLiteral("Release Instruction");
}

float KXCoreContext::averageGPURenderTimeMilliseconds() const
{
    return mCompiler ? mCompiler->averageGPURenderTimeMilliseconds() : 0;
}

KXCoreContextTileState KXCoreContext::tileState() const
{
    const std::lock_guard lock(mStateMutex);
    return mTileState;
}

void KXCoreContext::setTileState(KXCoreContextTileState state)
{
    const std::lock_guard lock(mStateMutex);
    // A cancel sticks: a render that moves on to its next state after another thread has cancelled
    // it doesn't overwrite the mark. Only resetTileState leads out of the cancelled state.
    if (mTileState != kTileStateCancelled)
        mTileState = state;
}

void KXCoreContext::resetTileState(KXCoreContextTileState state)
{
    const std::lock_guard lock(mStateMutex);
    mTileState = state;
}

int KXCoreContext::startImageFromRectToRect(KXCoreImage* image, _KXRectF roi, _KXRectF dstRect, _KXRectF viewRect,
                                            _KXSizeF viewportSize)
{
    const std::lock_guard lock(mStepMutex);
    // One image at a time: a second start fails until the first was finished or abandoned. These
    // checks return directly rather than through abandonImage, so a refused start doesn't disturb
    // the image in work.
    KX_REQUIRE(!mCurrentImage, kKXErrUnexpected);
    KX_REQUIRE(image && mCompiler, kKXErrUnexpected);
    KX_REQUIRE(image->RefCount() > 0 && image->RefCount() <= kMaxPlausibleRefCount, kKXErrUnexpected);

    const KXPerfMark mark([&] {
        return KXUtilsFormat("startImageFromRectToRect inImage: %p inROI: %s inDstR: %s", image,
                             KXCoreImageUtils::extentStringFromRect(roi).c_str(),
                             KXCoreImageUtils::extentStringFromRect(dstRect).c_str());
    });
    setCurrentImage(image);
    mROI = KXRectFToKXRectFISQ(roi);
    mDstRect = KXRectFToKXRectFISQ(dstRect);
    mViewRect = KXRectFToKXRectFISQ(viewRect);
    mViewportSize = viewportSize;
    // Decided once per image, since starting, advancing, cancelling and the check for unrendered
    // images all branch on it and must agree.
    mCompositeCaching = isPreviewer() && image->hasFilterChain() && mDestinationKind == kKXCoreDestinationTexture;
    // Reset rather than set, because setTileState would keep a cancel left from before and the new
    // image would start out cancelled.
    resetTileState(kTileStateStartTile);

    const int status = KXCatchErrors([this] { return beginImage(); });
    mElapsedMs = mark.elapsedMilliseconds();
    return status == kKXNoError ? status : abandonImage(status);
}

int KXCoreContext::beginImage()
{
    if (mGPUCapture && mFilterPath == kKXCoreFilterPathGPU && mRenderContext && mRenderContext->captureEnabled()) {
        // The capture begins before any instruction is compiled or run. The flag is set only once
        // it has begun, so endImage ends no capture that failed to start.
        KX_TRY(mRenderContext->beginCapture());
        mIsCapturing = true;
    }
    return mCompositeCaching ? startComposite() : startTile(mROI);
}

int KXCoreContext::startTile(_KXRectF rect)
{
    // The counter is shared by all contexts, so frame numbers are not consecutive within one
    // context.
    mFrameNumber = ++sFrameNumber;
    mCompiler->setName(name());
    mCompiler->setFrameNumber(mFrameNumber);
    mCompiler->setGraphDumpOverride(mDumpOverride);

    // The temporary list dies at the end of this statement; the reference taken by the setter is
    // what keeps it alive.
    setCurrentInstructionList(KXMakeShared<KXCoreImageInstructionList>().get());
    KX_TRY(mCompiler->compileImage(mCurrentImage, KXRectFToKXRectFISQ(rect), mInstructions));
    // The counters are reset only after a successful compile, because hasUnrenderedImages compares
    // them with this new list.
    mTileHasEnded = false;
    mPassCount = 0;
    mSkippedPassCount = 0;
    mInstructionIndex = 0;
    mInstructionCount = mInstructions->size();
    mUnreadOnCPU
        = mFilterPath == kKXCoreFilterPathCPU ? unreadOnCPU(*mInstructions, mCurrentImage) : std::set<KXCoreImage*>();
    // What the CPU skips has no pixels: no later compile may take it for cached, whichever path renders then.
    for (KXCoreImage* image : mUnreadOnCPU)
        mCompiler->forgetImage(image);

    // An image of at most one instruction is a source: its pixels are made ready for the delivery now. A filter
    // without inputs also compiles to one instruction; it has no pixels until that instruction has run.
    if (mInstructions->size() <= 1 && !mCurrentImage->hasFilterChain()) {
        if (mFilterPath == kKXCoreFilterPathCPU) {
            KXSharedPtrC<__KXImage> pixels;
            KX_TRY(prepareInputImageCPU(mCurrentImage, pixels));
        } else {
            KXSharedPtrCpp<KXGPUTexture> texture;
            KX_TRY(prepareInputImageGPU(mCurrentImage, texture));
        }
    }

    if (sTextureInfoTracing)
        KXLogNoArgs(KXGPUTexture::dumpAllocationStats().toStdString());
    return kKXNoError;
}

int KXCoreContext::advanceImage(bool& more)
{
    const std::lock_guard lock(mStepMutex);
    more = false;
    // After its last instruction a plain tile can't be advanced again; the caller must go on to
    // finishImage. With composite caching an ended tile may be followed by others, so the flag
    // doesn't count there.
    if (!mCurrentImage || (!mCompositeCaching && mTileHasEnded))
        return kKXErrCancelled;

    const int status = KXCatchErrors([&] { return mCompositeCaching ? advanceComposite(more) : advanceTile(more); });
    if (status == kKXNoError)
        return status;
    more = false;
    return KX_LOGGED(abandonImage(status));
}

// Runs at most one filter pass per call, along with the releases around it. For the list filter A,
// release, filter B, release, the first call runs A and its release, meets B and returns with
// `more` true. The second call runs B and the last release, and returns with `more` false.
int KXCoreContext::advanceTile(bool& more)
{
    more = false;
    KX_REQUIRE(mInstructions, kKXErrCancelled);
    bool hasRunFilter = false;
    for (; mInstructionIndex < mInstructions->size(); ++mInstructionIndex) {
        KX_REQUIRE(!isImageCanceled(), kKXErrCancelled);
        const KXCoreImageInstruction* instruction = mInstructions->at(mInstructionIndex);
        if (instruction->instructionOp() == kImageInstructionReleaseImage) {
            KX_TRY(executeReleaseInstruction(instruction));
        } else if (instruction->instructionOp() == kImageInstructionFilter
                   && mUnreadOnCPU.contains(instruction->image())) {
            // Skipped passes are counted apart, so that hasUnrenderedImages can still account for
            // every filter in the list.
            ++mSkippedPassCount;
        } else if (instruction->instructionOp() == kImageInstructionFilter) {
            // The exchange gives false for the first filter of this call and true for the second.
            // The return leaves the index on that second filter, so the next call starts with it.
            more = std::exchange(hasRunFilter, true);
            if (more)
                return kKXNoError;
            KX_TRY(executeRunFilterInstruction(instruction));
        }
    }
    mTileHasEnded = true;
    mInstructionIndex = 0;
    mInstructionCount = 0;
    return kKXNoError;
}

int KXCoreContext::executeRunFilterInstruction(const KXCoreImageInstruction* instruction)
{
    KX_REQUIRE(instruction && instruction->filter() && instruction->image(), kKXErrUnexpected);
    KX_TRY(KXProgressCheckCancel(mProgress));
    // Counted before the pass runs, so stepFor stamps the first pass's steps with 1. If the pass
    // then fails the whole image is abandoned, and the early count does no harm.
    ++mPassCount;
    KX_TRY(KXCoreFilterCheckInputs(*instruction->filter(),
                                   mRenderContext ? mRenderContext->engineType() : KXGPUDeviceMgr::graphicsEngine(),
                                   KXRectFEmpty(instruction->image()->extent()), mFilterPath == kKXCoreFilterPathCPU));
    return mFilterPath == kKXCoreFilterPathCPU ? processInstructionCPU(*instruction)
                                               : processInstructionGPU(*instruction);
}

int KXCoreContext::executeReleaseInstruction(const KXCoreImageInstruction* instruction)
{
    KX_REQUIRE(instruction, kKXErrUnexpected);
    // The final image stays until it has been delivered.
    if (instruction->image() == mCurrentImage)
        mCurrentImageReleased = true;
    else
        prune(instruction->image());
    return kKXNoError;
}

bool KXCoreContext::hasUnrenderedImages() const
{
    // With composite caching, a list still set means a tile in work, and pending tiles are still
    // to be started.
    if (mCompositeCaching)
        return mInstructions || !mPendingTiles.empty();
    // With five filters, three run and two skipped, 5 < 5 is false and the image is complete. A
    // missing list counts as unrendered, so finishImage can't deliver an image that never
    // compiled.
    return !mInstructions || mPassCount + mSkippedPassCount < mInstructions->filterInstructionCount();
}

int KXCoreContext::finishImage()
{
    const std::lock_guard lock(mStepMutex);
    if (!mCurrentImage)
        return kKXErrCancelled;
    if (isImageCanceled() || hasUnrenderedImages())
        return abandonImage(kKXErrCancelled);

    const KXPerfMark mark([] { return "finishImage"; });
    // Delivery comes before endImage, which drops the image, its steps and the atlas.
    if (const int status = KXCatchErrors([this] { return deliverImage(); }); status != kKXNoError)
        return KX_LOGGED(abandonImage(status));
    if (KXPerfMark::isActive())
        KXLogUTF8("Finish image %lld", mElapsedMs + mark.elapsedMilliseconds());
    return endImage();
}

int KXCoreContext::deliverImage()
{
    switch (mDestinationKind) {
    case kKXCoreDestinationTexture: return drawToTexture();
    case kKXCoreDestinationImage: return drawToKXImage();
    default: return KX_LOGGED(kKXErrUnexpected);
    }
}

void KXCoreContext::endTile()
{
    mInstructions.reset();
    mInstructionIndex = 0;
    mInstructionCount = 0;
    // Steps whose images the compiler still holds as cached survive, so a later tile or image can
    // use their pixels again. Without steps the test never runs, which lets this work after the
    // compiler is gone.
    std::erase_if(mSteps, [this](const auto& step) { return !mCompiler->isCached(step.first); });
}

int KXCoreContext::endImage()
{
    endTile();
    // Carries out the release that executeReleaseInstruction put off. It must come before the
    // reset below, which may drop the last reference to the image.
    if (std::exchange(mCurrentImageReleased, false) && mCurrentImage)
        prune(mCurrentImage.get());
    mCurrentImage.reset();
    mAtlas.reset();
    mPendingTiles.clear();
    mCompositeTiles.clear();
    mTileIndex = -1;
    resetTileState(kTileStateIdle);
    // The capture ends last, so a failure to end it is returned only after all the image's state
    // has been let go.
    if (std::exchange(mIsCapturing, false) && mRenderContext)
        KX_TRY(mRenderContext->endCapture());
    return kKXNoError;
}

int KXCoreContext::abandonImage(int status)
{
    // The compiler counts on images that may now never be rendered.
    if (mCompiler)
        mCompiler->clear();
    // The compiler is cleared first because endTile asks it which steps to keep. The status of
    // endImage is dropped so that the caller gets the original cause.
    endImage();
    return status;
}

int KXCoreContext::cancelImage()
{
    if (mInUse)
        return kKXNoError;
    // Without composite caching everything is dropped at once, which waits on the step mutex for a
    // pass in progress.
    if (!mCompositeCaching)
        return clearAssets();

    // Only the state mutex is taken, so this doesn't wait for a running step; the cancelled state
    // is left for the render to notice. An idle context isn't marked, as there is nothing to
    // cancel.
    const std::lock_guard lock(mStateMutex);
    if (mTileState != kTileStateIdle)
        mTileState = kTileStateCancelled;
    return kKXNoError;
}

int KXCoreContext::clearAssets()
{
    if (mInUse)
        return kKXNoError;
    const std::lock_guard lock(mStepMutex);
    // Uses the failure path with a success status: it clears the compiler and ends whatever is in
    // work, and does no harm when nothing is.
    return abandonImage(kKXNoError);
}

// Advances until no pass is left, then finishes. The callback runs only between passes, so a plain
// list of three filters calls it twice. The step mutex is free between advances, which lets
// another thread cancel there.
int KXCoreContext::runToEnd(const std::function<int()>& didAdvance)
{
    for (bool more = true; more;) {
        // A failed advance has already abandoned the image, so it is just passed on. A failing
        // callback has not, hence the abandon under the lock below.
        KX_TRY(advanceImage(more));
        if (const int status = more ? didAdvance() : kKXNoError; status != kKXNoError) {
            const std::lock_guard lock(mStepMutex);
            return KX_LOGGED(abandonImage(status));
        }
    }
    return KX_LOGGED(finishImage());
}

int KXCoreContext::completeImage()
{
    return runToEnd([] { return kKXNoError; });
}

int KXCoreContext::drawImageFromRectToRect(KXCoreImage* image, _KXRectF srcRect, _KXRectF dstRect)
{
    const KXPerfMark mark([&] { return describeDraw("drawImageFromRectToRect", image, srcRect, dstRect); });
    KX_TRY(KXProgressCheckCancel(mProgress));
    // An image destination on the GPU path is drawn in tiles; all other combinations go through as
    // one draw.
    if (mDestinationKind == kKXCoreDestinationImage && mFilterPath == kKXCoreFilterPathGPU)
        return drawInTiles(image, KXRectFToKXRectFISQ(srcRect), KXRectFToKXRectFISQ(dstRect));

    return _drawImageFromRectToRect(image, srcRect, dstRect, dstRect, true);
}

int KXCoreContext::_drawImageFromRectToRect(KXCoreImage* image, _KXRectF roi, _KXRectF dstRect, _KXRectF viewRect,
                                            bool reportProgress)
{
    // Held from the start until the instruction count is read, or another thread could end the
    // image in between and drop the list. startImageFromRectToRect locks the same mutex again, so
    // it has to be a recursive one.
    std::unique_lock lock(mStepMutex);
    KX_TRY(startImageFromRectToRect(image, roi, dstRect, viewRect, KXRectFToKXRectFISQ(dstRect).size()));
    const bool listed = reportProgress && mInstructions && mInstructions->size() > 0;
    const int filterCount = listed ? mInstructions->filterInstructionCount() : 0;
    // Released before the run, so that the lock is held for single steps rather than for the whole
    // render.
    lock.unlock();

    std::optional<KXRenderingStage> stage;
    if (listed)
        stage.emplace(mProgress, filterCount);
    // The stage advances between passes, and an error from it, returned through the callback,
    // abandons the image.
    return runToEnd([&] { return stage ? stage->advance() : kKXNoError; });
}

// Renders `rect` of the image into new pixels laid out like the image's own descriptor, using a
// temporary context. `out` is emptied first and filled only on success, so a failure leaves it
// null.
int KXCoreContext::createKXImageFromRect(KXCoreImage* image, _KXRectF rect, KXCoreFilterPath path, int maxCPUCores,
                                         __KXProgress* progress, KXSharedPtrC<__KXImage>& out)
{
    out.reset();
    KX_REQUIRE(image && image->rootDesc(), kKXErrUnexpected);
    const KXGPUTextureDesc& layout = *image->rootDesc();
    KXSharedPtrC<__KXImage> pixels;
    // One or two planes make a gray image, three or more an RGB one.
    KX_TRY(KXImageCreateWithParams2(KXRectFToKXRectISQ(rect), layout.depth(), layout.numPlanes(),
                                    layout.numPlanes() < 3 ? kKXColorSpaceTypeGray : kKXColorSpaceTypeRGB,
                                    layout.transparency(), {}, pixels.out()));

    KXCoreContext context;
    KX_TRY(context.initializeWithKXImage(pixels));
    context.setName("TemporaryContext");
    context.setFilterPathHint(path);
    context.setMaxCPUCores(maxCPUCores);
    context.setProgressRef(progress);
    // Source and destination are the same rectangle, so the pixels keep the image's coordinates
    // and are not scaled.
    KX_TRY(context.drawImageFromRectToRect(image, rect, rect));
    out = std::move(pixels);
    return kKXNoError;
}

// Looks up without creating, and gives null for an image with no step. The pointer is borrowed:
// pruning the image, ending the tile or resetting the context may end its life.
KXCoreImageStep* KXCoreContext::findStep(KXCoreImage* image) const
{
    const auto step = mSteps.find(image);
    return step == mSteps.end() ? nullptr : step->second.get();
}

KXCoreImageStep& KXCoreContext::stepFor(KXCoreImage* image)
{
    KXSharedPtrCpp<KXCoreImageStep>& step = mSteps[image];
    if (!step) {
        step = KXMakeShared<KXCoreImageStep>();
        step->setImage(image);
    }
    // An existing step is stamped again on every call, so its number tells the latest pass that
    // asked for it, not the one that made it.
    step->setStep(mPassCount);
    return *step;
}

void KXCoreContext::prune(KXCoreImage* image)
{
    mSteps.erase(image);
}

_KXRectF KXCoreContext::regionOf(KXCoreImage* image) const
{
    // An image that a filter binds without listing it as an input is unknown to the compiler, and needed whole.
    const _KXRectF roi = mCompiler->roiForImage(image);
    const _KXRectF region = KXRectFToKXRectFISQ(KXRectFEmpty(roi) ? image->extent() : roi);
    // Never smaller than 1 by 1, even for an image with an empty extent: a region of 0 by 0 at (5,
    // 5) becomes 1 by 1 at (5, 5).
    return {region.x, region.y, std::max(region.width, 1.0f), std::max(region.height, 1.0f)};
}
