/*
 * Turns a document's settings into one block of bytes and back. Writing goes through an in-memory
 * stream in a fixed order: header, summary, photo settings, user snapshots. No index is kept, so a
 * reader must take the sections in that same order and read or skip each one to reach the next.
 * Readers first test the header: bytes without the magic are parsed whole as a property list, or
 * loaded through a document when a summary is wanted. Failures travel up as status codes, and some
 * results may already be set when a later step fails.
 */
#include "Common/KXCoreEdit/Controllers/PCStackArchive.h"

#include "Common/KXCoreEdit/Controllers/PCStackCtrlrDoc.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreEdit/Controllers/PCStackSettings.h"
#include "Common/KXCoreEdit/Controllers/PCStackUserSnapshotMgrCollection.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackArchiveDelegates.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXCompression.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXStream.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFDictionary.h"

#include <cstring>
#include <limits>

// These names are stored in the archive and compared on reading, so changing one makes the
// archives already written with it unreadable.
const QString PCStackArchive::kSummarySection = QStringLiteral("DOC_SUMMARY_SECTION");
const QString PCStackArchive::kPhotoSettingsSection = QStringLiteral("PHOTO_SETTINGS_SECTION");
const QString PCStackArchive::kUserSnapshotsSection = QStringLiteral("USER_STACK_SNAPSHOTS_SECTION");

namespace {

/// The byte order of every integer of the archive and of its snapshot records.
constexpr int kArchiveByteOrder = kKXByteOrderLittleEndian;

/// The most bytes that one byte of LZW codes can stand for: codes are at least 9 bits wide and none stands for more
/// than the 4096 entries of the code table. A stored uncompressed size beyond this is damage, and is refused before
/// any memory is set aside for it.
constexpr uint64_t kMostLZWExpansion = 4096;

/// The compressed sizes are passed as 32 bits by every reader of the format, so no section may be larger.
constexpr uint64_t kMostSectionBytes = std::numeric_limits<uint32_t>::max();

// Every section starts with its name. A different name means the stream is not where the reader
// believes it is, or the sections are out of order, and gives kKXErrBadData before any size is
// taken from the wrong place.
int readSectionName(__KXStream* stream, const QString& expected)
{
    QString name;
    KX_TRY(KXQtStringUtils::readUTF8String(stream, name));
    KX_REQUIRE(name == expected, kKXErrBadData);
    return kKXNoError;
}

} // namespace

// With null data the stream starts out empty for writing, as createDocArchive uses it; with an
// archive it reads those bytes. The byte order is set here so that writer and readers cannot
// differ. The caller receives the one reference and must release it; on failure the stream is
// released here and the result stays null.
int PCStackArchive::createStreamAndOpen(CFDataRef data, __KXStream*& stream)
{
    stream = nullptr;
    KXStreamPtr made = KXAdoptC(KXStreamCreateForData(data));
    KX_REQUIRE(made, kKXErrMemory);
    KX_TRY(KXStreamSetByteOrder(made, kArchiveByteOrder));
    KX_TRY(KXStreamOpen(made));
    stream = made.detach();
    return kKXNoError;
}

// Writes the 19 characters of the magic without a closing zero, then the 4-byte version, so the
// first section begins at byte 23.
int PCStackArchive::writeHeader(__KXStream* stream)
{
    KX_TRY(KXStreamWrite(stream, kMagic, kMagicLength));
    return KX_LOGGED(KXStreamWriteUInt32(stream, kVersion));
}

