/*
 * Puts cached files in their final places and records them. installAsset chooses an installer by
 * asset type, the installer works out the root folder, and installFile moves the file from the
 * cache to the asset's path under that root. The database record is added last, so a file that
 * couldn't be placed gets none. The asset's `factory` flag decides between factory and user
 * folders for several types, but not for lens profiles, models and app data.
 */
#include "Common/Components/KXComponentMgr.h"
#include "Common/Components/KXComponentMgrDB.h"
#include "Common/Components/KXComponentMgrUtils.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Foundation/CFURL.h"

#include <QFile>

namespace {

/// The folder of a support type as a path; the URL is released.
int supportFolder(const __KXProduct* product, bool user, KXProductSupportType type, KXQtPath& folder)
{
    // The URL is adopted before the status is looked at, so it is released on the error path too.
    CFURLRef url = nullptr;
    const int status = KXProductGetSupportURLCopy(product, user, type, nullptr, true, &url);
    const CFURLPtr adopted = CFURLPtr::adopt(url);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    KX_REQUIRE(adopted, kKXErrMemory);
    folder = KXQtPath(adopted.get(), true);
    return kKXNoError;
}

} // namespace

// The name is used only when the path is empty. "Ink/Wet/a.png" ends up in the folders Ink and Wet
// below the root. An empty result means that the path was refused, and callers must check for it.
KXQtPath KXComponentMgr::assetInstallPath(const KXComponentMgrAsset& asset, const KXQtPath& root) const
{
    // Paths and names come from the server's manifest: a part that leads up would leave the root, while an empty
    // part, a leading "/" included, adds nothing to the path.
    const QStringList parts = asset.path.isEmpty() ? QStringList {asset.name} : asset.path.split(u'/');
    // The name is split for this test although it is appended in one piece, because a name with
    // slashes could lead up as well. Only a part that is exactly ".." is refused: "a..b" passes.
    const QString& joined = asset.path.isEmpty() ? asset.name : asset.path;
    if (joined.split(u'/').contains(u".."))
        return {};
    KXQtPath path = root;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i)
        path.append(parts[i], true);
    path.append(parts.last());
    return path;
}

// An existing file at the destination is replaced, which lets an update go over the version
// installed before.
int KXComponentMgr::replaceFileWithFile(const KXQtPath& source, const KXQtPath& destination) const
{
    const int status = KXFileMgrMoveFileReplacingFile(source.url().get(), destination.url().get());
    if (status != kKXNoError)
        return KX_LOGGED(status);
    return kKXNoError;
}

// Without `keepCachedFile` the cached file itself is moved, so it is gone from the cache after a
// success. `path` is set only on success.
int KXComponentMgr::installFile(const KXComponentMgrInstallParams& params, const KXQtPath& root, __KXProgress*,
                                KXQtPath& path)
{
    const KXComponentMgrAsset& asset = params.asset;
    // The checksum names the cached file: one that is a path would take a file from outside the cache.
    KX_REQUIRE(KXComponentMgrUtils::isChecksumText(asset.checksum), kKXErrBadPath);
    const KXQtPath source = params.cachePath.appended(asset.checksum);
    const KXQtPath destination = assetInstallPath(asset, root);
    KX_REQUIRE(!destination.isEmpty(), kKXErrBadPath);
    if (!source.exists()) {
        KXLogUTF8("CMAN: Cannot install asset. File not found in cache: %s",
                  source.platformSpecificPath().toUtf8().constData());
        return KX_LOGGED(kKXErrNoSuitableAsset);
    }
    KXQtPath moving = source;
    // To keep the cached file, a copy is moved in its place. The uuid in the copy's name keeps two
    // assets with the same checksum from using one copy.
    if (params.keepCachedFile) {
        moving = params.cachePath.appended(asset.checksum + u'.' + asset.uuid);
    }
    // Set up before the copy is made, so that a partial copy is removed as well. After a
    // successful move the copy no longer exists and there is nothing to remove.
    const auto dropCopy = qScopeGuard([&] {
        if (params.keepCachedFile && moving.exists() && !QFile::remove(moving.platformSpecificPath()))
            KX_LOGGED(kKXErrWrite);
    });
    if (params.keepCachedFile) {
        // Clears a copy that an earlier, interrupted install may have left under this name.
        QFile::remove(moving.platformSpecificPath());
        if (const int copied = KXQtPathUtils::copyFile(source, moving); copied != kKXNoError)
            return KX_LOGGED(normalizeWriteError(copied));
    }
    // The asset's path may name folders that don't exist yet, and they must be there before the
    // move.
    if (const int created = KXQtPathUtils::createDirectory(destination.pathOnly()); created != kKXNoError)
        return KX_LOGGED(normalizeWriteError(created));
    if (const int moved = replaceFileWithFile(moving, destination); moved != kKXNoError) {
        KXLogUTF8("CMAN: Cannot install asset. Failed to move file to destination: %s",
                  destination.platformSpecificPath().toUtf8().constData());
        return KX_LOGGED(normalizeWriteError(moved));
    }
    path = destination;
    return kKXNoError;
}

