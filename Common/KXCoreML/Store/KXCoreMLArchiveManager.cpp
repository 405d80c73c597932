/*
 * Keeps, for each model ID, the archives that can supply the model, gathered from folders on disk
 * and from the component manager's assets. Registration replaces the sources of one type,
 * publishes the greatest source's manifest for each model, sorts the lists and then hands a copy
 * of the manifests to the callbacks. Lookups pair devices with the sources they support, and
 * `archiveURLCopy` turns a chosen source into file URLs, installing a component asset first if its
 * file is absent. `mMutex` guards the sources and manifests, while `mCallbackMutex` guards the
 * callbacks, so that these can read the manifests while they run. The last two methods choose
 * among component assets from their metadata alone and don't touch the registered sources.
 */
#include "Common/KXCoreML/Store/KXCoreMLArchiveManager.h"

#include "Common/KXCoreML/Inference/KXCoreMLDeviceManager.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveReader.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Foundation/CFArray.h"

int KXCoreMLArchiveManager::registerArchives(__KXProduct* product)
{
    // A cache store that fails to open is logged and doesn't stop the registration.
    if (const int status = mCacheStore.open(product); status != kKXNoError)
        KXLog("Inference: Failed to open model cache state store err=%d", status);
    registerDiskArchiveSources(product);
    // Without a component manager the disk sources are all there is.
    if (const std::shared_ptr<KXComponentMgr> componentMgr = KXComponentMgr::instance())
        registerComponentManagerArchiveSources(componentMgr);
    return kKXNoError;
}

void KXCoreMLArchiveManager::registerDiskArchiveSources(__KXProduct* product)
{
    // Clearing this type first keeps a repeated registration from listing the same archives twice;
    // component sources stay.
    clearArchivesSource(kKXCoreMLArchiveSourceTypeDisk);
    // The user's folder, where the component manager installs model assets, comes before the shared one.
    for (const bool user : {true, false}) {
        CFURLPtr folder;
        if (KX_LOGGED(KXProductGetSupportURLCopy(product, user, kKXProductSupportAIModels, nullptr, user, folder.out()))
            != kKXNoError)
            return;
        if (KXFileMgrPathExists(folder))
            registerDiskArchiveSourcesInFolder(folder);
    }
    // The lists are sorted before the callbacks run, so a callback that looks up sources finds
    // them in order. Neither call may be made with `mMutex` held, as both take it.
    sortArchivesSources();
    archivesSourcesChanged();
}

void KXCoreMLArchiveManager::registerDiskArchiveSourcesInFolder(CFURLRef folder)
{
    if (!folder || !KXFileMgrPathExists(folder))
        return;
    CFArrayPtr paths;
    if (KX_LOGGED(KXFileMgrGetFolderPathsCopy(folder, false, true, paths.out())) != kKXNoError)
        return;
    for (const CFTypePtr& path : *paths) {
        // An entry that is not a string gives null here, then a null URL, and is skipped.
        const CFStringRef text = CFCast<CFString>(path);
        const CFURLPtr url = text ? CFURL::fromPath(text->toQString()) : CFURLPtr();
        if (!url)
            continue;
        // Adopted, because the "Copy" function hands its reference to the caller.
        const CFStringPtr ext = CFStringPtr::adopt(KXFileMgrGetNormalizedExtCopy(url));
        if (ext && ext->toQString().compare(u"kxmlc", Qt::CaseInsensitive) == 0)
            registerDiskArchiveSource(url);
    }
}

