/*
 * Manages a texture whose native image is made only when it is needed. initialize stores the
 * request and derives a description from it, finishCreation makes the image and uploads the pixels
 * or bytes, and acquireGPUImage runs that step before handing out the image. mCreationMutex
 * serializes creation, release and changes of device, and is taken before mMutex, which guards the
 * fields. A texture made from CPU pixels can give up its image and be rebuilt from the stored
 * request. Textures made while tracing is on also enter a process-wide set, from which the
 * statistics are drawn.
 */
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"

#include "Common/Config/KXConfig.h"
#include "Common/KXCoreImage/GPU/KXGPUContext.h"
#include "Common/KXCoreImage/GPU/KXGPUDevice.h"
#include "Common/KXCoreImage/GPU/KXGPUImage.h"
#include "Common/KXCoreImage/GPU/KXGPUMemoryMgr.h"
#include "Common/KXCoreImage/GPU/KXGPUTransferMgr.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXStopwatch.h"

#include <set>

namespace {

// Atomic because a configuration callback may change it while other threads construct textures.
std::atomic<bool> sTracing = false;

/// The live textures that were made while tracing was on.
struct TracedTextures {
    std::mutex mutex;
    std::set<const KXGPUTexture*> textures;
};

TracedTextures& tracedTextures()
{
    static auto& traced = *new TracedTextures; // Never destroyed, since a static texture may outlive it.
    return traced;
}

// The first texture to be constructed loads the setting and registers for changes; call_once makes
// other threads wait until that is done, so none of them sees the unset default.
bool isTracing()
{
    static std::once_flag configured;
    std::call_once(configured, [] {
        KXGPUTexture::loadConfig(KXConfig::sharedInstance());
        KXConfig::sharedInstance()->registerCallback("core_texture", KXGPUTexture::loadConfig);
    });
    return sTracing;
}

/// The pixels of a CPU image that a request takes. One that needs none still gets a texture of one pixel.
_KXRect uploadRegion(const KXGPUTextureCreateParams& params)
{
    const _KXRect region = KXRectFToKXRectISQ(params.logicalExtent());
    // An infinite extent gives no usable size, and an empty one would ask for an image without
    // pixels.
    const bool needsNothing = KXRectFIsAtInfinity(params.logicalExtent()) || KXRectEmpty(region);
    return needsNothing ? _KXRect {params.cpuPixels()->bounds().x, params.cpuPixels()->bounds().y, 1, 1} : region;
}

/// The size of the image for a request of any other kind.
_KXVec3 imageSize(const KXGPUTextureCreateParams& params)
{
    // Raw data may state its own size, which then wins over the logical extent; a size of all
    // zeros counts as not stated.
    if (params.createMode() == KXGPUTextureCreateMode::RawData && params.dataSize() != _KXVec3 {})
        return params.dataSize();
    const _KXRect rect = KXRectFToKXRectISQ(params.logicalExtent());
    return {rect.width, rect.height, 0};
}

/// The format that the request names for its data, if any.
KXGPUFormat namedFormat(const KXGPUTextureCreateParams& params)
{
    return KXGPUFormatOr(params.pixelFormat(), params.storageFormat());
}

// Works out depth, planes, size and formats without touching the texture, so initialize can drop
// the result on failure. For a CPU image, the pixels decide the layout and the request's formats
// are not looked at.
int describe(const KXGPUTextureCreateParams& params, KXGPUTextureDesc& desc)
{
    if (const __KXImage* pixels = params.cpuPixels()) {
        desc.initialize(pixels->depth(), pixels->planes(), uploadRegion(params).size(), params.mipmap());
        return kKXNoError;
    }

    int depth = params.depth();
    int planes = params.numPlanes();
    if (params.createMode() == KXGPUTextureCreateMode::RawData) {
        // A depth or plane count of 0 is filled in from the named format. A request for four 8-bit
        // components may leave both at 0 and gets depth 8 and 4 planes.
        depth = depth ? depth : KXGPUFormatBitsPerComponent(namedFormat(params));
        planes = planes ? planes : KXGPUFormatComponentCount(namedFormat(params));
        KX_REQUIRE(depth != 0 && planes != 0, kKXErrBadData);
    } else {
        // Without data there is no format to derive the depth from, so the request has to state
        // it.
        KX_REQUIRE(depth != 0, kKXErrBadData);
    }

    const _KXVec3 size = imageSize(params);
    desc.initialize(depth, planes, {size.x, size.y}, params.mipmap());
    // Has to follow desc.initialize, because the formats derived there are the fallback for those
    // that the request doesn't name.
    desc.setPixelFormat(KXGPUFormatOr(params.pixelFormat(), desc.pixelFormat()));
    desc.setStorageFormat(KXGPUFormatOr(params.storageFormat(), desc.storageFormat()));
    return kKXNoError;
}

// Translates the request into the settings of the native image. For CPU pixels, the request's
// render target, storage and clear colour settings are not passed on.
KXGPUImageInfoParams imageParamsFor(const KXGPUTextureCreateParams& params, const KXGPUTextureDesc& desc)
{
    KXGPUImageInfoParams imageParams;
    imageParams.setFormat(desc.storageFormat());
    imageParams.setMipmap(desc.mipmap());
    if (params.cpuPixels()) {
        // The upload's conversion kernel writes the image.
        imageParams.setSize(desc.dataSize());
        imageParams.setStorageBinding(true);
    } else {
        imageParams.setSize(imageSize(params));
        imageParams.setRenderTarget(params.renderTarget());
        imageParams.setStorageBinding(params.storageBinding());
        imageParams.setClearColor(params.clearColor());
    }
    return imageParams;
}

} // namespace

