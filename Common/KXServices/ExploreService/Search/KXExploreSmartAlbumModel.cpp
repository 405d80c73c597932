#include "Common/KXServices/ExploreService/Search/KXExploreSmartAlbumModel.h"

#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreSearchCatalog.h"
#include "Common/KXServices/ExploreService/Search/KXExploreFilter.h"
#include "Common/KXServices/ExploreService/Search/KXExploreResultView.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSortParams.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreToolsForFilter.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProcess.h"

namespace {

bool hasMetadata(const KXExploreBaseItem* item)
{
    return KXExploreMediaMetadata(item) != nullptr;
}

// The tools that matching asks for are the catalog service's; without a service, or before the host gave it a tools
// factory, matching goes without.
KXSharedPtrCpp<IKXExploreToolsForFilter> toolsOf(IKXExploreSearchCatalog* service)
{
    return KXSharedPtrCpp<IKXExploreToolsForFilter>::adopt(service ? service->createToolsForFilter() : nullptr);
}

} // namespace

KXExploreSmartAlbumModel::~KXExploreSmartAlbumModel()
{
    QWriteLocker locker(&mAlbumsLock);
    mAlbums.clear();
}

QSet<KXExploreKey>& KXExploreSmartAlbumModel::membersOf(const KXExploreSmartAlbum2* album)
{
    return mMembers[album];
}

int KXExploreSmartAlbumModel::load(KXExploreService* service)
{
    QWriteLocker locker(&mAlbumsLock);
    mService = IKXExploreSearchCatalog::of(service);
    // A reload replaces the list, so that no album is listed twice.
    mAlbums.clear();
    if (!mService)
        return KX_LOGGED(kKXErrNotReady);
    KXExploreSearchParams params;
    params.setTypes({kExploreItemTypeSmartAlbum2}, kSearchOpIs);
    const auto node = KXMakeShared<KXExploreSearchNode>(params);
    node->setThreads(KXProcessGetNumProcessors());
    node->setSearchType(KXExploreSearchNode::kSearchTypeObjectCache);
    KXExploreResultView* found = nullptr;
    KX_TRY(mService->searchAdvancedSync(node.get(), KXExploreSortParams(), found, nullptr));
    const auto view = KXSharedPtrCpp<KXExploreResultView>::adopt(found);
    for (int index = 0; index < view->count(); ++index) {
        KXExploreBaseItem* raw = nullptr;
        KX_TRY(view->itemAtCopy(index, raw));
        // The search asks for smart albums only, and a smart album is this class.
        mAlbums.append(KXAdopt(static_cast<KXExploreSmartAlbum2*>(raw)));
    }
    return kKXNoError;
}

int KXExploreSmartAlbumModel::addChangedItem(KXExploreSmartAlbum2* album)
{
    if (!album)
        return kKXNoError;
    QWriteLocker locker(&mAlbumsLock);
    mAlbums.append(KXRetain(album));
    return kKXNoError;
}

int KXExploreSmartAlbumModel::removeSmartAlbum(KXExploreSmartAlbum2* album)
{
    if (!album || album->guid().isEmpty())
        return KX_LOGGED(kKXErrBadParam);
    QWriteLocker locker(&mAlbumsLock);
    const auto held = std::find_if(mAlbums.begin(), mAlbums.end(), [album](const auto& a) { return a.get() == album; });
    if (held == mAlbums.end())
        return KX_LOGGED(kKXErrNotFound);
    mAlbums.erase(held);
    return kKXNoError;
}

int KXExploreSmartAlbumModel::getSmartAlbumsCopy(QList<KXExploreSmartAlbum2*>& albums) const
{
    QReadLocker locker(&mAlbumsLock);
    for (KXExploreSmartAlbum2* album : albumPointers()) {
        albums.append(KXRetain(album).detach());
    }
    return kKXNoError;
}

KXExploreSmartAlbum2* KXExploreSmartAlbumModel::getSmartAlbumByGuidCopy(const QString& guid) const
{
    QReadLocker locker(&mAlbumsLock);
    for (KXExploreSmartAlbum2* album : albumPointers()) {
        if (album->guid() == guid) {
            return KXRetain(album).detach();
        }
    }
    return nullptr;
}

