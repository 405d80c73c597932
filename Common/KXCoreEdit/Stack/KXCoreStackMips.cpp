/*
 * Serves images of one pixel source at the magnifications clients ask for, and shares them between
 * clients. Loading pixels sets the pixel pair and the core image made from it; imageForMag then
 * looks up the key's previous magnification, and the image method moves the key to the entry for
 * the new one, which createNewEntry builds if it is missing. mEntries files images by
 * magnification and mKeyMags remembers the latest magnification of a key, so the two are cleared
 * together. Loads and texture switches drop both, and a borrowed image pointer does not survive
 * that unless the caller holds its own reference.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackMips.h"

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelCreator.h"
#include "Common/KXCoreImage/Engine/KXCorePixelJob.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Engine/KXCoreResourceInfo.h"
#include "Common/KXCoreImage/Filters/Geometry/KXCoreFilterBilinearScaleTransform.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXStopwatch.h"
#include "Platform/Core/KXUtils.h"

#include <atomic>

namespace {

std::atomic<bool> sLogPerformance = false;

} // namespace

KXCoreStackMips::KXCoreStackMips(const QString& name, bool useTextures)
    : mName(name)
    , mUseTextures(useTextures)
{
}

KXCoreStackMips::~KXCoreStackMips() = default;

void KXCoreStackMips::setLogPerformance(bool enabled)
{
    sLogPerformance = enabled;
}

int KXCoreStackMips::load(__KXImage* image)
{
    KX_REQUIRE(image, kKXErrBadParam);
    auto pair = KXMakeShared<KXCorePixelPair>(image, nullptr);
    pair->setUseTextures(mUseTextures);
    pair->setMipmap(true);
    KX_TRY(load(pair.get()));
    return kKXNoError;
}

int KXCoreStackMips::load(KXCorePixelPair* pair)
{
    KX_REQUIRE(pair && pair->isValid(), kKXErrBadParam);
    // The argument may be the pair that mPixelPair holds, so a reference is taken before clear
    // lets go of it.
    KXSharedPtrCpp<KXCorePixelPair> keep = KXRetain(pair);
    clear();
    pair->setUseTextures(mUseTextures);
    mPixelPair = std::move(keep);
    // Mipmaps are requested before the upload because createMipTexture scales down from this
    // texture. A pair that already has a texture keeps it and is not uploaded again.
    if (pair->useTextures() && !pair->hasTexture()) {
        pair->setMipmap(true);
        KX_TRY(pair->uploadPixels());
    }
    mCoreImage = pair->createPreferredImage();
    mCoreImage->setName(mName.toStdString());
    return kKXNoError;
}

int KXCoreStackMips::load(KXCoreImage* image)
{
    KX_REQUIRE(image, kKXErrBadParam);
    KXSharedPtrCpp<KXCoreImage> keep = KXRetain(image);
    clear();
    mCoreImage = std::move(keep);
    return kKXNoError;
}

// Loads the pair already held once more, which drops the mip images, the stored magnifications and
// the auto mip, and makes a new core image. This is needed after the pair was changed in place, as
// rotate does.
int KXCoreStackMips::reload()
{
    KX_REQUIRE(mPixelPair && mPixelPair->isValid(), kKXErrBadData);
    KXSharedPtrCpp<KXCorePixelPair> pair = mPixelPair;
    KX_TRY(load(pair.get()));
    return kKXNoError;
}

void KXCoreStackMips::clear()
{
    mPixelPair.reset();
    mCoreImage.reset();
    mAutoMip.reset();
    clearGeneratedMipImages();
}

int KXCoreStackMips::createCopy(KXCoreStackMips*& copy) const
{
    // The copy gets the pair's own texture setting, because load writes the setting of the mips
    // back into the pair, which both objects share from then on.
    auto mips = KXMakeShared<KXCoreStackMips>(mName, mPixelPair && mPixelPair->useTextures());
    if (mPixelPair)
        mips->load(mPixelPair.get());
    copy = mips.detach();
    return kKXNoError;
}

int KXCoreStackMips::createPixelPairCopy(KXCorePixelPair*& copy) const
{
    copy = nullptr;
    KXSharedPtrCpp<KXCorePixelPair> pair;
    KX_TRY(mPixelPair->createCopy(pair));
    copy = pair.detach();
    return kKXNoError;
}

__KXImage* KXCoreStackMips::cpuPixels() const
{
    return mPixelPair ? mPixelPair->cpuPixels() : nullptr;
}

bool KXCoreStackMips::useTextures() const
{
    return mPixelPair && mPixelPair->useTextures();
}

bool KXCoreStackMips::isValid() const
{
    return mPixelPair && mPixelPair->isValid();
}

// Requires a pixel pair, which a mips that is empty or was loaded from an engine image does not
// have; isValid can be asked first.
_KXRect KXCoreStackMips::bounds() const
{
    return mPixelPair->bounds();
}

_KXRectF KXCoreStackMips::boundsF() const
{
    return mPixelPair->boundsF();
}

int KXCoreStackMips::imageForMag(const QString& key, float mag, KXCoreImage*& image, bool& changed)
{
    const auto found = mKeyMags.find(key);
    // 0 stands for a key without a stored magnification. It matches no entry, since the image
    // method rejects magnifications that are not above 0, and it makes `changed` true on the first
    // request.
    const float previous = found == mKeyMags.end() ? 0 : found->second;
    if (const int status = this->image(key, previous, mag, image); status != kKXNoError)
        return KX_LOGGED(status);
    // Stored after success, so a failure leaves the key's recorded magnification as it was and
    // `changed` unwritten.
    mKeyMags[key] = mag;
    changed = previous != mag;
    return kKXNoError;
}

int KXCoreStackMips::imageForMagCopy(const QString& key, float mag, KXSharedPtrCpp<KXCoreImage>& image, bool& changed)
{
    image.reset();
    KXCoreImage* borrowed = nullptr;
    KX_TRY(imageForMag(key, mag, borrowed, changed));
    // The reference keeps the image alive after its entry is dropped, which can happen as soon as
    // the last key moves to another magnification.
    image = KXRetain(borrowed);
    return kKXNoError;
}

int KXCoreStackMips::magForKey(const QString& key, float& mag) const
{
    const auto found = mKeyMags.find(key);
    mag = found == mKeyMags.end() ? 1.0f : found->second;
    return kKXNoError;
}

void KXCoreStackMips::invalidateKey(const QString& key)
{
    if (!mKeyMags.contains(key))
        return;
    // The search covers every entry and not just the one in mKeyMags, since a move to
    // magnification 1 leaves the key in its old entry as well.
    for (auto entry = mEntries.begin(); entry != mEntries.end();) {
        entry->second->keys.erase(key);
        entry = entry->second->keys.empty() ? mEntries.erase(entry) : std::next(entry);
    }
    mKeyMags.erase(key);
}

int KXCoreStackMips::image(const QString& key, float oldMag, float newMag, KXCoreImage*& image)
{
    KXCoreStackImageInfo* oldEntry = infoWithMag(oldMag);
    KXCoreStackImageInfo* newEntry = infoWithMag(newMag);
    image = nullptr;
    KX_REQUIRE(!key.isEmpty() && newMag > 0, kKXErrBadParam);
    // Leaves the old entry before joining the new one, so unused reduced images do not pile up.
    // Say keys A and B both use 0.5: when A moves to 0.25, the 0.5 entry stays for B and a 0.25
    // entry is built; when B follows, the 0.5 entry has no keys left and is erased, and B joins
    // the existing 0.25 entry. A move to 1 skips this step and keeps the old entry.
    if (newMag != 1.0f && oldEntry && oldEntry->mag != newMag) {
        oldEntry->keys.erase(key);
        if (oldEntry->keys.empty()) {
            if (newEntry == oldEntry)
                newEntry = nullptr;
            mEntries.erase(oldEntry->mag);
        }
    }
    if (newEntry) {
        newEntry->keys.insert(key);
        image = newEntry->image;
        return kKXNoError;
    }
    KXCoreStackImageInfo* info = nullptr;
    if (const int status = createNewEntry(newMag, info); status != kKXNoError)
        return KX_LOGGED(status);
    info->keys.insert(key);
    image = info->image;
    return kKXNoError;
}

KXCoreStackImageInfo* KXCoreStackMips::infoWithMag(float mag) const
{
    // The match is on the exact float, so two magnifications that differ by a rounding error get
    // separate entries.
    const auto found = mEntries.find(mag);
    return found == mEntries.end() ? nullptr : found->second.get();
}

QString KXCoreStackMips::createMipName(float mag) const
{
    return QStringLiteral("%1-mag_image-%2").arg(mName, QString::number(mag, 'g', -1));
}

int KXCoreStackMips::createNewEntry(float mag, KXCoreStackImageInfo*& info)
{
    KXElapsedTime timer(sLogPerformance);
    info = nullptr;
    const auto report = [&](int status) {
        timer.logReport("KXCoreStackMips::createNewEntry");
        return status;
    };
    if (!mPixelPair)
        return report(KX_LOGGED(kKXErrBadData));
    KXSharedPtrCpp<KXCoreImage> image;
    if (mag > 1.0f) {
        auto scale = KXMakeShared<KXCoreFilterBilinearScaleTransform>();
        scale->setScale(mag);
        scale->setInputImage(mCoreImage);
        image = scale->outputImage();
    }
    // Reached for magnifications up to 1, and also if the up-scale gave no image. The texture path
    // needs both the setting and a texture in the pair; otherwise the CPU pixels are scaled.
    if (!image) {
        const int status
            = mUseTextures && mPixelPair->hasTexture() ? createMipTexture(mag, image) : createMipPixels(mag, image);
        if (status != kKXNoError)
            return report(KX_LOGGED(status));
    }
    auto entry = KXMakeShared<KXCoreStackImageInfo>();
    entry->image = std::move(image);
    entry->mag = mag;
    // Taken before the move below empties `entry`; the reference in the map keeps the object alive
    // for the caller.
    info = entry;
    mEntries[mag] = std::move(entry);
    return report(kKXNoError);
}

int KXCoreStackMips::createMipTexture(float mag, KXSharedPtrCpp<KXCoreImage>& image)
{
    if (mag == 1.0f) {
        image = mCoreImage;
        return kKXNoError;
    }
    const _KXRectF frame = KXRectFScale(mCoreImage->extent(), mag);
    auto scale = KXMakeShared<KXCoreFilterBilinearScaleTransform>();
    scale->setScale(mag);
    scale->setInputImage(mCoreImage);
    scale->setQuantizeOutput(true);
    KXSharedPtrCpp<KXCoreImage> scaled = scale->outputImage();
    auto job = KXMakeShared<KXCorePixelJob>(scaled, KXCorePixelJob::kRenderModeGPU);
    job->setOutputMode(KXCorePixelJobBase::kOutputModeTexture);
    // `frame` is the core image's extent scaled with its origin, so the render must keep its
    // origin too for the intersection with the texture's extent to line up.
    job->setPixelOriginToZero(false);
    if (const int status = KXCorePixelCreator::sharedInstance()->renderJobSync(job); status != kKXNoError)
        return KX_LOGGED(status);
    KXGPUTexture* texture = job->texture();
    image = KXCoreImage::imageFromKXGPUTexture(texture, KXRectFIntersect(frame, texture->extentF()));
    image->setName(createMipName(mag).toStdString());
    return kKXNoError;
}

int KXCoreStackMips::createMipPixels(float mag, KXSharedPtrCpp<KXCoreImage>& image)
{
    __KXImage* pixels = cpuPixels();
    KX_REQUIRE(pixels, kKXErrBadData);
    KXSharedPtrC<__KXImage> scaled;
    if (const int status = KXImageCreateScaledImage(pixels, mag, scaled.out()); status != kKXNoError)
        return KX_LOGGED(status);
    // When the scaler hands back the source itself, the core image already shows those pixels and
    // no second image is made.
    if (scaled.get() == pixels) {
        image = mCoreImage;
        return kKXNoError;
    }
    image = KXCoreImage::imageFromKXImage(scaled, KXRectFScale(KXRectToKXRectF(KXImageGetBounds(scaled)), mag));
    KX_REQUIRE(image, kKXErrMemory);
    image->setName(createMipName(mag).toStdString());
    return kKXNoError;
}

void KXCoreStackMips::clearGeneratedMipImages()
{
    mEntries.clear();
    mKeyMags.clear();
}

int KXCoreStackMips::createAutoImage(__KXImage* source, __KXImage*& image)
{
    image = nullptr;
    const _KXRect bounds = KXImageGetBounds(source);
    // The larger ratio brings the smaller side to 256. A 6000 x 4000 source gives max(0.064,
    // 0.043) = 0.064 and so about 384 x 256. A 1000 x 200 source gives 1.28, and as nothing is
    // enlarged the source itself is returned with a new reference. The caller therefore releases
    // the result in both cases.
    const double factor = std::max(256.0 / bounds.height, 256.0 / bounds.width);
    if (factor >= 1.0) {
        image = KXImageRetain(source);
        return kKXNoError;
    }
    KXSharedPtrC<__KXImage> scaled;
    if (const int status = KXImageCreateScaledImage(source, factor, scaled.out()); status != kKXNoError)
        return KX_LOGGED(status);
    image = scaled.detach();
    return kKXNoError;
}

int KXCoreStackMips::autoMipLevel(__KXImage* source)
{
    const _KXRect bounds = KXImageGetBounds(source);
    const float factor = std::max(256.0f / float(bounds.height), 256.0f / float(bounds.width));
    return std::max(KXUtilsMagToLevel(factor), 0);
}

int KXCoreStackMips::calcAutoMip()
{
    KXSharedPtrC<__KXImage> image;
    KX_TRY(createAutoImage(cpuPixels(), image.outRef()));
    mAutoMip = std::move(image);
    return kKXNoError;
}

int KXCoreStackMips::autoMip(__KXImage*& image)
{
    image = nullptr;
    // Made on first use and kept until clear, so a reload also makes the next call compute it
    // again.
    if (!mAutoMip)
        KX_TRY(calcAutoMip());
    image = mAutoMip;
    return kKXNoError;
}

int KXCoreStackMips::downloadPixels()
{
    // Having no pair counts as success here, whereas ensureMemoryPixelsFromTexture reports bad
    // data.
    return mPixelPair ? mPixelPair->downloadPixels() : kKXNoError;
}

int KXCoreStackMips::ensureMemoryPixelsFromTexture()
{
    KX_REQUIRE(mPixelPair, kKXErrBadData);
    KX_TRY(mPixelPair->ensureMemoryPixelsFromTexture());
    return kKXNoError;
}

void KXCoreStackMips::invalidateGPUPixels()
{
    // Just the pair lets go of its texture; the core image and the entries stay until a reload,
    // which uploads the pixels again if textures are in use.
    if (mPixelPair)
        mPixelPair->setTexture(nullptr);
}

void KXCoreStackMips::purgeCPUPixels()
{
    // Without textures the CPU pixels are what createMipPixels scales from, so they must stay.
    if (mKeepCPUPixels || !mPixelPair || !mUseTextures)
        return;
    mPixelPair->purgeCPUPixels();
}

int KXCoreStackMips::releaseTexturesIfMemoryBacked()
{
    KX_REQUIRE(mPixelPair, kKXErrBadData);
    // The pixels have to be in memory before the texture goes. The entries are dropped because
    // their images may rest on textures, and with mUseTextures off later ones come from
    // createMipPixels.
    KX_TRY(ensureMemoryPixelsFromTexture());
    clearGeneratedMipImages();
    KX_REQUIRE(mPixelPair->cpuPixels(), kKXErrBadData);
    KX_TRY(mPixelPair->releaseTextureIfMemoryBacked());
    mUseTextures = false;
    mPixelPair->setUseTextures(false);
    mCoreImage = KXCoreImage::imageFromKXImage(mPixelPair->cpuPixels());
    KX_REQUIRE(mCoreImage, kKXErrMemory);
    mCoreImage->setName(mName.toStdString());
    return kKXNoError;
}

int KXCoreStackMips::restoreTextureFromMemoryPixels()
{
    KX_REQUIRE(mPixelPair && mPixelPair->cpuPixels(), kKXErrBadData);
    mPixelPair->setMipmap(true);
    if (!mPixelPair->hasTexture())
        KX_TRY(mPixelPair->restoreTextureFromMemoryPixels());
    // The switch comes after the texture is there, so a failed restore leaves the setting, the
    // entries and the core image on the CPU pixels.
    mUseTextures = true;
    mPixelPair->setUseTextures(true);
    clearGeneratedMipImages();
    mCoreImage = mPixelPair->createPreferredImage();
    KX_REQUIRE(mCoreImage, kKXErrMemory);
    mCoreImage->setName(mName.toStdString());
    return kKXNoError;
}

int KXCoreStackMips::rotate(const KXCoreRotateParams& params, bool preferGPU, int threads, bool originToZero)
{
    if (!mPixelPair)
        return kKXNoError;
    KX_TRY(mPixelPair->rotate(params, preferGPU, threads, originToZero));
    // The mip images and the auto mip still show the old orientation, so they are dropped and made
    // again on demand.
    reload();
    return kKXNoError;
}

void KXCoreStackMips::adjustOrigin(_KXPoint origin, bool reloadPixels)
{
    if (!mPixelPair)
        return;
    mPixelPair->adjustOrigin(origin);
    // Without the reload the core image and the existing entries are not rebuilt.
    if (reloadPixels)
        reload();
}

void KXCoreStackMips::resourcedInfo(KXCoreResourceInfo& info) const
{
    if (mPixelPair)
        mPixelPair->resourceInfo(info);
    for (const auto& [mag, entry] : mEntries)
        if (entry->image)
            info.addImage(entry->image);
}

void KXCoreStackMips::setPixelPair(KXCorePixelPair* pair)
{
    // Replaces this one field and leaves the entries alone; a subclass that changes the source
    // must clear them itself.
    mPixelPair = KXRetain(pair);
}

void KXCoreStackMips::setCoreImage(KXCoreImage* image)
{
    mCoreImage = KXRetain(image);
}

void KXCoreStackMips::setAutoMip(__KXImage* image)
{
    mAutoMip = KXRetainC(image);
}
