/*
 * Runs a catalog's cloud sync without a network and answers from what it holds: cloud photos under
 * distinct names, and their downloaded previews. The constructor brings up the process's sync in
 * steps: startup, options and filter tools, initialize, attachment to the catalog, then the model.
 * The destructor detaches the catalog before it shuts the sync down. A null mFacade means that no
 * sync runs, and both queries then answer empty. photos() drops what the catalog itself published
 * and takes names from a HostCloudNames table, which merges published items with the model's and
 * passes them to distinctNames().
 */
#include "Host/Sync/HostCloudCatalog.h"

#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Search/KXExploreObjectCache.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Service/KXExploreToolsForFilterImpl.h"
#include "Common/KXServices/ImageCache/KXImageCache.h"
#include "Common/KXServices/ImageCache/KXImageCacheKinds.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Host/HostCommand.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXPluginIDs.h"

#include <QFileInfo>

#include <map>

// The sync gets a plain pointer to this factory, so mTools has to hold it until shutdown() is
// done. Members are destroyed after the destructor's body, which keeps that order.
struct HostCloudCatalog::Tools final : IKXExploreToolsForFilterFactory {
    IKXExploreToolsForFilter* create(IKXExploreCore* core, bool lockOnRegister) override
    {
        return new KXExploreToolsForFilterImpl(core, lockOnRegister);
    }
};

namespace {

/// The catalog's own folders and photos that it has published.
std::vector<KXSharedPtrCpp<KXExploreBaseItem>> publishedItems(KXExploreService& catalog)
{
    std::vector<KXSharedPtrCpp<KXExploreBaseItem>> published;
    KXExploreSearchParams params;
    params.setCloudConnectState(kKXCloudConnectStateSynced, kSearchOpIs);
    params.setTypes({kExploreItemTypeFolder, kExploreItemTypePhoto}, kSearchOpIs);
    // A failed search counts as nothing published: HostCloudNames then goes on with the model's
    // items alone.
    if (localItems(catalog, params, published) != kKXNoError)
        published.clear();
    return published;
}

} // namespace

int localItems(KXExploreService& catalog, const KXExploreSearchParams& criteria,
               std::vector<KXSharedPtrCpp<KXExploreBaseItem>>& items)
{
    auto node = KXMakeShared<KXExploreSearchNode>(criteria);
    node->setSearchType(KXExploreSearchNode::kSearchTypeObjectCache);
    KXExploreResultView* viewRaw = nullptr;
    KX_TRY(catalog.searchAdvancedSync(node.get(), KXExploreSortParams(), viewRaw, nullptr));
    const auto view = KXSharedPtrCpp<KXExploreResultView>::adopt(viewRaw);
    // A null view isn't an error: the loop doesn't run and `items` gets nothing.
    for (int index = 0; view && index < view->count(); ++index) {
        KXExploreKey key;
        bool local = false;
        // A key that can't be read, or whose origin can't be settled, is passed over like a cloud
        // item, so `items` may be shorter than the view.
        if (!view->keyAt(index, key) || catalog.isLocal(key, local) != kKXNoError || !local)
            continue;
        KXExploreBaseItem* itemRaw = nullptr;
        view->itemAtCopy(index, itemRaw);
        // Null items are left out here, because HostCloudNames dereferences each entry without a
        // test.
        if (auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(itemRaw))
            items.push_back(std::move(item));
    }
    return kKXNoError;
}