void KXCoreMLArchiveManager::registerDiskArchiveSource(CFURLRef url)
{
    KXCoreMLArchiveSource source;
    KXSharedPtrCpp<KXCoreMLArchiveReader> reader;
    // An archive that can't be read is logged and left out; the others in the folder still
    // register.
    if (KX_LOGGED(KXCoreMLArchiveCreateReaderForURL(url, reader.out())) != kKXNoError)
        return;
    // The name becomes the model ID, the key of all three maps, so an archive without one can't be
    // listed.
    if (!reader->name()) {
        KX_LOGGED(kKXErrBadParam);
        return;
    }
    if (!source.initialize(reader->sourceURL(), reader->manifest()) || !source.supportedBySystem())
        return;
    // Taken after the archive has been opened and read, so lookups don't wait for the disk.
    std::lock_guard lock(mMutex);
    addSourceLocked(KXString(reader->name()), std::move(source), reader->manifest());
}

void KXCoreMLArchiveManager::registerComponentManagerArchiveSources(const std::shared_ptr<KXComponentMgr>& componentMgr)
{
    clearArchivesSource(kKXCoreMLArchiveSourceTypeComponentMgr);
    KXComponentMgrManifest found;
    // A failed search is logged, and whatever `found` holds is then registered.
    KX_LOGGED(componentMgr->searchManifestAssets(kKXComponentAssetTypeAIModel, true, found));
    for (const std::vector<KXComponentMgrAsset>& group : found.groups) {
        for (const KXComponentMgrAsset& asset : group)
            registerComponentManagerArchiveSource(asset);
    }
    sortArchivesSources();
    archivesSourcesChanged();
}

void KXCoreMLArchiveManager::registerComponentManagerArchiveSource(const KXComponentMgrAsset& asset)
{
    const QString path = asset.normalizedPath();
    // The model ID is the path up to the first ".kxmlc" in any case: "abc.kxmlc" gives a cut of 3
    // and the ID "abc". A path without it is no model archive and is skipped.
    const qsizetype cut = path.indexOf(u".kxmlc", 0, Qt::CaseInsensitive);
    if (cut < 0 || asset.metadata.isEmpty())
        return;
    KXCoreMLManifest manifest;
    // The manifest comes from the asset's metadata, so a model can be listed before its archive is
    // installed.
    const CFDataPtr data = CFData::make(QByteArray::fromBase64(asset.metadata.toLatin1()));
    if (KX_LOGGED(KXCoreMLManifest::createManifest(data.get(), manifest)) != kKXNoError)
        return;
    KXCoreMLArchiveSource source;
    if (!source.initialize(asset, manifest) || !source.supportedBySystem())
        return;
    std::lock_guard lock(mMutex);
    addSourceLocked(KXString(path.left(cut)), std::move(source), manifest);
}

// The caller holds `mMutex`. The published source and the manifest change together, so
// `mManifests` describes the source in `mPublished`.
void KXCoreMLArchiveManager::addSourceLocked(const KXString& modelID, KXCoreMLArchiveSource source,
                                             const KXCoreMLManifest& manifest)
{
    // On equal order the source registered first stays published.
    const auto published = mPublished.find(modelID);
    if (published == mPublished.end() || source > published->second) {
        // A copy, because the source itself is moved into the list below.
        mPublished.insert_or_assign(modelID, KXCoreMLArchiveSource(source));
        mManifests.insert_or_assign(modelID, manifest);
    }
    // Appended in order of registration; `sortArchivesSources` brings the greatest to the front
    // later.
    mSources[modelID].push_back(std::move(source));
}

void KXCoreMLArchiveManager::clearArchivesSource(KXCoreMLArchiveSourceType type)
{
    std::lock_guard lock(mMutex);
    for (auto& [modelID, sources] : mSources) {
        // A model left without sources keeps an empty list in `mSources`, which
        // `archiveDeviceSources` answers with false just as for an unknown model.
        std::erase_if(sources, [type](const KXCoreMLArchiveSource& source) { return source.sourceType() == type; });
        // Models that keep a source keep what is published until a greater source comes.
        if (sources.empty()) {
            mPublished.erase(modelID);
            mManifests.erase(modelID);
        }
    }
}

