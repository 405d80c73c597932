#include "Common/KXCoreML/Features/KXCoreMLClassModel.h"
#include "Common/KXCoreML/Features/KXCoreMLClassNames.h"
#include "Common/KXCoreML/Features/KXCoreMLImageClassifier.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXServices/ExploreService/Database/KXExploreModel.h"
#include "Common/KXServices/ExploreService/Database/KXFeatureVectorDB.h"
#include "Common/KXServices/ExploreService/Database/KXFeatureVectorUtils.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/Location/KXPhotoLocation.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParamsTable.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Service/IKXExploreToolsForFilterFactory.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Service/KXExploreToolsForFilterImpl.h"
#include "Common/KXServices/ExploreService/Service/KXExploreUtils.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceResults.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreServiceErrors.h"
#include "Common/KXServices/ImageCache/KXImageCacheMgr.h"
#include "Common/KXServices/NDService/KXCoreMLRecommendedPresetDatabase.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Host/Catalog/HostPreviewBridge.h"
#include "Host/HostCommand.h"
#include "Host/HostConfig.h"
#include "Host/HostFilterChain.h"
#include "Host/HostKeptAside.h"
#include "Host/HostModelArchives.h"
#include "Host/HostOutputGuard.h"
#include "Host/HostProgress.h"
#include "Host/Presets/HostPresetProcessor.h"
#include "Host/Sync/HostCloudCatalog.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXPluginIDs.h"
#include "Platform/Core/KXProcess.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFString.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/System/KXSystemErrors.h"
#include "Platform/System/KXSystemFiles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>
#include <QWaitCondition>
#include <memory>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <thread>

#include <sys/statvfs.h>
#include <unistd.h>

// `kxhost catalog DB add FOLDER` brings a folder into the catalog kept in DB, and `kxhost catalog DB search [JSON]`
// prints the photos that a search finds there.

namespace {

/// The sidecars that the catalog follows, in the order of their kinds.
const QStringList kMetadataFileExtensions {"xmp", "vynx", "vyn"};
/// Threads that read photos' metadata.
constexpr int kMetadataThreads = 4;
/// The side of the square that catalog previews fit, unless --size says otherwise.
constexpr int kDefaultPreviewSize = 1024;

int previewSize(HostArguments& arguments)
{
    const std::optional<QString> value = arguments.takeValue("--size");
    if (!value)
        return kDefaultPreviewSize;
    bool ok = false;
    const int size = value->toInt(&ok);
    if (!ok || size < 16 || size > 16384)
        throw HostError {QString("--size %1 is not a side from 16 to 16384 pixels").arg(*value)};
    return size;
}

/// The class tables that a models folder may hold, which name the classes that the models report.
const QString kClassNamesFile = QStringLiteral("class_names.json");
const QString kClassModelFile = QStringLiteral("class_model.json");
/// Where the catalog keeps its photos' feature vectors.
const QString kFeatureVectorFolder = QStringLiteral("FeatureVectors");

/// Loads the class tables of a models folder, where it has them.
void loadClassTables(const QString& models)
{
    const QDir folder(models);
    if (folder.exists(kClassNamesFile))
        hostCheck(KXCoreMLClassNames::sharedInstance()->initialize(KXQtPath(folder.filePath(kClassNamesFile))),
                  QString("cannot read %1").arg(folder.filePath(kClassNamesFile)));
    if (folder.exists(kClassModelFile))
        hostCheck(KXCoreMLClassModel::sharedInstance()->initialize(KXQtPath(folder.filePath(kClassModelFile))),
                  QString("cannot read %1").arg(folder.filePath(kClassModelFile)));
}

/// What the recommended-preset database asks of the host: its product name, which names the user's data folder, and
/// the plug-ins whose presets may be recommended, here the photo settings that kxhost edit saves.
class PresetsHostConfig final : public HostConfig {
public:
    void pluginGroups(std::map<std::string, std::vector<std::string>>& groups) const override
    {
        groups = {{kKXVeskPluginIDProcess, {kKXVeskPluginIDDevelop}}};
    }
};

void writeCheck(int status, const QString& action, const QString& folder);

/// Runs the inference service with every model archive of a folder, each under its file's base name, the catalog's
/// feature-vector store and the recommended-preset database, which learns the look of each edited photo that gets its
/// feature vector, for as long as the analyses run.
class ModelsRun {
public:
    ModelsRun(const QString& models, const QString& database)
    {
        const QDir folder(models);
        if (!folder.exists())
            throw HostError {QString("no models folder at %1").arg(models)};
        KXCoreMLInferenceService& inference = KXCoreMLInferenceService::sharedInstance();
        hostCheck(inference.startup(KXProductGetProduct(kKXProductPriskLayers), false),
                  "cannot start the inference service");
        mStarted = true;
        mArchives = std::make_unique<HostModelArchives>(KXProductGetProduct(kKXProductPriskLayers));
        for (const QString& name : folder.entryList({"*.kxmlc"}, QDir::Files, QDir::Name))
            mArchives->add(folder.filePath(name));
        mArchives->registerAll();
        loadClassTables(models);
        const QString vectors = QDir(database).filePath(kFeatureVectorFolder);
        writeCheck(KXFeatureVectorDB::sharedInstance()->open(KXQtPath(vectors, true)),
                   "cannot open the catalog's feature vectors", vectors);
        static PresetsHostConfig config;
        hostCheck(KXCoreMLRecommendedPresetDatabase::sharedInstance()->startup(&config),
                  "cannot open the recommended-preset database");
    }
    ~ModelsRun()
    {
        KXCoreMLRecommendedPresetDatabase::sharedInstance()->shutdown();
        KXFeatureVectorDB::sharedInstance()->close();
        if (mStarted)
            KXCoreMLInferenceService::sharedInstance().shutdown();
    }
    Q_DISABLE_COPY_MOVE(ModelsRun)

    static bool installed(CFStringRef modelID)
    {
        KXCoreMLInferenceJob job;
        job.setModelID(modelID);
        return KXCoreMLInferenceService::sharedInstance().canScheduleJob(job);
    }

private:
    bool mStarted = false;
    std::unique_ptr<HostModelArchives> mArchives;
};

/// The host's tools for the catalog's searches.
class ToolsForFilterFactory : public IKXExploreToolsForFilterFactory {
public:
    IKXExploreToolsForFilter* create(IKXExploreCore* core, bool lockOnRegister) override
    {
        return new KXExploreToolsForFilterImpl(core, lockOnRegister);
    }
};

/// The permissions that the user lacks on a folder to keep a catalog in it or below it, such as "write".
QString missingPermissions(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder);
    QStringList missing;
    if (::access(path.constData(), R_OK) != 0)
        missing << "read";
    if (::access(path.constData(), W_OK) != 0)
        missing << "write";
    if (::access(path.constData(), X_OK) != 0)
        missing << "search";
    return missing.join(" and ");
}

/// Which folder keeps the catalog at `catalog` from being opened or made, and the permission that it lacks: the
/// catalog's folder or one of its own, or, for a catalog still to be made, the folder that would hold it.
QString whyDenied(const QString& catalog)
{
    QString at = QDir::cleanPath(catalog);
    while (!QFileInfo::exists(at) && QFileInfo(at).absolutePath() != at)
        at = QFileInfo(at).absolutePath();
    QStringList folders {at};
    if (at == QDir::cleanPath(catalog))
        for (const QString& name : QDir(at).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name))
            folders << QDir(at).filePath(name);
    for (const QString& folder : folders) {
        if (const QString missing = missingPermissions(folder); !missing.isEmpty())
            return QString("the folder %1 lacks %2 permission for this user").arg(folder, missing);
    }
    return QString("the system denied access to a file in %1").arg(at);
}

/// The user's words for why the disk refused a write to `path`, or empty where the status says no such thing.
QString diskRefusal(int status, const QString& path)
{
    switch (status) {
    case kKXSystemErrDiskFull: return QString("no space left on %1").arg(path);
    case kKXSystemErrAccessDenied: return QString("%1 can only be read").arg(path);
    case kKXSystemErrNameTooLong: return QString("the name %1 is too long").arg(path);
    default: return {};
    }
}

/// As `hostCheck`, for a step that writes the catalog at `database`: where the disk refused the write, says why.
void catalogCheck(int status, const QString& action, const QString& database)
{
    if (const QString why = diskRefusal(status, database); !why.isEmpty())
        throw HostError {QString("%1: %2; what the catalog held before is kept").arg(action, why)};
    hostCheck(status, action);
}

/// Why the catalog at `catalog` can only be read: its disk, or the folder or file of its store that the user may not
/// write.
QString whyReadOnly(const QString& catalog)
{
    const QString store = QDir(catalog).filePath("Core");
    const QByteArray path = QFile::encodeName(store);
    struct statvfs disk {};
    if (::statvfs(path.constData(), &disk) == 0 && (disk.f_flag & ST_RDONLY))
        return QString("the disk that holds it is read-only");
    if (::access(path.constData(), W_OK) != 0)
        return QString("this user may not write the folder %1").arg(store);
    return QString("this user may not write the file %1").arg(QDir(store).filePath("LOCK"));
}

