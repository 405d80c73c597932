/*
 * Loads a flat archive's index and manifest, then reads single entries on demand from the stream
 * it keeps open. load checks the magic, follows the header's offset to the index of names and
 * offsets, and finds the manifest through that index. The index body, the manifest and the entries
 * all pass through readBlockCopy, which reads a scramble version and a block and undoes the
 * scrambling. Extraction needs a successful load first, and its calls share one stream position.
 */
#include "Common/KXCoreML/Store/KXCoreMLArchiveReaderFlat.h"

#include "Common/KXCoreML/Store/KXCoreMLArchiveFlatFormat.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveUtils.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>
#include <cstring>

using namespace KXCoreMLArchiveFlat;

namespace {

/// Each index entry takes at least its name's byte count and its offset.
constexpr uint64_t kMinIndexEntryBytes = 16;

} // namespace

bool KXCoreMLArchiveReaderFlat::magicMatches(CFURLRef url)
{
    const KXStreamPtr stream = KXAdoptC(KXStreamCreateForFile(url, "rb"));
    char magic[kMagic.size()];
    return stream && KXStreamOpen(stream) == kKXNoError && KXStreamRead(stream, magic, sizeof magic) == kKXNoError
        && std::memcmp(magic, kMagic.data(), sizeof magic) == 0;
}

// Success with a null `stream` means a file of another kind; errors are kept for failed calls. On
// a match the stream stands right after the magic, where load reads on.
int KXCoreMLArchiveReaderFlat::createMagicReadStream(CFURLRef url, KXStreamPtr& stream)
{
    stream.reset();
    KXStreamPtr opened = KXAdoptC(KXStreamCreateForFile(url, "rb"));
    KX_REQUIRE(opened, kKXErrMemory);
    KX_TRY(KXStreamOpen(opened));
    KX_TRY(KXStreamSetByteOrder(opened, kKXByteOrderLittleEndian));
    char magic[kMagic.size()];
    KX_TRY(KXStreamRead(opened, magic, sizeof magic));
    if (std::memcmp(magic, kMagic.data(), sizeof magic) == 0)
        stream = std::move(opened);
    return kKXNoError;
}

// An absent block is no error here: `data` stays null and the caller decides. An unknown version
// is refused before the block is read.
int KXCoreMLArchiveReaderFlat::readBlockCopy(__KXStream* stream, CFDataPtr& data, uint64_t& version)
{
    data.reset();
    KX_TRY(KXStreamReadUInt64(stream, &version));
    KX_REQUIRE(version == kKXCoreMLArchiveScrambleNone || version == kKXCoreMLArchiveScrambleV2, kKXErrBadParam);
    CFDataPtr block;
    KX_TRY(KXStreamReadBlockCopy(stream, block.out()));
    if (!block)
        return kKXNoError;
    CFMutableDataPtr plain;
    // Decryption works in place, so it gets a mutable copy of the block.
    KX_TRY(KXCoreMLArchiveCreateMutableDataCopy(block, plain.out()));
    KX_TRY(KXCoreMLArchiveDecryptData(version, plain));
    data = std::move(plain);
    return kKXNoError;
}

int KXCoreMLArchiveReaderFlat::readStringCopy(__KXStream* stream, CFStringPtr& string)
{
    CFDataPtr bytes;
    KX_TRY(KXStreamReadBlockCopy(stream, bytes.out()));
    const QByteArray utf8 = bytes ? bytes->toQByteArray() : QByteArray();
    // A name that isn't UTF-8 would lose characters, and then stand for another entry.
    const QString text = QString::fromUtf8(utf8);
    // A lone byte FF decodes to U+FFFD, which encodes as the three bytes EF BF BD, so the
    // comparison fails.
    KX_REQUIRE(text.toUtf8() == utf8, kKXErrBadData);
    string = CFString::make(text);
    KX_REQUIRE(string, kKXErrMemory);
    return kKXNoError;
}

// The index's own version must equal `kIndexVersion`, while `version` returns the scramble version
// of its body. `length` is the size of the whole file.
int KXCoreMLArchiveReaderFlat::readFileIndex(__KXStream* stream, uint64_t length, std::vector<FileInfo>& files,
                                             uint64_t& version)
{
    files.clear();
    uint64_t indexVersion = 0;
    KX_TRY(KXStreamReadUInt64(stream, &indexVersion));
    KX_REQUIRE(indexVersion == kIndexVersion, kKXErrBadParam);

    CFDataPtr body;
    KX_TRY(readBlockCopy(stream, body, version));
    const KXStreamPtr index = KXAdoptC(KXStreamCreateForData(body));
    KX_REQUIRE(index, kKXErrMemory);
    KX_TRY(KXStreamSetByteOrder(index, kKXByteOrderLittleEndian));

    // A count of a million with 40 bytes left behind it reserves room for only 40 / 16 = 2
    // entries.
    uint64_t count = 0;
    KX_TRY(KXStreamReadUInt64(index, &count));
    // The entries are read one by one: a count larger than the body holds fails at the first entry that is missing.
    // Room is made for no more entries than the body can hold.
    files.reserve(size_t(std::min<uint64_t>(count, KXStreamGetRemaining(index) / kMinIndexEntryBytes)));
    for (uint64_t i = 0; i < count; ++i) {
        FileInfo info;
        KX_TRY(readStringCopy(index, info.name));
        KX_TRY(KXStreamReadUInt64(index, &info.offset));
        // Offset 0 is the magic's place, and in a file of 1000 bytes the last offset accepted is
        // 999.
        KX_REQUIRE(info.offset != 0 && info.offset < length, kKXErrBadParam);
        files.push_back(std::move(info));
    }
    return kKXNoError;
}

