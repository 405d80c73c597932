#include "Common/KXServices/CloudConnect/KXCloudConnectService.h"

#include "Common/Remote/Http/KXHttp.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLocale.h"
#include "Platform/Core/KXProgress.h"

#include <algorithm>

namespace {

int logged(int code)
{
    return code == kKXNoError || code == kKXErrCancelled ? code : KX_LOGGED(code);
}

/// Calls `each` with consecutive slices of at most `size` keys and the index of each slice's first key.
int inSlices(const std::vector<KXExploreKey>& keys, int size,
             const std::function<int(const std::vector<KXExploreKey>&, int)>& each)
{
    const size_t step = size_t(size);
    for (size_t first = 0; first < keys.size(); first += step) {
        const auto begin = keys.begin() + qsizetype(first);
        const std::vector<KXExploreKey> slice(begin, begin + qsizetype(std::min(step, keys.size() - first)));
        KX_TRY(each(slice, int(first)));
    }
    return kKXNoError;
}

} // namespace

int KXCloudConnectService::getAllFolders(__KXProgress* progress, std::vector<KXExploreFolder*>& folders)
{
    KX_TRY(logged(checkSession(progress)));
    KXHttp http;
    std::vector<KXExploreKey> keys;
    KX_TRY(logged(getFoldersInventory(&http, progress, keys)));
    if (progress)
        KX_TRY(KXProgressDoProgressBeginStage(progress, 0, KXLocaleGetString(CFSTR("Loading folders"))->toQString(),
                                              int64_t(keys.size())));
    return inSlices(keys, batchSize(), [&](const std::vector<KXExploreKey>& slice, int first) {
        if (progress)
            KX_TRY(KXProgressDoProgressUpdateStage(progress, first));
        // The folders of a slice that fails part-way are the caller's too: they are appended as they are read.
        KX_TRY(logged(getFolders(slice, &http, progress, folders)));
        return int(kKXNoError);
    });
}

int KXCloudConnectService::getAllPhotos(__KXProgress* progress, const std::function<void(int, int)>& callback,
                                        std::vector<_KXCloudConnectPhotoDownloadRec>& results)
{
    KX_TRY(logged(checkSession(progress)));
    KXHttp http;
    std::vector<KXExploreKey> keys;
    KX_TRY(logged(getPhotosInventory(true, &http, progress, keys)));
    if (progress && KXProgressGetCancel(progress))
        return kKXErrCancelled;
    return inSlices(keys, batchSize(), [&](const std::vector<KXExploreKey>& slice, int first) {
        if (progress)
            KX_TRY(KXProgressDoProgressUpdateStage(progress, first));
        KX_TRY(logged(getPhotos(slice, true, &http, progress, results)));
        if (callback)
            callback(first, int(keys.size()));
        return int(kKXNoError);
    });
}

int KXCloudConnectService::getAllAlbums(__KXProgress* progress, std::vector<KXExploreAlbum*>& albums)
{
    KX_TRY(logged(checkSession(progress)));
    KXHttp http;
    std::vector<KXExploreKey> keys;
    KX_TRY(logged(getAlbumsInventory(&http, progress, keys)));
    if (progress && KXProgressGetCancel(progress))
        return kKXErrCancelled;
    return inSlices(keys, batchSize(), [&](const std::vector<KXExploreKey>& slice, int first) {
        if (progress)
            KX_TRY(KXProgressDoProgressUpdateStage(progress, first));
        // The albums of a slice that fails part-way are the caller's too: they are appended as they are read.
        KX_TRY(logged(getAlbums(slice, progress, albums)));
        return int(kKXNoError);
    });
}