/// As `hostCheck`, for a step that writes below `folder`: where the disk refused the write, says why.
void writeCheck(int status, const QString& action, const QString& folder)
{
    if (const QString why = diskRefusal(status, folder); !why.isEmpty())
        throw HostError {QString("%1: %2").arg(action, why)};
    hostCheck(status, action);
}

/// Starts the catalog service on the catalog in `folder` and stops it however the command ends. Unless `watch` is set
/// the start-up loader isn't run: the command reads the database directly and watches nothing. With it, the loader
/// loads the catalog and then watches its cataloged folders, as an application's catalog does.
class CatalogRun {
public:
    explicit CatalogRun(const QString& folder, bool watch = false)
    {
        KXExploreParams params;
        params.addParam(KXExploreParams::kDatastore, KXExploreModel::kDatastoreLevelDB);
        params.addParam(KXExploreParams::kDatastoreType, KXExploreModel::kDatastoreTypeFolder);
        params.addParam(KXExploreParams::kDatastoreLocation, QVariant::fromValue(KXQtPath(folder, true)));
        params.addParamList(KXExploreParams::kMetadataFileExtensions, kMetadataFileExtensions);
        // The catalog's diagnostics go to the library's log, which KX_LOG_STDERR shows, and not to the terminal.
        KXExploreParams::globalInstance();
        KXExploreParams::setLogLevel(0, KXQtLog::kLogToFile);
        bool upgradeRequired = false;
        const int started = KXExploreService::initialize(params, watch, upgradeRequired);
        mService = KXExploreService::sharedInstanceAddRef();
        // With no restore prompt to decline, the service finds the catalog unusable only where it may not delete a
        // damaged database: one that another program holds open.
        if (started == kKXSystemErrSharingViolation || started == kKXErrCatalogUnusable) {
            stop();
            throw HostError {QString("the catalog at %1 is in use by another program").arg(folder)};
        }
        if (started == kKXSystemErrAccessDenied) {
            stop();
            throw HostError {QString("cannot open the catalog at %1: %2").arg(folder, whyDenied(folder))};
        }
        if (const QString why = diskRefusal(started, folder); !why.isEmpty()) {
            stop();
            throw HostError {QString("cannot open the catalog at %1: %2").arg(folder, why)};
        }
        if (started != kKXNoError || !mService) {
            stop();
            hostCheck(started != kKXNoError ? started : kKXErrNotReady, "cannot open the catalog");
        }
        if (upgradeRequired) {
            stop();
            throw HostError {QString("the catalog at %1 was written by an older version").arg(folder)};
        }
        mService->setToolsForFilterFactory(&mTools);
    }

    /// Refuses a command that writes the catalog where the catalog can only be read: on a read-only disk, in files
    /// that this user may not write, or on a disk without room for what an add writes.
    void requireWritable(const QString& folder) const
    {
        const int reason = mService->readOnlyReason();
        if (reason == kKXSystemErrDiskFull)
            throw HostError {QString("cannot add to the catalog at %1: %2; what it holds is kept")
                                 .arg(folder, diskRefusal(reason, folder))};
        if (reason != kKXNoError)
            throw HostError {
                QString("cannot add to the catalog at %1: it can only be read (%2)").arg(folder, whyReadOnly(folder))};
    }
    ~CatalogRun() { stop(); }
    Q_DISABLE_COPY_MOVE(CatalogRun)

    KXExploreService* service() const { return mService.get(); }

private:
    void stop()
    {
        if (mStopped)
            return;
        mStopped = true;
        mService.reset();
        KXExploreService::shutdown();
    }

    ToolsForFilterFactory mTools;
    KXSharedPtrCpp<KXExploreService> mService;
    bool mStopped = false;
};

/// Shuts the preview caches down as it goes, however the command ends: a cache read from a copy of a store that refuses
/// writes removes that copy as it closes. Made after the command's `CatalogRun`, so that the caches close before the
/// catalog.
class CachesShutdown {
public:
    CachesShutdown() = default;
    ~CachesShutdown() { KXImageCacheMgr::shutdown(); }
    Q_DISABLE_COPY_MOVE(CachesShutdown)
};

