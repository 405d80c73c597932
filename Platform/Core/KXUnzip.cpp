/*
 * Walks a zip archive with libzip by keeping the index of one current entry, on which the size,
 * name, read and extract calls act. `KXUnzipOpen` has to succeed first; the calls that choose an
 * entry all end in `select`, which either sets the index or clears it. Reading and extracting
 * share `readEntry`, which has the declared size checked and then passes decompressed chunks to a
 * callback that fills a buffer or writes a stream. A read starts at the beginning of the entry and
 * doesn't move the cursor.
 */
#include "Platform/Core/KXUnzip.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXStream.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/System/KXSystemErrors.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

struct __KXUnzip final : public CBaseCore {
    std::unique_ptr<zip_t, decltype(&zip_discard)> archive {nullptr, &zip_discard};
    uint64_t fileSize = 0;
    uint64_t entryCount = 0;
    // Set only while an archive is open, and then below `entryCount`. Functions that find it set
    // can therefore use the archive without testing that too.
    std::optional<uint64_t> current;

    int select(uint64_t index)
    {
        current = index < entryCount ? std::optional(index) : std::nullopt;
        return current ? kKXNoError : kKXErrNotFound;
    }
};

namespace {

/// Entries are found by index; the other word of a position only tells it from a zeroed one.
constexpr uint64_t kValidPosition = 1;

bool isOpen(const __KXUnzip* unzip)
{
    return unzip && unzip->archive;
}

/// Hands the first `limit` bytes of the current entry to `consume`, in chunks. The whole entry is checked if they
/// cover it.
template <class Consume>
int readEntry(__KXUnzip* unzip, uint64_t limit, Consume consume)
{
    uint64_t size = 0;
    // Also proves that an entry is current and its compression supported, which the lines below
    // rely on when they use `*unzip->current`.
    KX_TRY(KXUnzipCurrentFileUncompressedSize(unzip, &size));
    const std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(
        zip_fopen_index(unzip->archive.get(), *unzip->current, 0), &zip_fclose);
    KX_REQUIRE(entry, kKXErrBadData);

    constexpr size_t kChunkSize = 1 << 18;
    // The added byte keeps the buffer from being empty for an entry of size 0, since the read
    // after the loop needs room for one byte. An entry of 600000 bytes arrives as chunks of at
    // most 262144.
    std::vector<char> chunk(std::min<uint64_t>(kChunkSize, size + 1));
    for (uint64_t left = std::min(size, limit); left > 0;) {
        const zip_int64_t count = zip_fread(entry.get(), chunk.data(), std::min<uint64_t>(left, chunk.size()));
        // A count of 0 means that the data ends before its declared size, and a negative one that
        // it can't be decoded.
        KX_REQUIRE(count > 0, kKXErrBadData);
        KX_TRY(consume(chunk.data(), size_t(count)));
        left -= uint64_t(count);
    }
    // The checksum is compared by the read that meets the end.
    KX_REQUIRE(limit < size || zip_fread(entry.get(), chunk.data(), 1) == 0, kKXErrBadData);
    return kKXNoError;
}

} // namespace

__KXUnzip* KXUnzipCreate()
{
    return new __KXUnzip;
}

__KXUnzip* KXUnzipRetain(__KXUnzip* unzip)
{
    return KXRetainC(unzip).detach();
}

void KXUnzipRelease(__KXUnzip* unzip)
{
    KXAdoptC(unzip).reset();
}

int KXUnzipOpen(__KXUnzip* unzip, CFURLRef url)
{
    KX_REQUIRE(unzip && !CFURLToPath(url).isEmpty(), kKXErrBadParam);
    // The old archive goes before the new one is tried, so a failure from here on leaves nothing
    // open and no entry current.
    unzip->archive.reset();
    unzip->current.reset();

    const QFileInfo file(url->path());
    KX_REQUIRE(file.isFile(), kKXErrFileNotFound);
    KX_REQUIRE(file.isReadable(), kKXSystemErrAccessDenied);
    KX_REQUIRE(file.size() > 0, kKXErrBadData);
    unzip->archive.reset(zip_open(QFile::encodeName(url->path()).constData(), ZIP_RDONLY, nullptr));
    KX_REQUIRE(unzip->archive, kKXErrBadData);

    unzip->fileSize = uint64_t(file.size());
    unzip->entryCount = uint64_t(zip_get_num_entries(unzip->archive.get(), 0));
    // The result is dropped on purpose: an archive without entries still opens, with none current.
    unzip->select(0);
    return kKXNoError;
}

int KXUnzipGetFileCount(__KXUnzip* unzip, uint64_t* count)
{
    *count = 0;
    KX_REQUIRE(isOpen(unzip), kKXErrBadParam);
    *count = unzip->entryCount;
    return kKXNoError;
}