// mTraced records the decision for this texture, so one that entered the set is taken out again
// even if tracing has been turned off in between.
KXGPUTexture::KXGPUTexture()
    : mTraced(isTracing())
    , mTimestamp(KXStopwatch::Now())
{
    if (mTraced)
        addTexture(this);
}

// The memory manager and the trace may look at the texture until it has left them, so that comes first.
KXGPUTexture::~KXGPUTexture()
{
    setGPUDevice(nullptr);
    if (mTraced)
        removeTexture(this);
}

void KXGPUTexture::addTexture(const KXGPUTexture* texture)
{
    std::scoped_lock lock(tracedTextures().mutex);
    tracedTextures().textures.insert(texture);
}

void KXGPUTexture::removeTexture(const KXGPUTexture* texture)
{
    std::scoped_lock lock(tracedTextures().mutex);
    tracedTextures().textures.erase(texture);
}

// Leaves the old device's memory manager before joining the new one, so the texture is never
// registered with both. Passing null only unregisters it, as the destructor does.
void KXGPUTexture::setGPUDevice(KXGPUDevice* device)
{
    std::scoped_lock creationLock(mCreationMutex);
    if (device == mDevice)
        return;
    if (mDevice && mDevice->memoryMgr())
        mDevice->memoryMgr()->unregisterTexture(this);
    mDevice = device;
    if (mDevice && mDevice->memoryMgr())
        mDevice->memoryMgr()->registerTexture(this);
}

int KXGPUTexture::initialize(const KXGPUTextureCreateParams& params)
{
    std::scoped_lock creationLock(mCreationMutex);
    {
        // The request and its usage are taken before it is checked; a request that fails leaves the rest as it was.
        std::scoped_lock lock(mMutex);
        mCreateParams = params;
        // A request that allows storage binding but names no usage is taken to be storage written
        // from outside.
        const bool isExternalStorage = params.usage() == KXGPUTextureUsage::Unknown && params.storageBinding();
        mUsage = isExternalStorage ? KXGPUTextureUsage::ExternalStorage : params.usage();
    }

    KXGPUTextureDesc desc;
    KX_TRY(describe(params, desc));

    std::scoped_lock lock(mMutex);
    mTexDesc = desc;
    mExtent = params.logicalExtent();
    mCreationState = CreationState::Configured;
    return kKXNoError;
}

