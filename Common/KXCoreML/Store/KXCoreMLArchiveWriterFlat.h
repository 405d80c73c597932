#pragma once

#include "Common/KXCoreML/Store/KXCoreMLArchiveReader.h"
#include "Platform/Core/KXStream.h"

/// Writes the single-file ".kxmlc" archive. All integers are 64-bit little-endian:
///
///     "kxmlc"  format version 1  index offset
///     entry records: scramble version, then the data as a block (byte count and bytes)
///     index record: index version 1, scramble version, then the body as a block: the entry count, and for each entry
///                   its name as a block of UTF-8 and the offset of its record
///
/// The index is scrambled unless the version is 0; the entries only when everything is to be scrambled.
class KXCoreMLArchiveWriterFlat final : public KXCoreMLArchiveWriter {
public:
    /// Writes the index of an archive still open.
    ~KXCoreMLArchiveWriterFlat() override;

    CFStringRef type() const override { return kKXCoreMLArchiveTypeFlat; }
    int create(CFURLRef url, uint64_t encryptVersion, bool encryptEverything) override;
    int writeFile(CFStringRef name, CFDataRef data) override;
    int close() override;

private:
    struct Entry {
        CFStringPtr name;
        uint64_t offset = 0;
    };

    static int writeBlock(__KXStream* stream, CFDataRef data, uint64_t version);
    int writeFileIndex();
    static int writeString(__KXStream* stream, CFStringRef string);

    KXStreamPtr mStream;
    std::vector<Entry> mEntries;
    uint64_t mIndexOffsetField = 0;
    uint64_t mEncryptVersion = 2;
    bool mEncryptEverything = true;
    bool mOpen = false;
};