QString absoluteFolder(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

KXExploreKey keyOf(KXExploreService* service, const KXQtPath& path)
{
    KXExploreKey key;
    hostCheck(service->keyFromPath(path, key), QString("cannot find %1 in the catalog").arg(path.path()));
    return key;
}

/// Keeps what a command that ends the process no longer needs until the process ends, which hands the memory of all of
/// it back at once. For what holds no file, lock or thread that must be let go before the end.
template <typename Held>
void leaveToProcessEnd(Held&& held)
{
    static std::mutex guard;
    static auto* const kept = new std::vector<std::shared_ptr<void>>();
    const std::lock_guard lock(guard);
    kept->push_back(std::make_shared<std::decay_t<Held>>(std::forward<Held>(held)));
}

/// What the criteria find anywhere below the folders, in the search's order; null for no folders.
KXSharedPtrCpp<KXExploreResultView> searchBelow(KXExploreService* service, const std::vector<KXExploreKey>& folders,
                                                const KXExploreSearchParams& criteria, __KXProgress* progress)
{
    KXSharedPtrCpp<KXExploreResultView> view;
    if (folders.empty())
        return view;
    const auto node = KXMakeShared<KXExploreSearchNode>(criteria);
    node->setParents(folders);
    node->setRecursive(true);
    // A big catalog's photos are matched on every core.
    node->setThreads(KXProcessGetNumProcessors());
    hostCheck(service->searchAdvancedSync(node.get(), KXExploreSortParams(), view.outRef(), progress),
              "cannot search the catalog");
    return view;
}

/// Runs `step(part)` for each part from 0 to `count` - 1 side by side: the parts from 1 on each on a thread of its own,
/// part 0 on the calling thread; returns once every part has run. The threads share `step`, which must be safe to call
/// from several at once.
template <typename Count, typename Step>
void runInParts(Count count, const Step& step)
{
    std::vector<std::thread> running;
    for (Count part = 1; part < count; ++part)
        running.emplace_back([&step, part] { step(part); });
    if (count > 0)
        step(Count(0));
    for (std::thread& thread : running)
        thread.join();
}

/// The paths of the photos that a search found, in the search's order, and in `gone` those of them that the catalog
/// knows to be gone from the disk. A long list of found items is read in parts on several threads, which the view lets
/// read side by side.
QStringList photoPaths(const KXExploreResultView* view, QStringList& gone)
{
    const int count = view ? view->count() : 0;
    constexpr int kPartMinimum = 20'000;
    const int parts = count < kPartMinimum ? 1 : std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
    auto found = std::vector<QStringList>(size_t(parts));
    auto missing = std::vector<QStringList>(size_t(parts));
    auto failures = std::vector<int>(size_t(parts), kKXNoError);
    // Each part reads its items some thousands at a time, so that the parts don't queue for the view's lock.
    constexpr int kBatch = 4096;
    const auto read = [&](int part) {
        std::vector<KXExploreBaseItem*> batch;
        for (int index = int(int64_t(count) * part / parts), last = int(int64_t(count) * (part + 1) / parts);
             index < last; index += kBatch) {
            if (const int error = view->itemsAtCopy(index, std::min(last, index + kBatch), batch);
                error != kKXNoError) {
                failures[size_t(part)] = error;
                return;
            }
            for (KXExploreBaseItem* copy : batch) {
                const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(copy);
                if (item && item->type() == kExploreItemTypePhoto) {
                    found[size_t(part)].append(item->path().path());
                    if (!item->existsEmpty() && !item->exists())
                        missing[size_t(part)].append(item->path().path());
                }
            }
        }
    };
    runInParts(parts, read);
    // The first item that can't be read, in the search's order, is the one reported.
    QStringList paths;
    qsizetype total = 0;
    for (const QStringList& part : found)
        total += part.size();
    paths.reserve(total);
    for (int part = 0; part < parts; ++part) {
        paths.append(std::move(found[size_t(part)]));
        gone.append(std::move(missing[size_t(part)]));
        hostCheck(failures[size_t(part)], "cannot read a found item");
    }
    return paths;
}

/// Hands `visit` each item that the criteria find anywhere below the folders, in the search's order.
void visitBelow(KXExploreService* service, const std::vector<KXExploreKey>& folders,
                const KXExploreSearchParams& criteria, __KXProgress* progress,
                const std::function<void(KXExploreBaseItem&)>& visit)
{
    const KXSharedPtrCpp<KXExploreResultView> view = searchBelow(service, folders, criteria, progress);
    for (int index = 0, count = view ? view->count() : 0; index < count; ++index) {
        KXSharedPtrCpp<KXExploreBaseItem> item;
        hostCheck(view->itemAtCopy(index, item.outRef()), "cannot read a found item");
        if (item)
            visit(*item);
    }
}

/// The keys of the items of a type anywhere below the folders, or the catalog's roots when none is given.
std::vector<KXExploreKey> findBelow(KXExploreService* service, const std::vector<KXExploreKey>& folders,
                                    const KXExploreSearchParams& criteria, __KXProgress* progress)
{
    std::vector<KXExploreKey> keys;
    visitBelow(service, folders, criteria, progress, [&keys](KXExploreBaseItem& item) { keys.push_back(item.id()); });
    return keys;
}

std::vector<KXExploreKey> findBelow(KXExploreService* service, const KXExploreKey& folder, ExploreItemType type,
                                    __KXProgress* progress)
{
    KXExploreSearchParams criteria;
    criteria.setTypes({type}, kSearchOpIs);
    return findBelow(service, {folder}, criteria, progress);
}

/// Makes the preview of every photo below the root that has none yet, through the host's preview bridge, which keeps
/// them in the folder `previews`.
void makePreviews(HostPreviewBridge& bridge, const std::vector<KXExploreKey>& photos, const QString& previews,
                  __KXProgress* progress)
{
    for (const KXExploreKey& key : photos) {
        if (KXProgressGetCancel(progress))
            break;
        KXPhotoLocation* made = nullptr;
        hostCheck(KXPhotoLocationFactory::initialize(key, made), "cannot find a photo's location");
        const KXSharedPtrCpp<KXPhotoLocation> location = KXAdopt(made);
        bool hasPreview = false;
        bool valid = false;
        hostCheck(bridge.requestPreview(location.get(), hasPreview, valid), "cannot queue a preview");
    }
    QList<HostPreviewBridge::Failure> failures;
    hostCheck(bridge.waitForRequests(progress, failures), "cannot make the previews");
    // A photo that can't be read is said on a line of its own; a disk that refused the cache's writes is said once,
    // with why, and fails the command.
    int refused = 0;
    int reason = kKXNoError;
    for (const HostPreviewBridge::Failure& failure : failures) {
        if (!diskRefusal(failure.status, previews).isEmpty()) {
            ++refused;
            reason = failure.status;
            continue;
        }
        // A photo that the catalog keeps for its original in the cloud may be gone from the disk.
        const bool gone = failure.status == kKXErrFileNotFound && !QFileInfo::exists(failure.path);
        std::printf("no preview of %s: %s (%d)\n", qUtf8Printable(failure.path),
                    gone                        ? "it is gone from the disk"
                    : failure.refused.isEmpty() ? KXErrorGetDescription(failure.status)
                                                : qUtf8Printable(failure.refused),
                    failure.status);
    }
    for (const HostPreviewBridge::Damage& damaged : bridge.damaged())
        hostSayDamaged(damaged.path, true, damaged.damage);
    std::printf("%zu previews made or found, %lld failed\n", photos.size() - size_t(failures.size()),
                qlonglong(failures.size()));
    std::fflush(stdout);
    if (refused > 0)
        throw HostError {
            QString("cannot keep the previews of %1 photos: %2").arg(refused).arg(diskRefusal(reason, previews))};
}

/// Stores the look of the photo's edit (its effects, with their gradient masks) under its feature vector in the user's
/// recommended-preset database, as the catalog's pipeline does; a photo without effects teaches nothing. Returns
/// whether a preset was stored.
bool learnPreset(HostPreviewBridge& bridge, const KXExploreKey& key, const QString& guid, const KXCoreMLTensor& vector)
{
    KXSharedPtrCpp<KXNDPresetWrapper> settings;
    const int read = bridge.getSettingsCopy(key, settings.outRef());
    if (read == kKXErrNotFound)
        return false;
    hostCheck(read, "cannot read a photo's settings");
    if (!settings)
        return false;
    KXSharedPtrCpp<KXNDPresetWrapper> preset;
    hostCheck(KXCoreMLRecommendedPresetDatabase::createPresetFromPhotoSettings(settings.get(), preset.outRef()),
              "cannot make a preset of a photo's settings");
    if (!preset || !preset->data())
        return false;
    hostCheck(KXCoreMLRecommendedPresetDatabase::sharedInstance()->put(
                  KXCoreMLRecommendedPresetDatabase::userDatabase(), guid, vector, preset.get()),
              "cannot store a recommended preset");
    return true;
}

/// Gives each photo the analyses that it lacks: object labels, segments and its feature vector where their models are
/// installed, and its faces. What a photo has is never computed again.
void analysePhotos(KXExploreService* service, HostPreviewBridge& bridge, const std::vector<KXExploreKey>& photos,
                   const QString& previews, __KXProgress* progress)
{
    const bool labels = ModelsRun::installed(KXCoreMLThingClassifier::kPartialLabelingCSLModelID);
    const bool segments = ModelsRun::installed(CFSTR("KXPanopticSegmenterV0"));
    const bool vectors = ModelsRun::installed(KXFeatureVectorUtils::clipImageEncoderID());
    KXFeatureVectorDB* store = KXFeatureVectorDB::sharedInstance();
    const KXColorProfilePtr sRGB = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    int labelled = 0;
    int segmented = 0;
    int encoded = 0;
    int searched = 0;
    int learned = 0;
    for (const KXExploreKey& key : photos) {
        hostCheck(KXProgressGetCancel(progress) ? int(kKXErrCancelled) : int(kKXNoError), "cannot analyse the photos");
        bool needsLabels = false;
        bool needsSegments = false;
        bool needsFaces = false;
        QString guid;
        QString path;
        {
            KXSharedPtrCpp<KXExploreBaseItem> item;
            hostCheck(service->readCopy(key, 0, item.outRef()), "cannot read a cataloged photo");
            const auto* photo = dynamic_cast<const KXExplorePhoto*>(item.get());
            if (!photo)
                continue;
            const KXExploreItemLocker locker(item.get());
            needsLabels = labels && !photo->getClassification(KXExploreUtils::kAIKeywords_ObjectClasses);
            needsSegments = segments && !photo->getClassification(KXExploreUtils::kAIKeywords_PanopticClasses);
            QDateTime scanned;
            needsFaces = !photo->getFaceScanTimestamp(scanned);
            guid = item->guid();
            path = item->path().path();
        }
        const bool needsVector = vectors && !guid.isEmpty() && !store->exists(guid);
        if (!needsLabels && !needsSegments && !needsVector && !needsFaces)
            continue;
        __KXImage* made = nullptr;
        const int madePreview = bridge.getPreview(key, true, made);
        // A photo that the catalog keeps for its original in the cloud, gone from the disk and without a preview here,
        // has nothing to analyse.
        if (madePreview == kKXErrFileNotFound && !QFileInfo::exists(path)) {
            std::printf("no analyses of %s: it is gone from the disk\n", qUtf8Printable(path));
            continue;
        }
        writeCheck(madePreview, "cannot make a photo's preview", previews);
        const KXImagePtr preview = KXAdoptC(made);
        if (!preview)
            continue;
        if (needsLabels) {
            hostCheck(KXExploreUtils::detectThings(service, key, preview.get(), progress, 0), "cannot label a photo");
            ++labelled;
        }
        if (needsSegments) {
            hostCheck(KXExploreUtils::runPanoptic(service, key, preview.get(), sRGB.get(), progress, 0),
                      "cannot segment a photo");
            ++segmented;
        }
        if (needsFaces) {
            hostCheck(KXExploreUtils::detectPeople(service, key, preview.get(), progress, 0), "cannot find faces");
            ++searched;
        }
        if (needsVector) {
            KXCoreMLTensor vector;
            hostCheck(KXFeatureVectorUtils::createFeatureVector(preview.get(), sRGB.get(), 0, vector),
                      "cannot compute a photo's feature vector");
            writeCheck(store->put(guid, vector), "cannot store a photo's feature vector",
                       QDir(QFileInfo(previews).path()).filePath(kFeatureVectorFolder));
            ++encoded;
            if (learnPreset(bridge, key, guid, vector))
                ++learned;
        }
    }
    std::printf("%d photos labelled, %d segmented, %d searched for faces, %d feature vectors computed\n", labelled,
                segmented, searched, encoded);
    std::printf("%d recommended presets learned\n", learned);
}

/// Why the scan's filter passes over an entry that the catalog doesn't hold, or empty where it doesn't.
QString whyLeftOut(const KXQtPathFilter& filter, const QFileInfo& entry)
{
    const KXQtPath path(entry.absoluteFilePath(), entry.isDir());
    if (KXSystemIsHiddenName(entry.fileName()) && !filter.getAreHiddenItemsIncluded())
        return entry.isDir() ? "the catalog passes over hidden folders" : "the catalog passes over hidden files";
    if (entry.isDir())
        return filter.isDirectoryFiltered(path) ? "the catalog passes over system folders and other programs' libraries"
                                                : QString();
    if (filter.isFileNameFiltered(path.path()))
        return entry.suffix().isEmpty()
                 ? "a file without an extension is no kind of photo or video that the catalog takes"
                 : QString(".%1 is no kind of photo or video that the catalog takes").arg(entry.suffix().toLower());
    if (filter.isPathFiltered(path))
        return KXQtPathFilter::isVideo(path) ? "the catalog passes over videos here"
                                             : "the catalog passes over other programs' libraries";
    return {};
}

/// Says on a line of its own each file below the folder that the catalog left out, and why: one that the scan passes
/// over, or a file that it found and couldn't take in. A folder that the scan passes over is named once, for all it
/// holds. The sidecars that the catalog reads with their photos, and the catalog's own folder, are no photos.
void sayWhatIsLeftOut(KXExploreService* service, const KXQtPathFilter& filter, const KXQtPath& folder,
                      const std::vector<KXExploreKey>& items, const QString& database)
{
    QSet<QString> cataloged;
    for (const KXExploreKey& key : items) {
        KXSharedPtrCpp<KXExploreBaseItem> item;
        if (service->readCopy(key, 0, item.outRef()) == kKXNoError && item)
            cataloged.insert(QDir::cleanPath(item->path().path()));
    }
    const QString own = QDir::cleanPath(database);
    std::function<void(const QString&)> walk = [&](const QString& at) {
        const QFileInfoList entries = QDir(at).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name | QDir::DirsFirst);
        for (const QFileInfo& entry : entries) {
            const QString path = QDir::cleanPath(entry.absoluteFilePath());
            if (path == own || cataloged.contains(path))
                continue;
            if (entry.isDir() && !entry.isSymLink()) {
                if (const QString why = whyLeftOut(filter, entry); !why.isEmpty())
                    std::printf("left out %s: %s\n", qUtf8Printable(path), qUtf8Printable(why));
                else
                    walk(path);
                continue;
            }
            if (entry.isDir() || kMetadataFileExtensions.contains(entry.suffix(), Qt::CaseInsensitive))
                continue;
            const QString why = whyLeftOut(filter, entry);
            std::printf("left out %s: %s\n", qUtf8Printable(path),
                        qUtf8Printable(why.isEmpty() ? "the scan found it, and the catalog couldn't take it in" : why));
        }
    };
    walk(QDir::cleanPath(folder.path()));
}

