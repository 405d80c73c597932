/*
 * Covers the manager's life cycle, its handler tables and the lookup of asset folders.
 * `initialize` stores the configuration and then probes the disk once; the flag that results
 * steers later lookups of shared assets to the default or the alternate folder. The restart flag
 * and its handler share a mutex, and the handler is called outside it. Worker and database are
 * torn down in that order.
 */
#include "Common/Components/KXComponentMgr.h"

#include "Common/Components/KXComponentMgrDB.h"
#include "Common/Components/KXComponentMgrThread.h"
#include "Common/Components/KXComponentMgrUtils.h"
#include "Common/Config/KXConfig.h"
#include "Common/Utilities/KXPathServices.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/System/KXSystemPaths.h"

#include <QDir>
#include <QFile>

#include <cstdlib>

namespace {

const QString kConfigBundle = QStringLiteral("cman");

/// A relative name of a file or folder that stays inside the folder that it is joined to: no part of it leads up.
/// Names come from documents and manifests. Joining is by text, so an empty name or a leading separator adds nothing
/// above the folder.
bool isPlainName(CFStringRef name)
{
    QString text = name->toQString();
    if constexpr (kKXPathsAreRespelled)
        text.replace(u'\\', u'/');
    // Whole parts are compared, so `a/../b` is refused while `grain..2` passes.
    return !text.split(u'/').contains(u"..");
}

/// The utilities lie below the manager, so they learn from it, as the library loads, where film grain is installed:
/// the shared folder of the layers product, which the manager may have moved to the alternate extras folder.
[[maybe_unused]] const bool kFilmGrainLookupInstalled = [] {
    // Only the callback is stored while the library loads; the manager isn't built by this
    // registration but when the callback asks for it.
    KXPathServices::setFilmGrainLookup([](KXQtPath& folder) {
        return KXComponentMgr::instance()->createFilePath(KXProductGetProduct(kKXProductPriskLayers), false,
                                                          kKXProductSupportFilmGrain, nullptr, nullptr, false, folder);
    });
    return true;
}();

} // namespace

KXComponentMgr::KXComponentMgr()
{
    // Qt needs these types registered by name to copy them as signal arguments through queued
    // connections, as between threads.
    qRegisterMetaType<KXComponentMgrInstallSummary>("KXComponentMgrInstallSummary");
    qRegisterMetaType<KXProgressRef>("KXProgressRef");
    qRegisterMetaType<KXComponentMgrInstallScopeRequest>("KXComponentMgrInstallScopeRequest");
    qRegisterMetaType<KXComponentMgrStartupActionRequest>("KXComponentMgrStartupActionRequest");
}

KXComponentMgr::~KXComponentMgr()
{
    // Members die in reverse order of declaration, so without this call the handler tables would
    // be gone before the worker.
    stopThread();
}

std::shared_ptr<KXComponentMgr> KXComponentMgr::instance()
{
    // A local static is initialised once even when several threads arrive together, so they all
    // get the same object.
    static const auto manager = std::make_shared<KXComponentMgr>();
    return manager;
}

int KXComponentMgr::initialize(const KXComponentMgrConfig& config)
{
    mConfig = config;
    // Comes after the copy above, because a log level found in the configuration overwrites the
    // one passed in; the other way round, the copy would wipe it out.
    loadConfig(KXConfig::sharedInstance());
    KXConfig::sharedInstance()->registerCallback(kConfigBundle, loadConfig);
    KXLogUTF8("CMAN: Starting for %s-%s-%s.", mConfig.productName.toUtf8().constData(),
              mConfig.productBranch.toUtf8().constData(), mConfig.productVersion.toUtf8().constData());
    mAlternateExtras = !canWriteToDisk();
    if (mAlternateExtras)
        KXLogUTF8("CMAN: Detected default extras location is read-only. Will use: %s.",
                  mConfig.alternateExtrasFolder.platformSpecificPath().toUtf8().constData());
    return kKXNoError;
}

int KXComponentMgr::shutdown()
{
    // The worker goes before the database, which its installs need.
    stopThread();
    mDatabase.reset();
    return kKXNoError;
}

void KXComponentMgr::stopThread()
{
    // A second call finds no worker and does nothing, so `shutdown` followed by the destructor is
    // fine.
    if (mThread) {
        mThread->stop();
        mThread.reset();
    }
}

void KXComponentMgr::loadConfig(KXConfig* config)
{
    int level = 0;
    // Without a configured value the level stays as it was. Being static, this can serve as a
    // plain callback, and so it reaches the object through `instance`.
    if (config->valueInt(kConfigBundle, QStringLiteral("cman_loglevel"), level) == kKXNoError)
        instance()->mConfig.logLevel = level;
}

