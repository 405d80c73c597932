#pragma once

#include "Platform/Core/KXImage.h"
#include "Platform/Foundation/CFBase.h"

// What a layer remembers of the RAW file that its pixels came from. The getters take null. Changing a record needs it
// to oneself.

enum KXCFAImageInfoPattern : int32_t {
    kKXCFAPatternRGB = 0, ///< No mosaic.
    kKXCFAPatternBayer = 255,
    kKXCFAPatternXTrans = 512,
};

/// A sensor's colour filter array and, optionally, its mosaic: one 16-bit plane, in the phase of the RAW library.
struct __KXCFAImageInfo final : public CBaseCore {
    KXImagePtr image;
    KXCFAImageInfoPattern pattern = kKXCFAPatternRGB;
    KXMetaDataOrientation orientation = kKXMetaDataOrientationNormal;
    bool fixHotPixels = false;
};

KXSharedPtrC<__KXCFAImageInfo> KXCFAImageInfoCreate();
/// The copy shares the mosaic unless it is `deep`.
int KXCFAImageInfoCreateCopy(const __KXCFAImageInfo* info, bool deep, __KXCFAImageInfo** out);
/// True when it holds a mosaic of a known pattern.
bool KXCFAImageInfoIsValid(const __KXCFAImageInfo* info);
__KXImage* KXCFAImageInfoGetImage(const __KXCFAImageInfo* info);
void KXCFAImageInfoSetImage(__KXCFAImageInfo* info, __KXImage* image);
KXCFAImageInfoPattern KXCFAImageInfoGetPattern(const __KXCFAImageInfo* info);
void KXCFAImageInfoSetPattern(__KXCFAImageInfo* info, KXCFAImageInfoPattern pattern);
KXMetaDataOrientation KXCFAImageInfoGetOrientation(const __KXCFAImageInfo* info);
void KXCFAImageInfoSetOrientation(__KXCFAImageInfo* info, KXMetaDataOrientation orientation);
bool KXCFAImageInfoGetFixHotPixels(const __KXCFAImageInfo* info);
void KXCFAImageInfoSetFixHotPixels(__KXCFAImageInfo* info, bool fix);

/// Says that a layer's pixels are base pixels, and carries what the RAW library needs to develop them.
struct __KXLinearImageInfo final : public CBaseCore {
    int32_t version = 1; ///< The process version that the pixels were made with.
    CFDataPtr proxyData;
};

KXSharedPtrC<__KXLinearImageInfo> KXLinearImageInfoCreate();
int KXLinearImageInfoGetVersion(const __KXLinearImageInfo* info);
int KXLinearImageInfoGetProcessVersion(const __KXLinearImageInfo* info);
void KXLinearImageInfoSetVersionFromProcessVersion(__KXLinearImageInfo* info, int processVersion);
CFDataRef KXLinearImageInfoGetProxyData(const __KXLinearImageInfo* info);
void KXLinearImageInfoSetProxyData(__KXLinearImageInfo* info, CFDataRef data);