// A missing magic is no failure: it returns kKXNoError with isBinary false, and the caller then
// treats the archive as the older form. Fewer than 23 bytes are refused for both forms. Afterwards
// the stream stands behind the version for a binary archive, but just behind the 19 bytes of the
// magic for the older form.
int PCStackArchive::readHeader(__KXStream* stream, bool& isBinary, unsigned& version)
{
    isBinary = false;
    version = 0;
    uint64_t length = 0;
    KX_TRY(KXStreamGetLength2(stream, &length));
    KX_REQUIRE(length >= kMagicLength + 4, kKXErrBadData);

    char magic[kMagicLength] {};
    KX_TRY(KXStreamRead(stream, magic, kMagicLength));
    // The magic is read as text up to its first zero byte.
    if (strnlen(magic, kMagicLength) != kMagicLength || std::memcmp(magic, kMagic, kMagicLength) != 0)
        return kKXNoError;
    isBinary = true;
    uint32_t stored = 0;
    KX_TRY(KXStreamReadUInt32(stream, &stored));
    version = stored;
    return kKXNoError;
}

// The size is unknown until the writer has run, so a zero holds its place and is overwritten
// afterwards. With the size at position 100, the content starts at 108; if it ends at 158, 50 is
// stored at 100. The 8 bytes of the size itself are not counted.
int PCStackArchive::writeIndeterminateSizeBlock(__KXStream* stream, const BlockWriter& writer)
{
    uint64_t sizePosition = 0;
    uint64_t contentStart = 0;
    uint64_t contentEnd = 0;
    KX_TRY(KXStreamGetPos2(stream, &sizePosition));
    KX_TRY(KXStreamWriteUInt64(stream, 0));
    KX_TRY(KXStreamGetPos2(stream, &contentStart));
    KX_TRY(writer(stream));
    KX_TRY(KXStreamGetPos2(stream, &contentEnd));
    KX_TRY(KXStreamSetPos2(stream, sizePosition));
    KX_TRY(KXStreamWriteUInt64(stream, contentEnd - contentStart));
    // Goes back to the end of the content; without this the next section would be written over the
    // bytes just behind the size.
    KX_TRY(KXStreamSetPos2(stream, contentEnd));
    return kKXNoError;
}

// The flag after the name selects the layout: 0 is followed by the property list as the stream
// writes it, 1 by the uncompressed size, the compressed size and the LZW bytes.
// createPropertyListFromSection mirrors both, so the two must change together.
int PCStackArchive::writePropertyListSection(__KXStream* stream, const QString& name, CFDictionaryRef info,
                                             bool compress) const
{
    KX_TRY(KXQtStringUtils::writeUTF8String(stream, name));
    KX_TRY(KXStreamWriteUInt32(stream, compress ? 1 : 0));
    const auto format = CFPropertyListFormat(mFormat);
    if (!compress)
        return KX_LOGGED(KXStreamWritePropertyList(stream, info, format));

    CFDataRef bytes = nullptr;
    KX_TRY(KXUtilsCreatePropertyListData(info, format, &bytes));
    const CFDataPtr held = CFDataPtr::adopt(bytes);
    const auto length = uint64_t(CFDataGetLength(held));
    // Stored ahead of the compressed block because the reader has to size its buffer before it
    // decompresses.
    KX_TRY(KXStreamWriteUInt64(stream, length));
    return KX_LOGGED(writeIndeterminateSizeBlock(stream, [&](__KXStream* out) -> int {
        KX_TRY(KXUtilsLZWCompress(CFDataGetBytePtr(held), size_t(length), out));
        return kKXNoError;
    }));
}

// The flag is always 0 here, and a size of 0 stands for no collection, which the reader reports as
// null rather than as an empty collection.
int PCStackArchive::writeUserSnapshotsSection(__KXStream* stream, const QString& name,
                                              const PCStackUserSnapshotMgrCollection* snapshots)
{
    KX_TRY(KXQtStringUtils::writeUTF8String(stream, name));
    KX_TRY(KXStreamWriteUInt32(stream, 0));
    if (!snapshots)
        return KX_LOGGED(KXStreamWriteUInt64(stream, 0));
    return KX_LOGGED(
        writeIndeterminateSizeBlock(stream, [snapshots](__KXStream* out) { return snapshots->write(out); }));
}