bool KXComponentMgr::canWriteToDisk() const
{
    const KXQtPath probe = mConfig.factoryExtrasFolder.appended(QStringLiteral("test.%1").arg(std::rand()));
    {
        // The inner scope closes the file before it is removed below; Windows doesn't delete a
        // file that is still open in this way.
        QFile file(probe.platformSpecificPath());
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    QFile::remove(probe.platformSpecificPath());

    CFURLRef url = nullptr;
    const int status = KXProductGetSupportFileUrlCopy(mConfig.product, false, kKXProductSupportCommon, nullptr,
                                                      kKXProductFilmGrains, true, &url);
    // Adopted before the status is looked at, so that a URL handed back along with an error is
    // released too.
    const CFURLPtr adopted = CFURLPtr::adopt(url);
    if (status != kKXNoError) {
        KX_LOGGED(status);
        return false;
    }
    if (!adopted)
        return false;
    const KXQtPath grains(adopted.get(), true);
    // Without files in the folder there is nothing to replace, and the move test is skipped.
    // Subfolders don't count as files here.
    if (QDir(grains.path()).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted).isEmpty())
        return true;
    // Whether files of the shared folder can be replaced, tried on a file of our own: moving one of the user's
    // files away and back could lose it if the way back failed.
    const KXQtPath moved = grains.appended(QStringLiteral("test.move"));
    const KXQtPath own = grains.appended(QStringLiteral("test.%1").arg(std::rand()));
    {
        QFile file(own.platformSpecificPath());
        if (!file.open(QIODevice::WriteOnly)) {
            KXLogUTF8("CMAN: Assets failed the move test (%d).", int(kKXErrCannotOpen));
            return false;
        }
    }
    // A "test.move" that is there already isn't ours to remove: it may be a user's file.
    const int movedStatus = own.move(moved);
    // Removes the probe under whichever name it now has: the new one after a successful move, its
    // own after a failed one.
    QFile::remove((movedStatus == kKXNoError ? moved : own).platformSpecificPath());
    if (movedStatus != kKXNoError) {
        KXLogUTF8("CMAN: Assets failed the move test (%d).", movedStatus);
        return false;
    }
    return true;
}

bool KXComponentMgr::restartRecommended() const
{
    const std::scoped_lock lock(mMutex);
    return mRestartRecommended;
}

void KXComponentMgr::setRestartRecommended()
{
    // The handler is copied under the lock and called after it. Called inside, a handler that asks
    // `restartRecommended` would lock the same non-recursive mutex again and hang. The flag stays
    // set, so later calls return early and the handler isn't run again from here.
    std::function<void()> handler;
    {
        const std::scoped_lock lock(mMutex);
        if (mRestartRecommended)
            return;
        mRestartRecommended = true;
        handler = mRestartHandler;
    }
    if (handler)
        handler();
}

void KXComponentMgr::restartRecommendedHandler(std::function<void()> handler)
{
    // Covers a handler that arrives late. If the flag was set first, no handler was there to run,
    // and it runs now; if the handler came first, `setRestartRecommended` runs it. The mutex puts
    // the two in one order, so neither case is missed.
    std::function<void()> now;
    {
        const std::scoped_lock lock(mMutex);
        mRestartHandler = std::move(handler);
        if (mRestartRecommended)
            now = mRestartHandler;
    }
    if (now)
        now();
}

void KXComponentMgr::installDoneHandler(KXComponentAssetType type, InstallDoneHandler handler)
{
    // Erasing keeps empty functions out of the table, so an entry found in it can be called.
    if (handler)
        mInstallDoneHandlers[type] = std::move(handler);
    else
        mInstallDoneHandlers.erase(type);
}

void KXComponentMgr::installBulkDoneHandler(std::function<void()> handler)
{
    mBulkDoneHandler = std::move(handler);
}

void KXComponentMgr::setAssetSelector(KXComponentAssetType type, AssetSelector selector)
{
    // Stored even when empty, so a reader must test the function and not just look for the key.
    mAssetSelectors[type] = std::move(selector);
}

void KXComponentMgr::setAssetScopeFilter(KXComponentAssetType type, AssetScopeFilter filter)
{
    mAssetScopeFilters[type] = std::move(filter);
}

int KXComponentMgr::searchManifestAssets(KXComponentAssetType type, bool factory,
                                         KXComponentMgrManifest& manifest) const
{
    KX_REQUIRE(mDatabase, kKXErrMemory);
    KX_TRY(mDatabase->searchByTypeAndFactory(type, factory, manifest));
    return kKXNoError;
}

bool KXComponentMgr::usingAlternateExtrasLocation(KXQtPath& path) const
{
    // `path` is written only when the answer is true.
    if (mAlternateExtras)
        path = mConfig.alternateExtrasFolder.appended(kKXProductContent->toQString(), true);
    return mAlternateExtras;
}

int KXComponentMgr::createFilePath(const __KXProduct* product, bool user, KXProductSupportType type,
                                   CFStringRef category, CFStringRef name, bool create, KXQtPath& path) const
{
    if (category)
        KX_REQUIRE(isPlainName(category), kKXErrBadPath);
    // Only shared assets are redirected; the user's own go through the product lookup below,
    // whatever the probe found.
    if (!user && mAlternateExtras) {
        KXQtPath folder = mConfig.alternateExtrasFolder;
        if (KXProductIsExtra(type))
            folder.append(kKXProductContent->toQString(), true);
        // The path grows in this order: alternate folder, content folder for extras, folder of the
        // asset type, category, folder for small versions, file name. The small folder is added
        // only below a category.
        folder.append(getAssetsName(KXComponentMgrUtils::supportTypeToAssetType(type)), true);
        if (category) {
            folder.append(category->toQString(), true);
            if (KXProductIsSmall(type))
                folder.append(kKXProductSmall->toQString(), true);
        }
        // Runs before the name is added, so what gets made is the folder and not something named
        // after the file.
        if (create && !folder.exists())
            KX_TRY(KXQtPathUtils::createDirectory(folder));
        if (name) {
            KX_REQUIRE(isPlainName(name), kKXErrBadPath);
            folder.append(name->toQString());
        }
        // Built in a local and handed over last, so that a failed step leaves the caller's `path`
        // as it was.
        path = std::move(folder);
        return kKXNoError;
    }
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
    // The product lookup gave the common folder, or the category in it; the film grain folder and
    // then the file name are added here.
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
    // A new type that has files needs a case above, or `createFilePath` would append an empty
    // folder name for it on the alternate route.
    default: return {};
    }
}