int KXUnzipSetFirstFileCurrent(__KXUnzip* unzip)
{
    KX_REQUIRE(isOpen(unzip), kKXErrBadParam);
    return unzip->select(0);
}

int KXUnzipSetNextFileCurrent(__KXUnzip* unzip)
{
    KX_REQUIRE(isOpen(unzip), kKXErrBadParam);
    // With no current entry the sum lies past the end, so the call keeps failing and doesn't start
    // over. Of three entries, index 2 leads to 3, which clears the cursor, and the next call tries
    // 4.
    return unzip->select(unzip->current.value_or(unzip->entryCount) + 1);
}

int KXUnzipSetFileCurrent(__KXUnzip* unzip, CFStringRef name)
{
    KX_REQUIRE(isOpen(unzip) && name, kKXErrBadParam);
    const zip_int64_t index = zip_name_locate(unzip->archive.get(), name->toStdString().c_str(), ZIP_FL_ENC_GUESS);
    // A name that isn't found becomes an index just past the last entry, so that `select` clears
    // the cursor and reports it.
    return unzip->select(index < 0 ? unzip->entryCount : uint64_t(index));
}

int KXUnzipSetCurrentFilePosition(__KXUnzip* unzip, const KXUnzipFilePosition& position)
{
    KX_REQUIRE(isOpen(unzip), kKXErrBadParam);
    return unzip->select(position.directoryOffset == kValidPosition ? position.index : unzip->entryCount);
}

int KXUnzipGetCurrentFilePosition(__KXUnzip* unzip, KXUnzipFilePosition* position)
{
    *position = {};
    KX_REQUIRE(unzip && unzip->current, kKXErrBadParam);
    *position = {kValidPosition, *unzip->current};
    return kKXNoError;
}

CFStringRef KXUnzipGetCurrentFileNameCopy(__KXUnzip* unzip)
{
    if (!unzip || !unzip->current)
        return nullptr;
    return CFStringCreateWithCString({}, zip_get_name(unzip->archive.get(), *unzip->current, ZIP_FL_ENC_GUESS));
}

int KXUnzipCurrentFileUncompressedSize(__KXUnzip* unzip, uint64_t* size)
{
    *size = 0;
    KX_REQUIRE(unzip && unzip->current, kKXErrBadParam);
    zip_stat_t entry;
    KX_REQUIRE(zip_stat_index(unzip->archive.get(), *unzip->current, 0, &entry) == 0, kKXErrBadData);
    KX_REQUIRE(entry.comp_method == ZIP_CM_STORE || entry.comp_method == ZIP_CM_DEFLATE, kKXErrUnsupported);

    constexpr uint64_t kBestDeflateRatio = 1032;
    const uint64_t ratio = entry.comp_method == ZIP_CM_STORE ? 1 : kBestDeflateRatio;
    // Bounding the stored size by the file's size comes first, which also keeps the product within
    // 64 bits. An entry of 100 stored bytes may declare at most 103200 when deflated, and 100 when
    // merely stored.
    KX_REQUIRE(entry.comp_size <= unzip->fileSize && entry.size <= entry.comp_size * ratio, kKXErrBadData);
    *size = entry.size;
    return kKXNoError;
}

int KXUnzipReadCurrentFile(__KXUnzip* unzip, void* buffer, uint64_t capacity, uint64_t* delivered)
{
    *delivered = 0;
    KX_REQUIRE(buffer || capacity == 0, kKXErrBadParam);
    uint64_t filled = 0;
    // A buffer smaller than the entry gets its beginning, and that counts as success. On failure
    // `*delivered` stays 0, though part of the buffer may already be overwritten.
    KX_TRY(readEntry(unzip, capacity, [&](const char* bytes, size_t count) {
        std::copy_n(bytes, count, static_cast<char*>(buffer) + filled);
        filled += count;
        return kKXNoError;
    }));
    *delivered = filled;
    return kKXNoError;
}

int KXUnzipExtractCurrentFile(__KXUnzip* unzip, CFURLRef destination)
{
    const KXStreamPtr file = KXAdoptC(KXStreamCreateForFile(destination, "wb"));
    KX_TRY(KXStreamOpen(file));
    // The limit can't be below the entry's size, so the checksum is compared before the stream is
    // closed. A failure returns without `KXStreamClose`, the call that would put the new file in
    // place.
    KX_TRY(readEntry(unzip, UINT64_MAX,
                     [&](const char* bytes, size_t count) { return KXStreamWrite(file, bytes, count); }));
    return KXStreamClose(file);
}
