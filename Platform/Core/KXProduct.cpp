#include "Platform/Core/KXProduct.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"

#include <QStandardPaths>
#include <QStringList>

#include <algorithm>
#include <map>
#include <mutex>

struct __KXProduct {
    CFStringPtr name;
    CFStringPtr version;
};

namespace {

constexpr CFStringRef kFamilyFolder = CFSTR("KX");
constexpr CFStringRef kCommonFolder = CFSTR("Common");

/// Where one kind of file lies.
struct SupportFolder {
    enum Root { Product, Common, Content };

    KXProductSupportType type;
    Root root;
    CFStringRef name = nullptr;
    bool isSmall = false;
};

constexpr SupportFolder kSupportFolders[] = {
    {kKXProductSupportAppData, SupportFolder::Product},
    {kKXProductSupportAIModels, SupportFolder::Product, CFSTR("Models")},
    {kKXProductSupportCommon, SupportFolder::Common},
    {kKXProductSupportCameraProfiles, SupportFolder::Common},
    {kKXProductSupportFilmGrain, SupportFolder::Common, kKXProductFilmGrains},
    {kKXProductSupportExtras, SupportFolder::Content},
    {kKXProductSupportBackgrounds, SupportFolder::Content, kKXProductBackgrounds},
    {kKXProductSupportBorders, SupportFolder::Content, kKXProductBorders},
    {kKXProductSupportBordersSmall, SupportFolder::Content, kKXProductBorders, true},
    {kKXProductSupportColorTables, SupportFolder::Content, kKXProductColorTables},
    {kKXProductSupportCustomBrushes, SupportFolder::Content, kKXProductCustomBrushes},
    {kKXProductSupportDoubleExposures, SupportFolder::Content, kKXProductDoubleExposures},
    {kKXProductSupportDoubleExposuresSmall, SupportFolder::Content, kKXProductDoubleExposures, true},
    {kKXProductSupportSky, SupportFolder::Content, kKXProductSky},
    {kKXProductSupportSkySmall, SupportFolder::Content, kKXProductSky, true},
    {kKXProductSupportSunFlare, SupportFolder::Content, kKXProductSunFlare},
    {kKXProductSupportSunFlareSmall, SupportFolder::Content, kKXProductSunFlare, true},
    {kKXProductSupportTextures, SupportFolder::Content, kKXProductTextures},
    {kKXProductSupportTexturesSmall, SupportFolder::Content, kKXProductTextures, true},
    {kKXProductSupportWatermarks, SupportFolder::Content, kKXProductWatermarks},
};

const SupportFolder* findSupportFolder(KXProductSupportType type)
{
    for (const SupportFolder& folder : kSupportFolders) {
        if (folder.type == type)
            return &folder;
    }
    return nullptr;
}

bool staysInside(CFStringRef relativePath)
{
    const QString path = CFStringToQString(relativePath);
    return !path.contains(QChar::Null) && !path.split(u'/').contains(u"..");
}

bool isFolderName(CFStringRef name)
{
    return CFStringGetLength(name) > 0 && staysInside(name) && !name->toQString().contains(u'/');
}

/// Appends those components that aren't null or empty, as folders.
int appendFolders(CFURLPtr& url, std::initializer_list<CFStringRef> components)
{
    KX_REQUIRE(url, kKXErrNotFound);
    for (const CFStringRef component : components) {
        KX_REQUIRE(staysInside(component), kKXErrBadPath);
        if (CFStringGetLength(component) > 0)
            url = url->appending(component->toQString(), true);
    }
    return kKXNoError;
}

int getFamilyFolder(bool user, CFURLPtr& url)
{
    url = KXAdoptC(user ? nullptr : KXFileMgrGetFactoryContentLocationCopy());
    if (url)
        return kKXNoError;
    return KXFileMgrGetFolderPathCopy(user ? kKXFolderDomainUser : kKXFolderDomainSystem,
                                      kKXFolderTypeApplicationSupport, kFamilyFolder, url.out());
}

int deliverFolder(CFURLPtr folder, bool create, CFURLRef* url)
{
    if (create)
        KX_TRY(KXFileMgrCreateDirectory(folder));
    *url = folder.detach();
    return kKXNoError;
}

} // namespace

