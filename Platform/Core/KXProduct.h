#pragma once

#include "Platform/Foundation/CFString.h"

/// A product of the family at one version. Records live as long as the process, and are never released.
///
/// A user's folders lie below $XDG_DATA_HOME/KX, and the shared ones below the factory content location or else the
/// first of $XDG_DATA_DIRS:
///
///     <product>/<version>/           application data; its Models/ holds the AI models
///     Common/                        CameraProfiles/, FilmGrains/
///     Content/<kind>/<category>/     the extras; the small variants lie in Small/ below the category
struct __KXProduct;

enum KXProductID : int {
    kKXProductIDOther = 0,
    kKXProductIDLayers = 1,
    kKXProductIDEffects = 2,
    kKXProductIDMobile = 17,
};

enum KXProductSupportType : int {
    kKXProductSupportNone = 0,
    kKXProductSupportAppData = 1,
    kKXProductSupportExtras = 2,
    kKXProductSupportAIModels = 4,
    kKXProductSupportFilmGrain = 5,
    kKXProductSupportBordersSmall = 6,
    kKXProductSupportBorders = 7,
    kKXProductSupportTexturesSmall = 8,
    kKXProductSupportTextures = 9,
    kKXProductSupportBackgrounds = 10,
    kKXProductSupportCommon = 19,
    kKXProductSupportCameraProfiles = 20, ///< The common folder; callers add `kKXProductCameraProfiles`.
    kKXProductSupportColorTables = 22,
    kKXProductSupportCustomBrushes = 23,
    kKXProductSupportWatermarks = 24,
    kKXProductSupportSunFlareSmall = 25,
    kKXProductSupportSunFlare = 26,
    kKXProductSupportSkySmall = 27,
    kKXProductSupportSky = 28,
    kKXProductSupportDoubleExposuresSmall = 29,
    kKXProductSupportDoubleExposures = 30,
};

inline constexpr CFStringRef kKXProductPriskLayers = CFSTR("PriskLayers");
inline constexpr CFStringRef kKXProductPriskEffects = CFSTR("PriskEffects");
inline constexpr CFStringRef kKXProductPriskMobile = CFSTR("PriskMobile");
/// The current version of every product.
inline constexpr CFStringRef kKXProductVersionNumber = CFSTR("2027");

inline constexpr CFStringRef kKXProductContent = CFSTR("Content");
inline constexpr CFStringRef kKXProductSmall = CFSTR("Small");
inline constexpr CFStringRef kKXProductBackgrounds = CFSTR("Backgrounds");
inline constexpr CFStringRef kKXProductBorders = CFSTR("Borders");
inline constexpr CFStringRef kKXProductCameraProfiles = CFSTR("CameraProfiles");
inline constexpr CFStringRef kKXProductColorTables = CFSTR("ColorTables");
inline constexpr CFStringRef kKXProductCustomBrushes = CFSTR("CustomBrushes");
inline constexpr CFStringRef kKXProductDoubleExposures = CFSTR("DoubleExposures");
inline constexpr CFStringRef kKXProductFilmGrains = CFSTR("FilmGrains");
inline constexpr CFStringRef kKXProductSky = CFSTR("Sky");
inline constexpr CFStringRef kKXProductSunFlare = CFSTR("SunFlare");
inline constexpr CFStringRef kKXProductTextures = CFSTR("Textures");
inline constexpr CFStringRef kKXProductWatermarks = CFSTR("Watermarks");

/// The product of that name, at the current version unless one is given. Null when either can't name a folder.
__KXProduct* KXProductGetProduct(CFStringRef name, CFStringRef version = nullptr);
int KXProductGetID(const __KXProduct* product);
CFStringRef KXProductGetName(const __KXProduct* product);
CFStringRef KXProductGetVersion(const __KXProduct* product);

/// Whether files of this kind lie below `kKXProductContent`.
bool KXProductIsExtra(KXProductSupportType type);
bool KXProductIsSmall(KXProductSupportType type);

/// The folder for one kind of file, the user's own or the shared one, or `subfolder` inside it.
/// Subfolders and names come from documents, so one that climbs out with ".." gives `kKXErrBadPath`.
int KXProductGetSupportURLCopy(const __KXProduct* product, bool user, KXProductSupportType type, CFStringRef subfolder,
                               bool create, CFURLRef* url);
/// The file or folder `name` in that folder, or the folder itself without a name. `create` makes the folder only,
/// except that the common folder holds nothing but folders, so there it makes `name` as well.
int KXProductGetSupportFileUrlCopy(const __KXProduct* product, bool user, KXProductSupportType type,
                                   CFStringRef subfolder, CFStringRef name, bool create, CFURLRef* url);
/// The product's folder below $XDG_CACHE_HOME, or `subfolder` inside it.
int KXProductGetCacheURLCopy(const __KXProduct* product, CFStringRef subfolder, bool create, CFURLRef* url);
/// The folder that the program is installed in.
int KXProductGetBundleURLCopy(const __KXProduct* product, CFURLRef* url);
/// Where a host keeps the log. The file need not exist.
int KXProductGetLogFilePathCopy(const __KXProduct* product, CFURLRef* url);