// Published items go in first, so name() finds the catalog's own entry before a cloud entry with
// the same GUID.
HostCloudNames::HostCloudNames(KXExploreService& catalog, KXCloudConnectModel& model)
{
    for (KXSharedPtrCpp<KXExploreBaseItem>& item : publishedItems(catalog))
        mEntries.push_back({std::move(item), {}, true});
    for (const ExploreItemType type : {kExploreItemTypeFolder, kExploreItemTypePhoto}) {
        for (const KXSharedPtrCpp<KXExploreBaseItem>& item : model.cache()->items(type))
            mEntries.push_back({item, {}, false});
    }
    // Folders and photos are made distinct apart from each other, so a folder and a photo may
    // still share a name.
    std::vector<Source> folders;
    std::vector<Source> photos;
    for (const Entry& entry : mEntries) {
        const KXExploreBaseItem& item = *entry.item;
        if (item.type() == kExploreItemTypeFolder) {
            folders.push_back({item.name(), item.path().path(), item.guid()});
            continue;
        }
        KXExploreBaseItem* parentRaw = nullptr;
        // A published item's parent is looked up in the catalog and a cloud item's in the model.
        // Without a readable parent the folder name is empty: a.jpg goes in as /a.jpg, which still
        // counts as two parts in distinctNames().
        const int read = !item.parent().isValid() ? int(kKXErrNotFound)
                       : entry.local              ? catalog.readCopy(item.parent(), 0, parentRaw)
                                                  : model.readCopy(item.parent(), 0, parentRaw, nullptr);
        const auto folder = KXSharedPtrCpp<KXExploreBaseItem>::adopt(parentRaw);
        const QString parent = read == kKXNoError && folder ? folder->name() : QString();
        // The two-argument arg() fills both places in one pass, so a folder name that contains %2
        // is left as it is.
        photos.push_back({QString("%1/%2").arg(parent, item.name()), item.path().path(), item.guid()});
    }
    const QStringList folderNames = distinctNames(folders);
    const QStringList photoNames = distinctNames(photos);
    // Each counter steps through its list in the order in which the loop above filled it from
    // mEntries. Both loops must sort the types alike, or names go to the wrong items.
    int folder = 0;
    int photo = 0;
    for (Entry& entry : mEntries)
        entry.name = entry.item->type() == kExploreItemTypeFolder ? folderNames[folder++] : photoNames[photo++];
}

QString HostCloudNames::name(const QString& guid) const
{
    for (const Entry& entry : mEntries) {
        if (entry.item->guid() == guid)
            return entry.name;
    }
    return {};
}

// Names that clash grow to the left by one folder a pass. For trip/a.jpg at /X/A/trip/a.jpg the
// path has 4 parts and the short name 2, so 2 folders lie above: depth 1 takes parts.mid(1, 1) and
// gives A/trip/a.jpg, depth 2 takes parts.mid(0, 2) and gives X/A/trip/a.jpg.
QStringList HostCloudNames::distinctNames(const std::vector<Source>& sources)
{
    QStringList names;
    // How many folders of the path above its short name each name carries.
    std::vector<int> depths(sources.size(), 0);
    for (const Source& source : sources)
        names << source.shortName;
    // A further pass needs a depth that grew, and a depth stops at the number of folders above, so
    // the loop ends.
    for (bool longer = true; longer;) {
        longer = false;
        // Grouped afresh in each pass, since a lengthened name can clash with one that was
        // distinct before.
        std::map<QString, std::vector<size_t>> shared;
        for (size_t index = 0; index < sources.size(); ++index)
            shared[names[index]].push_back(index);
        for (const auto& [name, indices] : shared) {
            if (indices.size() < 2)
                continue;
            for (const size_t index : indices) {
                const QStringList parts = sources[index].path.split('/', Qt::SkipEmptyParts);
                const qsizetype above = parts.size() - sources[index].shortName.split('/').size();
                // `above` is signed and can be negative: an empty path with a two-part short name
                // gives 0 - 2 = -2, and the source keeps its short name.
                if (depths[index] >= above)
                    continue;
                ++depths[index];
                names[index] = QStringList(parts.mid(above - depths[index], depths[index])).join('/') + '/'
                             + sources[index].shortName;
                longer = true;
            }
        }
    }
    std::map<QString, int> counts;
    for (const QString& name : names)
        ++counts[name];
    // The counts were taken before any suffix is added, so every member of a clashing group gets
    // its GUID, the last one included.
    for (size_t index = 0; index < sources.size(); ++index) {
        if (counts[names[index]] > 1)
            names[index] += QString(" (%1)").arg(sources[index].guid);
    }
    return names;
}

HostCloudCatalog::HostCloudCatalog(KXExploreService* catalog, const QString& database, KXNDService* settings)
    : mCatalog(catalog)
{
    // Where `kxhost sync` keeps the sync's state beside the catalog.
    const QString folder = QDir(database).filePath("Sync");
    // On this return mFacade stays null, which photos(), downloadedPreview() and the destructor
    // test for.
    if (!catalog || !QFileInfo::exists(QDir(folder).filePath("config.json")))
        return;
    mConfig = KXMakeShared<HostSyncConfig>(folder);
    KXCloudConnect::startup(catalog, settings);
    mFacade = KXCloudConnect::sharedInstance();
    KXCloudConnect::Options options;
    // No login is ever made: the sync answers from what it holds.
    options.networkCheck = [] { return false; };
    mFacade->setOptions(options);
    mTools = std::make_unique<Tools>();
    mFacade->setToolsForFilterFactory(mTools.get());
    bool created = false;
    if (const int status = mFacade->initialize(nullptr, mConfig.get(), created); status != kKXNoError) {
        // The sync is stopped before hostCheck() gets the error, as the destructor doesn't run for
        // an object whose constructor is left by an exception.
        mFacade->shutdown();
        mFacade = nullptr;
        hostCheck(status, "cannot read the catalog's cloud photos");
    }
    // The catalog reads the cloud's items through the sync from here until the sync stops.
    catalog->setCloudConnect(mFacade);
    if (const int status = mFacade->loadModel(nullptr); status != kKXNoError) {
        // The catalog lets go of the sync first, as in the destructor, so that it doesn't keep a
        // pointer to one that has stopped.
        catalog->setCloudConnect(nullptr);
        mFacade->shutdown();
        mFacade = nullptr;
        hostCheck(status, "cannot read the catalog's cloud photos");
    }
}

