/*
 * Makes, copies, reads and changes two kinds of reference-counted record. The create functions
 * return a holder with the new record's reference, whereas the copy function passes out a raw
 * pointer whose reference belongs to the caller. Getters lend pointers without adding a reference
 * and answer a null record with a fixed fallback. Setters write straight through the pointer, so
 * they need a real record.
 */
#include "Platform/Core/KXRawImageInfo.h"

#include "Platform/Core/KXErrors.h"

KXSharedPtrC<__KXCFAImageInfo> KXCFAImageInfoCreate()
{
    return KXAdoptC(new __KXCFAImageInfo);
}

int KXCFAImageInfoCreateCopy(const __KXCFAImageInfo* info, bool deep, __KXCFAImageInfo** out)
{
    KX_REQUIRE(out, kKXErrBadParam);
    *out = nullptr;
    KX_REQUIRE(info, kKXErrBadParam);
    auto copy = KXAdoptC(new __KXCFAImageInfo(*info));
    // The copied structure refers to the source's image at this point. `out()` drops that
    // reference before the new image comes in. If the image copy fails, `copy` releases the new
    // record and `*out` stays null.
    if (deep && info->image)
        KX_TRY(KXImageCreateCopy(info->image, copy->image.out()));
    *out = copy.detach();
    return kKXNoError;
}

bool KXCFAImageInfoIsValid(const __KXCFAImageInfo* info)
{
    return info && info->image && (info->pattern == kKXCFAPatternBayer || info->pattern == kKXCFAPatternXTrans);
}

__KXImage* KXCFAImageInfoGetImage(const __KXCFAImageInfo* info)
{
    return info ? info->image.get() : nullptr;
}

void KXCFAImageInfoSetImage(__KXCFAImageInfo* info, __KXImage* image)
{
    // The new image is retained before the old one is released, so setting the same image again
    // does no harm.
    info->image = KXRetainC(image);
}

KXCFAImageInfoPattern KXCFAImageInfoGetPattern(const __KXCFAImageInfo* info)
{
    return info ? info->pattern : kKXCFAPatternRGB;
}

void KXCFAImageInfoSetPattern(__KXCFAImageInfo* info, KXCFAImageInfoPattern pattern)
{
    info->pattern = pattern;
}

KXMetaDataOrientation KXCFAImageInfoGetOrientation(const __KXCFAImageInfo* info)
{
    return info ? info->orientation : kKXMetaDataOrientationNormal;
}

void KXCFAImageInfoSetOrientation(__KXCFAImageInfo* info, KXMetaDataOrientation orientation)
{
    info->orientation = orientation;
}

bool KXCFAImageInfoGetFixHotPixels(const __KXCFAImageInfo* info)
{
    return info && info->fixHotPixels;
}

void KXCFAImageInfoSetFixHotPixels(__KXCFAImageInfo* info, bool fix)
{
    info->fixHotPixels = fix;
}

KXSharedPtrC<__KXLinearImageInfo> KXLinearImageInfoCreate()
{
    return KXAdoptC(new __KXLinearImageInfo);
}

int KXLinearImageInfoGetVersion(const __KXLinearImageInfo* info)
{
    // A new record starts at version 1, so 0 tells the caller that there is no record.
    return info ? info->version : 0;
}

int KXLinearImageInfoGetProcessVersion(const __KXLinearImageInfo* info)
{
    return KXLinearImageInfoGetVersion(info);
}

void KXLinearImageInfoSetVersionFromProcessVersion(__KXLinearImageInfo* info, int processVersion)
{
    info->version = processVersion;
}

CFDataRef KXLinearImageInfoGetProxyData(const __KXLinearImageInfo* info)
{
    return info ? info->proxyData.get() : nullptr;
}

void KXLinearImageInfoSetProxyData(__KXLinearImageInfo* info, CFDataRef data)
{
    info->proxyData = KXRetainC(data);
}
