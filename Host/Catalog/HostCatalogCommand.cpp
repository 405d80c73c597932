#include "Common/Config/IKXHostConfig.h"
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
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Service/IKXExploreToolsForFilterFactory.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Service/KXExploreToolsForFilterImpl.h"
#include "Common/KXServices/ExploreService/Service/KXExploreUtils.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceResults.h"
#include "Common/KXServices/ExploreService/Vocabulary/KXExploreParams.h"
#include "Common/KXServices/ImageCache/KXImageCacheMgr.h"
#include "Common/KXServices/NDService/KXCoreMLRecommendedPresetDatabase.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Host/Catalog/HostPreviewBridge.h"
#include "Host/HostCommand.h"
#include "Host/HostKeptAside.h"
#include "Host/Presets/HostPresetProcessor.h"
#include "Host/Sync/HostCloudCatalog.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXPluginIDs.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Document/KXDoc.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFString.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/System/KXSystemErrors.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSet>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <cstdio>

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
class PresetsHostConfig final : public IKXHostConfig {
public:
    QString productName() const override { return "kxhost"; }
    void pluginGroups(std::map<std::string, std::vector<std::string>>& groups) const override
    {
        groups = {{kKXVeskPluginIDProcess, {kKXVeskPluginIDDevelop}}};
    }
#define KX_HOST_TRUE_QUERY(name)                                                                                       \
    bool name() const override                                                                                         \
    {                                                                                                                  \
        return true;                                                                                                   \
    }
    KX_HOST_CONFIG_QUERIES(KX_HOST_TRUE_QUERY)
#undef KX_HOST_TRUE_QUERY
};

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
        for (const QString& name : folder.entryList({"*.kxmlc"}, QDir::Files, QDir::Name))
            hostCheck(inference.archiveManager().registerArchive(CFURL::fromPath(folder.filePath(name)).get()),
                      QString("cannot open the model archive %1").arg(folder.filePath(name)));
        loadClassTables(models);
        hostCheck(
            KXFeatureVectorDB::sharedInstance()->open(KXQtPath(QDir(database).filePath(kFeatureVectorFolder), true)),
            "cannot open the catalog's feature vectors");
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
};

