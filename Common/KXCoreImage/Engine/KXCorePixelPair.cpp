/*
 * Keeps a CPU image and a GPU texture for one block of pixels, and makes, copies, scales or turns
 * either on request. Rendering, uploads and downloads go synchronously through one shared creator,
 * so the job objects can live on the stack. Textures enter through setTexture(), which also sets
 * mUseTextures, so a different value holds only if it is assigned afterwards. Questions about size
 * and format prefer the CPU image, while rendering prefers the texture, so the two can disagree
 * after only one copy was replaced.
 */
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"

#include "Common/KXCoreImage/Engine/KXCoreCensus.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCoreResourceInfo.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterRotationTransform.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlit.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"

namespace {

// Allocated once and never freed, so pairs destroyed during process exit still find a live census
// to leave.
KXCoreCensus<KXCorePixelPair>& census()
{
    static auto& pairs = *new KXCoreCensus<KXCorePixelPair>("KXCorePixelPair");
    return pairs;
}

KXCorePixelCreator& creator()
{
    return *KXCorePixelCreator::sharedInstance();
}

} // namespace

KXCorePixelPair::KXCorePixelPair()
    : KXCorePixelPair(nullptr, nullptr)
{
}

KXCorePixelPair::KXCorePixelPair(__KXImage* pixels, KXGPUTexture* texture)
    : mPixels(KXRetainC(pixels))
{
    setTexture(texture);
    census().add(this);
}

KXCorePixelPair::KXCorePixelPair(const KXCorePixelPair& other)
    : CBaseCore(other)
{
    *this = other;
}

KXCorePixelPair& KXCorePixelPair::operator=(const KXCorePixelPair& other)
{
    if (this != &other) {
        mPixels = other.mPixels;
        // The flags follow setTexture(), which would overwrite them: a source with a texture but
        // mUseTextures off would otherwise give a copy with it on.
        setTexture(other.mTexture);
        mUseTextures = other.mUseTextures;
        mMipmap = other.mMipmap;
    }
    return *this;
}

KXCorePixelPair::~KXCorePixelPair()
{
    census().remove(this);
}

// A null texture turns mUseTextures off but leaves mMipmap, so a texture uploaded later gets
// mipmaps if the dropped one had them.
void KXCorePixelPair::setTexture(KXGPUTexture* texture)
{
    mTexture = KXRetain(texture);
    mUseTextures = hasTexture();
    if (!texture)
        return;
    if (texture->usage() != KXGPUTextureUsage::PreviewAtlas)
        texture->setUsage(KXGPUTextureUsage::BasePixels);
    mMipmap = texture->mipmap();
}

void KXCorePixelPair::clear()
{
    purgeCPUPixels();
    setTexture(nullptr);
}

// An empty pair takes the CPU branch too, so a null mTexture is never dereferenced. The getters
// below use the same test.
_KXRect KXCorePixelPair::bounds() const
{
    return mPixels || !mTexture ? KXImageGetBounds(mPixels) : KXRectFToKXRectISQ(mTexture->extent());
}

_KXRectF KXCorePixelPair::boundsF() const
{
    return mPixels || !mTexture ? KXRectToKXRectF(KXImageGetBounds(mPixels)) : mTexture->extent();
}

int KXCorePixelPair::depth() const
{
    return mPixels || !mTexture ? KXImageGetDepth(mPixels) : mTexture->texDescCopy().depth();
}

int KXCorePixelPair::planes() const
{
    return mPixels || !mTexture ? KXImageGetNumPlanes(mPixels) : mTexture->texDescCopy().numPlanes();
}

int KXCorePixelPair::transparency() const
{
    return mPixels || !mTexture ? KXImageGetTransparency(mPixels) : mTexture->texDescCopy().transparency();
}

// A null name is passed on to the CPU image but leaves the texture's name, since converting it
// goes through the pointer.
void KXCorePixelPair::setName(CFStringRef name)
{
    if (mPixels)
        KXImageSetName(mPixels, name);
    if (mTexture && name)
        mTexture->setName(name->toQString());
}

void KXCorePixelPair::adjustOrigin(_KXPoint origin)
{
    if (mPixels)
        KXImageAdjustOrigin(mPixels, origin);
    if (mTexture)
        mTexture->setExtentOrigin(KXPointToKXPointF(origin));
}

// Pairs that share pixels can all report here, because the info counts each image or texture once.
void KXCorePixelPair::resourceInfo(KXCoreResourceInfo& info) const
{
    info.addTexture(mTexture);
    info.addPixels(mPixels);
}

// The texture wins here, the reverse of bounds(), and mUseTextures has no say.
KXSharedPtrCpp<KXCoreImage> KXCorePixelPair::createPreferredImage() const
{
    return mTexture ? KXCoreImage::imageFromKXGPUTexture(mTexture, mTexture->extent())
                    : KXCoreImage::imageFromKXImage(mPixels);
}