// Does nothing once the texture is completed, and otherwise needs a successful initialize first.
// acquireGPUImage and generateMipMaps call it with mCreationMutex already held, so that mutex has
// to be recursive.
int KXGPUTexture::finishCreation(KXGPUContext* context)
{
    std::scoped_lock creationLock(mCreationMutex);
    if (isCompleted())
        return kKXNoError;
    KX_REQUIRE(isConfigured(), kKXErrBadData);
    KX_REQUIRE(context, kKXErrNoObject);

    // A failed upload leaves the image in place for the next try.
    const KXGPUTextureCreateParams params = createParams();
    std::shared_ptr<KXGPUImage> image = gpuImage();
    if (!image) {
        KX_TRY(makeImage(*context, params, image));
        setGPUImage(image);
    }
    // Locks mMutex just for the assignment, so the lock isn't held during the upload, which is
    // handed this texture and may call its methods.
    const auto setState = [this](CreationState state) {
        std::scoped_lock lock(mMutex);
        mCreationState = state;
    };
    if (!params.cpuPixels()) {
        // Only raw data that holds bytes is uploaded; a rectangle alone gets its image and nothing more.
        if (params.data())
            KX_TRY(uploadContents(*context, params, image));
        setState(CreationState::Completed);
        return kKXNoError;
    }
    // CPU pixels: the texture counts as completed while its pixels are uploaded into it.
    setState(CreationState::Completed);
    // With the state at Completed, a call to finishCreation from within the upload returns at once
    // instead of starting a second one. Other threads that want the image still wait on
    // mCreationMutex. A failure puts the state back, so the next call uploads again.
    if (const int status = uploadContents(*context, params, image)) {
        setState(CreationState::Configured);
        return KX_LOGGED(status);
    }
    return kKXNoError;
}

// finishCreation stores the image only after this succeeds, so an image that fails to initialize
// is dropped and the next try makes a new one.
int KXGPUTexture::makeImage(KXGPUContext& context, const KXGPUTextureCreateParams& params,
                            std::shared_ptr<KXGPUImage>& image)
{
    const KXGPUTextureDesc desc = texDescCopy();
    image = context.device()->createImageInstance();
    KX_REQUIRE(image, kKXErrMemory);

    // No unsigned format stands for the 32-bit pixels of a CPU image, only the floating-point one with as many planes.
    const __KXImage* pixels = params.cpuPixels();
    const KXGPUFormat format
        = pixels ? KXGPUFormatOr(
              KXGPUTextureDesc::pixelFormatFromLayout(pixels->depth(), pixels->planes(), kKXImageDataTypeUnsigned),
              KXGPUFormatFromComponents(pixels->depth(), pixels->planes(), kKXImageDataTypeFloat))
                 : desc.pixelFormat();
    return KX_LOGGED(image->initialize(format, imageParamsFor(params, desc)));
}

// CPU pixels go to the texture as a whole along with its logical extent, while raw bytes go
// straight to the image with a format and a size.
int KXGPUTexture::uploadContents(KXGPUContext& context, const KXGPUTextureCreateParams& params,
                                 const std::shared_ptr<KXGPUImage>& image)
{
    KXGPUTransferMgr* transferMgr = context.device()->transferMgr();
    if (params.cpuPixels()) {
        return transferMgr->uploadKXImageToTexture(&context, params.cpuPixels(), uploadRegion(params), this,
                                                   params.logicalExtent());
    }
    // A request that names its formats but none the description knows by its layout still says how its data are laid
    // out.
    const KXGPUFormat dataFormat = KXGPUFormatOr(texDescCopy().pixelFormat(), namedFormat(params));
    return transferMgr->uploadDataToGPUImage(&context, dataFormat, imageSize(params), params.data(), image);
}

