/*
 * Declares the reader that keeps a flat archive's file open and its index in memory, so that an
 * entry is unscrambled only when it is asked for.
 */
#pragma once

#include "Common/KXCoreML/Store/KXCoreMLArchiveReader.h"
#include "Platform/Core/KXStream.h"

/// Reads the single-file ".kxmlc" archive. The file stays open for the reader's lifetime; see the writer for its
/// layout.
class KXCoreMLArchiveReaderFlat final : public KXCoreMLArchiveReader {
public:
    // One entry of the index. `offset` counts from the start of the file and points to the entry's
    // scramble version, which its block follows.
    struct FileInfo {
        CFStringPtr name;
        uint64_t offset = 0;
    };

    CFStringRef name() const override { return mName; }
    CFURLRef sourceURL() const override { return mURL; }
    const KXCoreMLManifest& manifest() const override { return mManifest; }
    CFStringRef type() const override { return kKXCoreMLArchiveTypeFlat; }
    // The scramble version of the index body; the entries carry their own.
    uint64_t encryptVersion() const override { return mEncryptVersion; }
    bool encryptEverything() const override { return mEncryptEverything; }
    int load(CFURLRef url) override;
    uint64_t sizeOnDisk() const override { return mSizeOnDisk; }
    std::vector<CFStringPtr> fileNames() const override;
    int extractDataCopy(CFStringRef name, CFDataRef* data) override;
    int extractToDisk(CFStringRef name, CFURLRef destination) override;
    int extractPrefixToDisk(CFStringRef prefix, CFURLRef destination) override;

    /// Whether the file begins with the archive's magic.
    static bool magicMatches(CFURLRef url);

private:
    static int createMagicReadStream(CFURLRef url, KXStreamPtr& stream);
    static int readBlockCopy(__KXStream* stream, CFDataPtr& data, uint64_t& version);
    static int readFileIndex(__KXStream* stream, uint64_t length, std::vector<FileInfo>& files, uint64_t& version);
    static int readStringCopy(__KXStream* stream, CFStringPtr& string);

    uint64_t mSizeOnDisk = 0;
    // Null until the first successful load. The extraction calls share its position and seek
    // before they read.
    KXStreamPtr mStream;
    uint64_t mFormatVersion = 0;
    uint64_t mEncryptVersion = 0;
    bool mEncryptEverything = false;
    // In index order; a lookup takes the first entry with the name.
    std::vector<FileInfo> mFiles;
    CFStringPtr mName;
    CFURLPtr mURL;
    KXCoreMLManifest mManifest;
};