void addFolder(const QString& database, const KXQtPath& folder, bool previews, int size, const QString& models,
               __KXProgress* progress, bool& cataloged)
{
    const CatalogRun run(database);
    const CachesShutdown caches;
    run.requireWritable(database);
    KXExploreService* service = run.service();

    // The listing brings the catalog in step with the disk: new files are added, changed ones updated, moved ones
    // re-pathed and vanished ones removed, and changed sidecars are read.
    KXExploreService::_ExploreParams explore;
    explore.recursive = true;
    explore.reconcile = true;
    explore.includeMetadataFiles = true;
    explore.processResults = true;
    // A catalog kept inside the folder that it catalogs is no part of it: its previews and records are no photos.
    const QString own = QDir::cleanPath(database);
    explore.recursiveCallback
        = [own](const KXQtPath& folder, int, int, int, int, bool&) { return QDir::cleanPath(folder.path()) != own; };
    KXSharedPtrCpp<KXExploreDataSourceResults> results;
    catalogCheck(service->explore(folder, explore, results.outRef(), progress), "cannot scan the folder", database);

    // The folder becomes a cataloged root, which the catalog's searches start from.
    const KXExploreKey root = keyOf(service, folder);
    {
        KXExploreFolder* read = nullptr;
        hostCheck(service->readFolderCopy(root, read), "cannot read the folder's catalog entry");
        const auto item = KXSharedPtrCpp<KXExploreFolder>::adopt(read);
        if (!item)
            throw HostError {QString("the catalog has no entry for %1").arg(folder.path())};
        bool marked = false;
        {
            const KXExploreItemLocker locker(item.get());
            marked = item->catalogRoot();
            if (!marked)
                item->setCatalogRoot(true);
        }
        if (!marked)
            catalogCheck(service->update(item.get(), 0, QStringLiteral("kxhost catalog add")),
                         "cannot mark the folder as cataloged", database);
    }

    // The listing reads no file. Every photo of the root that has no metadata yet is read now, and so is each file
    // that the listing found changed, whose newer metadata is merged in.
    const std::vector<KXExploreKey> folders = [&] {
        std::vector<KXExploreKey> keys {root};
        for (const KXExploreKey& key : findBelow(service, root, kExploreItemTypeFolder, progress))
            keys.push_back(key);
        return keys;
    }();
    catalogCheck(service->catalogFolderSync(
                     folders, KXExploreService::kCatalogFolderMetadata | KXExploreService::kCatalogOnlyWithoutMetadata,
                     kMetadataThreads, progress),
                 "cannot read the photos' metadata", database);
    std::vector<KXExploreKey> changed;
    if (results) {
        for (const KXExploreDSPathResult& entry : results->getResults())
            if (entry.changeKind == kKXExploreDSModified && entry.exists && !entry.path.isFolder())
                changed.push_back(keyOf(service, entry.path));
    }
    // A photo that the scan found gone from the disk leaves the catalog, unless the cloud holds it: the catalog then
    // keeps it, marked missing, and says so.
    QStringList missing;
    if (results) {
        for (const KXExploreDSPathResult& entry : results->getResults()) {
            if (entry.changeKind != kKXExploreDSRemoved || entry.path.isFolder())
                continue;
            KXExploreKey key;
            KXSharedPtrCpp<KXExploreBaseItem> item;
            if (service->keyFromPath(entry.path, key) == kKXNoError && key.isValid()
                && service->readCopy(key, 0, item.outRef()) == kKXNoError && item) {
                const KXExploreItemLocker locker(item.get());
                if (!item->exists())
                    missing << item->path().path();
            }
        }
    }
    // A file that can't be read is marked or left for the next scan, as in the folders' pass; only a cancel stops.
    for (const KXExploreKey& key : changed)
        if (const int status = service->catalogFileSync(key, 0, progress);
            status == kKXErrCancelled || !diskRefusal(status, database).isEmpty())
            catalogCheck(status, "cannot read a changed photo's metadata", database);
    const std::vector<KXExploreKey> photos = findBelow(service, root, kExploreItemTypePhoto, progress);
    {
        std::vector<KXExploreKey> items = photos;
        for (const KXExploreKey& key : findBelow(service, root, kExploreItemTypeVideo, progress))
            items.push_back(key);
        sayWhatIsLeftOut(service, explore, folder, items, database);
    }
    for (const QString& path : missing)
        std::printf("missing %s: it is gone from the disk, and the catalog keeps it for its original in the cloud\n",
                    qUtf8Printable(path));
    std::printf("%zu photos in %zu folders cataloged\n", photos.size(), folders.size());
    cataloged = true;
    // The preview service, once shut down, stays down for the rest of the process: one bridge serves the previews and
    // the analyses that read them.
    if (previews || !models.isEmpty()) {
        HostPreviewBridge bridge(service, database, size);
        if (previews)
            makePreviews(bridge, photos, QDir(database).filePath("Previews"), progress);
        if (!models.isEmpty()) {
            const ModelsRun modelsRun(models, database);
            analysePhotos(service, bridge, photos, QDir(database).filePath("Previews"), progress);
        }
    }
    KXImageCacheMgr::shutdown();
}

void add(const QString& database, HostArguments& arguments, __KXProgress* progress)
{
    const bool previews = arguments.takeFlag("--previews");
    const int size = previewSize(arguments);
    const QString models = arguments.takeValue("--models").value_or(QString());
    const QString folderName = arguments.takeOperand();
    arguments.finish();
    if (!QFileInfo(folderName).isDir())
        throw HostError {QString("no folder at %1").arg(folderName)};
    // A catalog that this command began and couldn't finish is no catalog; one that existed keeps what was done, and
    // the next scan finishes it. Once its photos are cataloged a new catalog is one, and keeps them and the previews
    // made when a later step fails.
    const bool fresh = !QFileInfo::exists(database);
    bool cataloged = false;
    // Reading a photo's settings moves a sidecar that can't be read aside: the run says which.
    HostKeptAside keptAside(absoluteFolder(folderName), {}, true);
    // A stop keeps what was done, even in a new catalog: the previews made, and the photos read.
    hostSayWhatAStopKeeps("the catalog keeps what was done, and the next add of the folder finishes it");
    try {
        addFolder(database, KXQtPath(absoluteFolder(folderName), true), previews, size, models, progress, cataloged);
    } catch (const HostError&) {
        keptAside.say();
        if (fresh && !cataloged && !hostStopSignal())
            QDir(database).removeRecursively();
        throw;
    }
    keptAside.say();
}