// Needs the settings dictionary, while null snapshots still produce their section, with size 0.
// The archive is handed out only after every section was written, so on failure it stays null.
int PCStackArchive::createDocArchive(const PCStackSettings& settings, bool compress, CFDictionaryRef settingsInfo,
                                     const PCStackUserSnapshotMgrCollection* snapshots, CFDataRef& archive) const
{
    archive = nullptr;
    KX_REQUIRE(settingsInfo, kKXErrNoObject);
    CFMutableDictionaryRef summary = nullptr;
    KX_TRY(settings.createSummaryInfo(summary));
    const CFDictionaryPtr heldSummary = CFDictionaryPtr::adopt(summary);

    __KXStream* raw = nullptr;
    KX_TRY(createStreamAndOpen(nullptr, raw));
    const KXStreamPtr stream = KXAdoptC(raw);
    KX_TRY(writeHeader(stream));
    // The summary is never compressed, whatever the caller asked for: skipSection expects the byte
    // count directly behind the flag, where a compressed section has its uncompressed size.
    KX_TRY(writePropertyListSection(stream, kSummarySection, heldSummary, false));
    KX_TRY(writePropertyListSection(stream, kPhotoSettingsSection, settingsInfo, compress));
    KX_TRY(writeUserSnapshotsSection(stream, kUserSnapshotsSection, snapshots));
    const CFDataRef written = KXStreamGetData(stream);
    KX_REQUIRE(written, kKXErrMemory);
    // The stream keeps its own reference to the data and drops it when it is released at the end
    // of this call, so the caller needs a reference of its own.
    archive = CFRetain(written);
    return kKXNoError;
}

namespace {

/// Writes a user snapshot's settings: as a document's, but never with the segment maps of AI masks.
class SnapshotCreateArchiveDelegate final : public IKXCoreStackCreateArchiveDelegate {
public:
    bool saveSegmentMap() override { return false; }
};

} // namespace

// The photo settings are always compressed, and no snapshots are passed, so a snapshot's archive
// never nests further ones.
int PCStackArchive::createUserSnapshotArchive(PCStackDocCtrlr* doc, CFDataRef& archive) const
{
    archive = nullptr;
    PCStackSettings settings;
    KX_TRY(doc->availableSettings2(false, 0, settings));
    SnapshotCreateArchiveDelegate delegate;
    __CFDictionary* rawInfo = nullptr;
    // The status is tested only after the dictionary is adopted, so one that was made before a
    // failure is still released.
    const int status = doc->createInfo(&delegate, rawInfo);
    const CFDictionaryPtr info = CFDictionaryPtr::adopt(rawInfo);
    KX_TRY(status);
    return KX_LOGGED(createDocArchive(settings, true, info.get(), nullptr, archive));
}

// Any flag other than 0 is read as compressed. On success the caller owns the dictionary; on
// failure the result is null.
int PCStackArchive::createPropertyListFromSection(__KXStream* stream, const QString& name, CFMutableDictionaryRef& info)
{
    info = nullptr;
    KX_TRY(readSectionName(stream, name));
    uint32_t compressed = 0;
    KX_TRY(KXStreamReadUInt32(stream, &compressed));

    CFPropertyListRef list = nullptr;
    if (compressed == 0) {
        KX_TRY(KXStreamReadPropertyListCopy(stream, kCFPropertyListMutableContainers, &list));
    } else {
        uint64_t uncompressedSize = 0;
        uint64_t compressedSize = 0;
        KX_TRY(KXStreamReadUInt64(stream, &uncompressedSize));
        KX_TRY(KXStreamReadUInt64(stream, &compressedSize));
        // Both sizes come from the archive: the compressed bytes must be there, and the uncompressed size must be
        // one that they can stand for, before the buffer is made.
        KX_REQUIRE(compressedSize <= KXStreamGetRemaining(stream) && compressedSize <= kMostSectionBytes,
                   kKXErrBadData);
        // Ten compressed bytes, for example, may claim at most 40960 uncompressed ones. The
        // compressed size was limited to 32 bits just before, so the product stays below 2 to the
        // power of 44 and cannot overflow.
        KX_REQUIRE(uncompressedSize <= kMostSectionBytes && uncompressedSize <= compressedSize * kMostLZWExpansion,
                   kKXErrBadData);
        const CFMutableDataPtr buffer = CFData::makeZeroed(CFIndex(uncompressedSize));
        KX_REQUIRE(buffer, kKXErrMemory);
        KX_TRY(KXUtilsLZWDecompress(stream, size_t(compressedSize), buffer->mutableBytes(), size_t(uncompressedSize)));
        KX_TRY(KXUtilsCreatePropertyListFromData(buffer, kCFPropertyListMutableContainers, &list));
    }
    // Well-formed property lists may also hold an array or a string at the top; such a list is
    // released by its holder and refused. The containers were requested as mutable, which is what
    // allows the constness to be cast away below.
    CFTypePtr held = CFTypePtr::adopt(list);
    CFMutableDictionaryRef dictionary = CFMutableCast<CFDictionary>(held.get());
    KX_REQUIRE(dictionary, kKXErrBadData);
    info = const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(held.detach()));
    return kKXNoError;
}

