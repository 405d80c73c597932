#pragma once

#include "Platform/Foundation/CFBase.h"

#include <memory>

struct zip;

/// Writes a zip file. The entries wait in memory, and the file appears, whole, when the archive is closed.
class KXZipArchive final : public CBaseCore {
public:
    enum ZipError { kNoError = 0, kNotOpen, kBadEntry, kWriteFailed };

    KXZipArchive();
    /// Closes the archive.
    ~KXZipArchive() override;

    /// Without `truncate`, entries are added to those of an existing file.
    bool openArchive(CFStringRef path, bool truncate);
    /// Copies the bytes. A name can be used once.
    ZipError addToArchive(CFStringRef name, const void* bytes, int64_t count);
    ZipError closeArchive();

private:
    std::unique_ptr<zip, void (*)(zip*)> mArchive;
};
