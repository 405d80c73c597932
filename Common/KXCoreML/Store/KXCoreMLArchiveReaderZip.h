/*
 * Declares the zip reader, whose calls share the unzip handle's current entry and the version
 * found with the manifest.
 */
#pragma once

#include "Common/KXCoreML/Store/KXCoreMLArchiveReader.h"
#include "Platform/Core/KXUnzip.h"

/// Reads a zip model archive. It is wholly plain, or wholly scrambled, in which case its manifest carries the tag.
class KXCoreMLArchiveReaderZip final : public KXCoreMLArchiveReader {
public:
    CFStringRef name() const override { return mName; }
    CFURLRef sourceURL() const override { return mURL; }
    const KXCoreMLManifest& manifest() const override { return mManifest; }
    CFStringRef type() const override { return kKXCoreMLArchiveTypeZip; }
    uint64_t encryptVersion() const override { return mEncryptVersion; }
    // Derived from the version, since one version covers the manifest and the other entries; false
    // before a load.
    bool encryptEverything() const override { return mEncryptVersion != 0; }
    int load(CFURLRef url) override;
    uint64_t sizeOnDisk() const override { return mSizeOnDisk; }
    std::vector<CFStringPtr> fileNames() const override;
    int extractDataCopy(CFStringRef name, CFDataRef* data) override;
    int extractToDisk(CFStringRef name, CFURLRef destination) override;
    int extractPrefixToDisk(CFStringRef prefix, CFURLRef destination) override;

private:
    int extractCurrentFileDataCopy(CFStringRef name, CFDataRef* data);
    int extractCurrentFileToDisk(CFStringRef name, CFURLRef destination);
    // Takes a reference of its own, so the caller still releases the one it holds.
    void setZip(__KXUnzip* zip) { mZip = KXRetainC(zip); }

    uint64_t mSizeOnDisk = 0;
    KXSharedPtrC<__KXUnzip> mZip;
    // Zero means plain. It is settled while the manifest is extracted, so that has to come before
    // other entries.
    uint64_t mEncryptVersion = 0;
    CFStringPtr mName;
    CFURLPtr mURL;
    KXCoreMLManifest mManifest;
};