// The collection is assigned before it is read, so a failing read returns an error together with a
// collection that the caller must still release.
int PCStackArchive::createUserSnapshotCollectionFromSection(__KXStream* stream, const QString& name,
                                                            PCStackUserSnapshotMgrCollection*& snapshots)
{
    snapshots = nullptr;
    QString stored;
    KX_TRY(KXQtStringUtils::readUTF8String(stream, stored));
    uint32_t flag = 0;
    KX_TRY(KXStreamReadUInt32(stream, &flag));
    KX_REQUIRE(stored == name, kKXErrBadData);
    uint64_t size = 0;
    KX_TRY(KXStreamReadUInt64(stream, &size));
    if (size == 0)
        return kKXNoError;

    // The collection checks its own lengths; the section's size only says whether there is one.
    snapshots = KXMakeShared<PCStackUserSnapshotMgrCollection>().detach();
    return KX_LOGGED(snapshots->read(stream));
}

// Works only for a section whose flag is directly followed by its byte count, as the reading of
// the size shows; it must not be used on compressed photo settings.
int PCStackArchive::skipSection(__KXStream* stream, const QString& name)
{
    KX_TRY(readSectionName(stream, name));
    uint32_t flag = 0;
    KX_TRY(KXStreamReadUInt32(stream, &flag));
    uint64_t size = 0;
    KX_TRY(KXStreamReadUInt64(stream, &size));
    return KX_LOGGED(KXStreamSkip2(stream, size));
}

// The snapshots come last, so a caller that wants only the settings stops before them, and damage
// there does not affect it.
int PCStackArchive::createDocInfoBinary(__KXStream* stream, PCStackArchivePart part,
                                        CFMutableDictionaryRef& settingsInfo,
                                        PCStackUserSnapshotMgrCollection*& snapshots)
{
    KX_TRY(skipSection(stream, kSummarySection));
    KX_TRY(createPropertyListFromSection(stream, kPhotoSettingsSection, settingsInfo));
    if (part == kPCStackArchivePartAll)
        KX_TRY(createUserSnapshotCollectionFromSection(stream, kUserSnapshotsSection, snapshots));
    return kKXNoError;
}

