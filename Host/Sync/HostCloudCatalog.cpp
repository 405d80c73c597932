#include "Host/Sync/HostCloudCatalog.h"

#include "Common/KXServices/CloudConnect/KXCloudConnect.h"
#include "Common/KXServices/CloudConnect/KXCloudConnectModel.h"
#include "Common/KXServices/ExploreService/Items/KXExploreBaseItem.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/KXServices/ExploreService/Service/KXExploreToolsForFilterImpl.h"
#include "Host/HostCommand.h"
#include "Platform/Core/KXErrors.h"

#include <QFileInfo>

struct HostCloudCatalog::Tools final : IKXExploreToolsForFilterFactory {
    IKXExploreToolsForFilter* create(IKXExploreCore* core, bool lockOnRegister) override
    {
        return new KXExploreToolsForFilterImpl(core, lockOnRegister);
    }
};

HostCloudCatalog::HostCloudCatalog(KXExploreService* catalog, const QString& database, KXNDService* settings)
    : mCatalog(catalog)
{
    // Where `kxhost sync` keeps the sync's state beside the catalog.
    const QString folder = QDir(database).filePath("Sync");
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
        KXCloudConnect::shutdownInstance();
        mFacade = nullptr;
        hostCheck(status, "cannot read the catalog's cloud photos");
    }
    if (const int status = mFacade->loadModel(nullptr); status != kKXNoError) {
        KXCloudConnect::shutdownInstance();
        mFacade = nullptr;
        hostCheck(status, "cannot read the catalog's cloud photos");
    }
}

HostCloudCatalog::~HostCloudCatalog()
{
    if (mFacade)
        KXCloudConnect::shutdownInstance();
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
        if (mCatalog->isLocal(item->guid(), local) == kKXNoError && local)
            continue;
        QString parent;
        if (KXSharedPtrCpp<KXExploreBaseItem> folder;
            item->parent().isValid()
            && mFacade->model()->readCopy(item->parent(), 0, folder.outRef(), nullptr) == kKXNoError && folder)
            parent = folder->name();
        found.push_back({item->id(), QString("%1/%2").arg(parent, item->name())});
    }
    return found;
}