// Gives the caller shared ownership. While the caller holds the image, its use count is above 1,
// and isEvictable refuses the texture.
int KXGPUTexture::acquireGPUImage(KXGPUContext* context, std::shared_ptr<KXGPUImage>& image)
{
    image.reset();
    std::scoped_lock creationLock(mCreationMutex);
    KX_TRY(finishCreation(context));
    // Runs on every successful call, not just the one that completed the texture, and still under
    // mCreationMutex. The image is read afterwards, so one that the hook sets is the one returned.
    if (sAfterCompletionHook)
        sAfterCompletionHook(this);
    image = gpuImage();
    KX_REQUIRE(image, kKXErrBadData);
    return kKXNoError;
}

int KXGPUTexture::blitFromKXImage(KXGPUContext*, __KXImage*)
{
    return KX_LOGGED(kKXErrNotImplemented);
}

int KXGPUTexture::generateMipMaps(KXGPUContext* context)
{
    std::scoped_lock creationLock(mCreationMutex);
    KX_TRY(finishCreation(context));
    // A texture can be completed without an image, as after createWithDescTemporary; there is then
    // nothing to generate and the call succeeds.
    if (const std::shared_ptr<KXGPUImage> image = gpuImage())
        KX_TRY(image->generateMipmaps(context));
    return kKXNoError;
}

// Marks the texture as completed without making an image. finishCreation then has nothing to do,
// and acquireGPUImage fails with kKXErrBadData until setGPUImage supplies an image.
int KXGPUTexture::createWithDescTemporary(const KXGPUTextureDesc& desc, _KXRectF extent)
{
    std::scoped_lock creationLock(mCreationMutex);
    // setTemporary locks mMutex itself, so it is called before the lock below is taken.
    setTemporary(true);

    std::scoped_lock lock(mMutex);
    mExtent = extent;
    mTexDesc = desc;
    mCreationState = CreationState::Completed;
    return kKXNoError;
}

bool KXGPUTexture::isConfigured() const
{
    std::scoped_lock lock(mMutex);
    return mCreationState != CreationState::None;
}

bool KXGPUTexture::isCompleted() const
{
    std::scoped_lock lock(mMutex);
    return mCreationState == CreationState::Completed;
}

bool KXGPUTexture::hasAllocatedTexture() const
{
    std::scoped_lock lock(mMutex);
    return mGPUImage != nullptr;
}

std::shared_ptr<KXGPUImage> KXGPUTexture::gpuImage() const
{
    std::scoped_lock lock(mMutex);
    return mGPUImage;
}

// Takes no lock; the methods here call it with mMutex held. The pointer belongs to the image and
// is good only as long as the image lives.
KXGPUImageInfo* KXGPUTexture::imageInfo() const
{
    return mGPUImage ? mGPUImage->info() : nullptr;
}

// The old image is handed to a local declared before the lock, so if this was its last owner, it
// is destroyed only after mMutex has been released.
void KXGPUTexture::setGPUImage(const std::shared_ptr<KXGPUImage>& image)
{
    std::shared_ptr<KXGPUImage> previous; // Outlives the lock.
    std::scoped_lock lock(mMutex);
    previous = exchangeImage(image);
}

// Expects mMutex to be held and returns the old image for the caller to release. Pending work
// moves with the texture: if the old image was waiting for value 7 of a semaphore, the new one
// waits for it too. If the new image is null, mCompletion keeps the wait until the next image
// arrives.
std::shared_ptr<KXGPUImage> KXGPUTexture::exchangeImage(std::shared_ptr<KXGPUImage> image)
{
    if (imageInfo())
        mCompletion = imageInfo()->completion();
    std::swap(mGPUImage, image);

    if (KXGPUImageInfo* info = imageInfo()) {
        // Work that is pending on the new image stays to be waited for unless the texture has some of its own.
        if (mCompletion.semaphore())
            info->setCompletion(std::exchange(mCompletion, {}));
        // Usage and name belong to the texture, so each new image has to be given them again.
        updateGPUImageUsage();
        if (!mName.isEmpty())
            info->setName(mName);
    }
    return image;
}

