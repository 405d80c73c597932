#include "Common/KXServices/ExploreService/Sources/KXExploreDataSourceResults.h"

#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataFile.h"
#include "Common/KXServices/ExploreService/Sources/IKXExploreDataSource.h"
#include "Common/KXServices/ExploreService/Sources/IKXExploreToolsForResultClient.h"

KXExploreDSMetaDataFile::KXExploreDSMetaDataFile(int64_t size, const QDateTime& modified, const QString& extension)
    : size(size)
    , date(modified)
    , modified(modified)
    , type(KXExploreMetadataFile::metafileTypeForExtension(extension))
{
}

bool KXExploreDSPathResult::sameFileData(const KXExploreDSPathResult& other) const
{
    return fileSize == other.fileSize && qAbs(modified.msecsTo(other.modified)) < 1000;
}

void KXExploreDSPathResultList::extend(const KXExploreDSPathResultList& other)
{
    mResults.insert(mResults.end(), other.mResults.begin(), other.mResults.end());
}

int KXExploreDSPathResultList::countByType(bool folder) const
{
    int count = 0;
    for (const auto& result : mResults) {
        if (result.exists && result.changeKind != kKXExploreDSRemoved && result.path.isFolder() == folder)
            ++count;
    }
    return count;
}

KXQtPath KXExploreDSPathResultList::parentPath() const
{
    KXQtPath parent;
    for (const auto& result : mResults) {
        if (!result.exists || result.changeKind == kKXExploreDSRemoved)
            continue;
        const KXQtPath folder = result.path.pathOnly();
        if (parent.path().isEmpty())
            parent = folder;
        else if (!(folder == parent))
            parent.clear();
    }
    return parent;
}

KXExploreDataSourceResults::KXExploreDataSourceResults(KXExploreDataSourceParams* params,
                                                       std::vector<KXExploreDSPathResult>&& results)
    : mParams(KXSharedPtrCpp<KXExploreDataSourceParams>::retain(params))
    , mResults(std::move(results))
{
}

bool KXExploreDataSourceResults::contains(const KXQtPath& path) const
{
    for (const auto& result : mResults) {
        if (result.path == path)
            return true;
    }
    return false;
}

// The special members are defined here, where the holders' classes are complete.
DSClientInfo::DSClientInfo(IKXExploreDataSourceResultClient* client, IKXExploreToolsForResultClient* tools)
    : mClient(KXRetain(client))
    , mTools(KXRetain(tools))
{
}

DSClientInfo::DSClientInfo(const DSClientInfo& other) = default;
DSClientInfo& DSClientInfo::operator=(const DSClientInfo& other) = default;
DSClientInfo::~DSClientInfo() = default;