void KXCoreMLArchiveManager::sortArchivesSources()
{
    std::lock_guard lock(mMutex);
    // Greatest first. The sort is stable, so equal sources stay in order of registration, which
    // agrees with the choice made in `addSourceLocked`.
    for (auto& [modelID, sources] : mSources)
        std::ranges::stable_sort(sources, std::greater<>());
}

// The callbacks are not told of this; they hear of changes from the registration methods.
void KXCoreMLArchiveManager::clear()
{
    std::lock_guard lock(mMutex);
    mSources.clear();
    mManifests.clear();
    mPublished.clear();
}

KXCoreMLArchiveManager::~KXCoreMLArchiveManager()
{
    clear();
}

KXCoreMLArchiveManager::Manifests KXCoreMLArchiveManager::manifests() const
{
    // Returns a copy, so the caller can go through the manifests without the lock while sources
    // change.
    std::lock_guard lock(mMutex);
    return mManifests;
}

void KXCoreMLArchiveManager::addManifestCallback(ManifestCallback callback, const void* key)
{
    // A callback replaces the one kept under its key. One without a function leaves none there: calling it when the
    // archives change would throw.
    std::unique_lock lock(mCallbackMutex);
    if (!callback) {
        mCallbacks.erase(key);
        return;
    }
    mCallbacks[key] = std::move(callback);
}

void KXCoreMLArchiveManager::removeManifestCallback(const void* key)
{
    // The exclusive lock waits for a round of callbacks in progress, so once this returns the
    // removed callback is no longer running and what its key points to may go.
    std::unique_lock lock(mCallbackMutex);
    mCallbacks.erase(key);
}

// Calls the callbacks on the current thread under a shared lock. A callback must not add or remove
// callbacks, since that needs the same mutex exclusively and would block.
void KXCoreMLArchiveManager::archivesSourcesChanged()
{
    // Copied before the callbacks start, so all of them see the same state and `mMutex` is free
    // while they run.
    const Manifests copy = manifests();
    std::shared_lock lock(mCallbackMutex);
    for (const auto& [key, callback] : mCallbacks)
        callback(copy, key);
}

// The result is ordered by device first and by source second: two devices that both support two
// sources give the first device with the greater source, the first with the lesser, then the
// second device with each. The caller's device order therefore counts for more than the order of
// the archives.
bool KXCoreMLArchiveManager::archiveDeviceSources(CFStringRef modelID, const KXCoreMLConfigureParams& params,
                                                  const std::vector<std::shared_ptr<KXCoreMLDevice>>& devices,
                                                  std::vector<KXCoreMLArchiveDeviceSource>& sources) const
{
    std::lock_guard lock(mMutex);
    // Emptied before the lookup, so an unknown model leaves no results of an earlier call.
    sources.clear();
    const auto found = mSources.find(KXString(modelID));
    if (found == mSources.end())
        return false;
    // A null device would be asked for its runtime handle: it can run nothing.
    for (const std::shared_ptr<KXCoreMLDevice>& device : devices) {
        for (const KXCoreMLArchiveSource& source : found->second) {
            if (device && source.supportedByDevice(device, params.ignoreAllowDeny()))
                sources.push_back({device, source});
        }
    }
    return !sources.empty();
}

bool KXCoreMLArchiveManager::hasSupportedArchive(CFStringRef modelID, const KXCoreMLConfigureParams& params,
                                                 const std::vector<std::shared_ptr<KXCoreMLDevice>>& devices) const
{
    // Builds the full list and drops it, so the answer can't differ from that of
    // `archiveDeviceSources`.
    std::vector<KXCoreMLArchiveDeviceSource> sources;
    return archiveDeviceSources(modelID, params, devices, sources);
}