// Both results are cleared first, then may be set even if an error is returned: the settings can
// be read before the snapshot section fails. Callers should therefore adopt both before they test
// the status, as dumpArchive does.
int PCStackArchive::createDocInfo(CFDataRef archive, PCStackArchivePart part, CFMutableDictionaryRef& settingsInfo,
                                  PCStackUserSnapshotMgrCollection*& snapshots) const
{
    settingsInfo = nullptr;
    snapshots = nullptr;
    KX_REQUIRE(archive, kKXErrNoObject);
    __KXStream* raw = nullptr;
    KX_TRY(createStreamAndOpen(archive, raw));
    const KXStreamPtr stream = KXAdoptC(raw);
    bool isBinary = false;
    unsigned version = 0;
    KX_TRY(readHeader(stream, isBinary, version));
    if (isBinary)
        return KX_LOGGED(createDocInfoBinary(stream, part, settingsInfo, snapshots));

    CFPropertyListRef list = nullptr;
    // Parses the archive's bytes from the start, not the stream, which readHeader has already
    // moved forward. The older form yields settings only, so the snapshots stay null whatever part
    // was asked for.
    KX_TRY(KXUtilsCreatePropertyListFromData(archive, kCFPropertyListMutableContainers, &list));
    CFTypePtr held = CFTypePtr::adopt(list);
    CFMutableDictionaryRef dictionary = CFMutableCast<CFDictionary>(held.get());
    KX_REQUIRE(dictionary, kKXErrBadData);
    settingsInfo = const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(held.detach()));
    return kKXNoError;
}

int PCStackArchive::createSettingsSummary(CFDataRef archive, const _KXRectF& canvasRect100,
                                          PCStackSettings& settings) const
{
    return createSettingsSummary(archive, canvasRect100, false, settings);
}

// The quick path reads just the first section and makes no use of the canvas rectangle. A full
// load builds a document for binary archives too, not only for the older form.
int PCStackArchive::createSettingsSummary(CFDataRef archive, const _KXRectF& canvasRect100, bool fullLoad,
                                          PCStackSettings& settings) const
{
    __KXStream* raw = nullptr;
    KX_TRY(createStreamAndOpen(archive, raw));
    const KXStreamPtr stream = KXAdoptC(raw);
    bool isBinary = false;
    unsigned version = 0;
    KX_TRY(readHeader(stream, isBinary, version));
    if (isBinary && !fullLoad) {
        CFMutableDictionaryRef summary = nullptr;
        const int status = createPropertyListFromSection(stream, kSummarySection, summary);
        const CFDictionaryPtr held = CFDictionaryPtr::adopt(summary);
        KX_TRY(status);
        return KX_LOGGED(settings.loadSummaryInfo(held));
    }
    // The older form has no summary: a document is loaded from the archive to say what it holds.
    const auto doc = KXMakeShared<PCStackDocCtrlr>();
    // An empty rectangle means that the caller gave none, and the document keeps its own. A given
    // one is set before the archive is loaded, and the filtered image rectangle is taken from the
    // document only after loading.
    if (!KXRectFEmpty(canvasRect100))
        if (PCStackCtrlrDoc* stack = doc->localStackCtrlr())
            stack->setCanvasRect100(canvasRect100);
    KX_TRY(doc->loadArchive(archive));
    KX_TRY(doc->availableSettings2(fullLoad, 0, settings));
    if (!KXRectFEmpty(canvasRect100))
        settings.setFilteredImageRectAt100(doc->filteredImageRectAt100());
    return kKXNoError;
}

// The whole archive is read, so a damaged snapshot section stops the dump although only the photo
// settings are written. Both results are held before the status is tested, which releases whatever
// was made before a failure.
int PCStackArchive::dumpArchive(CFDataRef archive, const KXQtPath& path) const
{
    CFMutableDictionaryRef info = nullptr;
    PCStackUserSnapshotMgrCollection* snapshots = nullptr;
    const int status = createDocInfo(archive, kPCStackArchivePartAll, info, snapshots);
    const CFDictionaryPtr heldInfo = CFDictionaryPtr::adopt(info);
    const PCStackUserSnapshotMgrCollectionPtr heldSnapshots = KXAdopt(snapshots);
    KX_TRY(status);
    const CFDataPtr xml = CFDataPtr::adopt(KXUtilsCreateXMLData(heldInfo));
    KX_REQUIRE(xml, kKXErrMemory);
    return KX_LOGGED(KXQtPathUtils::writeFileContents(xml.get(), path));
}