HostCloudCatalog::~HostCloudCatalog()
{
    if (mFacade) {
        mCatalog->setCloudConnect(nullptr);
        mFacade->shutdown();
    }
}

std::vector<HostCloudCatalog::Photo> HostCloudCatalog::photos(const KXExploreSearchParams& criteria)
{
    std::vector<Photo> found;
    if (!mFacade)
        return found;
    const auto node = KXMakeShared<KXExploreSearchNode>(criteria);
    KXExploreResultView* raw = nullptr;
    hostCheck(mFacade->searchAdvancedSync(node.get(), KXExploreSortParams(), raw, nullptr, nullptr),
              "cannot search the catalog's cloud photos");
    const auto view = KXSharedPtrCpp<KXExploreResultView>::adopt(raw);
    for (int index = 0, count = view ? view->count() : 0; index < count; ++index) {
        KXSharedPtrCpp<KXExploreBaseItem> item;
        hostCheck(view->itemAtCopy(index, item.outRef()), "cannot read a cloud photo");
        if (!item || item->type() != kExploreItemTypePhoto)
            continue;
        // A photo that this catalog published is its own, listed by its path on this computer.
        bool local = false;
        // If the lookup itself fails, the photo stays in the list as a cloud photo.
        if (mCatalog->isLocal(item->guid(), local) == kKXNoError && local)
            continue;
        // The table is built once, from the items known at this moment. A photo that turns up
        // later isn't in it and gets its name below.
        if (!mNames)
            mNames = std::make_unique<HostCloudNames>(*mCatalog, *mFacade->model());
        QString name = mNames->name(item->guid());
        // The folder's name may stay empty, which gives /a.jpg, the same form as the table's short
        // names.
        if (name.isEmpty()) {
            if (KXSharedPtrCpp<KXExploreBaseItem> folder;
                item->parent().isValid()
                && mFacade->model()->readCopy(item->parent(), 0, folder.outRef(), nullptr) == kKXNoError && folder)
                name = folder->name();
            name += '/' + item->name();
        }
        found.push_back({item->id(), name});
    }
    return found;
}

KXSharedPtrC<__KXImage> HostCloudCatalog::downloadedPreview(const KXExploreKey& key, KXNDService* settings)
{
    KXImageCache* cache = mFacade ? mFacade->imageCache() : nullptr;
    if (!cache || key.origin() != KXExploreKey::kOriginCloudConnect)
        return {};
    QString guid = mFacade->guidFromKey(key);
    // The sync downloads the preview rendered with a photo's settings under the settings' UUID, and the preview of
    // the photo without settings under its GUID.
    QString identifier = guid;
    KXSharedPtrCpp<KXNDPresetWrapper> record;
    // No settings service, no record, a record without photo settings or an empty UUID: each
    // leaves the GUID as the identifier.
    if (settings && settings->getSettingForPhotoCopy2(guid, record, kKXVeskPluginIDDevelop, false, false) == kKXNoError
        && record && KXNDService::hasPhotoSettings(record.get())) {
        QString uuid;
        record->getUUID(uuid);
        if (!uuid.isEmpty())
            identifier = uuid;
    }
    __KXImage* read = nullptr;
    int origin = 0;
    KXColorProfileStandardProfile profile = kKXColorProfileNone;
    const int status = cache->readCopy(identifier, kKXImageCacheTypeFit, kKXImageCacheOriginSync, {}, nullptr, read,
                                       origin, profile);
    // Adopted before the status is tested, so that an image handed out along with an error is
    // released too.
    KXSharedPtrC<__KXImage> image = KXAdoptC(read);
    return status == kKXNoError ? image : KXSharedPtrC<__KXImage>();
}