using SearchTable = KXExploreSearchParamsTable;
using SearchValue = KXExploreSearchJsonValue;

/// The keys of the search parameters' JSON form, with what each holds.
const std::map<QString, SearchValue>& searchKeys()
{
    static const std::map<QString, SearchValue> keys = [] {
        std::map<QString, SearchValue> all;
        SearchTable::forEachJsonKey([&all](const QString& key, SearchValue value) { all.emplace(key, value); });
        return all;
    }();
    return keys;
}

bool isWholeNumber(const QJsonValue& value)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    return d == std::floor(d) && d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max();
}

const char* jsonTypeName(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null: return "null";
    case QJsonValue::Bool: return "true or false";
    case QJsonValue::Double:
        return isWholeNumber(value)                             ? "a number"
             : value.toDouble() == std::floor(value.toDouble()) ? "a number past 32 bits"
                                                                : "a fraction";
    case QJsonValue::String: return "a text";
    case QJsonValue::Array: return "an array";
    case QJsonValue::Object: return "an object";
    default: return "nothing";
    }
}

const char* whatItTakes(SearchValue value)
{
    switch (value) {
    case SearchValue::kNumber: return "a whole number";
    case SearchValue::kText: return "a text";
    case SearchValue::kNumberOrText: return "a whole number, or a text holding one";
    case SearchValue::kDate: return "a date as text (such as \"2024-05-01T00:00:00\") or a number of days";
    case SearchValue::kFlag: return "true or false";
    case SearchValue::kNumbers: return "an array of whole numbers";
    case SearchValue::kTexts: return "an array of texts";
    case SearchValue::kNames: return "an array of objects with \"name\" and \"name_op\"";
    case SearchValue::kObject: return "an object";
    }
    return "";
}

bool holds(SearchValue expected, const QJsonValue& value)
{
    switch (expected) {
    case SearchValue::kNumber: return isWholeNumber(value);
    case SearchValue::kText: return value.isString();
    case SearchValue::kNumberOrText:
    case SearchValue::kDate: return isWholeNumber(value) || value.isString();
    case SearchValue::kFlag: return value.isBool();
    case SearchValue::kNumbers:
    case SearchValue::kTexts:
    case SearchValue::kNames: return value.isArray();
    case SearchValue::kObject: return value.isObject();
    }
    return false;
}

/// The element of an array that isn't what the key's array holds, if there is one.
std::optional<QJsonValue> strayElement(SearchValue expected, const QJsonArray& array)
{
    for (const QJsonValue element : array) {
        if ((expected == SearchValue::kNumbers && !isWholeNumber(element))
            || (expected == SearchValue::kTexts && !element.isString())
            || (expected == SearchValue::kNames && !element.isObject()))
            return element;
    }
    return std::nullopt;
}

/// How the catalog's comparisons take the value text of a criterion: as a whole number, or as a number (a fraction such
/// as 1/250 included), and for some, with "contains" and "is not", as a text.
enum class ValueReading { kWhole, kNumber, kNumberOrText };

const std::map<QString, ValueReading>& valueReadings()
{
    static const std::map<QString, ValueReading> readings {
        {"long_edge", ValueReading::kWhole},
        {"short_edge", ValueReading::kWhole},
        {"megapixels", ValueReading::kWhole},
        {"rating2", ValueReading::kWhole},
        {"face_count", ValueReading::kWhole},
        {"face_gender", ValueReading::kWhole},
        {"layer_count", ValueReading::kWhole},
        {"file_size", ValueReading::kNumber},
        {"gps_altitude", ValueReading::kNumber},
        {"focal_length", ValueReading::kNumberOrText},
        {"aperture", ValueReading::kNumberOrText},
        {"shutter_speed", ValueReading::kNumberOrText},
        {"exposure_bias", ValueReading::kNumberOrText},
    };
    return readings;
}

/// Whether a key holds an operator: "KEY_op" (but the older "keywords_op", which has numbers of its own),
/// "keywords_op2", and "KEYOp".
bool isOperatorKey(const QString& key)
{
    return (key.endsWith("_op") && key != "keywords_op") || key == "keywords_op2" || key.endsWith("Op");
}

/// The search parameters' values of the right JSON type that the catalog would take as something else than they say: a
/// number that isn't one of the operators, a value text that its comparison reads as 0 because it holds no number, a
/// date that doesn't read as one. The reader and the comparisons take such a value without a word, and the search
/// finds what it wasn't asked for.
void checkMeanings(const QJsonObject& criteria)
{
    const auto opOf = [&](const QString& key) { return criteria.value(key + "_op").toInt(0); };
    const auto checkOperator = [](const QString& key, const QJsonValue& value) {
        if (value.toInt(-1) < kSearchOpNone || value.toInt(-1) > kSearchOpSameDayOfYear)
            throw HostError {QString("\"%1\" is %2, which is no operator: operators are the numbers 0 to %3 (kxhost "
                                     "help catalog lists them)")
                                 .arg(key, QString::number(value.toDouble()), QString::number(kSearchOpSameDayOfYear))};
    };
    for (auto it = criteria.begin(); it != criteria.end(); ++it) {
        const QString& key = it.key();
        if (isOperatorKey(key))
            checkOperator(key, it.value());
        if (key == "names")
            for (const QJsonValue entry : it.value().toArray())
                if (entry.toObject().contains("name_op"))
                    checkOperator("name_op", entry.toObject().value("name_op"));
    }
    for (const auto& [key, reading] : valueReadings()) {
        const int op = opOf(key);
        // The altitude's "is empty" and "is not empty", and the layers' "yes", look at no value.
        if ((key == "gps_altitude" && (op == kSearchOpIsEmpty || op == kSearchOpIsNotEmpty))
            || (key == "layer_count" && op == kSearchOpYes))
            continue;
        if (reading == ValueReading::kNumberOrText && (op == kSearchOpContains || op == kSearchOpIsNot))
            continue;
        for (const QString& name : {key, key + "_end"}) {
            if (!criteria.contains(name))
                continue;
            QString text = criteria.value(name).toString();
            if (name == "aperture")
                text.remove("f/");
            if (text.isEmpty())
                continue;
            bool number = false;
            if (reading == ValueReading::kWhole)
                QVariant(text).toLongLong(&number);
            else
                KXExploreSearchParams::parseRational(text).toFloat(&number);
            if (!number)
                throw HostError {QString("\"%1\" is \"%2\", which holds no %3")
                                     .arg(name, text,
                                          reading == ValueReading::kWhole ? "whole number, such as \"20\""
                                                                          : "number, such as \"2.8\" or \"1/250\"")};
        }
    }
    if (const QJsonValue iso = criteria.value("iso"); iso.isString() && !iso.toString().isEmpty()) {
        bool number = false;
        iso.toString().toInt(&number);
        if (!number)
            throw HostError {
                QString("\"iso\" is \"%1\", which holds no whole number, such as \"400\"").arg(iso.toString())};
    }
    for (const char* date : {"capture_date", "edit_date", "file_cr_date", "file_mod_date"}) {
        const QString key = QString::fromLatin1(date);
        if (!criteria.contains(key))
            continue;
        const int op = opOf(key);
        const QJsonValue value = criteria.value(key);
        const bool days = op == kSearchOpWithinLastDays || op == kSearchOpNotWithinLastDays;
        if (days != value.isDouble())
            throw HostError {
                days ? QString("\"%1\" with the operator %2 takes a number of days, not a text").arg(key).arg(op)
                     : QString("\"%1\" with the operator %2 takes a date as text (such as "
                               "\"2024-05-01T00:00:00\"), not a number; a number of days goes with 18 or 19")
                           .arg(key)
                           .arg(op)};
        for (const QString& name : {key, key + "_end"}) {
            const QString text = criteria.value(name).toString();
            if (!days && !text.isEmpty() && !QDateTime::fromString(text, Qt::ISODate).isValid())
                throw HostError {QString("\"%1\" is \"%2\", which is no date: give one as ISO 8601 text, such as "
                                         "\"2024-05-01T00:00:00\"")
                                     .arg(name, text)};
        }
    }
    if (const QString start = criteria.value("capture_date_start").toString();
        !start.isEmpty() && !QDateTime::fromString(start, Qt::ISODate).isValid())
        throw HostError {QString("\"capture_date_start\" is \"%1\", which is no date: give one as ISO 8601 text, such "
                                 "as \"2024-05-01T00:00:00\"")
                             .arg(start)};
}

