/*
 * Looks up the user's and the system's standard folders and turns them into paths, partly through
 * a cache shared by the whole process. Product data folders go through dataFolder, which asks the
 * product for its folder on a first request and keeps the URL, so that the CFURLRef getters can
 * lend it out. The two mobile conversions swap a leading folder for a placeholder and back, using
 * texts that initialize stores; until it has run, both return the path as it is. One mutex guards
 * the cache and those texts.
 */
#include "Common/Utilities/KXQtPathUtils.h"

#include "Common/Utilities/KXPathServices.h"
#include "Common/Utilities/KXQtLocale.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProduct.h"

#include <QDir>
#include <QHash>
#include <QMutex>

namespace {

// createFullPathFromMobileRelativePath recognises a path only by these exact texts, so changing
// one leaves paths made with the old text unresolved.
constexpr QStringView kMobilePlaceholder = u"/relative-mobile";
constexpr QStringView kMobileInternalPlaceholder = u"/relative-mobile-internal";

/// The folders that have been looked up. Entries are never removed, so their URLs can be lent out.
struct KnownFolders {
    QMutex mutex; ///< Guards every member.
    QHash<QString, CFURLPtr> userData;
    QHash<QString, CFURLPtr> systemData;
    QString mobile;
    QString mobileInternal;
};

KnownFolders& knownFolders()
{
    // Allocated once and never deleted, so a URL that was lent out stays valid even while static
    // objects are destroyed at exit.
    static auto* folders = new KnownFolders;
    return *folders;
}

CFURLPtr supportFolder(const __KXProduct* product, bool isUser, KXProductSupportType type, bool create)
{
    CFURLPtr url;
    if (!product || KXProductGetSupportURLCopy(product, isUser, type, nullptr, create, url.out()) != kKXNoError) {
        return nullptr;
    }
    return url;
}

CFURLPtr lookUpDataFolder(const QString& name, const QString& version, bool isUser)
{
    // An empty version is passed on as null rather than as an empty string.
    const CFStringPtr versionString = version.isEmpty() ? nullptr : CFString::make(version);
    const __KXProduct* product = KXProductGetProduct(CFString::make(name).get(), versionString);
    return supportFolder(product, isUser, kKXProductSupportAppData, true);
}

CFURLPtr dataFolder(const QString& name, bool isUser, bool remember = true)
{
    KnownFolders& folders = knownFolders();
    // The lock is held through the lookup as well. Otherwise two threads could both miss the same
    // name, and the second insert would replace a URL that the first had already lent out. The
    // mutex is not recursive, so nothing called from here may come back to dataFolder.
    const QMutexLocker lock(&folders.mutex);
    QHash<QString, CFURLPtr>& cache = isUser ? folders.userData : folders.systemData;
    // A remembered folder is used even when remember is false; that flag only decides whether a
    // new one is stored.
    if (CFURLPtr known = cache.value(name)) {
        return known;
    }
    CFURLPtr url = lookUpDataFolder(name, {}, isUser);
    // A failed lookup is not stored, so the next call tries again.
    if (url && remember) {
        cache.insert(name, url);
    }
    return url;
}

QString layersSupportFolder(bool isUser, KXProductSupportType type)
{
    // Passes false for create, where lookUpDataFolder passes true.
    return CFURLToPath(supportFolder(KXProductGetProduct(kKXProductPriskLayers), isUser, type, false).get());
}

KXQtPath standardFolder(QStandardPaths::StandardLocation location)
{
    return KXQtPath(QStandardPaths::writableLocation(location), true);
}

bool mentionsStandardFolder(const QString& path, QStandardPaths::StandardLocation location)
{
    const KXQtPath folder = standardFolder(location);
    // Any text contains the empty string, so without the first test an unknown standard folder
    // would match every path.
    return !folder.isEmpty() && QDir::fromNativeSeparators(path).contains(folder.path());
}

/// Applies the first replacement whose folder `path` is, or lies in.
KXQtPath withFolderReplaced(const KXQtPath& path,
                            std::initializer_list<std::pair<QStringView, QStringView>> replacements)
{
    const QStringView text = path.path();
    for (const auto& [from, to] : replacements) {
        // An empty folder is one that initialize has not found. As from it would match every path,
        // and as to it would strip the placeholder and lose what it stood for.
        if (from.isEmpty() || to.isEmpty() || !text.startsWith(from)) {
            continue;
        }
        const QStringView rest = text.sliced(from.size());
        // The match has to end at a component boundary. With "/a/App" as the folder, "/a/App/x"
        // leaves "/x" and is replaced, while "/a/Apple/x" leaves "le/x" and is not. This also
        // keeps "/relative-mobile" from matching "/relative-mobile-internal/x".
        if (rest.isEmpty() || rest.startsWith(u'/')) {
            KXQtPath result = path;
            result.replace(0, static_cast<int>(from.size()), to.toString());
            return result;
        }
    }
    return path;
}

} // namespace

int KXQtPathUtils::initialize()
{
    KnownFolders& folders = knownFolders();
    const QMutexLocker lock(&folders.mutex);
    QString documents;
    KX_TRY(getFolderPath(kKXFolderDomainUser, kKXFolderTypeDocuments, {}, documents));
    KXQtPath parent(documents, true);
    // The application folder is taken to be the parent of the documents folder: "/a/App/Documents"
    // gives "/a/App".
    parent.deleteLastPathComponent();
    folders.mobile = parent.path();
    return KX_LOGGED(getFolderPath(kKXFolderDomainUser, kKXFolderTypeApplicationSupport, {}, folders.mobileInternal));
}

