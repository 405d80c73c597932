/*
 * Ties a node to pixels in the photo settings cache by a GUID and an origin. loadInfo and
 * createInfo move the two between the item and a node's dictionary, the reads fetch pixels by
 * photo ID and GUID, and save stores them under the same GUID or a fresh one. Reads can change the
 * item too: they share mOrigin, which is filled from the pixels while it is still (0, 0) and is
 * laid on pixels that come without a position. Methods that give out pixels null the out-parameter
 * first and hand over a reference on success.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackCachedItem.h"

#include "Common/KXCoreEdit/Stack/KXCoreStackPhotoSettingsStore.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Engine/KXCorePixelPair.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterDecal.h"
#include "Common/KXCoreImage/GPU/KXCoreRotateParams.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

namespace {

KXStackStoreRead storeRead(const KXCoreStackCachedItemReadParams& read, const QString& guid)
{
    return {read.photoID, guid, read.threadCount, read.textures ? 1 : 0, read.mipmap};
}

} // namespace

bool KXCoreStackCachedItem::isPlainName(const QString& name)
{
    // The loop below allows dots, so the two names that mean a directory are refused here. A name
    // of 128 characters still passes, one of 129 does not.
    if (name.isEmpty() || name.size() > 128 || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        // Path separators and letters outside ASCII fail: "{1A-2b}" passes, while "a/b" stops at
        // its second character.
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-'
                        || c == u'_' || c == u'{' || c == u'}' || c == u'.';
        if (!plain)
            return false;
    }
    return true;
}

int KXCoreStackCachedItem::create(CFDictionaryRef info, KXCoreStackCachedItem*& item)
{
    item = nullptr;
    if (!CFDictionaryContainsKey(info, kKXCoreStackKeyCachePixelsGuid))
        return kKXNoError;
    // The caller gets the item before it is loaded and so must release it whatever loadInfo
    // returns. A GUID that is no plain name still gives an item, one whose valid() is false.
    item = new KXCoreStackCachedItem;
    return item->loadInfo(info);
}

int KXCoreStackCachedItem::loadInfo(CFDictionaryRef info)
{
    // Without the key the item keeps the GUID and origin it had.
    if (!CFDictionaryContainsKey(info, kKXCoreStackKeyCachePixelsGuid))
        return kKXNoError;
    const QString guid = KXQtStringUtils::createQStringFromCFStringRef(
        KXUtilsCFDictionaryGetValueCFStringRef(info, kKXCoreStackKeyCachePixelsGuid));
    // A GUID becomes a key of the cache's files, so one that is no plain name names no pixels.
    mGuid = isPlainName(guid) ? guid : QString();
    mOrigin = KXUtilsCFDictionaryGetValueKXPoint(info, kKXCoreStackKeyCachePixelsOrigin);
    return kKXNoError;
}

int KXCoreStackCachedItem::createInfo(CFMutableDictionaryRef info) const
{
    // Keys that `info` already holds stay in it here; clearInfo is what removes them.
    if (mGuid.isEmpty() || !info)
        return kKXNoError;
    KXQtStringUtils::setValueCFString(info, kKXCoreStackKeyCachePixelsGuid, mGuid);
    KXUtilsCFDictionarySetValueKXPoint(info, kKXCoreStackKeyCachePixelsOrigin, mOrigin);
    return kKXNoError;
}

void KXCoreStackCachedItem::clearInfo(CFMutableDictionaryRef info) const
{
    CFDictionaryRemoveValue(info, kKXCoreStackKeyCachePixelsGuid);
    CFDictionaryRemoveValue(info, kKXCoreStackKeyCachePixelsOrigin);
}

bool KXCoreStackCachedItem::exists(const QString& photoID) const
{
    return !mGuid.isEmpty() && KXStackStoreExists(photoID, mGuid);
}

void KXCoreStackCachedItem::reset()
{
    mGuid = QString();
    mOrigin = {0, 0};
}

int KXCoreStackCachedItem::remove(const QString&)
{
    return kKXErrNotImplemented;
}

void KXCoreStackCachedItem::makeUniqueNoCopy()
{
    mGuid = KXQtStringUtils::createUniqueID();
}

// Reconciles the stored origin with the pixels' own, where (0, 0) means "none" on either side.
// With mOrigin (0, 0) and bounds at (40, 25), mOrigin becomes (40, 25) and the image stays put;
// with mOrigin (40, 25) and bounds at (0, 0), the image is moved to (40, 25). If both are set,
// neither changes. The const reads call this, hence the mutable member.
void KXCoreStackCachedItem::applyOrigin(_KXRect bounds, __KXImage* image) const
{
    if (mOrigin.x == 0 && mOrigin.y == 0)
        mOrigin = {bounds.x, bounds.y};
    if ((bounds.x != 0 || bounds.y != 0) || !image)
        return;
    KXImageAdjustOrigin(image, mOrigin);
}

int KXCoreStackCachedItem::getCachedPixelsCopy(const KXCoreStackCachedItemReadParams& read, __KXImage*& image) const
{
    image = nullptr;
    if (read.photoID.isEmpty() || mGuid.isEmpty())
        return kKXErrNotFound;
    KXSharedPtrC<__KXImage> pixels;
    // Any failure of the store comes out as "not found" here, so callers treat unreadable pixels
    // like missing ones. The pixel-pair read below tells the two apart.
    if (KXStackStoreGetImageCopy(storeRead(read, mGuid), pixels.outRef()) != kKXNoError || !pixels)
        return kKXErrNotFound;
    applyOrigin(KXImageGetBounds(pixels), pixels);
    image = pixels.detach();
    return kKXNoError;
}

int KXCoreStackCachedItem::getCachedPixelPairCopy(const KXCoreStackCachedItemReadParams& read,
                                                  KXCorePixelPair*& pair) const
{
    pair = nullptr;
    if (read.photoID.isEmpty() || mGuid.isEmpty())
        return kKXErrNotFound;
    KXSharedPtrCpp<KXCorePixelPair> pixels;
    const int status = KXStackStoreGetPixelPairCopy(storeRead(read, mGuid), pixels);
    // A miss is an ordinary outcome and goes back unlogged; other failures are logged and keep
    // their code.
    if (status == kKXErrNotFound)
        return status;
    if (status != kKXNoError)
        return KX_LOGGED(status);
    if (!pixels || pixels->isEmpty())
        return kKXErrNotFound;
    const _KXRect bounds = pixels->bounds();
    // The same rules as in applyOrigin, on a pair, which moves through its own adjustOrigin.
    if (mOrigin.x == 0 && mOrigin.y == 0)
        mOrigin = {bounds.x, bounds.y};
    if (bounds.x == 0 && bounds.y == 0)
        pixels->adjustOrigin(mOrigin);
    pair = pixels.detach();
    return kKXNoError;
}

int KXCoreStackCachedItem::createPixelsScaled(const KXCoreStackCachedItemReadParams& read, float scale,
                                              __KXImage*& out) const
{
    out = nullptr;
    KXSharedPtrC<__KXImage> pixels;
    const int status = getCachedPixelsCopy(read, pixels.outRef());
    if (status == kKXErrNotFound)
        return status;
    if (status != kKXNoError)
        return KX_LOGGED(status);
    // At exactly 1 the copy that was read is already the result, so its reference is passed on
    // without a blit.
    if (scale == 1.0f) {
        out = pixels.detach();
        return kKXNoError;
    }
    KX_REQUIRE(pixels, kKXErrBadParam);
    KXImageCreateParams params;
    KX_TRY(KXImageGetCreateParams(pixels, &params));
    const _KXRect bounds = KXImageGetBounds(pixels);
    const _KXRectF boundsF = KXRectToKXRectF(bounds);
    // The position is scaled with the size: bounds at (40, 20) of 200 by 100, at scale 0.5, become
    // (20, 10) of 100 by 50.
    _KXRect scaled
        = KXRectFToKXRectISQ({boundsF.x * scale, boundsF.y * scale, boundsF.width * scale, boundsF.height * scale});
    // A small scale can bring a side to nothing, such as 3 pixels at 0.1, and the new image needs
    // at least one pixel each way.
    scaled.width = std::max(scaled.width, 1);
    scaled.height = std::max(scaled.height, 1);
    // A scale close to 1 can land on the same whole-pixel bounds, which makes the blit needless.
    if (KXRectEqual(scaled, bounds)) {
        out = pixels.detach();
        return kKXNoError;
    }
    // The other creation parameters are taken from the source, so only the bounds differ.
    params.bounds = scaled;
    KXSharedPtrC<__KXImage> result;
    KX_TRY(KXImageCreateWithParams3(params, result.out()));
    KX_TRY(KXImageBlit(pixels, bounds, result, scaled, kKXBlitModeBilinear));
    out = result.detach();
    return kKXNoError;
}

int KXCoreStackCachedItem::createImage(const KXCoreStackCachedItemReadParams& read, float scale, KXCoreImage* below,
                                       KXCoreImage*& out) const
{
    out = nullptr;
    KXSharedPtrC<__KXImage> pixels;
    if (const int status = getCachedPixelsCopy(read, pixels.outRef()); status != kKXNoError)
        return status;
    KXSharedPtrC<__KXImage> scaled;
    if (const int status = KXImageCreateScaledImage(pixels, scale, scaled.out()); status != kKXNoError)
        return KX_LOGGED(status);
    KXSharedPtrCpp<KXCoreImage> above = KXCoreImage::imageFromKXImage(scaled);
    auto decal = KXMakeShared<KXCoreFilterDecal>();
    decal->setAboveImage(above);
    // Without an image below, the decal gets only the stored pixels as its input.
    if (below)
        decal->setBelowImage(below);
    out = decal->outputImage().detach();
    return kKXNoError;
}

int KXCoreStackCachedItem::save(const KXCoreStackCachedItemWriteParams& write, __KXImage* image, float scale,
                                bool newGuid)
{
    // Pixels of a preview scale would be too small for later reads, which take what is stored as
    // 100 %. Skipping them counts as success and leaves GUID, origin and dirty flag alone.
    if (write.photoID.isEmpty() || scale != 1.0f)
        return kKXNoError;
    if (mGuid.isEmpty() || newGuid) {
        // What is stored under the old GUID isn't removed here.
        mGuid = KXQtStringUtils::createUniqueID();
        mDirty = true;
    }
    if (image) {
        const _KXRect bounds = KXImageGetBounds(image);
        // The dirty flag follows the archived values, not the pixels: storing other pixels under
        // the same GUID and origin doesn't set it.
        if (bounds.x != mOrigin.x || bounds.y != mOrigin.y) {
            mDirty = true;
            mOrigin = {bounds.x, bounds.y};
        }
    }
    // A failed store keeps the new GUID: the archive then names pixels the cache misses, which are rebuilt.
    const int status = image ? KXStackStorePutImage({write.photoID, mGuid, write.threadCount}, image) : kKXErrNoObject;
    if (status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

int KXCoreStackCachedItem::save(const KXCoreStackCachedItemWriteParams& write, KXCorePixelPair* pair, float scale,
                                bool newGuid)
{
    KX_REQUIRE(pair, kKXErrBadData);
    // The store takes CPU pixels, so a pair that has none is downloaded first. The flag remembers
    // this for the clean-up below.
    const bool downloaded = !pair->cpuPixels();
    if (downloaded)
        if (const int status = pair->downloadPixels(); status != kKXNoError)
            return KX_LOGGED(status);
    const int status = save(write, pair->cpuPixels(), scale, newGuid);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    // Gives back the memory that only this save needed. Without a texture the CPU pixels would be
    // the pair's only copy, so they stay.
    if (downloaded && pair->hasTexture())
        pair->purgeCPUPixels();
    return kKXNoError;
}

int KXCoreStackCachedItem::makeUnique(const KXCoreStackCachedItemReadParams& read,
                                      const KXCoreStackCachedItemWriteParams& write)
{
    KXSharedPtrC<__KXImage> pixels;
    // Whatever the read gives, the item takes a new GUID; only pixels that were read are copied.
    getCachedPixelsCopy(read, pixels.outRef());
    // The GUID may change only after the read, which looks the pixels up by the old one. `read`
    // and `write` can name different photos, which carries the pixels from one to the other.
    mGuid = KXQtStringUtils::createUniqueID();
    if (pixels)
        if (const int put = KXStackStorePutImage({write.photoID, mGuid, write.threadCount}, pixels); put != kKXNoError)
            return KX_LOGGED(put);
    return kKXNoError;
}

int KXCoreStackCachedItem::rotate(const KXCoreStackCachedItemReadParams& read, const KXCoreRotateParams& params,
                                  _KXPoint* origin)
{
    // Nothing stored means nothing to turn, which is a success; the read below would report it as
    // "not found".
    if (mGuid.isEmpty() || !KXStackStoreExists(read.photoID, mGuid))
        return kKXNoError;
    KXSharedPtrC<__KXImage> pixels;
    if (const int status = getCachedPixelsCopy(read, pixels.outRef()); status != kKXNoError)
        return status;
    KXSharedPtrC<__KXImage> rotated;
    if (const int status = params.createRotatedImage(pixels, false, rotated.outRef()); status != kKXNoError)
        return KX_LOGGED(status);
    // Must come before the save, which takes mOrigin from the image's bounds.
    if (origin)
        KXImageAdjustOrigin(rotated, *origin);
    if (const int status = save({read.photoID, read.threadCount}, rotated.get(), 1.0f, true); status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

int KXCoreStackCachedItemGroup::add(KXCoreStackCachedItem* item)
{
    // A set, so items that share a GUID count once.
    mGuids.insert(item->cachePixelsGuid());
    return kKXNoError;
}

void KXCoreStackCachedItemGroup::add(const QString& guid)
{
    mGuids.insert(guid);
}

int KXCoreStackCachedItemGroup::purge()
{
    mGuids.clear();
    return kKXNoError;
}

int KXCoreStackCachedItemGroup::purgeUnused(KXCoreStackCachedItemGroup&)
{
    mGuids.clear();
    return kKXNoError;
}

void KXCoreStackCachedItemGroup::userRefList(std::list<QString>& list) const
{
    // Appends in sorted order and keeps what the list held, so GUIDs from several groups can
    // repeat in it; userRefSet merges them.
    list.insert(list.end(), mGuids.begin(), mGuids.end());
}

void KXCoreStackCachedItemGroup::userRefSet(std::set<QString>& set) const
{
    set.insert(mGuids.begin(), mGuids.end());
}