/// The search-parameters object given on the command line. The library's reader takes any object, ignoring what it
/// doesn't know and reading a value of another type as its default, so that a typing slip would search for something
/// else without a word: the host refuses a key that the parameters don't have, and a value of the wrong type.
QJsonObject searchCriteria(const QString& text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw HostError {"the search parameters are not a JSON object"};
    const QJsonObject criteria = document.object();
    for (auto it = criteria.begin(); it != criteria.end(); ++it) {
        const auto known = searchKeys().find(it.key());
        if (known == searchKeys().end())
            throw HostError {
                QString("the search parameters have no key \"%1\" (kxhost help catalog lists them)").arg(it.key())};
        if (!holds(known->second, it.value()))
            throw HostError {
                QString("\"%1\" takes %2, not %3").arg(it.key(), whatItTakes(known->second), jsonTypeName(it.value()))};
        if (!it.value().isArray())
            continue;
        if (const std::optional<QJsonValue> stray = strayElement(known->second, it.value().toArray()))
            throw HostError {QString("\"%1\" takes %2, not an array holding %3")
                                 .arg(it.key(), whatItTakes(known->second), jsonTypeName(*stray))};
        if (known->second != SearchValue::kNames)
            continue;
        // Each name entry holds its own small set of keys.
        for (const QJsonValue entry : it.value().toArray()) {
            const QJsonObject fields = entry.toObject();
            for (auto field = fields.begin(); field != fields.end(); ++field) {
                const bool name = field.key() == "name";
                if (!name && field.key() != "name_op" && field.key() != "comparison_op")
                    throw HostError {QString("a \"names\" entry has no key \"%1\"; it takes \"name\" and \"name_op\"")
                                         .arg(field.key())};
                if (name ? !field.value().isString() : !isWholeNumber(field.value()))
                    throw HostError {
                        QString("\"%1\" of a \"names\" entry takes %2, not %3")
                            .arg(field.key(), name ? "a text" : "a whole number", jsonTypeName(field.value()))};
            }
        }
    }
    checkMeanings(criteria);
    return criteria;
}

/// Sorts the texts as `QStringList::sort` does; a long list is sorted in parts on several threads, which are then
/// merged in pairs, and ends in the same order, equal texts being alike. Each round of merges moves the texts into the
/// other of two lists, every merge in pieces side by side: a piece takes the left part's texts from a place on and the
/// right part's texts that sort before the left's next piece, so that no thread waits on one long merge.
void sortInParts(QStringList& texts)
{
    constexpr qsizetype kPartMinimum = 10'000;
    constexpr qsizetype kMostParts = 8;
    const qsizetype parts = std::clamp<qsizetype>(texts.size() / kPartMinimum, 1, kMostParts);
    std::vector<qsizetype> bounds;
    for (qsizetype part = 0; part <= parts; ++part)
        bounds.push_back(texts.size() * part / parts);
    // Taken once: the threads share the lists, which must not be asked to detach meanwhile.
    QString* from = texts.data();
    std::vector<std::function<void()>> steps;
    for (qsizetype part = 0; part < parts; ++part)
        steps.emplace_back([from, first = bounds[size_t(part)], last = bounds[size_t(part) + 1]] {
            std::sort(from + first, from + last);
        });
    runInParts(steps.size(), [&steps](size_t step) { steps[step](); });
    if (parts == 1)
        return;
    QStringList other(texts.size());
    QString* to = other.data();
    bool inOther = false;
    for (qsizetype width = 1; width < parts; width *= 2) {
        steps.clear();
        const qsizetype merges = (parts + 2 * width - 1) / (2 * width);
        const qsizetype pieces = std::max<qsizetype>(1, kMostParts / merges);
        for (qsizetype part = 0; part < parts; part += 2 * width) {
            const qsizetype first = bounds[size_t(part)];
            const qsizetype middle = bounds[size_t(std::min(part + width, parts))];
            const qsizetype last = bounds[size_t(std::min(part + 2 * width, parts))];
            // Where each piece begins in the left part and in the right one.
            std::vector<qsizetype> lefts {first};
            std::vector<qsizetype> rights {middle};
            for (qsizetype piece = 1; piece < pieces && middle < last; ++piece) {
                const qsizetype left = first + (middle - first) * piece / pieces;
                lefts.push_back(left);
                rights.push_back(std::lower_bound(from + rights.back(), from + last, from[left]) - from);
            }
            lefts.push_back(middle);
            rights.push_back(last);
            for (size_t piece = 0; piece + 1 < lefts.size(); ++piece)
                steps.emplace_back([from, to, first, middle, leftFrom = lefts[piece], leftTo = lefts[piece + 1],
                                    rightFrom = rights[piece], rightTo = rights[piece + 1]] {
                    std::merge(std::make_move_iterator(from + leftFrom), std::make_move_iterator(from + leftTo),
                               std::make_move_iterator(from + rightFrom), std::make_move_iterator(from + rightTo),
                               to + first + (leftFrom - first) + (rightFrom - middle));
                });
        }
        runInParts(steps.size(), [&steps](size_t step) { steps[step](); });
        std::swap(from, to);
        inOther = !inOther;
    }
    if (inOther)
        texts.swap(other);
}

/// Writes each text on a line of its own to standard output, as UTF-8. A long list is encoded in parts on several
/// threads, and the parts are written in order.
void printLines(const QStringList& texts)
{
    constexpr qsizetype kPartMinimum = 8192;
    constexpr qsizetype kMostParts = 8;
    const qsizetype parts = std::clamp<qsizetype>(texts.size() / kPartMinimum, 1, kMostParts);
    auto encoded = std::vector<QByteArray>(size_t(parts));
    const auto encode = [&texts, &encoded, parts](qsizetype part) {
        QByteArray& lines = encoded[size_t(part)];
        for (qsizetype index = texts.size() * part / parts, last = texts.size() * (part + 1) / parts; index < last;
             ++index) {
            lines += texts[index].toUtf8();
            lines += '\n';
        }
    };
    runInParts(parts, encode);
    for (const QByteArray& lines : encoded)
        std::fwrite(lines.constData(), 1, size_t(lines.size()), stdout);
}

/// Drops the texts that repeat the one before them, as `std::unique` does; a long list is looked through in parts on
/// several threads first, and is left as it is where no text repeats.
void dropRepeats(QStringList& texts)
{
    constexpr qsizetype kPartMinimum = 10'000;
    constexpr qsizetype kMostParts = 8;
    const qsizetype parts = std::clamp<qsizetype>(texts.size() / kPartMinimum, 1, kMostParts);
    std::atomic<bool> repeats = false;
    // Read through a constant view: the threads share the list, which must not be asked to detach meanwhile.
    const QStringList& all = texts;
    const auto look = [&all, &repeats, parts](qsizetype part) {
        for (qsizetype index = std::max<qsizetype>(1, all.size() * part / parts),
                       last = all.size() * (part + 1) / parts;
             index < last && !repeats.load(std::memory_order_relaxed); ++index)
            if (all[index] == all[index - 1])
                repeats = true;
    };
    runInParts(parts, look);
    if (repeats)
        texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
}

/// Whether DATABASE holds a catalog: its store, or the store that a repair stopped halfway through its swap set aside,
/// which the catalog puts back as it starts.
bool holdsCatalog(const QString& database)
{
    const QDir folder(database);
    return QFileInfo(folder.filePath("Core")).isDir() || QFileInfo(folder.filePath("Core_damaged")).isDir();
}

void search(const QString& database, HostArguments& arguments, __KXProgress* progress)
{
    // The class names of a models folder name the photos' labels and segments, which "ai_class" searches.
    if (const std::optional<QString> models = arguments.takeValue("--models"))
        loadClassTables(*models);
    const QStringList operands = arguments.takeRemainingOperands();
    arguments.finish();
    if (operands.size() > 1)
        arguments.failWithUsage();
    const QJsonObject criteria = operands.isEmpty() ? QJsonObject() : searchCriteria(operands.first());
    if (!holdsCatalog(database))
        throw HostError {QString("no catalog at %1").arg(database)};

    std::future<void> printed;
    {
        const CatalogRun run(database);
        KXExploreService* service = run.service();

        KXExploreSearchParams params;
        params.loadJson(criteria);
        if (params.typeEmpty())
            params.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
        std::vector<KXExploreKey> roots;
        hostCheck(service->getRootCatalogedFolders(roots, progress), "cannot list the cataloged folders");
        // A found item is the catalog's own object of its key, which a read of the key would give again.
        QStringList gone;
        KXSharedPtrCpp<KXExploreResultView> found = searchBelow(service, roots, params, progress);
        QStringList paths = photoPaths(found.get(), gone);
        // The found items go with the process, which ends right after: the view and the cache, letting them go one by
        // one, would otherwise keep the command going for a while after its answer, on a big catalog.
        leaveToProcessEnd(std::move(found));
        // The photos that the catalog has from the cloud, by the paths that the sync lists.
        {
            HostCloudCatalog cloud(service, database, nullptr);
            for (const HostCloudCatalog::Photo& photo : cloud.photos(params))
                paths.append(photo.path);
        }
        // Nothing reads the catalog after this: it stops, and backs its store up, while the paths are sorted and
        // printed.
        printed = std::async(std::launch::async, [paths = std::move(paths), gone = std::move(gone)]() mutable {
            sortInParts(paths);
            dropRepeats(paths);
            // A photo that the catalog keeps after its file went (for its original in the cloud) is said to be gone,
            // after its path, which stays first on the line.
            if (!gone.isEmpty()) {
                const QSet<QString> missing(gone.begin(), gone.end());
                for (QString& path : paths)
                    if (missing.contains(path))
                        path += QStringLiteral(" (gone from the disk)");
            }
            // Everything is found before anything is printed, so that a failure prints no part of the answer.
            printLines(paths);
            leaveToProcessEnd(std::move(paths));
        });
    }
    printed.get();
}