int KXCoreMLArchiveManager::archiveURLCopy(CFStringRef modelID, const KXCoreMLConfigureParams& params,
                                           const KXCoreMLArchiveSource& source,
                                           const std::shared_ptr<KXCoreMLDevice>& device, __KXProgress* progress,
                                           KXCoreMLConfigureParams& result) const
{
    // The result starts as the caller's parameters, and the three URLs are set once every step has
    // succeeded.
    result = params;
    CFURLPtr archive;
    KX_TRY(archiveURLCopy(modelID, source, progress, archive));
    CFURLPtr compiled;
    CFURLPtr runtime;
    // The cache store works out the compiled and runtime locations from the archive's URL, so the
    // archive has to be resolved first.
    KX_TRY(mCacheStore.resolveModelURLs(modelID, archive, device, compiled, runtime));
    result.setSourceURL(archive);
    result.setCompiledURL(compiled);
    result.setRuntimeCacheURL(runtime);
    return kKXNoError;
}

bool KXCoreMLArchiveManager::downloaded(const KXCoreMLArchiveSource& source) const
{
    // A component source without a URL counts as not downloaded, and so does a URL whose file has
    // gone.
    return source.url() && KXFileMgrPathExists(source.url());
}

int KXCoreMLArchiveManager::archiveURLCopy(CFStringRef modelID, const KXCoreMLArchiveSource& source,
                                           __KXProgress* progress, CFURLPtr& url) const
{
    url.reset();
    // Installing sets the URL on the source, and the caller's is const, so a copy takes it.
    KXCoreMLArchiveSource copy(source);
    if (!downloaded(copy))
        KX_TRY(downloadArchiveFromSource(modelID, progress, copy));
    // A disk archive that has gone still gives its URL; opening it then fails.
    KX_REQUIRE(copy.url(), kKXErrNotFound);
    // Retained, because `copy` ends with this method.
    url = CFURLPtr::retain(copy.url());
    return kKXNoError;
}

int KXCoreMLArchiveManager::downloadArchiveFromSource(CFStringRef modelID, __KXProgress* progress,
                                                      KXCoreMLArchiveSource& source) const
{
    // A disk source has nothing to download and is reported as success, with its URL unchanged.
    if (source.sourceType() != kKXCoreMLArchiveSourceTypeComponentMgr)
        return kKXNoError;
    KX_TRY(downloadComponentManagerArchive(modelID, progress, source));
    return kKXNoError;
}

int KXCoreMLArchiveManager::downloadArchiveFromSourceAsync(CFStringRef modelID, KXCoreMLArchiveSource& source) const
{
    if (source.sourceType() != kKXCoreMLArchiveSourceTypeComponentMgr)
        return kKXNoError;
    KX_TRY(downloadComponentManagerArchiveAsync(modelID, source));
    return kKXNoError;
}

int KXCoreMLArchiveManager::downloadComponentManagerArchive(CFStringRef modelID, __KXProgress* progress,
                                                            KXCoreMLArchiveSource& source) const
{
    KXComponentMgrAsset asset;
    // Asks for the install by the asset's UUID and needs the installed path from it, which becomes
    // the source's URL.
    KX_TRY(KXComponentMgr::instance()->installAssetIfMissing(kKXComponentAssetTypeAIModel, source.componentUUID(),
                                                             progress, asset));
    const CFURLPtr url = CFURLPtr::adopt(asset.installedPath.createCFUrl());
    source.setURL(url);
    // The source here is a copy, so the URL is also written to the registered entry; later lookups
    // then find the file without another install.
    updateArchiveSourceURL(modelID, source);
    return kKXNoError;
}

// Requests the install without waiting, so no path is known here and the registered source keeps
// its URL. A later `downloadComponentManagerArchive` records the path.
int KXCoreMLArchiveManager::downloadComponentManagerArchiveAsync(CFStringRef, KXCoreMLArchiveSource source) const
{
    KX_TRY(
        KXComponentMgr::instance()->installAssetIfMissingAsync(kKXComponentAssetTypeAIModel, source.componentUUID()));
    return kKXNoError;
}