// Stepping back from Completed to Configured is what makes the next finishCreation build the image
// again from the stored request. A texture that was never configured stays that way.
void KXGPUTexture::releaseGPUResidency()
{
    std::shared_ptr<KXGPUImage> previous; // Outlives the locks.
    std::scoped_lock creationLock(mCreationMutex);
    std::scoped_lock lock(mMutex);
    previous = exchangeImage(nullptr);
    if (mCreationState == CreationState::Completed)
        mCreationState = CreationState::Configured;
}

// Expects mMutex to be held. Only contents that can be uploaded again from the retained CPU pixels
// may go, which rules out render targets and storage images, as the GPU may have written to them.
bool KXGPUTexture::isEvictable(double minAgeMS) const
{
    const bool canBeRebuilt = mUsage == KXGPUTextureUsage::SourcePixels && mCreateParams.cpuPixels() && !mTemporary
                           && !mCreateParams.renderTarget() && !mCreateParams.storageBinding();
    // A use count of 1 means that the texture is the image's only owner.
    const bool isIdle = mCreationState == CreationState::Completed && mGPUImage.use_count() == 1;
    // A minimum age of 0 or less skips the age test. With 500, a texture that is 200 ms old stays.
    return canBeRebuilt && isIdle && (minAgeMS <= 0 || ageMS() >= minAgeMS);
}

bool KXGPUTexture::canEvictSourcePixelResidency(double minAgeMS) const
{
    std::scoped_lock lock(mMutex);
    return isEvictable(minAgeMS);
}

bool KXGPUTexture::hasRetainedCPUPixelSource() const
{
    std::scoped_lock lock(mMutex);
    return mCreateParams.cpuPixels() != nullptr;
}

KXGPUTextureCreateParams KXGPUTexture::createParams() const
{
    std::scoped_lock lock(mMutex);
    return mCreateParams;
}

// Reports what the image has, not what was requested, so it is false as long as there is no image.
bool KXGPUTexture::mipmap() const
{
    return mipLevels() > 1;
}

uint32_t KXGPUTexture::mipLevels() const
{
    std::scoped_lock lock(mMutex);
    return mGPUImage ? mGPUImage->mipLevels() : 1;
}

KXGPUFormat KXGPUTexture::format() const
{
    std::scoped_lock lock(mMutex);
    return mGPUImage ? mGPUImage->storageFormat() : KXGPUFormat::Unknown;
}

KXGPUTextureDesc KXGPUTexture::texDescCopy() const
{
    std::scoped_lock lock(mMutex);
    return mTexDesc;
}

// Computed from the description, so the figure doesn't drop when the image is released.
uint64_t KXGPUTexture::vramInBytes() const
{
    std::scoped_lock lock(mMutex);
    return mTexDesc.vramInBytes();
}

_KXRectF KXGPUTexture::extentF() const
{
    std::scoped_lock lock(mMutex);
    return mExtent;
}

_KXRectF KXGPUTexture::extent() const
{
    return KXRectFToKXRectFISQ(extentF());
}

void KXGPUTexture::setExtentOrigin(_KXPointF origin)
{
    std::scoped_lock lock(mMutex);
    mExtent.x = origin.x;
    mExtent.y = origin.y;
}

QString KXGPUTexture::name() const
{
    std::scoped_lock lock(mMutex);
    return mName;
}

// The name is kept even without an image, and exchangeImage passes it to the next one.
void KXGPUTexture::setName(const QString& name)
{
    std::scoped_lock lock(mMutex);
    mName = name;
    if (mGPUImage)
        mGPUImage->setName(name);
}