// Finds the root for camera profiles and film grains. Factory assets go to the alternate extras
// folder when that is switched on; otherwise the product supplies the folder, and `!asset.factory`
// selects the user's side.
int KXComponentMgr::commonFolder(const KXComponentMgrAsset& asset, CFStringRef name, KXQtPath& root) const
{
    if (asset.factory && mAlternateExtras) {
        root = mConfig.alternateExtrasFolder.appended(name->toQString(), true);
        return kKXNoError;
    }
    CFURLRef url = nullptr;
    const int status = KXProductGetSupportFileUrlCopy(mConfig.product, !asset.factory, kKXProductSupportCommon, nullptr,
                                                      name, true, &url);
    const CFURLPtr adopted = CFURLPtr::adopt(url);
    if (status != kKXNoError)
        return KX_LOGGED(status);
    KX_REQUIRE(adopted, kKXErrMemory);
    root = KXQtPath(adopted.get(), true);
    return kKXNoError;
}

// As with the other installers, the root is settled first, and a failure there returns before the
// cached file is touched.
int KXComponentMgr::installCameraProfile(const KXComponentMgrInstallParams& params, __KXProgress* progress,
                                         KXQtPath& path)
{
    KXQtPath root;
    KX_TRY(commonFolder(params.asset, kKXProductCameraProfiles, root));
    KX_TRY(installFile(params, root, progress, path));
    return kKXNoError;
}

int KXComponentMgr::installFilmGrain(const KXComponentMgrInstallParams& params, __KXProgress* progress, KXQtPath& path)
{
    KXQtPath root;
    KX_TRY(commonFolder(params.asset, kKXProductFilmGrains, root));
    KX_TRY(installFile(params, root, progress, path));
    return kKXNoError;
}

int KXComponentMgr::installLensProfile(const KXComponentMgrInstallParams& params, __KXProgress* progress,
                                       KXQtPath& path)
{
    // Some paths bring the "lensdb" folder along and others don't. "lensdb/x.xml" and "x.xml" both
    // end up as lensdb/x.xml in the asset folder; without the test the first would get the folder
    // twice.
    KXQtPath root = mConfig.assetFolder;
    if (!params.asset.normalizedPath().contains(u"lensdb"))
        root.append(QStringLiteral("lensdb"), true);
    KX_TRY(installFile(params, root, progress, path));
    return kKXNoError;
}

// Serves the types that differ only in their folder. A type without a support type is refused even
// when the alternate folder, which doesn't need one, would be used.
int KXComponentMgr::installExtra(const KXComponentMgrInstallParams& params, __KXProgress* progress, KXQtPath& path)
{
    const KXProductSupportType supportType = KXComponentMgrUtils::assetTypeToSupportType(params.asset.type);
    KX_REQUIRE(supportType != kKXProductSupportNone, kKXErrNoSupportType);
    KXQtPath root;
    if (params.asset.factory && mAlternateExtras)
        root = mConfig.alternateExtrasFolder.appended(kKXProductContent->toQString(), true)
                   .appended(getAssetsName(params.asset.type), true);
    else
        KX_TRY(supportFolder(mConfig.product, !params.asset.factory, supportType, root));
    KX_TRY(installFile(params, root, progress, path));
    return kKXNoError;
}