/// The host's tools for the catalog's searches.
class ToolsForFilterFactory : public IKXExploreToolsForFilterFactory {
public:
    IKXExploreToolsForFilter* create(IKXExploreCore* core, bool lockOnRegister) override
    {
        return new KXExploreToolsForFilterImpl(core, lockOnRegister);
    }
};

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
        if (started == kKXSystemErrSharingViolation) {
            stop();
            throw HostError {QString("the catalog at %1 is in use by another program").arg(folder)};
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

/// The keys of the items of a type anywhere below the folders, or the catalog's roots when none is given.
std::vector<KXExploreKey> findBelow(KXExploreService* service, const std::vector<KXExploreKey>& folders,
                                    const KXExploreSearchParams& criteria, __KXProgress* progress)
{
    std::vector<KXExploreKey> keys;
    if (folders.empty())
        return keys;
    const auto node = KXMakeShared<KXExploreSearchNode>(criteria);
    node->setParents(folders);
    node->setRecursive(true);
    KXSharedPtrCpp<KXExploreResultView> view;
    hostCheck(service->searchAdvancedSync(node.get(), KXExploreSortParams(), view.outRef(), progress),
              "cannot search the catalog");
    for (int index = 0, count = view ? view->count() : 0; index < count; ++index) {
        KXSharedPtrCpp<KXExploreBaseItem> item;
        hostCheck(view->itemAtCopy(index, item.outRef()), "cannot read a found item");
        if (item)
            keys.push_back(item->idCopy());
    }
    return keys;
}

std::vector<KXExploreKey> findBelow(KXExploreService* service, const KXExploreKey& folder, ExploreItemType type,
                                    __KXProgress* progress)
{
    KXExploreSearchParams criteria;
    criteria.setTypes({type}, kSearchOpIs);
    return findBelow(service, {folder}, criteria, progress);
}

/// Makes the preview of every photo below the root that has none yet, through the host's preview bridge.
void makePreviews(KXExploreService* service, const QString& database, const std::vector<KXExploreKey>& photos, int size)
{
    HostPreviewBridge bridge(service, database, size);
    for (const KXExploreKey& key : photos) {
        KXPhotoLocation* made = nullptr;
        hostCheck(KXPhotoLocationFactory::initialize(key, made), "cannot find a photo's location");
        const KXSharedPtrCpp<KXPhotoLocation> location = KXAdopt(made);
        bool hasPreview = false;
        bool valid = false;
        hostCheck(bridge.requestPreview(location.get(), hasPreview, valid), "cannot queue a preview");
    }
    const QList<HostPreviewBridge::Failure> failures = bridge.waitForRequests();
    for (const HostPreviewBridge::Failure& failure : failures)
        std::printf("no preview of %s: %s (%d)\n", qUtf8Printable(failure.path), KXErrorGetDescription(failure.status),
                    failure.status);
    std::printf("%zu previews made or found, %lld failed\n", photos.size() - size_t(failures.size()),
                qlonglong(failures.size()));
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
    hostCheck(HostPresetProcessor::registerEditModel(), "cannot register the edit model");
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
void analysePhotos(KXExploreService* service, const QString& database, const std::vector<KXExploreKey>& photos,
                   int size, __KXProgress* progress)
{
    const bool labels = ModelsRun::installed(KXCoreMLThingClassifier::kPartialLabelingCSLModelID);
    const bool segments = ModelsRun::installed(CFSTR("KXPanopticSegmenterV0"));
    const bool vectors = ModelsRun::installed(KXFeatureVectorUtils::clipImageEncoderID());
    HostPreviewBridge bridge(service, database, size);
    KXFeatureVectorDB* store = KXFeatureVectorDB::sharedInstance();
    const KXColorProfilePtr sRGB = KXColorProfileCreateStandard(kKXColorProfileSRGB);
    int labelled = 0;
    int segmented = 0;
    int encoded = 0;
    int searched = 0;
    int learned = 0;
    for (const KXExploreKey& key : photos) {
        bool needsLabels = false;
        bool needsSegments = false;
        bool needsFaces = false;
        QString guid;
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
        }
        const bool needsVector = vectors && !guid.isEmpty() && !store->exists(guid);
        if (!needsLabels && !needsSegments && !needsVector && !needsFaces)
            continue;
        __KXImage* made = nullptr;
        hostCheck(bridge.getPreview(key, true, made), "cannot make a photo's preview");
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
            hostCheck(store->put(guid, vector), "cannot store a photo's feature vector");
            ++encoded;
            if (learnPreset(bridge, key, guid, vector))
                ++learned;
        }
    }
    std::printf("%d photos labelled, %d segmented, %d searched for faces, %d feature vectors computed\n", labelled,
                segmented, searched, encoded);
    std::printf("%d recommended presets learned\n", learned);
}

