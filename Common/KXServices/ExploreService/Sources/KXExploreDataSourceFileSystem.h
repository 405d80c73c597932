#pragma once

#include "Common/KXServices/ExploreService/Sources/IKXExploreDataSource.h"
#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceJob.h"
#include "Platform/Core/KXSharedPtr.h"

/// Lists folders on disk into path results, attaches sidecars to their photos, and hands them to result clients.
///
/// Holds no state of its own, so one object serves any number of requests at once. A synchronous request runs on the
/// caller's thread, clients included.
///
/// A listing never passes off what it couldn't read as empty: a folder that is missing, or that can't be read, fails
/// the request, and a sub-folder that can't be read keeps the reconciler from removing anything.
class KXExploreDataSourceController;
class KXExploreDataSourceJobQueue;

class KXExploreDataSourceFileSystem : public IKXExploreDataSource {
public:
    /// Keeps a reference on both, which may be null for synchronous use; asynchronous requests run on `queue`.
    explicit KXExploreDataSourceFileSystem(KXExploreDataSourceController* controller,
                                           KXExploreDataSourceJobQueue* queue = nullptr);
    ~KXExploreDataSourceFileSystem() override;

    int getContentsTop(KXExploreDataSourceParams* params, const std::vector<DSClientInfo>& clients,
                       KXExploreDataSourceResults*& results, KXExploreDataSourceContext*& context) override;
    void quit() override {}
    bool cancelJob(const long& token) override;
    bool pauseJob(const long&) override { return true; }
    bool resumeJob(const long&) override { return true; }

    /// The key that ties a sidecar to its photos: the folder and the base name, in lower case.
    static QString associationKey(const KXQtPath& file);
    /// Takes the sidecars out of `records` and attaches them to the photos of the same key; the last record moves
    /// into the place of each one taken out. Sidecars without a photo are dropped.
    static void associateMetadataFilesWithPhotoFiles(std::vector<KXExploreDSPathResult>& records);
    /// Drops the records of the folders on the way to the listed one.
    static void preparePathsForFinalClient(std::vector<KXExploreDSPathResult>& records);

private:
    struct Listing {
        KXExploreDataSourceParams* params = nullptr;
        const std::vector<DSClientInfo>* clients = nullptr;
        /// None for a synchronous request.
        KXExploreDataSourceContext* context = nullptr;
        /// When set, the sub-folders that want jobs of their own are collected here, with their depth, instead.
        std::vector<std::pair<KXQtPath, int>>* subFolders = nullptr;
    };

    int jobCallback(KXExploreDataSourceJobParams* jobParams);
    int makeSubFolderJob(const KXQtPath& folder, int depth, const Listing& parent);
    /// Queues a job; false when the queue refused it.
    bool queue(KXExploreDataSourceParams* params, KXExploreDataSourceContext* context,
               const std::vector<DSClientInfo>& clients);

    int getContentsImmediate(const Listing& listing, KXExploreDataSourceResults*& results);
    int getUriContents(const KXQtPath& folder, const Listing& listing, std::vector<KXExploreDSPathResult>& out);
    // The steps of getUriContents.
    struct FolderWalk;
    /// Lists one folder of the walk; its sub-folders join the walk, or get jobs of their own.
    int listFolder(FolderWalk& walk, const KXQtPath& folder, int depth);
    /// What a recursive walk does with a sub-folder of a folder at `depth`; fails only when a job is cancelled.
    int descendInto(FolderWalk& walk, const KXQtPath& subFolder, int depth);
    /// Whether the folder's listing ends after its last entry: a limit reached (the walk may stop), a progress that
    /// says so (in `status`), or a recursion callback that vetoes it.
    static bool endsFolder(FolderWalk& walk, int depth, int folderFiles, int& status);
    int preparePathsForReconciler(const KXQtPath& folder, std::vector<KXExploreDSPathResult>& out);
    static void addMetadataFilesToFilter(KXQtPathFilter& filter);

    KXSharedPtrCpp<KXExploreDataSourceController> mController;
    KXSharedPtrCpp<KXExploreDataSourceJobQueue> mQueue;
};