int KXCorePixelPair::uploadPixels()
{
    if (mTexture || !mPixels)
        return kKXNoError;
    // The local keeps mTexture null until the upload succeeds. setTexture() then also turns
    // mUseTextures on.
    KXSharedPtrCpp<KXGPUTexture> texture;
    KX_TRY(creator().createTextureSync(mPixels, mMipmap, texture));
    setTexture(texture);
    return kKXNoError;
}

int KXCorePixelPair::downloadPixels()
{
    if (mPixels || !mTexture)
        return kKXNoError;
    KX_REQUIRE(mTexture->isConfigured(), kKXErrBadData);
    return KX_LOGGED(creator().createDownloadPixelsSync(mTexture, mPixels));
}

// The check makes an empty pair an error, where downloadPixels() alone would report success.
int KXCorePixelPair::ensureMemoryPixelsFromTexture()
{
    KX_REQUIRE(isValid(), kKXErrBadData);
    return KX_LOGGED(downloadPixels());
}

int KXCorePixelPair::restoreTextureFromMemoryPixels()
{
    KX_REQUIRE(isValid(), kKXErrBadData);
    KX_TRY(uploadPixels());
    // Needed when the texture was there already: uploadPixels() then returns early without
    // touching the flag.
    mUseTextures = true;
    return kKXNoError;
}

// The CPU image must exist before anything is freed. Dropping the texture also turns mUseTextures
// off, and restoreTextureFromMemoryPixels() is the way back.
int KXCorePixelPair::releaseTextureIfMemoryBacked()
{
    KX_REQUIRE(mPixels, kKXErrBadData);
    if (mTexture)
        mTexture->releaseGPUResidency();
    setTexture(nullptr);
    return kKXNoError;
}

// The other copy becomes stale: after CPU pixels are loaded beside a texture,
// createPreferredImage() still shows that texture.
int KXCorePixelPair::load(__KXImage* image, bool useTextures, bool mipmap)
{
    KX_REQUIRE(image, kKXErrBadData);
    mUseTextures = useTextures;
    if (useTextures) {
        KXSharedPtrCpp<KXGPUTexture> texture;
        KX_TRY(creator().createTextureSync(image, mipmap, texture));
        setTexture(texture);
    } else {
        setCPUPixels(image);
    }
    return kKXNoError;
}

// Copies references and flags only, without rendering. Replacing one pair's image or texture later
// leaves the other pair's in place.
int KXCorePixelPair::createShallowCopy(KXSharedPtrCpp<KXCorePixelPair>& out) const
{
    auto duplicate = KXMakeShared<KXCorePixelPair>();
    *duplicate = *this;
    out = std::move(duplicate);
    return kKXNoError;
}

// Needs mTexture, whose mipmap setting it reads without a check; callers test for it first.
int KXCorePixelPair::renderTexture(KXCoreImage* image, bool originToZero, int threads,
                                   KXSharedPtrCpp<KXGPUTexture>& out) const
{
    KXCorePixelJob job(image, KXCorePixelJob::kRenderModeGPU);
    job.setOutputModeTexture(true);
    job.setPixelOriginToZero(originToZero);
    job.setThreads(threads);
    job.setGenerateMipmaps(mTexture->mipmap());
    KX_TRY(creator().renderJobSync(&job));
    // Takes a shared reference, so the texture outlives the job on the stack.
    out = job.textureShared();
    return kKXNoError;
}

// Since out is cleared first and filled last, a failure at any step leaves it null rather than
// half copied.
int KXCorePixelPair::createCopy(KXSharedPtrCpp<KXCorePixelPair>& out) const
{
    out.reset();
    auto duplicate = KXMakeShared<KXCorePixelPair>();
    duplicate->mUseTextures = mUseTextures;
    if (mPixels)
        KX_TRY(KXImageCreateCopy(mPixels, duplicate->mPixels.out()));
    if (mTexture) {
        KXCoreFilterBlit blit;
        blit.setInputImage(createPreferredImage().get());
        // Equal source and destination rectangles make this a 1:1 copy, and the render below keeps
        // the origin.
        blit.setSrcR(mTexture->extent());
        blit.setDstR(mTexture->extent());
        KXSharedPtrCpp<KXGPUTexture> texture;
        KX_TRY(renderTexture(blit.outputImage().get(), false, 0, texture));
        duplicate->setTexture(texture);
    }
    out = std::move(duplicate);
    return kKXNoError;
}