__KXProduct* KXProductGetProduct(CFStringRef name, CFStringRef version)
{
    if (CFStringGetLength(version) == 0)
        version = kKXProductVersionNumber;
    if (!isFolderName(name) || !isFolderName(version))
        return nullptr;

    static std::mutex mutex;
    static auto& products = *new std::map<std::pair<QString, QString>, __KXProduct>;

    const std::pair key(name->toQString(), version->toQString());
    const std::scoped_lock lock(mutex);
    return &products.try_emplace(key, __KXProduct {CFString::make(key.first), CFString::make(key.second)})
                .first->second;
}

int KXProductGetID(const __KXProduct* product)
{
    static constexpr std::pair<CFStringRef, KXProductID> kIDs[] = {
        {kKXProductPriskLayers, kKXProductIDLayers},
        {kKXProductPriskEffects, kKXProductIDEffects},
        {kKXProductPriskMobile, kKXProductIDMobile},
    };
    for (const auto& [name, id] : kIDs) {
        if (CFEqual(name, KXProductGetName(product)))
            return id;
    }
    return kKXProductIDOther;
}

CFStringRef KXProductGetName(const __KXProduct* product)
{
    return product ? product->name.get() : nullptr;
}

CFStringRef KXProductGetVersion(const __KXProduct* product)
{
    return product ? product->version.get() : nullptr;
}

bool KXProductIsExtra(KXProductSupportType type)
{
    const SupportFolder* folder = findSupportFolder(type);
    return folder && folder->root == SupportFolder::Content;
}

bool KXProductIsSmall(KXProductSupportType type)
{
    const SupportFolder* folder = findSupportFolder(type);
    return folder && folder->isSmall;
}

int KXProductGetSupportURLCopy(const __KXProduct* product, bool user, KXProductSupportType type, CFStringRef subfolder,
                               bool create, CFURLRef* url)
{
    *url = nullptr;
    const SupportFolder* kind = findSupportFolder(type);
    KX_REQUIRE(product && kind, kKXErrBadParam);

    CFURLPtr folder;
    KX_TRY(getFamilyFolder(user, folder));
    if (kind->root == SupportFolder::Product)
        KX_TRY(appendFolders(folder, {product->name, product->version}));
    else
        KX_TRY(appendFolders(folder, {kind->root == SupportFolder::Common ? kCommonFolder : kKXProductContent}));
    KX_TRY(appendFolders(folder, {kind->name, subfolder, subfolder && kind->isSmall ? kKXProductSmall : nullptr}));
    return deliverFolder(folder, create, url);
}

int KXProductGetSupportFileUrlCopy(const __KXProduct* product, bool user, KXProductSupportType type,
                                   CFStringRef subfolder, CFStringRef name, bool create, CFURLRef* url)
{
    *url = nullptr;
    KX_REQUIRE(staysInside(name), kKXErrBadPath);

    CFURLPtr folder;
    KX_TRY(KXProductGetSupportURLCopy(product, user, type, subfolder, create, folder.out()));
    if (CFStringGetLength(name) == 0 || type == kKXProductSupportCommon || type == kKXProductSupportCameraProfiles) {
        KX_TRY(appendFolders(folder, {name}));
        return deliverFolder(folder, create, url);
    }
    *url = folder->appending(name->toQString()).detach();
    return kKXNoError;
}

int KXProductGetCacheURLCopy(const __KXProduct* product, CFStringRef subfolder, bool create, CFURLRef* url)
{
    *url = nullptr;
    KX_REQUIRE(product, kKXErrBadParam);
    CFURLPtr folder = CFURL::fromPath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation), true);
    KX_TRY(appendFolders(folder, {kFamilyFolder, product->name, product->version, subfolder}));
    return deliverFolder(folder, create, url);
}

int KXProductGetBundleURLCopy(const __KXProduct* product, CFURLRef* url)
{
    *url = nullptr;
    KX_REQUIRE(product, kKXErrBadParam);
    return KXFileMgrGetFolderPathCopy(kKXFolderDomainUser, kKXFolderTypeApplication, nullptr, url);
}

int KXProductGetLogFilePathCopy(const __KXProduct* product, CFURLRef* url)
{
    return KXProductGetSupportFileUrlCopy(product, true, kKXProductSupportAppData, nullptr, CFSTR("app.log"), false,
                                          url);
}