int KXComponentMgr::installPreset(const KXComponentMgrInstallParams& params, __KXProgress* progress, KXQtPath& path)
{
    KX_TRY(installFile(params, params.asset.factory ? mConfig.factoryPresetsFolder : mConfig.userPresetsFolder,
                       progress, path));
    return kKXNoError;
}

int KXComponentMgr::installModel(const KXComponentMgrInstallParams& params, __KXProgress* progress, KXQtPath& path)
{
    // Models go to the user's folder, factory ones too.
    KXQtPath root;
    KX_TRY(supportFolder(mConfig.product, true, kKXProductSupportAIModels, root));
    KX_TRY(installFile(params, root, progress, path));
    return kKXNoError;
}

// The asset folder itself is the root, so the asset's own path decides where below it the file
// goes.
int KXComponentMgr::installAppData(const KXComponentMgrInstallParams& params, __KXProgress* progress, KXQtPath& path)
{
    KX_TRY(installFile(params, mConfig.assetFolder, progress, path));
    return kKXNoError;
}

// `installed` may be null. It is left alone if the file couldn't be placed, but it is filled in
// when only the database failed, so a caller can receive a record together with an error.
int KXComponentMgr::installAsset(const KXComponentMgrInstallParams& params, __KXProgress* progress,
                                 KXComponentMgrAsset* installed)
{
    KXComponentMgrAsset record = params.asset;
    KXLogUTF8("CMAN: Installing asset %s.", record.uuid.toUtf8().constData());
    if (mConfig.logLevel > 0)
        KXLogUTF8("CMAN: Asset located at %s.", record.url.toUtf8().constData());
    using Installer = int (KXComponentMgr::*)(const KXComponentMgrInstallParams&, __KXProgress*, KXQtPath&);
    // The installers share one signature, so the switch only has to choose one, and the call and
    // its error handling are written once. A new asset type needs a case here, or it ends in
    // kKXErrNotImplemented.
    Installer installer = nullptr;
    switch (record.type) {
    case kKXComponentAssetTypeCameraProfile: installer = &KXComponentMgr::installCameraProfile; break;
    case kKXComponentAssetTypeLensProfile: installer = &KXComponentMgr::installLensProfile; break;
    case kKXComponentAssetTypeTexture:
    case kKXComponentAssetTypeBorder:
    case kKXComponentAssetTypeBackground:
    case kKXComponentAssetTypeLut:
    case kKXComponentAssetTypeBrush:
    case kKXComponentAssetTypeSunflare:
    case kKXComponentAssetTypeSky:
    case kKXComponentAssetTypeDoubleExposure: installer = &KXComponentMgr::installExtra; break;
    case kKXComponentAssetTypeFilmGrain: installer = &KXComponentMgr::installFilmGrain; break;
    case kKXComponentAssetTypePreset: installer = &KXComponentMgr::installPreset; break;
    case kKXComponentAssetTypeAIModel: installer = &KXComponentMgr::installModel; break;
    case kKXComponentAssetTypeAppData: installer = &KXComponentMgr::installAppData; break;
    default: return KX_LOGGED(kKXErrNotImplemented);
    }
    KXQtPath path;
    if (const int status = (this->*installer)(params, progress, path); status != kKXNoError)
        return KX_LOGGED(status);
    // `record` is a copy, so the path is added to it without changing the caller's parameters.
    record.installedPath = path;
    // The file is in place by now and is not taken back if the record can't be stored. The error
    // is returned, and packageNeedsInstall goes by the database, not by the file.
    int status = mDatabase->addInstalledAsset(record);
    if (status != kKXNoError)
        status = KX_LOGGED(status);
    if (installed)
        *installed = std::move(record);
    return status;
}
