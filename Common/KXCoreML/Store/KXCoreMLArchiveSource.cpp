/*
 * Builds archive sources from a disk archive or a component asset, and moves, compares and orders
 * them. Both public initialize overloads set the kind and the place, then take the model info
 * through the private one.
 */
#include "Common/KXCoreML/Store/KXCoreMLArchiveSource.h"

#include "Common/Components/KXComponentMgrAsset.h"

#include <atomic>
#include <utility>

namespace {

// Atomic, so that sources made on several threads still draw different IDs.
std::atomic<int> gNextUniqueArchiveID = 0;

} // namespace

KXCoreMLArchiveSource::KXCoreMLArchiveSource()
    : mUniqueArchiveID(gNextUniqueArchiveID.fetch_add(1))
{
}

KXCoreMLArchiveSource::KXCoreMLArchiveSource(KXCoreMLArchiveSource&& other) noexcept
    : mType(std::exchange(other.mType, kKXCoreMLArchiveSourceTypeNone))
    , mVersion(std::exchange(other.mVersion, 0))
    , mUniqueArchiveID(other.mUniqueArchiveID)
    , mURL(std::move(other.mURL))
    , mModelInfo(std::exchange(other.mModelInfo, KXCoreMLModelInfo()))
    , mComponentUUID(std::exchange(other.mComponentUUID, QString()))
{
    // Makes sure the moved-from source has no URL, whatever the pointer's own move leaves.
    other.mURL.reset();
}

KXCoreMLArchiveSource& KXCoreMLArchiveSource::operator=(KXCoreMLArchiveSource&& other) noexcept
{
    std::swap(mType, other.mType);
    std::swap(mVersion, other.mVersion);
    // The ID goes along with the contents, whereas the move constructor leaves both sources with
    // the same one.
    std::swap(mUniqueArchiveID, other.mUniqueArchiveID);
    std::swap(mURL, other.mURL);
    std::swap(mModelInfo, other.mModelInfo);
    std::swap(mComponentUUID, other.mComponentUUID);
    return *this;
}

void KXCoreMLArchiveSource::setURL(CFURLRef url)
{
    mURL = CFURLPtr::retain(url);
}

bool KXCoreMLArchiveSource::initialize(const KXCoreMLManifest& manifest)
{
    if (manifest.modelInfos().empty())
        return false;
    // Only the first model info counts; later ones in the manifest are ignored.
    mModelInfo = manifest.modelInfos().front();
    return true;
}

bool KXCoreMLArchiveSource::initialize(CFURLRef url, const KXCoreMLManifest& manifest)
{
    if (!url)
        return false;
    mType = kKXCoreMLArchiveSourceTypeDisk;
    setURL(url);
    return initialize(manifest);
}

bool KXCoreMLArchiveSource::initialize(const KXComponentMgrAsset& asset, const KXCoreMLManifest& manifest)
{
    mType = kKXCoreMLArchiveSourceTypeComponentMgr;
    mVersion = asset.version;
    mComponentUUID = asset.uuid;
    // Without an installed file the URL stays as it was, null in a new source.
    if (asset.installedPath.exists())
        mURL = CFURLPtr::adopt(asset.installedPath.createCFUrl());
    return initialize(manifest);
}

bool operator==(const KXCoreMLArchiveSource& a, const KXCoreMLArchiveSource& b)
{
    return a.mVersion == b.mVersion && a.mType == b.mType && a.mModelInfo == b.mModelInfo;
}

std::strong_ordering operator<=>(const KXCoreMLArchiveSource& a, const KXCoreMLArchiveSource& b)
{
    // A new source initialized from disk keeps version 0, so an asset of version 1 ranks above it
    // before the kinds are compared. At equal versions the component's 2 beats the disk's 1.
    if (const auto order = a.mVersion <=> b.mVersion; order != 0)
        return order;
    if (const auto order = int32_t(a.mType) <=> int32_t(b.mType); order != 0)
        return order;
    return a.mModelInfo <=> b.mModelInfo;
}
