#pragma once

#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceParams.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QDateTime>

#include <cstdint>
#include <vector>

class IKXExploreDataSourceResultClient;
class IKXExploreToolsForResultClient;

/// A sidecar that a listing attached to a photo.
struct KXExploreDSMetaDataFile {
    KXExploreDSMetaDataFile() = default;
    /// Both times are the file's modification time; `type` comes from its extension.
    KXExploreDSMetaDataFile(int64_t size, const QDateTime& modified, const QString& extension);

    int64_t size = 0;
    QDateTime date;
    QDateTime modified;
    int type = -1;
    /// Set by the reconciler on a sidecar that is new, or differs from the one the catalog knows.
    bool changed = false;
};

/// What a change of an entry was, as listings, watchers and the reconciler report it.
enum KXExploreDSChangeKind : int {
    kKXExploreDSListed = 0,
    kKXExploreDSKept = 1,
    kKXExploreDSAdded = 2,
    kKXExploreDSRemoved = 3,
    kKXExploreDSModified = 4,
    kKXExploreDSRenamed = 5,
};

/// Bits of `KXExploreDSPathResult::changeDetail`.
enum KXExploreDSChangeDetail : int {
    /// Some sidecars are new or differ; each such one has `changed` set.
    kKXExploreDSMetadataFilesChanged = 1,
    /// A sidecar that the catalog knows of has gone.
    kKXExploreDSMetadataFileGone = 2,
};

/// One entry that a listing found, or one change that a watcher or the reconciler reports.
struct KXExploreDSPathResult {
    /// For a renamed entry, its new place.
    KXQtPath path;
    /// For a renamed entry, its place as the catalog knew it.
    KXQtPath oldPath;
    int64_t fileSize = 0;
    QDateTime created;
    QDateTime modified;
    /// False for a folder on the way down to the listed one (that one included), which counts nowhere.
    bool exists = true;
    std::vector<KXExploreDSMetaDataFile> metadataFiles;
    int changeKind = kKXExploreDSListed;
    int changeDetail = 0;

    /// Equal sizes, and modification times less than a second apart.
    bool sameFileData(const KXExploreDSPathResult& other) const;
};

/// A list of path results, with the counts that the catalog watcher reports.
class KXExploreDSPathResultList {
public:
    using const_iterator = std::vector<KXExploreDSPathResult>::const_iterator;

    void append(const KXExploreDSPathResult& result) { mResults.push_back(result); }
    void extend(const KXExploreDSPathResultList& other);
    void clear() { mResults.clear(); }
    size_t count() const { return mResults.size(); }
    const_iterator begin() const { return mResults.begin(); }
    const_iterator end() const { return mResults.end(); }

    /// Entries that exist and weren't removed.
    int countFolders() const { return countByType(true); }
    int countPhotos() const { return countByType(false); }
    /// The one folder that holds every entry that exists and wasn't removed; empty when they lie in several.
    KXQtPath parentPath() const;

private:
    int countByType(bool folder) const;

    std::vector<KXExploreDSPathResult> mResults;
};

/// What a synchronous request returns: its parameters and what it found.
class KXExploreDataSourceResults : public CBaseCore {
public:
    KXExploreDataSourceResults(KXExploreDataSourceParams* params, std::vector<KXExploreDSPathResult>&& results);

    std::vector<KXExploreDSPathResult>& getResults() { return mResults; }
    void setResults(const std::vector<KXExploreDSPathResult>& results) { mResults = results; }
    bool contains(const KXQtPath& path) const;
    /// Borrowed.
    KXExploreDataSourceParams* getDataSourceParams() const { return mParams.get(); }

private:
    KXSharedPtrCpp<KXExploreDataSourceParams> mParams;
    std::vector<KXExploreDSPathResult> mResults;
};

/// A result client with the tools through which it changes the catalog; each holds a reference on what it names.
class DSClientInfo {
public:
    DSClientInfo(IKXExploreDataSourceResultClient* client, IKXExploreToolsForResultClient* tools);
    DSClientInfo(const DSClientInfo& other);
    DSClientInfo& operator=(const DSClientInfo& other);
    ~DSClientInfo();

    IKXExploreDataSourceResultClient* client() const { return mClient.get(); }
    IKXExploreToolsForResultClient* tools() const { return mTools.get(); }

private:
    KXSharedPtrCpp<IKXExploreDataSourceResultClient> mClient;
    KXSharedPtrCpp<IKXExploreToolsForResultClient> mTools;
};