KXGPUTextureUsage KXGPUTexture::usage() const
{
    std::scoped_lock lock(mMutex);
    return mUsage;
}

void KXGPUTexture::setUsage(KXGPUTextureUsage usage)
{
    std::scoped_lock lock(mMutex);
    mUsage = usage;
    updateGPUImageUsage();
}

// Expects mMutex to be held, as in setUsage and exchangeImage.
void KXGPUTexture::updateGPUImageUsage()
{
    if (KXGPUImageInfo* info = imageInfo())
        info->setLastUsage(mUsage);
}

bool KXGPUTexture::temporary() const
{
    std::scoped_lock lock(mMutex);
    return mTemporary;
}

void KXGPUTexture::setTemporary(bool temporary)
{
    // Only an unknown usage becomes Transient; one set on purpose stays. Clearing the flag later
    // doesn't bring Unknown back. This step precedes the lock because usage and setUsage each take
    // mMutex themselves.
    if (temporary && usage() == KXGPUTextureUsage::Unknown)
        setUsage(KXGPUTextureUsage::Transient);
    std::scoped_lock lock(mMutex);
    mTemporary = temporary;
}

// Changes only the stored request, which is read when an image is made, so the colour counts for
// images created afterwards.
void KXGPUTexture::setClearColor(const _KXVec4F& color)
{
    std::scoped_lock lock(mMutex);
    mCreateParams.setClearColor(color);
}

KXGPUCompletion KXGPUTexture::completion() const
{
    std::scoped_lock lock(mMutex);
    return imageInfo() ? imageInfo()->completion() : mCompletion;
}

// The wait is kept with the image if there is one, and otherwise in mCompletion, from which
// exchangeImage hands it to the next image. completion reads from the same two places.
void KXGPUTexture::setSemaphore(KXGPUSemaphore* semaphore, uint64_t value)
{
    std::scoped_lock lock(mMutex);
    if (KXGPUImageInfo* info = imageInfo())
        info->setCompletion({semaphore, value});
    else
        mCompletion = {semaphore, value};
}

// Counts from mTimestamp, which the constructor sets.
double KXGPUTexture::ageMS() const
{
    return KXStopwatch(mTimestamp).ElapsedMilliseconds();
}

std::pair<const KXGPUImage*, const KXGPUImageInfo*> KXGPUTexture::imageAddressesForDebug() const
{
    std::scoped_lock lock(mMutex);
    return {mGPUImage.get(), imageInfo()};
}

const char* KXGPUTexture::createModeName(KXGPUTextureCreateMode mode)
{
    switch (mode) {
    case KXGPUTextureCreateMode::RectOnly: return "RectOnly";
    case KXGPUTextureCreateMode::RawData: return "RawData";
    case KXGPUTextureCreateMode::CPUPixels: return "CPUPixels";
    }
    return "Unknown";
}

void KXGPUTexture::loadConfig(KXConfig* config)
{
    // Starting from the present value means that a null config changes nothing.
    bool tracing = sTracing;
    if (config)
        config->valueBool("core_context", "texture_info_tracing", tracing);
    sTracing = tracing;
}

QString KXGPUTexture::dumpAllocationStats()
{
    TracedTextures& traced = tracedTextures();
    // A traced texture has to take this mutex in its destructor to leave the set, so none can go
    // away during the loop. vramInBytes locks each texture's mMutex inside it, which fixes the
    // order of the two.
    std::scoped_lock lock(traced.mutex);
    uint64_t bytes = 0;
    for (const KXGPUTexture* texture : traced.textures)
        bytes += texture->vramInBytes();
    // Ends with one bar for each live traced texture, so three of them give "|||".
    return QString::asprintf("KXCoreTexture: (vram:%0.3fMB) ", KXGPUMegabytes(bytes))
         + QString(qsizetype(traced.textures.size()), u'|');
}