int KXQtPathUtils::createMobileRelativePath(const KXQtPath& path, KXQtPath& result)
{
    KnownFolders& folders = knownFolders();
    // The replacements are views into the stored texts, so the lock must last until
    // withFolderReplaced has returned its own copy.
    const QMutexLocker lock(&folders.mutex);
    result = withFolderReplaced(
        path, {{folders.mobile, kMobilePlaceholder}, {folders.mobileInternal, kMobileInternalPlaceholder}});
    return kKXNoError;
}

int KXQtPathUtils::createFullPathFromMobileRelativePath(const KXQtPath& path, KXQtPath& result)
{
    KnownFolders& folders = knownFolders();
    const QMutexLocker lock(&folders.mutex);
    result = withFolderReplaced(
        path, {{kMobileInternalPlaceholder, folders.mobileInternal}, {kMobilePlaceholder, folders.mobile}});
    return kKXNoError;
}

QString KXQtPathUtils::getUserAppDataPath()
{
    return CFURLToPath(lookUpDataFolder(CFStringToQString(kKXProductPriskLayers), {}, true).get());
}

QString KXQtPathUtils::getUserAppDataPathForProduct(const QString& product, const QString& version, bool cache)
{
    // The cache is keyed by product name alone, so a request with a version bypasses it.
    const CFURLPtr url
        = version.isEmpty() ? dataFolder(product, true, cache) : lookUpDataFolder(product, version, true);
    return CFURLToPath(url);
}

CFURLRef KXQtPathUtils::getUserAppDataPathForProduct(CFStringRef product)
{
    // The pointer outlives the temporary that it is taken from because dataFolder, remembering by
    // default, keeps a reference in the cache.
    return dataFolder(CFStringToQString(product), true).get();
}

KXQtPath KXQtPathUtils::getUserAppDataPathForProductPath(CFStringRef product)
{
    return KXQtPath(getUserAppDataPathForProduct(product), true);
}

QString KXQtPathUtils::getSystemDataPathForProduct(const QString& product)
{
    return CFURLToPath(dataFolder(product, false).get());
}

CFURLRef KXQtPathUtils::getSystemDataPathForProduct(CFStringRef product)
{
    return dataFolder(CFStringToQString(product), false).get();
}

KXQtPath KXQtPathUtils::getSystemDataPathForProductPath(CFStringRef product)
{
    return KXQtPath(getSystemDataPathForProduct(product), true);
}

QString KXQtPathUtils::getCommonFolderPath(bool userDomain)
{
    return layersSupportFolder(userDomain, kKXProductSupportCommon);
}

QString KXQtPathUtils::getExtrasFolderPath(bool userDomain)
{
    return layersSupportFolder(userDomain, kKXProductSupportExtras);
}

KXString KXQtPathUtils::getFilmGrainPath()
{
    const KXPathServices::FolderLookup lookup = KXPathServices::filmGrainLookup();
    KXQtPath folder;
    // With no lookup installed the status is kKXErrNotReady, which is logged like a failure of the
    // lookup itself.
    return KX_LOGGED(lookup ? lookup(folder) : kKXErrNotReady) == kKXNoError ? folder.platformSpecificPath()
                                                                             : QString();
}

int KXQtPathUtils::getFolderPath(KXFolderDomain domain, KXFolderType type, const QString& subfolder, QString& path)
{
    const CFStringPtr name = subfolder.isEmpty() ? nullptr : CFString::make(subfolder);
    CFURLPtr url;
    const int status = KXFileMgrGetFolderPathCopy(domain, type, name, url.out());
    // On failure path keeps what the caller had in it.
    if (status == kKXNoError) {
        path = CFURLToPath(url);
    }
    return status;
}

int KXQtPathUtils::createPlusRawDirectory(KXQtPath& folder)
{
    QString path;
    KX_TRY(getFolderPath(kKXFolderDomainUser, kKXFolderTypeDiagnostics, "+raw", path));
    // Set before the directory is made, so the caller has the path even if that step fails.
    folder = KXQtPath(path, true);
    return createDirectory(folder);
}

void KXQtPathUtils::setFactoryContentLocation(const KXQtPath& folder)
{
    KXFileMgrSetFactoryContentLocation(folder.url().get());
}

KXQtPath KXQtPathUtils::desktopPath()
{
    return standardFolder(QStandardPaths::DesktopLocation);
}

KXQtPath KXQtPathUtils::picturesPath()
{
    return standardFolder(QStandardPaths::PicturesLocation);
}

KXQtPath KXQtPathUtils::homePath()
{
    return standardFolder(QStandardPaths::HomeLocation);
}

bool KXQtPathUtils::isDesktopPath(const QString& path)
{
    return mentionsStandardFolder(path, QStandardPaths::DesktopLocation);
}

bool KXQtPathUtils::isPicturesPath(const QString& path)
{
    return mentionsStandardFolder(path, QStandardPaths::PicturesLocation);
}

QString KXQtPathUtils::getSystemPathDisplayString(const QString& path)
{
    // A leading slash gives an empty first component, which the join turns back into the slash.
    QStringList components = QDir::fromNativeSeparators(path).split('/');
    const auto localize = [&](const QString& name, QStandardPaths::StandardLocation location) {
        // Tests the original path, not the components, so the first replacement can't affect the
        // second test.
        if (mentionsStandardFolder(path, location)) {
            std::ranges::replace(components, name, KXQtLocale::getLocalizedDirectoryLabel(location));
        }
    };
    localize("Desktop", QStandardPaths::DesktopLocation);
    localize("Pictures", QStandardPaths::PicturesLocation);
    return QDir::toNativeSeparators(components.join('/'));
}