void KXCoreMLArchiveManager::updateArchiveSourceURL(CFStringRef modelID, const KXCoreMLArchiveSource& source) const
{
    // A URL without a file behind it is not recorded.
    if (!downloaded(source))
        return;
    std::lock_guard lock(mMutex);
    const auto found = mSources.find(KXString(modelID));
    if (found == mSources.end())
        return;
    // Found again by its archive ID, because the lists may have been cleared or sorted while the
    // install ran. If the model or the source is no longer listed, nothing happens.
    const auto listed
        = std::ranges::find(found->second, source.uniqueArchiveID(), &KXCoreMLArchiveSource::uniqueArchiveID);
    if (listed != found->second.end())
        listed->setURL(source.url());
}

int KXCoreMLArchiveManager::scheduleDownload(CFStringRef modelID, const KXCoreMLArchiveSource& source)
{
    // Nothing is requested when the file is there. For a disk source whose file is missing,
    // success is returned as well, since there is nowhere to fetch it from.
    if (downloaded(source))
        return kKXNoError;
    KXCoreMLArchiveSource copy(source);
    KX_TRY(downloadArchiveFromSourceAsync(modelID, copy));
    return kKXNoError;
}

int KXCoreMLArchiveManager::scheduleDownloadSync(CFStringRef modelID, __KXProgress* progress,
                                                 const KXCoreMLArchiveSource& source)
{
    if (downloaded(source) || source.sourceType() != kKXCoreMLArchiveSourceTypeComponentMgr)
        return kKXNoError;
    KXCoreMLArchiveSource copy(source);
    // The installed path is not returned; the caller gets it from the registered source, which
    // this call updates.
    KX_TRY(downloadComponentManagerArchive(modelID, progress, copy));
    return kKXNoError;
}

void KXCoreMLArchiveManager::recordArchiveCompileStatus(CFStringRef modelID, CFURLRef sourceURL,
                                                        const std::shared_ptr<KXCoreMLDevice>& device, int status)
{
    // A cancelled compile says nothing about the archive or the device, so it leaves no record.
    if (status != kKXErrCancelled)
        KX_LOGGED(mCacheStore.recordCompileStatus(modelID, sourceURL, device, status));
}

void KXCoreMLArchiveManager::recordArchiveLoadStatus(CFStringRef modelID, CFURLRef sourceURL,
                                                     const std::shared_ptr<KXCoreMLDevice>& device, int status)
{
    // As with compiling, a cancelled load is not held against the archive.
    if (status != kKXErrCancelled)
        KX_LOGGED(mCacheStore.recordLoadStatus(modelID, sourceURL, device, status));
}

namespace {

/// The model manifest that an AI-model asset carries in its metadata, as Base64.
bool assetManifest(const KXComponentMgrAsset& asset, KXCoreMLManifest& manifest)
{
    // Failure is returned without a log entry, since both callers just pass over such an asset.
    if (asset.metadata.isEmpty())
        return false;
    const CFDataPtr data = CFData::make(QByteArray::fromBase64(asset.metadata.toLatin1()));
    return KXCoreMLManifest::createManifest(data.get(), manifest) == kKXNoError;
}

/// Problems are compared within a major version: 100000 to 199999 are one.
QString problemKey(const KXCoreMLProblemID& problem)
{
    // The integer division drops the minor part: 123456 gives 1 and 200000 gives 2, so the two
    // versions are not compared with each other.
    return problem.name()->toQString() + u'#' + QString::number(problem.version() / 100000);
}

} // namespace