/// Writes a cataloged photo's preview, from the cache or made now; OUT's extension picks the format.
void preview(const QString& database, HostArguments& arguments, __KXProgress*)
{
    const int size = previewSize(arguments);
    const QString photo = arguments.takeOperand();
    const QString out = arguments.takeOperand();
    arguments.finish();
    hostRefuseInputAsOutput(out, {{"PHOTO", photo}});
    if (!holdsCatalog(database))
        throw HostError {QString("no catalog at %1").arg(database)};
    if (KXImageFormatGetTypeFromName(CFString::make(out).get()) == kKXImageFormatUnknown)
        throw HostError {QString("cannot tell the format of %1 from its extension").arg(out)};
    hostCheckOutputFormat(out);
    const CatalogRun run(database);
    const CachesShutdown caches;
    KXExploreService* service = run.service();
    KXExploreKey key = keyOf(service, KXQtPath(QFileInfo(photo).absoluteFilePath()));
    KXSharedPtrC<__KXImage> image;
    bool fromCache = false;
    {
        // The settings that the sync keeps beside the catalog are those of its cloud photos' previews.
        const QString settings = QDir(database).filePath("Settings");
        HostPreviewBridge bridge(service, database, size, QFileInfo(settings).isDir() ? settings : QString());
        HostCloudCatalog cloud(service, database, bridge.settings());
        // A photo that the catalog has from the cloud goes by the path that the sync lists.
        if (KXSharedPtrCpp<KXExploreBaseItem> item;
            !key.isValid() || service->readCopy(key, 0, item.outRef()) != kKXNoError || !item) {
            bool listed = false;
            KXExploreSearchParams photos;
            photos.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
            for (const HostCloudCatalog::Photo& found : cloud.photos(photos)) {
                if (found.path == photo) {
                    key = found.key;
                    listed = true;
                }
            }
            // A photo that was never added, or that a later add found moved, renamed or gone, has no preview here.
            if (!listed)
                throw HostError {QString("%1 is no photo of the catalog at %2: kxhost catalog %2 search lists its "
                                         "photos")
                                     .arg(photo, database)};
        }
        // A photo whose size its decoder refused is said with that size, as the other roads say it; one whose file is
        // gone, with its path.
        const QString original = QFileInfo(photo).absoluteFilePath();
        const auto previewCheck = [&bridge, &database, &original](int status) {
            if (const QString refused = bridge.firstRefusal(); status == kKXErrBadData && !refused.isEmpty())
                throw HostError {QString("cannot make the preview: %1 (%2)").arg(refused).arg(status)};
            if (status == kKXErrFileNotFound && !QFileInfo::exists(original))
                throw HostError {
                    QString("cannot make the preview of %1: it is gone from the disk (%2)").arg(original).arg(status)};
            writeCheck(status, "cannot make the preview", QDir(database).filePath("Previews"));
        };
        __KXImage* made = nullptr;
        if (key.origin() == KXExploreKey::kOriginCloudConnect) {
            // A cloud photo's preview is the one that the catalog made of it, else the one that the sync downloaded;
            // it is made here only from an editable photo that a sync left in its cache.
            hostCheck(bridge.getPreview(key, false, made), "cannot read the preview");
            image = KXAdoptC(made);
            if (!image)
                image = cloud.downloadedPreview(key, bridge.settings());
            if (image && (KXImageGetWidth(image) > size || KXImageGetHeight(image) > size)) {
                __KXImage* scaled = nullptr;
                const double scale = double(size) / std::max(KXImageGetWidth(image), KXImageGetHeight(image));
                hostCheck(KXImageCreateScaledImage(image, scale, &scaled), "cannot scale the preview");
                image = KXAdoptC(scaled);
            }
            fromCache = bool(image);
            made = nullptr;
            if (!image) {
                const int status = bridge.getPreview(key, true, made);
                if (status == kKXErrFileNotFound)
                    throw HostError {QString("%1 has no preview here yet: kxhost sync %2 URL --previews brings it")
                                         .arg(photo, database)};
                previewCheck(status);
                image = KXAdoptC(made);
                fromCache = bridge.lastFromCache();
            }
        } else {
            previewCheck(bridge.getPreview(key, true, made));
            image = KXAdoptC(made);
            fromCache = bridge.lastFromCache();
        }
    }
    KXImageCacheMgr::shutdown();
    if (!image)
        throw HostError {QString("%1 has no preview").arg(photo)};
    const KXDocPtr doc = KXDocCreateWithImage(image, KXColorProfileCreateStandard(kKXColorProfileSRGB).get());
    writeCheck(
        KXImageFormatSaveDoc(doc, KXQtPath(QFileInfo(out).absoluteFilePath()).url().get(), kKXImageFormatUnknown),
        QString("cannot write %1").arg(out), out);
    std::printf("%s %dx%d%s\n", qUtf8Printable(out), KXImageGetWidth(image), KXImageGetHeight(image),
                fromCache ? " from the cache" : "");
}

/// Prints each photo that the catalog adds, reads the metadata of, or removes while it watches, and notes when the
/// catalog has loaded and its folders are watched. Runs on the catalog's bus thread.
class WatchPrinter final : public KXExploreService::Listener {
public:
    explicit WatchPrinter(KXExploreService* service)
        : mService(service)
    {
    }

    void message(const std::vector<KXExploreServiceChange>& changes) override
    {
        for (const KXExploreServiceChange& change : changes) {
            if (change.message == kExploreStartupFinished) {
                std::vector<KXExploreKey> roots;
                mService->getRootCatalogedFolders(roots, nullptr);
                say(QString("watching %1 cataloged folders").arg(roots.size()));
                mWatching = true;
                continue;
            }
            if (change.itemType != kExploreItemTypePhoto)
                continue;
            const char* what = change.message == kExploreChangeAdd                             ? "added"
                             : change.message == kExploreChangeRemove                          ? "removed"
                             : change.message == kExploreChangeUpdate && change.metadataChange ? "changed"
                                                                                               : nullptr;
            if (!what)
                continue;
            QString path = change.path.path();
            if (path.isEmpty() && change.message != kExploreChangeRemove) {
                KXSharedPtrCpp<KXExploreBaseItem> item;
                if (mService->readCopy(change.key, 0, item.outRef()) == kKXNoError && item)
                    path = item->path().path();
            }
            say(QString("%1 %2").arg(what, path.isEmpty() ? change.guid : path));
        }
    }

    /// Whether the catalog has loaded and registered its folders with the watchers.
    bool watching() const { return mWatching; }

private:
    static void say(const QString& line)
    {
        std::printf("%s\n", qUtf8Printable(line));
        std::fflush(stdout);
    }

    KXExploreService* mService;
    std::atomic<bool> mWatching {false};
};

/// Watches the cataloged folders until the user interrupts the command: new, changed and removed files are brought
/// into the catalog as the watchers find them. The catalog's watchers scan each folder on its own period (by its scan
/// frequency, 30 minutes unless it was set); `--scan SECONDS` also asks them for a scan of every folder that often.
void watch(const QString& database, HostArguments& arguments, __KXProgress* progress)
{
    const std::optional<QString> every = arguments.takeValue("--scan");
    bool number = false;
    const int seconds = every ? every->toInt(&number) : 0;
    if (every && (!number || seconds < 1))
        throw HostError {"--scan takes a whole number of seconds, 1 or more"};
    arguments.finish();
    if (!QFileInfo(database).isDir())
        throw HostError {QString("no catalog at %1 (kxhost catalog DB add FOLDER makes one)").arg(database)};
    const CatalogRun run(database, true);
    const CachesShutdown caches;
    KXExploreService* service = run.service();
    std::vector<KXExploreKey> roots;
    hostCheck(service->getRootCatalogedFolders(roots, progress), "cannot read the cataloged folders");
    if (roots.empty())
        throw HostError {"the catalog has no cataloged folder to watch (kxhost catalog DB add FOLDER adds one)"};
    const auto printer = KXMakeShared<WatchPrinter>(service);
    service->addListener(printer.get());
    // An interrupt sets the progress's cancel: the watch then stops, and the catalog closes as it does at any end.
    hostStopEndsTheCommand();
    QMutex mutex;
    QWaitCondition never;
    const QMutexLocker lock(&mutex);
    QElapsedTimer sinceScan;
    sinceScan.start();
    while (!KXProgressGetCancel(progress)) {
        never.wait(&mutex, 100);
        if (seconds > 0 && printer->watching() && sinceScan.hasExpired(qint64(seconds) * 1000)) {
            hostCheck(service->scanCatalogFoldersImmediate(), "cannot scan the cataloged folders");
            sinceScan.restart();
        }
    }
    service->removeListener(printer.get(), true);
    std::printf("stopped watching\n");
    KXImageCacheMgr::shutdown();
}