void addFolder(const QString& database, const KXQtPath& folder, bool previews, int size, const QString& models,
               __KXProgress* progress)
{
    const CatalogRun run(database);
    KXExploreService* service = run.service();

    // The listing brings the catalog in step with the disk: new files are added, changed ones updated, moved ones
    // re-pathed and vanished ones removed, and changed sidecars are read.
    KXExploreService::_ExploreParams explore;
    explore.recursive = true;
    explore.reconcile = true;
    explore.includeMetadataFiles = true;
    explore.processResults = true;
    KXSharedPtrCpp<KXExploreDataSourceResults> results;
    hostCheck(service->explore(folder, explore, results.outRef(), progress), "cannot scan the folder");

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
            hostCheck(service->update(item.get(), 0, QStringLiteral("kxhost catalog add")),
                      "cannot mark the folder as cataloged");
    }

    // The listing reads no file. Every photo of the root that has no metadata yet is read now, and so is each file
    // that the listing found changed, whose newer metadata is merged in.
    const std::vector<KXExploreKey> folders = [&] {
        std::vector<KXExploreKey> keys {root};
        for (const KXExploreKey& key : findBelow(service, root, kExploreItemTypeFolder, progress))
            keys.push_back(key);
        return keys;
    }();
    hostCheck(service->catalogFolderSync(
                  folders, KXExploreService::kCatalogFolderMetadata | KXExploreService::kCatalogOnlyWithoutMetadata,
                  kMetadataThreads, progress),
              "cannot read the photos' metadata");
    std::vector<KXExploreKey> changed;
    if (results) {
        for (const KXExploreDSPathResult& entry : results->getResults())
            if (entry.changeKind == kKXExploreDSModified && entry.exists && !entry.path.isFolder())
                changed.push_back(keyOf(service, entry.path));
    }
    // A file that can't be read is marked or left for the next scan, as in the folders' pass; only a cancel stops.
    for (const KXExploreKey& key : changed)
        if (const int status = service->catalogFileSync(key, 0, progress); status == kKXErrCancelled)
            hostCheck(status, "cannot read a changed photo's metadata");
    const std::vector<KXExploreKey> photos = findBelow(service, root, kExploreItemTypePhoto, progress);
    std::printf("%zu photos in %zu folders cataloged\n", photos.size(), folders.size());
    if (previews)
        makePreviews(service, database, photos, size);
    if (!models.isEmpty()) {
        const ModelsRun modelsRun(models, database);
        analysePhotos(service, database, photos, size, progress);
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
    // the next scan finishes it.
    const bool fresh = !QFileInfo::exists(database);
    // Reading a photo's settings moves a sidecar that can't be read aside: the run says which.
    HostKeptAside keptAside(absoluteFolder(folderName), {}, true);
    try {
        addFolder(database, KXQtPath(absoluteFolder(folderName), true), previews, size, models, progress);
    } catch (const HostError&) {
        keptAside.say();
        if (fresh)
            QDir(database).removeRecursively();
        throw;
    }
    keptAside.say();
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
    QJsonObject criteria;
    if (!operands.isEmpty()) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(operands.first().toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            throw HostError {"the search parameters are not a JSON object"};
        criteria = document.object();
    }
    if (!QFileInfo(QDir(database).filePath("Core")).isDir())
        throw HostError {QString("no catalog at %1").arg(database)};

    const CatalogRun run(database);
    KXExploreService* service = run.service();

    KXExploreSearchParams params;
    params.loadJson(criteria);
    if (params.typeEmpty())
        params.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
    std::vector<KXExploreKey> roots;
    hostCheck(service->getRootCatalogedFolders(roots, progress), "cannot list the cataloged folders");
    QStringList paths;
    for (const KXExploreKey& key : findBelow(service, roots, params, progress)) {
        KXSharedPtrCpp<KXExploreBaseItem> item;
        hostCheck(service->readCopy(key, 0, item.outRef()), "cannot read a found photo");
        if (item && item->type() == kExploreItemTypePhoto)
            paths.append(item->path().path());
    }
    // The photos that the catalog has from the cloud, by the paths that the sync lists.
    {
        HostCloudCatalog cloud(service, database, nullptr);
        for (const HostCloudCatalog::Photo& photo : cloud.photos(params))
            paths.append(photo.path);
    }
    paths.sort();
    paths.removeDuplicates();
    // Everything is found before anything is printed, so that a failure prints no part of the answer.
    for (const QString& path : paths)
        std::printf("%s\n", qUtf8Printable(path));
}

/// Writes a cataloged photo's preview, from the cache or made now; OUT's extension picks the format.
void preview(const QString& database, HostArguments& arguments, __KXProgress*)
{
    const int size = previewSize(arguments);
    const QString photo = arguments.takeOperand();
    const QString out = arguments.takeOperand();
    arguments.finish();
    if (!QFileInfo(QDir(database).filePath("Core")).isDir())
        throw HostError {QString("no catalog at %1").arg(database)};
    if (KXImageFormatGetTypeFromName(CFString::make(out).get()) == kKXImageFormatUnknown)
        throw HostError {QString("cannot tell the format of %1 from its extension").arg(out)};
    const CatalogRun run(database);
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
            KXExploreSearchParams photos;
            photos.setTypes({kExploreItemTypePhoto}, kSearchOpIs);
            for (const HostCloudCatalog::Photo& found : cloud.photos(photos)) {
                if (found.path == photo)
                    key = found.key;
            }
        }
        __KXImage* made = nullptr;
        hostCheck(bridge.getPreview(key, true, made), "cannot make the preview");
        image = KXAdoptC(made);
        fromCache = bridge.lastFromCache();
    }
    KXImageCacheMgr::shutdown();
    if (!image)
        throw HostError {QString("%1 has no preview").arg(photo)};
    const KXDocPtr doc = KXDocCreateWithImage(image, KXColorProfileCreateStandard(kKXColorProfileSRGB).get());
    hostCheck(KXImageFormatSaveDoc(doc, KXQtPath(QFileInfo(out).absoluteFilePath()).url().get(), kKXImageFormatUnknown),
              QString("cannot write %1").arg(out));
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
    KXExploreService* service = run.service();
    std::vector<KXExploreKey> roots;
    hostCheck(service->getRootCatalogedFolders(roots, progress), "cannot read the cataloged folders");
    if (roots.empty())
        throw HostError {"the catalog has no cataloged folder to watch (kxhost catalog DB add FOLDER adds one)"};
    const auto printer = KXMakeShared<WatchPrinter>(service);
    service->addListener(printer.get());
    // An interrupt sets the progress's cancel: the watch then stops, and the catalog closes as it does at any end.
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
    catalog};

} // namespace