int KXCorePixelPair::createCopyScaled(float factor, KXSharedPtrCpp<KXCorePixelPair>& out) const
{
    out.reset();
    auto scaled = KXMakeShared<KXCorePixelPair>();
    if (mTexture) {
        KXCoreFilterBilinearScaleTransform scaler;
        scaler.setInputImage(createPreferredImage().get());
        scaler.setScale(factor);
        KXSharedPtrCpp<KXGPUTexture> texture;
        KX_TRY(renderTexture(scaler.outputImage().get(), true, 0, texture));
        scaled->setTexture(texture);
        // The CPU copy is read back from the scaled texture instead of being scaled separately, so
        // both show the same result.
        if (mPixels) {
            KXSharedPtrC<__KXImage> pixels;
            KX_TRY(creator().createDownloadPixelsSync(texture, pixels));
            scaled->setCPUPixels(pixels);
        }
    }
    // Serves a pair without a texture; with one, the download above has filled the CPU copy. The
    // preferred image is therefore the CPU image, which suits the CPU render mode.
    if (mPixels && !scaled->mPixels) {
        KXCoreFilterBilinearScaleTransform scaler;
        scaler.setInputImage(createPreferredImage().get());
        scaler.setScale(factor);
        KXCorePixelJob job(scaler.outputImage(), KXCorePixelJob::kRenderModeCPU);
        KX_TRY(creator().renderJobSync(&job));
        scaled->setCPUPixels(job.pixels());
    }
    // Comes last because setTexture() above turned the flag on.
    scaled->mUseTextures = mUseTextures;
    out = std::move(scaled);
    return kKXNoError;
}

int KXCorePixelPair::createCPUSubPixels(_KXRectF rect, KXSharedPtrC<__KXImage>& out) const
{
    out.reset();
    KXCorePixelJob job(createPreferredImage(),
                       mTexture ? KXCorePixelJob::kRenderModeGPU : KXCorePixelJob::kRenderModeCPU);
    job.setKXImageDataSourceType(kKXImageDataSourceMemory);
    job.setDrawR(rect);
    KX_TRY(creator().renderJobSync(&job));
    out = job.pixelsShared();
    return kKXNoError;
}

int KXCorePixelPair::applyPixels(__KXImage* pixels)
{
    return applyPixels(pixels, KXImageGetBounds(pixels));
}

int KXCorePixelPair::applyPixels(__KXImage* pixels, _KXRect rect)
{
    KX_REQUIRE(pixels, kKXErrBadData);
    // The source pair is a temporary that dies with this statement, so the blit must finish before
    // the call returns.
    return KX_LOGGED(creator().blitPixelsSync(KXCorePixelPair(pixels, nullptr), this, rect));
}

// Turns the texture first, then the CPU image, each by its own route. An empty pair reports
// success.
int KXCorePixelPair::rotate(const KXCoreRotateParams& params, bool, int threads, bool originToZero)
{
    int status = kKXNoError;
    if (mTexture) {
        const _KXRectF extent = mTexture->extent();
        KXCoreFilterRotationTransform rotation;
        rotation.setInputImage(createPreferredImage().get());
        rotation.setAngle(params.angle);
        rotation.setCenter(KXRectFCenter(extent));
        const _KXRectF mapped = params.mapRect(extent);
        // The result goes to a local because the rotation still reads mTexture while it renders.
        KXSharedPtrCpp<KXGPUTexture> texture;
        // A texture that can't be turned leaves the CPU copy as it is too.
        KX_TRY(renderTexture(rotation.outputImage().get(), true, threads, texture));
        // The render put the result at (0, 0); this moves it to where the turned extent lies.
        if (!originToZero)
            texture->setExtentOrigin(mapped.origin());
        setTexture(texture);
    }
    if (mPixels) {
        __KXImage* rotated = nullptr;
        status = params.createRotatedImage(mPixels, originToZero, rotated);
        // The new image arrives already owned, so it is adopted; retaining it would add a
        // reference that nobody drops.
        if (status == kKXNoError)
            mPixels = KXAdoptC(rotated);
        else
            KX_LOGGED(status);
    }
    return status;
}

void KXCorePixelPair::setLogObjectUse(bool enabled)
{
    census().setEnabled(enabled);
}

// Lists pairs with a CPU image only. An image shared by several pairs appears once for each, so
// the sizes can't simply be added up.
void KXCorePixelPair::dumpReport()
{
    if (!census().isEnabled())
        return KXLogUTF8("KXCorePixelPair::sLogObjectUse is false");

    census().visit([](const auto& pairs) {
        for (const KXCorePixelPair* pair : pairs) {
            if (const __KXImage* pixels = pair->cpuPixels()) {
                KXLogUTF8("Name is: %s size is %zu", CFStringToStdString(KXImageGetName(pixels)).c_str(),
                          KXImageGetSize(pixels));
            }
        }
    });
}