KXExploreSmartAlbum2* KXExploreSmartAlbumModel::getSmartAlbumByNameCopy(const QString& name) const
{
    const QString wanted = name.trimmed();
    QReadLocker locker(&mAlbumsLock);
    for (KXExploreSmartAlbum2* album : albumPointers()) {
        QString albumName;
        {
            KXExploreItemLocker itemLocker(album);
            albumName = album->name().trimmed();
        }
        if (albumName.compare(wanted, Qt::CaseInsensitive) == 0) {
            return KXRetain(album).detach();
        }
    }
    return nullptr;
}

int KXExploreSmartAlbumModel::updateMembership(KXExploreBaseItem* photo, KXExploreSmartAlbum2* album, bool& added,
                                               bool& removed)
{
    added = removed = false;
    KX_REQUIRE(photo && album && album->searchNode(), kKXErrBadParam);
    QReadLocker albums(&mAlbumsLock);
    KXExploreSearchNode* node = album->searchNode();
    bool matched = KXExploreFilter::matchAdvanced(node, photo, false, true, nullptr);
    // A photo whose record was needed is tested again with the catalog's tools before it is judged. One that the tree
    // takes only with the tools (its edits known to the host alone) is found by the album's search, so it joins the
    // album as any match does: taking it out of the album on that match would leave a photo the search finds outside
    // its album. One that neither test takes leaves the album.
    const bool judged = matched || hasMetadata(photo);
    if (!matched && judged)
        matched = node->matchAdvanced(photo, false, true, toolsOf(mService.get()).get());
    if (!judged)
        return kKXNoError;
    QWriteLocker members(&mMembersLock);
    auto& set = membersOf(album);
    if (matched) {
        if (!set.contains(photo->id())) {
            set.insert(photo->id());
            added = true;
        }
    } else {
        removed = set.remove(photo->id());
    }
    return kKXNoError;
}

int KXExploreSmartAlbumModel::updateMembershipForSavedPhoto(KXExploreBaseItem* photo, bool skip,
                                                            QList<KXExploreSmartAlbum2*>& added,
                                                            QList<KXExploreSmartAlbum2*>& removed)
{
    added.clear();
    removed.clear();
    QReadLocker albums(&mAlbumsLock);
    if (mAlbums.isEmpty() || skip)
        return kKXNoError;
    const auto tools = toolsOf(mService.get());
    const KXExploreKey key = photo->id().isValid() ? photo->id() : photo->lastID();
    // A photo that no longer matches an album leaves it, as `updateMembership` lets it leave a single album: else a
    // saved photo would stay in every smart album that it ever joined, until that album was saved again.
    for (KXExploreSmartAlbum2* album : albumPointers()) {
        // An album without a search node matches nothing.
        const bool matches = album->searchNode()
                          && KXExploreFilter::matchAdvanced(album->searchNode(), photo, false, true, tools.get());
        QWriteLocker members(&mMembersLock);
        auto& set = membersOf(album);
        if (matches == set.contains(key))
            continue;
        (matches ? added : removed).append(KXRetain(album).detach());
        if (matches)
            set.insert(key);
        else
            set.remove(key);
    }
    return kKXNoError;
}

int KXExploreSmartAlbumModel::removePhotoFromSmartAlbums(KXExploreBaseItem* photo,
                                                         QList<KXExploreSmartAlbum2*>& albumsOut)
{
    albumsOut.clear();
    QReadLocker albums(&mAlbumsLock);
    if (mAlbums.isEmpty())
        return kKXNoError;
    const auto tools = toolsOf(mService.get());
    for (KXExploreSmartAlbum2* album : albumPointers()) {
        // An album read from a record without a search tree has no node to ask.
        if (!album->searchNode() || !album->searchNode()->matchAdvanced(photo, false, true, tools.get()))
            continue;
        albumsOut.append(KXRetain(album).detach());
        QWriteLocker members(&mMembersLock);
        membersOf(album).remove(photo->id());
    }
    return kKXNoError;
}

int KXExploreSmartAlbumModel::removeMember(const KXExploreKey& key)
{
    QReadLocker albums(&mAlbumsLock);
    QWriteLocker members(&mMembersLock);
    for (KXExploreSmartAlbum2* album : albumPointers())
        membersOf(album).remove(key);
    return kKXNoError;
}
