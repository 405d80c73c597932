#pragma once

#include "Common/KXCoreML/Store/KXCoreMLManifest.h"
#include "Platform/Foundation/CFURL.h"

#include <QString>

#include <compare>
#include <memory>

struct KXComponentMgrAsset;
struct KXCoreMLDevice;

enum KXCoreMLArchiveSourceType : int32_t {
    kKXCoreMLArchiveSourceTypeNone = 0,
    /// An archive file in one of the product's AI-model folders.
    kKXCoreMLArchiveSourceTypeDisk = 1,
    /// An AI-model asset of the component manager, installed or not.
    kKXCoreMLArchiveSourceTypeComponentMgr = 2,
};

/// One place a model archive comes from, with the first model info of its manifest. Sources order by version, then
/// kind (a component asset above a disk archive of the same version), then model info.
class KXCoreMLArchiveSource {
public:
    /// Draws a new unique archive ID; copies keep it.
    KXCoreMLArchiveSource();
    KXCoreMLArchiveSource(const KXCoreMLArchiveSource& other) = default;
    KXCoreMLArchiveSource& operator=(const KXCoreMLArchiveSource& other) = default;
    /// Leaves the source empty, but for its ID.
    KXCoreMLArchiveSource(KXCoreMLArchiveSource&& other) noexcept;
    /// Exchanges the two sources.
    KXCoreMLArchiveSource& operator=(KXCoreMLArchiveSource&& other) noexcept;

    /// An archive file on disk. False without a URL (nothing changes) or without a model info (type and URL stay).
    bool initialize(CFURLRef url, const KXCoreMLManifest& manifest);
    /// A component asset; its installed file, when there is one, becomes the URL.
    bool initialize(const KXComponentMgrAsset& asset, const KXCoreMLManifest& manifest);

    KXCoreMLArchiveSourceType sourceType() const { return mType; }
    int32_t version() const { return mVersion; }
    int uniqueArchiveID() const { return mUniqueArchiveID; }
    CFURLRef url() const { return mURL; }
    void setURL(CFURLRef url);
    const KXCoreMLModelInfo& modelInfo() const { return mModelInfo; }
    const QString& componentUUID() const { return mComponentUUID; }

    bool supportedByDevice(const std::shared_ptr<KXCoreMLDevice>& device, bool ignoreAllowDeny) const
    {
        return mModelInfo.supportedByDevice(device, ignoreAllowDeny);
    }
    bool supportedBySystem() const { return mModelInfo.supportedBySystem(); }

    /// The ID, the URL and the component UUID take no part.
    friend bool operator==(const KXCoreMLArchiveSource& a, const KXCoreMLArchiveSource& b);
    friend std::strong_ordering operator<=>(const KXCoreMLArchiveSource& a, const KXCoreMLArchiveSource& b);

private:
    bool initialize(const KXCoreMLManifest& manifest);

    KXCoreMLArchiveSourceType mType = kKXCoreMLArchiveSourceTypeNone;
    int32_t mVersion = 0;
    int mUniqueArchiveID;
    CFURLPtr mURL;
    KXCoreMLModelInfo mModelInfo;
    QString mComponentUUID;
};

struct KXCoreMLArchiveDeviceSource {
    std::shared_ptr<KXCoreMLDevice> device;
    KXCoreMLArchiveSource source;
};