// Works in two passes, because an asset can be judged only when the newest version of each of its
// problems is known from all assets. The result keeps the order of `assets` and may be empty.
int KXCoreMLArchiveManager::filterComponentManagerAssets(KXComponentMgrInstallScope scope,
                                                         const std::vector<KXComponentMgrAsset>& assets,
                                                         std::vector<KXComponentMgrAsset>& filtered) const
{
    filtered.clear();
    struct Candidate {
        // Points into the caller's `assets`, which outlives the candidates.
        const KXComponentMgrAsset* asset;
        std::vector<KXCoreMLProblemID> problems;
    };
    std::vector<Candidate> candidates;
    std::map<QString, int> newest;
    for (const KXComponentMgrAsset& asset : assets) {
        KXCoreMLManifest manifest;
        if (!assetManifest(asset, manifest))
            continue;
        Candidate candidate {&asset, {}};
        // The problem sets are joined into one list, as it doesn't matter here which set a problem
        // belongs to.
        for (const std::vector<KXCoreMLProblemID>& set : manifest.problemSets())
            candidate.problems.insert(candidate.problems.end(), set.begin(), set.end());
        // An asset that names no problem is dropped in every scope, including the complete one.
        if (candidate.problems.empty())
            continue;
        for (const KXCoreMLProblemID& problem : candidate.problems) {
            // The first asset with a key enters its version; later ones can only raise it.
            const auto [found, inserted] = newest.try_emplace(problemKey(problem), problem.version());
            if (!inserted)
                found->second = std::max(found->second, problem.version());
        }
        candidates.push_back(std::move(candidate));
    }
    for (const Candidate& candidate : candidates) {
        // One newest problem is enough to keep an asset. With versions 100200 and 100300 of one
        // problem the second is kept; 200100 has a key of its own and is kept too. Assets that
        // share the newest version all stay.
        const bool isNewest = std::ranges::any_of(candidate.problems, [&](const KXCoreMLProblemID& problem) {
            // `at` finds every key, because the first pass entered each problem of each candidate.
            return newest.at(problemKey(problem)) == problem.version();
        });
        if (scope == kKXComponentMgrInstallScopeComplete || isNewest)
            filtered.push_back(*candidate.asset);
    }
    return kKXNoError;
}

// Devices are tried in the order enumerated, and the first that supports any candidate decides,
// even if a later device could run a newer asset. `best` is left as it was when none fits.
int KXCoreMLArchiveManager::selectBestComponentManagerAsset(const std::vector<KXComponentMgrAsset>& assets,
                                                            KXComponentMgrAsset& best) const
{
    std::vector<std::shared_ptr<KXCoreMLDevice>> devices;
    KX_TRY(KXCoreMLDeviceManager::sharedInstance().enumerateDevices(devices));

    // Every candidate is a component source, so sources order by the asset's version and then by the model.
    struct Candidate {
        const KXComponentMgrAsset* asset;
        KXCoreMLModelInfo info;
        bool operator>(const Candidate& other) const
        {
            // The asset's version decides; the model's own order is asked only when versions are
            // equal.
            if (asset->version != other.asset->version)
                return asset->version > other.asset->version;
            return info > other.info;
        }
    };
    std::vector<Candidate> candidates;
    for (const KXComponentMgrAsset& asset : assets) {
        KXCoreMLManifest manifest;
        if (!assetManifest(asset, manifest) || manifest.modelInfos().empty())
            continue;
        // Only the first model of the manifest counts, as for an archive on disk.
        const KXCoreMLModelInfo& info = manifest.modelInfos().front();
        // Tested once here, as support by the system doesn't depend on the device.
        if (info.supportedBySystem())
            candidates.push_back({&asset, info});
    }
    for (const std::shared_ptr<KXCoreMLDevice>& device : devices) {
        const Candidate* chosen = nullptr;
        for (const Candidate& candidate : candidates) {
            // Strictly greater, so of equal candidates the one listed first in `assets` is chosen.
            if (candidate.info.supportedByDevice(device, false) && (!chosen || candidate > *chosen))
                chosen = &candidate;
        }
        if (chosen) {
            best = *chosen->asset;
            return kKXNoError;
        }
    }
    return KX_LOGGED(kKXErrNoSuitableAsset);
}
