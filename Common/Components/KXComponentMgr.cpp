#include "Common/Components/KXComponentMgr.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFURL.h"

namespace {

/// A single file or folder name, which can't climb out of the folder that it is joined to.
bool isPlainName(CFStringRef name)
{
    const QString text = name->toQString();
    return !text.isEmpty() && text != u"." && text != u".." && !text.contains(u'/') && !text.contains(u'\\');
}

} // namespace

std::shared_ptr<KXComponentMgr> KXComponentMgr::instance()
{
    static const auto manager = std::make_shared<KXComponentMgr>();
    return manager;
}

int KXComponentMgr::createFilePath(const __KXProduct* product, bool user, KXProductSupportType type,
                                   CFStringRef category, CFStringRef name, bool create, KXQtPath& path) const
{
    const bool filmGrain = type == kKXProductSupportFilmGrain;
    if (filmGrain && name)
        KX_REQUIRE(isPlainName(name), kKXErrBadPath);
    CFURLRef url = nullptr;
    // Film grains lie in a folder of the common folder, which holds nothing but folders.
    const int status = filmGrain ? KXProductGetSupportFileUrlCopy(product, user, kKXProductSupportCommon, category,
                                                                  nullptr, create, &url)
                                 : KXProductGetSupportFileUrlCopy(product, user, type, category, name, create, &url);
    const CFURLPtr adopted = CFURLPtr::adopt(url);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    KX_REQUIRE(adopted, kKXErrMemory);
    if (!filmGrain) {
        path = KXQtPath(adopted.get(), false);
        return kKXNoError;
    }
    KXQtPath grains = KXQtPath(adopted.get(), true).appended(kKXProductFilmGrains->toQString(), true);
    if (name)
        grains.append(name->toQString());
    path = std::move(grains);
    return kKXNoError;
}

QString KXComponentMgr::getAssetsName(KXComponentAssetType type)
{
    switch (type) {
    case kKXComponentAssetTypeCameraProfile: return kKXProductCameraProfiles->toQString();
    case kKXComponentAssetTypeTexture: return kKXProductTextures->toQString();
    case kKXComponentAssetTypeBorder: return kKXProductBorders->toQString();
    case kKXComponentAssetTypeBackground: return kKXProductBackgrounds->toQString();
    case kKXComponentAssetTypeLut: return kKXProductColorTables->toQString();
    case kKXComponentAssetTypeBrush: return kKXProductCustomBrushes->toQString();
    case kKXComponentAssetTypeSunflare: return kKXProductSunFlare->toQString();
    case kKXComponentAssetTypeSky: return kKXProductSky->toQString();
    case kKXComponentAssetTypeFilmGrain: return kKXProductFilmGrains->toQString();
    case kKXComponentAssetTypeWatermark: return kKXProductWatermarks->toQString();
    case kKXComponentAssetTypeDoubleExposure: return kKXProductDoubleExposures->toQString();
    default: return {};
    }
}
