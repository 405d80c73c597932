#pragma once

#include "Common/KXCoreML/Store/KXCoreMLArchiveReader.h"
#include "Platform/Core/KXZipArchive.h"

/// Writes a zip model archive. When it scrambles, every entry is scrambled whole and the manifest gets the tag.
class KXCoreMLArchiveWriterZip final : public KXCoreMLArchiveWriter {
public:
    ~KXCoreMLArchiveWriterZip() override;

    CFStringRef type() const override { return kKXCoreMLArchiveTypeZip; }
    int create(CFURLRef url, uint64_t encryptVersion, bool encryptEverything) override;
    /// Entries of 2 GiB or more are refused with `kKXErrBadParam`: the zip writer counts in 32 bits.
    int writeFile(CFStringRef name, CFDataRef data) override;
    /// Fails when the file can't be finished.
    int close() override;

private:
    void setZip(KXZipArchive* zip) { mZip = KXSharedPtrCpp<KXZipArchive>::retain(zip); }

    KXSharedPtrCpp<KXZipArchive> mZip;
    uint64_t mEncryptVersion = 2;
    bool mEncryptEverything = true;
};