void catalog(HostArguments& arguments, __KXProgress* progress)
{
    const QString database = arguments.takeOperand();
    const QString action = arguments.takeOperand();
    if (QFileInfo::exists(database) && !QFileInfo(database).isDir())
        throw HostError {QString("%1 is not a catalog folder").arg(database)};
    if (action == "add")
        return add(absoluteFolder(database), arguments, progress);
    if (action == "search")
        return search(absoluteFolder(database), arguments, progress);
    if (action == "preview")
        return preview(absoluteFolder(database), arguments, progress);
    if (action == "watch")
        return watch(absoluteFolder(database), arguments, progress);
    throw HostError {QString("unknown catalog action \"%1\"; it is add, search, preview or watch").arg(action)};
}

/// What `kxhost help catalog` says of the search-parameters object: its keys by what they hold, from the parameters'
/// own table, the operators, and examples.
QByteArray searchHelp()
{
    const std::map<QString, SearchValue>& keys = searchKeys();
    const auto has = [&keys](const QString& key) { return keys.count(key) > 0; };
    const auto isPart = [&](const QString& key) {
        for (const char* suffix : {"_op", "_op2", "Op", "_end"}) {
            if (key.endsWith(QLatin1String(suffix)) && has(key.chopped(int(std::strlen(suffix)))))
                return true;
        }
        return false;
    };
    struct Group {
        const char* title;
        std::function<bool(const QString&, SearchValue)> takes;
        QStringList keys;
    };
    const auto criterion = [&](SearchValue value, bool range) {
        return [&has, value, range](const QString& key, SearchValue held) {
            return held == value && has(key + "_end") == range && (has(key + "_op") || has(key + "Op"));
        };
    };
    std::vector<Group> groups;
    groups.push_back({"texts", criterion(SearchValue::kText, false), {}});
    groups.push_back({"values as texts, such as \"24\" or \"1/250\", with a range's end under KEY_end",
                      criterion(SearchValue::kText, true),
                      {}});
    groups.push_back({"dates as ISO 8601 texts such as \"2024-05-01T00:00:00\", or a number of days for operators "
                      "18 and 19; a range's end under KEY_end",
                      criterion(SearchValue::kDate, true),
                      {}});
    groups.push_back({"whole numbers, with a range's end under KEY_end",
                      [&](const QString& key, SearchValue held) {
                          return (held == SearchValue::kNumber || held == SearchValue::kNumberOrText)
                              && has(key + "_end");
                      },
                      {}});
    groups.push_back({"whole numbers: an enumerated value or a count", criterion(SearchValue::kNumber, false), {}});
    groups.push_back({"true or false",
                      [&](const QString& key, SearchValue held) { return held == SearchValue::kFlag && !isPart(key); },
                      {}});
    groups.push_back({"arrays of whole numbers", criterion(SearchValue::kNumbers, false), {}});
    groups.push_back(
        {"arrays of texts", [&](const QString&, SearchValue held) { return held == SearchValue::kTexts; }, {}});
    groups.push_back({"an array of objects with \"name\" (a text) and \"name_op\"",
                      [&](const QString&, SearchValue held) { return held == SearchValue::kNames; },
                      {}});
    groups.push_back({"others (settings and older forms): numbers",
                      [&](const QString&, SearchValue held) { return held == SearchValue::kNumber; },
                      {}});
    groups.push_back(
        {"others: texts", [&](const QString&, SearchValue held) { return held == SearchValue::kText; }, {}});
    groups.push_back({"others: an object (a catalog key)",
                      [&](const QString&, SearchValue held) { return held == SearchValue::kObject; },
                      {}});
    // The table's order, which groups related criteria, is kept within each group.
    SearchTable::forEachJsonKey([&](const QString& key, SearchValue held) {
        if (isPart(key) && held != SearchValue::kFlag)
            return;
        for (Group& group : groups) {
            if (group.takes(key, held)) {
                group.keys.append(key);
                return;
            }
        }
    });

    QString text = "kxhost catalog DB search JSON finds the photos that a search-parameters object describes. Its "
                   "keys, by what they hold; a criterion's operator is a number under KEY_op (keywords_op2 for "
                   "keywords, KEYOp for cloudConnectState and cloudConnectObject). Any other key, or a value of "
                   "another type, is "
                   "refused.\n";
    for (const Group& group : groups) {
        if (group.keys.isEmpty())
            continue;
        text += QString("\n  %1:\n").arg(group.title);
        QString line = "     ";
        for (const QString& key : group.keys) {
            if (line.size() + key.size() + 1 > 116) {
                text += line + "\n";
                line = "     ";
            }
            line += " " + key;
        }
        text += line + "\n";
    }
    text
        += "\nOperators: 0 none, 1 is (text ignores case; dates by the day), 2 is, matching case, 3 is not, 4 yes, "
           "5 no,\n  6 is empty, 7 is not empty, 8 any value, 9 contains, 10 does not contain, 11 starts with, 12 "
           "ends with,\n  13 greater than, 14 greater or equal, 15 less than, 16 less or equal, 17 between KEY and "
           "KEY_end,\n  18 within the last N days, 19 not within the last N days, 20 today, 21 yesterday, 22 in the "
           "last 7 days,\n  23 in the last 30 days, 24 this year, 25 the same day of the year.\n"
           "A key given without its operator takes the one that a saved search without it reads as: 9 (contains) "
           "for\n  \"camera\" and \"sn\"; 1 (is) for \"path\", \"width\", \"height\", \"iso\", "
           "\"file_type\", \"time_of_day\", \"nde_settings\",\n  \"cloudConnectState\" and \"types\"; 0 (none) "
           "for every other key, \"labels\", \"user_flags\" and \"keywords\" included,\n  and no photo "
           "satisfies operator 0: {\"camera_make\": \"Canon\"} finds nothing until \"camera_make_op\" says how\n  "
           "to compare, such as 9 (contains) or 1 (is), and {\"keywords\": [\"snow\"]} needs \"keywords_op2\".\n"
           "Without JSON, or with {}, every photo is found.\n"
           "\"path\" matches the folder that a photo lies in, written without a final \"/\" (\"/photos/2024\"), never\n"
           "  the photo's own path. A photo is found by its file name with \"names\": {\"names\": [{\"name\":\n"
           "  \"IMG_0042.jpg\", \"name_op\": 1}]} finds it in every folder, and with \"path\" beside it in that "
           "folder.\n"
           "A value that means nothing is refused too: an operator that is none of those above, a value text that\n"
           "  holds no number (\"lots\"), a date that reads as none (\"banana\").\n\nExamples:\n"
           "  kxhost catalog DB search '{\"camera_make\": \"Canon\", \"camera_make_op\": 1}'\n"
           "  kxhost catalog DB search '{\"megapixels\": \"20\", \"megapixels_op\": 13, \"file_type\": 4, "
           "\"file_type_op\": 1}'\n"
           "  kxhost catalog DB search '{\"capture_date\": 30, \"capture_date_op\": 18, \"keywords\": "
           "[\"snow\"], \"keywords_op2\": 1}'";
    return text.toUtf8();
}

const QByteArray kCatalogDetails = searchHelp();

const HostCommand kCatalog {
    "catalog",
    "DB add FOLDER [--previews] [--size N] [--models DIR] | DB search [JSON] [--models DIR] | DB preview PHOTO OUT "
    "[--size N] | DB watch [--scan SECONDS]",
    "scans or rescans a folder into the catalog in DB and reads its metadata (and makes "
    "previews; with the model archives of DIR, labels, segments, faces and feature vectors where a photo lacks them, "
    "and, from each edited photo given its feature vector, a recommended preset of its look), "
    "prints the path of each photo that a search-parameters object finds, "
    "writes a cataloged photo's preview from the cache, or watches the cataloged folders until interrupted, "
    "cataloging each file that comes, changes or goes and printing its path (the folders are scanned on their own "
    "period, and every SECONDS with --scan)",
    catalog, kCatalogDetails.constData()};

} // namespace