// Everything is read into locals and handed to the members only after the last check, so a failed
// load keeps the archive that was loaded before.
int KXCoreMLArchiveReaderFlat::load(CFURLRef url)
{
    KXStreamPtr stream;
    // A file of another kind gives no stream, which the stream's own calls then refuse.
    KX_TRY(createMagicReadStream(url, stream));

    uint64_t length = 0;
    KX_TRY(KXStreamGetLength2(stream, &length));
    uint64_t formatVersion = 0;
    KX_TRY(KXStreamReadUInt64(stream, &formatVersion));
    KX_REQUIRE(formatVersion == kFormatVersion, kKXErrBadParam);
    uint64_t indexOffset = 0;
    KX_TRY(KXStreamReadUInt64(stream, &indexOffset));
    KX_REQUIRE(indexOffset != 0 && indexOffset < length, kKXErrBadParam);

    KX_TRY(KXStreamSetPos2(stream, indexOffset));
    std::vector<FileInfo> files;
    uint64_t indexScramble = 0;
    KX_TRY(readFileIndex(stream, length, files, indexScramble));

    const auto manifestEntry = std::ranges::find_if(
        files, [](const FileInfo& info) { return info.name->isEqualTo(*kKXCoreMLArchiveManifestName); });
    KX_REQUIRE(manifestEntry != files.end(), kKXErrNotFound);
    KX_TRY(KXStreamSetPos2(stream, manifestEntry->offset));
    CFDataPtr manifestData;
    uint64_t manifestScramble = 0;
    KX_TRY(readBlockCopy(stream, manifestData, manifestScramble));
    KX_REQUIRE(manifestData, kKXErrNotFound);

    KXCoreMLManifest manifest;
    KX_TRY(KXCoreMLManifest::createManifest(manifestData, manifest));
    CFStringPtr name = KXCoreMLArchiveNameFromURL(url);
    KX_REQUIRE(name, kKXErrMemory);

    mName = std::move(name);
    mURL = KXRetainC(url);
    mManifest = std::move(manifest);
    mSizeOnDisk = length;
    mStream = std::move(stream);
    mFormatVersion = formatVersion;
    mFiles = std::move(files);
    // The two values come from different blocks: a scrambled index with a plain manifest sets the
    // version yet leaves `mEncryptEverything` false.
    mEncryptVersion = indexScramble;
    mEncryptEverything = manifestScramble != kKXCoreMLArchiveScrambleNone;
    return kKXNoError;
}

// Names come in index order, and a repeated name is listed again.
std::vector<CFStringPtr> KXCoreMLArchiveReaderFlat::fileNames() const
{
    std::vector<CFStringPtr> names;
    for (const FileInfo& info : mFiles)
        names.push_back(info.name);
    return names;
}

int KXCoreMLArchiveReaderFlat::extractDataCopy(CFStringRef name, CFDataRef* data)
{
    // Without a place for the result or a name to look for there is nothing to do; either would be read through.
    KX_REQUIRE(data, kKXErrBadParam);
    *data = nullptr;
    KX_REQUIRE(name, kKXErrBadParam);
    const auto entry
        = std::ranges::find_if(mFiles, [name](const FileInfo& info) { return info.name->isEqualTo(*name); });
    KX_REQUIRE(entry != mFiles.end() && mStream, kKXErrNotFound);

    // An earlier read has left the stream elsewhere, so the entry's offset is sought each time.
    KX_TRY(KXStreamSetPos2(mStream, entry->offset));
    CFDataPtr bytes;
    uint64_t version = 0;
    KX_TRY(readBlockCopy(mStream, bytes, version));
    KX_REQUIRE(bytes, kKXErrNotFound);
    *data = bytes.detach();
    return kKXNoError;
}

// The whole entry is in memory and unscrambled before the destination is touched, so a failed read
// writes nothing.
int KXCoreMLArchiveReaderFlat::extractToDisk(CFStringRef name, CFURLRef destination)
{
    CFDataPtr bytes;
    KX_TRY(extractDataCopy(name, bytes.out()));
    return KX_LOGGED(KXCoreMLArchiveWriteEntryFile(bytes, destination));
}

int KXCoreMLArchiveReaderFlat::extractPrefixToDisk(CFStringRef prefix, CFURLRef destination)
{
    for (const FileInfo& info : mFiles) {
        const std::optional<QString> rest = KXCoreMLArchiveNameBelowPrefix(info.name, prefix);
        if (!rest)
            continue;
        const CFURLPtr file = KXCoreMLArchiveCreateExtractionURL(destination, *rest);
        KX_REQUIRE(file, kKXErrBadPath);
        // The first failure ends the loop, and files written so far stay. The entry is looked up
        // again by name, so a repeated name gets the first entry's bytes each time.
        KX_TRY(extractToDisk(info.name, file));
    }
    return kKXNoError;
}
