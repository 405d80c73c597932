/*
 * Keeps vectors, each with a fixed-size key and an optional blob of data, in one memory-mapped
 * file, and finds the nearest ones by comparing the query with each stored vector. The lowest
 * layer owns the handle, the lock and the view; the middle one lays a header, a block allocator
 * and a linked list of slot chunks over it; the outer one guards that with a mutex and runs a
 * thread that commits once changes pause. Places in the file are kept as offsets, since growing it
 * can move the view. A commit writes the checksum that open() tests, so until then changed content
 * and checksum disagree.
 */
#include "Common/KXCoreML/Features/KXCoreMLVectorDatabase.h"

#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/System/KXSystemErrors.h"

#include <QByteArrayView>
#include <QCryptographicHash>

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// The code of a failed deletion or copy, as the system's error numbers map.
int fileError(const std::error_code& error)
{
    // A removal can return false without an error code, as it does for a file that is already
    // gone; that case becomes kKXErrGeneric.
    return error ? KXErrorFromErrno(error.value()) : kKXErrGeneric;
}

// The spelling is part of the format. validate() compares all eight bytes, the closing zero
// included, so with another spelling a writable open() would take existing files for corrupt and
// delete them.
constexpr char kMagic[8] = {'V', 'e', 't', 'o', 'r', 'D', 'B', 0};
// The version new files get. validate() accepts 1 up to this, and a writable open() brings older
// files up to it.
constexpr uint64_t kVersion = 3;
constexpr uint64_t kHeaderSize = 512;
// The sentinel block starts right behind the header and is the fixed head of the free list. It
// takes 32 bytes, which puts the first real block at 512 + 32 = 544.
constexpr uint64_t kSentinel = 512;
constexpr uint64_t kFirstBlock = 544;
constexpr uint64_t kSentinelSize = 32;
// The digest fills the last 16 bytes of the header: 496 + 16 = 512.
constexpr uint64_t kChecksumOffset = 496;

// Header fields.
constexpr uint64_t kVersionAt = 8;
constexpr uint64_t kVectorTypeAt = 16;
constexpr uint64_t kVectorSizeAt = 24;
constexpr uint64_t kKeySizeAt = 32;
constexpr uint64_t kFirstChunkAt = 40;
constexpr uint64_t kSlotTotalAt = 48;
// Holds a count from version 2 on; size() counts the slots of a version 1 file instead.
constexpr uint64_t kRecordCountAt = 56;
constexpr uint64_t kThumbnailOffsetAt = 64;
constexpr uint64_t kThumbnailSizeAt = 72;

// A block of the allocator: its size with bit 0 set while it is in use, the next and the previous free block, its
// payload, and its size again in its last 8 bytes.
constexpr uint64_t kBlockHeader = 24;
constexpr uint64_t kBlockNextAt = 8;
constexpr uint64_t kBlockPrevAt = 16;
// The smallest block is all bookkeeping: 24 bytes of header and 8 for the size at its end, with no
// payload.
constexpr uint64_t kMinBlockSize = 32;
// A chunk, the payload of a block: the next chunk, its free slots and its slot count, then its slots.
constexpr uint64_t kChunkFreeSlotsAt = 8;
constexpr uint64_t kChunkSlotCountAt = 16;
// A slot: its flags (bit 0 while it is in use), its number, its data's length and offset, its key, then its vector.
constexpr uint64_t kSlotNumberAt = 8;
constexpr uint64_t kSlotDataSizeAt = 16;
constexpr uint64_t kSlotDataOffsetAt = 24;
// Block sizes are multiples of 16, which leaves the low four bits free for the flag: a stored 145
// is a block of 144 bytes in use.
constexpr uint64_t kSizeMask = ~uint64_t(15);

// Copies the bytes rather than casting the pointer, as an offset need not be aligned. Numbers are
// stored in the machine's own byte order.
uint64_t get64(const unsigned char* data, uint64_t offset)
{
    uint64_t value;
    std::memcpy(&value, data + offset, 8);
    return value;
}

void put64(unsigned char* data, uint64_t offset, uint64_t value)
{
    std::memcpy(data + offset, &value, 8);
}

QByteArray digestOf(const KXCoreMLVectorDatabaseFile& file)
{
    // Only what follows the header is hashed. The digest can therefore be stored in the header
    // without changing itself, and a change to header fields alone leaves it as it was.
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (file.size() > kHeaderSize)
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(file.data() + kHeaderSize),
                                    qsizetype(file.size() - kHeaderSize)));
    return hash.result();
}

std::string utf8(const std::filesystem::path& path)
{
    return path.string();
}

struct Candidate {
    int64_t number;
    std::filesystem::path path;
};

std::filesystem::path backupPath(const std::filesystem::path& main, int64_t number)
{
    std::filesystem::path path = main;
    path += "bac" + std::to_string(number);
    return path;
}

/// The backups of the main file, newest first, behind the main file when it exists.
std::vector<Candidate> listCandidates(const std::filesystem::path& main, bool withMain)
{
    std::vector<Candidate> found;
    // A bare file name has no parent path, so the current folder is searched for it.
    const std::filesystem::path folder = main.has_parent_path() ? main.parent_path() : std::filesystem::path(".");
    const std::string prefix = main.filename().string() + "bac";
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error))
            continue;
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0)
            continue;
        // At most 18 digits are read, as any number of that length fits in 64 bits and std::stoll
        // can't throw for its range. A name with no digit after the prefix isn't a backup.
        size_t digits = prefix.size();
        while (digits < name.size() && digits - prefix.size() < 18 && name[digits] >= '0' && name[digits] <= '9')
            ++digits;
        if (digits == prefix.size())
            continue;
        found.push_back({std::stoll(name.substr(prefix.size(), digits - prefix.size())), it->path()});
    }
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.number > b.number; });
    // The main file gets the number -1, which no backup can have; open() tells it apart by that
    // sign.
    if (withMain && std::filesystem::exists(main, error))
        found.insert(found.begin(), {-1, main});
    return found;
}

void makeBackup(const std::filesystem::path& main)
{
    std::vector<Candidate> backups = listCandidates(main, false);
    // Numbers only go up: with backup 4 present the copy becomes backup 5, and then 4 is removed.
    const int64_t next = backups.empty() ? 0 : backups.front().number + 1;
    const std::filesystem::path target = backupPath(main, next);
    std::error_code error;
    if (!std::filesystem::copy_file(main, target, std::filesystem::copy_options::none, error))
        KXLogUTF8("Could not create VectorDB backup %s", utf8(target).c_str());
    // The folder is listed again, so the loop goes by what really exists. If the copy failed, the
    // newest earlier backup is the one left over, and it stays.
    backups = listCandidates(main, false);
    while (backups.size() > 1) {
        if (!std::filesystem::remove(backups.back().path, error) || error) {
            KXLogUTF8("Could not remove VectorDB backup %s", utf8(backups.back().path).c_str());
            return;
        }
        backups.pop_back();
    }
}

} // namespace

// MARK: - The mapped file

KXCoreMLVectorDatabaseFile::~KXCoreMLVectorDatabaseFile()
{
    close();
}

int KXCoreMLVectorDatabaseFile::open(const std::filesystem::path& path, uint64_t initialSize, bool readOnly,
                                     bool& created)
{
    created = false;
    // An object can be opened again: what it held is flushed and released first, while mReadOnly
    // still describes the old file.
    close();
    mReadOnly = readOnly;
    std::error_code error;
    const bool exists = std::filesystem::exists(path, error);
    if (exists) {
        mHandle = ::open(path.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    } else {
        // A reader never creates a file. For a writer, O_EXCL below makes the call fail if the
        // file has appeared since the check above.
        KX_REQUIRE(!readOnly, kKXErrFileNotFound);
        mHandle = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    }
    KX_REQUIRE(mHandle >= 0, kKXErrMemory);
    // A writer shares the file with nobody, readers only with readers.
    if (::flock(mHandle, (readOnly ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0) {
        ::close(mHandle);
        // LOCK_NB makes a taken lock fail at once instead of waiting. The handle is closed
        // directly, as there is no view yet.
        mHandle = -1;
        return KX_LOGGED(kKXErrMemory);
    }
    if (!exists) {
        // The new length reads as zeros; the caller sees `created` and writes the header.
        if (::ftruncate(mHandle, off_t(initialSize)) != 0) {
            close();
            return KX_LOGGED(kKXErrGeneric);
        }
        created = true;
    }
    struct stat info {};
    if (::fstat(mHandle, &info) != 0) {
        close();
        return KX_LOGGED(kKXErrGeneric);
    }
    // The length comes from the file itself, since initialSize applies only to one just created.
    mSize = uint64_t(info.st_size);
    const int mapped = map();
    if (mapped != kKXNoError)
        close();
    return mapped;
}

int KXCoreMLVectorDatabaseFile::map()
{
    KX_REQUIRE(mHandle >= 0, kKXErrBadParam);
    // mmap() refuses a length of zero, so an empty file opens without a view. data() then stays
    // null, which validate() reports as too small.
    if (mSize == 0)
        return kKXNoError;
    // A writable view reserves room to grow into, so that small growths need no new view. Nothing beyond the file's
    // length is ever touched.
    const uint64_t page = uint64_t(::sysconf(_SC_PAGESIZE));
    // A writable view spans twice the file or the file plus 64 MiB, whichever is more: 10 MiB get
    // 74 MiB, 100 MiB get 200 MiB. The next line rounds that up to whole pages.
    const uint64_t room = mReadOnly ? mSize : std::max(mSize * 2, mSize + (uint64_t(64) << 20));
    const uint64_t length = (room + page - 1) / page * page;
    void* view
        = ::mmap(nullptr, size_t(length), mReadOnly ? PROT_READ : PROT_READ | PROT_WRITE, MAP_SHARED, mHandle, 0);
    KX_REQUIRE(view != MAP_FAILED, kKXErrMemory);
    mData = static_cast<unsigned char*>(view);
    mMapped = length;
    return kKXNoError;
}

void KXCoreMLVectorDatabaseFile::unmap()
{
    // Unmaps the mapped length, which for a writer is larger than the file's size.
    if (mData)
        ::munmap(mData, size_t(mMapped));
    mData = nullptr;
    mMapped = 0;
}

// Lengthens the file and returns the offset where the new bytes begin, which is the old size; 0
// means failure. The view may move, so a pointer taken from data() before the call must not be
// used after it.
uint64_t KXCoreMLVectorDatabaseFile::grow(uint64_t bytes)
{
    if (mHandle < 0 || mReadOnly || bytes == 0)
        return 0;
    const uint64_t old = mSize;
    if (::ftruncate(mHandle, off_t(old + bytes)) != 0)
        return 0;
    // The reserved room covers the new length: the view stays where it is and the longer file
    // backs more of it.
    if (mData && old + bytes <= mMapped) {
        mSize = old + bytes;
        return old;
    }
    unmap();
    mSize = old + bytes;
    if (map() != kKXNoError) {
        // With no larger view to be had, size and length go back to the old values and the file is
        // mapped as before, so the database can go on without the new space.
        mSize = old;
        (void)::ftruncate(mHandle, off_t(old));
        (void)map();
        return 0;
    }
    return old;
}

void KXCoreMLVectorDatabaseFile::flush()
{
    // MS_ASYNC only schedules the writing and doesn't wait for the disk.
    if (mData && !mReadOnly)
        ::msync(mData, size_t(mSize), MS_ASYNC);
}

void KXCoreMLVectorDatabaseFile::close()
{
    // The flush needs the view and so comes before unmap(). Closing the handle also gives up the
    // lock.
    if (!mReadOnly)
        flush();
    unmap();
    if (mHandle >= 0)
        ::close(mHandle);
    mHandle = -1;
    mSize = 0;
}

// MARK: - The format

KXCoreMLVectorDatabaseImpl::~KXCoreMLVectorDatabaseImpl()
{
    // The commit has to come first: closing the file flushes it but doesn't write a checksum.
    commit();
    if (mFile)
        mFile->close();
}

// Neither this nor write64() checks the offset. Callers prove it with inFile(), chunkOK() or
// dataOK() first, or use a fixed place in the header.
uint64_t KXCoreMLVectorDatabaseImpl::read64(uint64_t offset) const
{
    return get64(mFile->data(), offset);
}

void KXCoreMLVectorDatabaseImpl::write64(uint64_t offset, uint64_t value)
{
    put64(mFile->data(), offset, value);
}

bool KXCoreMLVectorDatabaseImpl::inFile(uint64_t offset, uint64_t length) const
{
    const uint64_t size = mFile ? mFile->size() : 0;
    // Written with a subtraction because offset + length could wrap: in a file of 1000 bytes,
    // offset 600 with a length of 2^64 - 100 would add up to 500 and pass.
    return offset <= size && length <= size - offset;
}

uint64_t KXCoreMLVectorDatabaseImpl::vectorSize() const
{
    return KXCoreMLTensorDataTypeSize(mDataType) * uint64_t(mShape.numel());
}

bool KXCoreMLVectorDatabaseImpl::validate(const KXCoreMLVectorDatabaseOptions& options,
                                          const std::filesystem::path& path, const KXCoreMLVectorDatabaseFile& file)
{
    const std::string name = utf8(path);
    // The size is tested before anything is read, as the checks below go straight to header
    // offsets.
    if (file.size() < kFirstBlock || !file.data()) {
        KXLogUTF8("Corrupt VectorDB %s too small", name.c_str());
        return false;
    }
    const unsigned char* data = file.data();
    if (std::memcmp(data, kMagic, sizeof kMagic) != 0) {
        KXLogUTF8("Corrupt VectorDB %s incorrect magic", name.c_str());
        return false;
    }
    const uint64_t version = get64(data, kVersionAt);
    if (version < 1 || version > kVersion) {
        KXLogUTF8("Corrupt VectorDB %s invalid version", name.c_str());
        return false;
    }
    // The type is widened with its sign, exactly as open() stores it; both places have to change
    // together.
    if (get64(data, kVectorTypeAt) != uint64_t(int64_t(int32_t(options.dataType)))) {
        KXLogUTF8("Corrupt VectorDB %s invalid vector type", name.c_str());
        return false;
    }
    // Only the byte size of a vector is stored, not its shape. A shape of 2 x 8 and one of 16
    // elements of the same type pass alike.
    if (get64(data, kVectorSizeAt) != KXCoreMLTensorDataTypeSize(options.dataType) * uint64_t(options.shape.numel())) {
        KXLogUTF8("Corrupt VectorDB %s vector shape miss-match", name.c_str());
        return false;
    }
    if (get64(data, kKeySizeAt) != options.keySize) {
        KXLogUTF8("Corrupt VectorDB %s primary key size miss-match", name.c_str());
        return false;
    }
    // Earlier versions carry no checksum, so for them the header fields are all that is compared.
    if (version >= 3) {
        const QByteArray stored(reinterpret_cast<const char*>(data + kChecksumOffset), 16);
        const QByteArray computed = digestOf(file);
        if (stored != computed) {
            KXLogUTF8("Corrupt VectorDB %s checksums don't match header: '%s' file: '%s'", name.c_str(),
                      stored.toHex().constData(), computed.toHex().constData());
            return false;
        }
    }
    return true;
}

void KXCoreMLVectorDatabaseImpl::writeChecksum()
{
    const QByteArray digest = digestOf(*mFile);
    std::memcpy(mFile->data() + kChecksumOffset, digest.constData(), 16);
}

// Makes the file valid again after changes: first the digest over the current content, then the
// flush, then the count of changes back to zero. With nothing changed it returns at once, which
// spares hashing the whole file.
void KXCoreMLVectorDatabaseImpl::commit()
{
    if (!mFile || !mFile->data() || mReadOnly || mDirtyCount == 0)
        return;
    writeChecksum();
    mFile->flush();
    mDirtyCount = 0;
}

// Opens in stages: a writer first picks a sound file and settles the backups, then the file is
// opened for good, and an older version is upgraded. The members are set only after the file has
// passed, and the upgrade relies on them.
int KXCoreMLVectorDatabaseImpl::open(const KXCoreMLVectorDatabaseOptions& options, const std::filesystem::path& path)
{
    KX_REQUIRE(options.shape.numel() > 0, kKXErrBadParam);
    KX_REQUIRE(options.dataType != kKXCoreMLTensorNone, kKXErrBadParam);
    // A chunk of no slots would take its first entry past its own block.
    KX_REQUIRE(options.vectorsPerChunk > 0, kKXErrBadParam);
    std::error_code error;
    if (!options.readOnly) {
        // Recovery: the main file, else the newest backup that is sound.
        const std::vector<Candidate> candidates = listCandidates(path, true);
        // Points into `candidates`, which therefore must not change until the restore below is
        // done.
        const Candidate* valid = nullptr;
        for (const Candidate& candidate : candidates) {
            KXCoreMLVectorDatabaseFile file;
            bool created = false;
            KX_TRY(file.open(candidate.path, kFirstBlock, false, created));
            const bool sound = validate(options, candidate.path, file);
            // Closed before the file is backed up, removed or opened again; the lock it holds
            // would make that later open fail.
            file.close();
            if (sound) {
                valid = &candidate;
                break;
            }
            KXLogUTF8("Removing corrupt VectorDB %s", utf8(candidate.path).c_str());
            if (!std::filesystem::remove(candidate.path, error) || error) {
                KXLogUTF8("Could not remove corrupt VectorDB %s", utf8(candidate.path).c_str());
                return KX_LOGGED(fileError(error));
            }
        }
        // A sound main file is copied as the new backup before this session changes it. If no
        // candidate was sound, all of them have been removed by now and the open below creates an
        // empty database.
        if (valid && valid->number < 0) {
            makeBackup(path);
        } else if (valid) {
            KXLogUTF8("Restoring VectorDB %s from backup %s", utf8(path).c_str(), utf8(valid->path).c_str());
            if (std::filesystem::exists(path, error) && !std::filesystem::remove(path, error)) {
                KXLogUTF8("Could not remove corrupt VectorDB %s", utf8(path).c_str());
                return KX_LOGGED(fileError(error));
            }
            if (!std::filesystem::copy_file(valid->path, path, std::filesystem::copy_options::none, error)) {
                KXLogUTF8("Could not copy VectorDB backup %s to %s", utf8(valid->path).c_str(), utf8(path).c_str());
                return KX_LOGGED(fileError(error));
            }
        }
    }

    auto file = std::make_unique<KXCoreMLVectorDatabaseFile>();
    bool created = false;
    KX_TRY(file->open(path, kFirstBlock, options.readOnly, created));
    if (created) {
        KX_REQUIRE(file->size() >= kFirstBlock && file->data(), kKXErrGeneric);
        unsigned char* data = file->data();
        // The zeros mean no chunk, no record and no thumbnail, since an offset of 0 stands for
        // none throughout.
        std::memset(data, 0, kFirstBlock);
        std::memcpy(data, kMagic, sizeof kMagic);
        put64(data, kVersionAt, kVersion);
        put64(data, kVectorTypeAt, uint64_t(int64_t(int32_t(options.dataType))));
        put64(data, kVectorSizeAt, KXCoreMLTensorDataTypeSize(options.dataType) * uint64_t(options.shape.numel()));
        put64(data, kKeySizeAt, options.keySize);
        // An empty free list is the sentinel linked to itself both ways. Its in-use bit is set in
        // both of its sizes, so free() never merges the first block with it.
        put64(data, kSentinel, kSentinelSize | 1);
        put64(data, kSentinel + kBlockNextAt, kSentinel);
        put64(data, kSentinel + kBlockPrevAt, kSentinel);
        put64(data, kSentinel + kSentinelSize - 8, kSentinelSize | 1);
        const QByteArray digest = digestOf(*file);
        std::memcpy(data + kChecksumOffset, digest.constData(), 16);
        file->flush();
    }
    // Readers skipped the recovery, so this is their only check. They get an error for a bad file,
    // and nothing is deleted or restored.
    if (options.readOnly && !validate(options, path, *file)) {
        KXLogUTF8("Corrupt read only VectorDB %s", utf8(path).c_str());
        return KX_LOGGED(kKXErrGeneric);
    }
    mShape = options.shape;
    mDataType = options.dataType;
    mKeySize = options.keySize;
    mVectorsPerChunk = options.vectorsPerChunk;
    mReadOnly = options.readOnly;
    mFile = std::move(file);
    mPath = path;
    mDirtyCount = 0;
    if (!mReadOnly && !created) {
        // The count is taken while the version still reads 1, when size() walks the slots. After
        // the version is raised it would return the header field, which version 1 doesn't fill.
        if (read64(kVersionAt) == 1) {
            write64(kRecordCountAt, size());
            write64(kVersionAt, 2);
            ++mDirtyCount;
        }
        // A version 1 file passes through here as well. Version 3 promises a checksum, and the
        // commit below writes it because the count of changes is no longer zero.
        if (read64(kVersionAt) == 2) {
            write64(kVersionAt, 3);
            ++mDirtyCount;
        }
        commit();
    }
    return kKXNoError;
}

// Writes the size at both ends of the block, so that free() can find a block's start from the one
// behind it. For 144 bytes in use, 145 goes to offset 0 and offset 136 of the block.
void KXCoreMLVectorDatabaseImpl::writeSizes(uint64_t block, uint64_t sizeAndFlag)
{
    write64(block, sizeAndFlag);
    write64(block + (sizeAndFlag & kSizeMask) - 8, sizeAndFlag);
}

void KXCoreMLVectorDatabaseImpl::unlink(uint64_t block)
{
    // The list is a ring through the sentinel, so the first and last blocks need no special case.
    // Both links have to be checked beforehand, as they are written through here.
    const uint64_t next = read64(block + kBlockNextAt);
    const uint64_t prev = read64(block + kBlockPrevAt);
    write64(prev + kBlockNextAt, next);
    write64(next + kBlockPrevAt, prev);
}

// Takes the smallest free block that fits, or lengthens the file if none does, and returns the
// offset of the payload behind the block's header. The content is whatever was there before. It
// can call grow(), so pointers into the view don't survive it.
int KXCoreMLVectorDatabaseImpl::allocate(uint64_t bytes, uint64_t& payload)
{
    payload = 0;
    KX_REQUIRE(bytes < (uint64_t(1) << 62), kKXErrBadParam);
    // Adds the 32 bytes of bookkeeping and rounds up to 16: 100 bytes need (100 + 47) rounded down
    // to 144, of which 112 are payload.
    const uint64_t size = (bytes + 47) & kSizeMask;
    uint64_t best = 0;
    uint64_t bestLength = 0;
    // Every link and length is checked against the file, and the walk can't loop for ever.
    uint64_t steps = mFile->size() / 32 + 2;
    for (uint64_t block = read64(kSentinel + kBlockNextAt); block != kSentinel; block = read64(block + kBlockNextAt)) {
        KX_REQUIRE(steps-- > 0 && block >= kFirstBlock && inFile(block, kMinBlockSize), kKXErrBadData);
        const uint64_t head = read64(block);
        const uint64_t length = head & kSizeMask;
        KX_REQUIRE((head & 1) == 0 && length >= kMinBlockSize && inFile(block, length)
                       && read64(block + length - 8) == head,
                   kKXErrBadData);
        const uint64_t next = read64(block + kBlockNextAt);
        const uint64_t prev = read64(block + kBlockPrevAt);
        KX_REQUIRE((next == kSentinel || (next >= kFirstBlock && inFile(next, kMinBlockSize)))
                       && (prev == kSentinel || (prev >= kFirstBlock && inFile(prev, kMinBlockSize))),
                   kKXErrBadData);
        if (length >= size && (best == 0 || length <= bestLength)) {
            best = block;
            bestLength = length;
        }
    }
    uint64_t block = 0;
    // A block is split only if at least 48 bytes stay free. For a need of 144, a block of 176 is
    // given whole and one of 208 leaves 64.
    if (best != 0 && bestLength < size + 48) {
        writeSizes(best, bestLength | 1);
        unlink(best);
        block = best;
    } else if (best != 0) {
        // The tail is given away and the front stays free, so the front keeps its place in the
        // list and only its size changes.
        writeSizes(best, bestLength - size);
        block = best + bestLength - size;
        writeSizes(block, size | 1);
    } else {
        block = mFile->grow(size);
        KX_REQUIRE(block != 0, kKXErrGeneric);
        writeSizes(block, size | 1);
    }
    payload = block + kBlockHeader;
    return kKXNoError;
}

// Gives a payload's block back and merges it with free neighbours, so that no two free blocks are
// left side by side by this call. A payload of 0 is accepted and does nothing, which lets callers
// pass on an offset that was never set.
int KXCoreMLVectorDatabaseImpl::free(uint64_t payload)
{
    if (payload == 0)
        return kKXNoError;
    KX_REQUIRE(payload >= kFirstBlock, kKXErrBadParam);
    uint64_t block = payload - kBlockHeader;
    KX_REQUIRE(block >= kFirstBlock && inFile(block, kMinBlockSize), kKXErrBadData);
    const uint64_t head = read64(block);
    uint64_t length = head & kSizeMask;
    KX_REQUIRE((head & 1) && length >= kMinBlockSize && inFile(block, length) && read64(block + length - 8) == head,
               kKXErrBadData);
    // Clears the in-use bit at both ends. Freeing the same payload again then fails the check
    // above, as long as its bytes haven't been reused.
    writeSizes(block, length);

    // The 8 bytes in front are the closing size of the previous block. For the first block they
    // belong to the sentinel, which reads as in use.
    const uint64_t before = read64(block - 8);
    const uint64_t beforeLength = before & kSizeMask;
    const bool beforeFree = (before & 1) == 0 && beforeLength >= 32 && block - kFirstBlock >= beforeLength
                         && read64(block - beforeLength) == before;
    const uint64_t after = block + length;
    bool afterFree = false;
    uint64_t afterLength = 0;
    // The last block of the file has nothing behind it, and then there is nothing to merge.
    if (inFile(after, kBlockHeader)) {
        const uint64_t afterHead = read64(after);
        afterLength = afterHead & kSizeMask;
        afterFree = (afterHead & 1) == 0 && afterLength >= 32 && inFile(after, afterLength);
    }
    if (afterFree)
        unlink(after);
    else
        afterLength = 0;
    // The block in front is already in the list, so it just grows: 64 free in front, 144 freed and
    // 48 free behind become one block of 256.
    if (beforeFree) {
        writeSizes(block - beforeLength, beforeLength + length + afterLength);
        return kKXNoError;
    }
    length += afterLength;
    writeSizes(block, length);
    // Read only after the unlinking above, which may have changed the first entry. In an empty
    // list this is the sentinel itself, and the same writes still hold.
    const uint64_t first = read64(kSentinel + kBlockNextAt);
    write64(block + kBlockNextAt, first);
    write64(block + kBlockPrevAt, kSentinel);
    write64(first + kBlockPrevAt, block);
    write64(kSentinel + kBlockNextAt, block);
    return kKXNoError;
}

bool KXCoreMLVectorDatabaseImpl::chunkOK(uint64_t chunk, uint64_t& slotCount) const
{
    slotCount = 0;
    if (chunk < kFirstBlock + kBlockHeader || !inFile(chunk, kChunkHeaderSize))
        return false;
    slotCount = read64(chunk + kChunkSlotCountAt);
    // Dividing the room by the slot size avoids a product that a damaged count could make
    // overflow. Once this holds, each slot of the chunk lies inside the file.
    const uint64_t room = (mFile->size() - chunk - kChunkHeaderSize) / slotSize();
    return slotCount <= room && read64(chunk + kChunkFreeSlotsAt) <= slotCount;
}

bool KXCoreMLVectorDatabaseImpl::dataOK(uint64_t slot) const
{
    const uint64_t size = read64(slot + kSlotDataSizeAt);
    const uint64_t offset = read64(slot + kSlotDataOffsetAt);
    // A slot without data passes whatever its offset says, as nobody reads the offset then.
    return size == 0 || (offset >= kFirstBlock + kBlockHeader && inFile(offset, size));
}

/// Walks the chunks newest first, each chunk's slotCount in order, checking each chunk against the file.
#define KX_FOR_EACH_CHUNK(chunk, slotCount)                                                                            \
    for (uint64_t chunk = read64(kFirstChunkAt), slotCount = 0, steps_ = mFile->size() / chunkBytes_ + 2; chunk != 0;  \
         chunk = read64(chunk + 0))                                                                                    \
        if (!(steps_-- > 0 && chunkOK(chunk, slotCount)))                                                              \
            return KX_LOGGED(kKXErrBadData);                                                                           \
        else

// With a key it looks through all chunks for the slot in use that holds it; failing that, it
// returns the last free slot it passed. Without a key it returns the first free slot. A slot of 0
// means that there is no room and a new chunk is needed.
int KXCoreMLVectorDatabaseImpl::findSlot(const unsigned char* key, uint64_t keyLength, uint64_t& slot,
                                         uint64_t& chunkOf, bool& used) const
{
    slot = 0;
    chunkOf = 0;
    used = false;
    const uint64_t size = slotSize();
    // The chunk loop below takes this name from the scope around it and divides by it, so it has
    // to exist and be at least 1.
    const uint64_t chunkBytes_ = std::max<uint64_t>(chunkPayload() / 2, 1);
    const bool keyed = key && keyLength > 0;
    KX_FOR_EACH_CHUNK(chunk, slotCount)
    {
        // Full chunks are skipped only without a key, since a key may well sit in a full one.
        if (!keyed && read64(chunk + kChunkFreeSlotsAt) == 0)
            continue;
        for (uint64_t i = 0; i < slotCount; ++i) {
            const uint64_t at = chunk + kChunkHeaderSize + i * size;
            const bool inUse = read64(at) & 1;
            if (!keyed) {
                if (!inUse) {
                    slot = at;
                    chunkOf = chunk;
                    return kKXNoError;
                }
                continue;
            }
            if (inUse && std::memcmp(mFile->data() + at + kSlotHeaderSize, key, size_t(keyLength)) == 0) {
                slot = at;
                chunkOf = chunk;
                used = true;
                return kKXNoError;
            }
            if (!inUse) {
                slot = at;
                chunkOf = chunk;
            }
        }
    }
    return kKXNoError;
}

// Stores a record, or replaces the data of the one with the same key. A known key keeps the vector
// it has, and a call without data leaves its old data alone. With a key size of 0 nothing can
// match, so each call adds a record.
int KXCoreMLVectorDatabaseImpl::put(const KXCoreMLTensor& vector, const unsigned char* key, uint64_t keyLength,
                                    const unsigned char* data, uint64_t dataLength)
{
    // Counted before the checks and before the first write, so a put that fails halfway through
    // still leads to a new checksum.
    ++mDirtyCount;
    KX_REQUIRE(!mReadOnly, kKXErrBadParam);
    KX_REQUIRE(vector.dtype() == mDataType && vector.shape() == mShape && keyLength == mKeySize, kKXErrBadParam);
    KX_REQUIRE(key || keyLength == 0, kKXErrBadParam);
    // The vector is copied into a tensor of its own because the store below reads vectorSize()
    // bytes in one run.
    KXCoreMLTensor dense(mShape, mDataType);
    KX_TRY(dense.copy(vector));

    uint64_t slot = 0;
    uint64_t chunk = 0;
    bool used = false;
    KX_TRY(findSlot(key, keyLength, slot, chunk, used));
    if (slot == 0) {
        // A new chunk, linked in front once it is complete.
        KX_TRY(allocate(chunkPayload(), chunk));
        std::memset(mFile->data() + chunk, 0, size_t(chunkPayload()));
        // Slot numbers run on across chunks: with 100 slots in a chunk, the first holds 0 to 99
        // and the second 100 to 199.
        const uint64_t total = read64(kSlotTotalAt);
        write64(chunk + kChunkFreeSlotsAt, mVectorsPerChunk);
        write64(chunk + kChunkSlotCountAt, mVectorsPerChunk);
        for (uint64_t i = 0; i < mVectorsPerChunk; ++i)
            write64(chunk + kChunkHeaderSize + i * slotSize() + kSlotNumberAt, total + i);
        write64(chunk, read64(kFirstChunkAt));
        write64(kFirstChunkAt, chunk);
        write64(kSlotTotalAt, total + mVectorsPerChunk);
        // All slots of a new chunk are free, so its first one is taken.
        slot = chunk + kChunkHeaderSize;
    }
    if (!used) {
        std::memcpy(mFile->data() + slot + kSlotHeaderSize + mKeySize, dense.data(), size_t(vectorSize()));
        if (keyLength > 0)
            std::memcpy(mFile->data() + slot + kSlotHeaderSize, key, size_t(keyLength));
        write64(kRecordCountAt, read64(kRecordCountAt) + 1);
        // The slot is marked in use only after its vector and key are in place. The free count has
        // to follow the flag, because findSlot() skips chunks whose count is 0.
        write64(slot, read64(slot) | 1);
        write64(chunk + kChunkFreeSlotsAt, read64(chunk + kChunkFreeSlotsAt) - 1);
    }
    if (data && dataLength > 0) {
        // The old blob is detached before the new one is made, so a failure leaves the slot without data.
        const uint64_t old = dataOK(slot) ? read64(slot + kSlotDataOffsetAt) : 0;
        write64(slot + kSlotDataSizeAt, 0);
        write64(slot + kSlotDataOffsetAt, 0);
        KX_TRY(free(old));
        uint64_t payload = 0;
        KX_TRY(allocate(dataLength, payload));
        // data() is asked for again, as the allocation may have moved the view; `slot` is an
        // offset and still holds.
        std::memcpy(mFile->data() + payload, data, size_t(dataLength));
        write64(slot + kSlotDataSizeAt, dataLength);
        write64(slot + kSlotDataOffsetAt, payload);
    }
    return kKXNoError;
}

// A key of the wrong length is simply not found, which is no error. An error comes only from a
// damaged chunk list.
int KXCoreMLVectorDatabaseImpl::contains(const unsigned char* key, uint64_t keyLength, bool& found)
{
    found = false;
    if (keyLength != mKeySize || (!key && keyLength > 0))
        return kKXNoError;
    const uint64_t size = slotSize();
    const uint64_t chunkBytes_ = std::max<uint64_t>(chunkPayload() / 2, 1);
    KX_FOR_EACH_CHUNK(chunk, slotCount)
    {
        for (uint64_t i = 0; i < slotCount; ++i) {
            const uint64_t at = chunk + kChunkHeaderSize + i * size;
            if ((read64(at) & 1) && std::memcmp(mFile->data() + at + kSlotHeaderSize, key, size_t(keyLength)) == 0) {
                found = true;
                return kKXNoError;
            }
        }
    }
    return kKXNoError;
}

namespace {

/// The sum of |query - stored| over `count` elements of type T, in order, in 32-bit floats; a stored vector need not
/// be aligned.
template <class T>
float l1Distance(const unsigned char* query, const unsigned char* stored, size_t count)
{
    // For a query of 0.5, 1, 2 and a stored 0, 3, 2 the result is 0.5 + 2 + 0 = 2.5.
    float total = 0;
    for (size_t i = 0; i < count; ++i) {
        T wanted;
        T value;
        std::memcpy(&wanted, query + i * sizeof(T), sizeof(T));
        std::memcpy(&value, stored + i * sizeof(T), sizeof(T));
        // Both are turned into floats before the subtraction, so unsigned elements can't wrap: 3
        // and 5 are 2 apart.
        total += std::fabs(float(wanted) - float(value));
    }
    return total;
}

using Distance = float (*)(const unsigned char*, const unsigned char*, size_t);

/// The distance of the elements of `type`; null for a type without a C++ counterpart.
Distance distanceOf(KXCoreMLTensorDataType type)
{
    Distance distance = nullptr;
    KXCoreMLVisitDataType(type, [&](auto zero) { distance = &l1Distance<decltype(zero)>; });
    return distance;
}

struct Scored {
    float distance;
    uint64_t slot;
};

} // namespace

// Compares the query with each slot in use and keeps the `count` nearest, which come out nearest
// first. There are fewer results if fewer records exist.
int KXCoreMLVectorDatabaseImpl::searchCopy(const KXCoreMLTensor& query, uint64_t count,
                                           std::vector<KXCoreMLVectorSearchResult>& results)
{
    results.clear();
    if (count == 0)
        return kKXNoError;
    // The query is read as the stored vectors are: one of another shape or type would be read past its end.
    KX_REQUIRE(query.dtype() == mDataType && query.shape() == mShape, kKXErrBadParam);
    const Distance distance = distanceOf(mDataType);
    KX_REQUIRE(distance, kKXErrBadParam);
    KXCoreMLTensor dense(mShape, mDataType);
    KX_TRY(dense.copy(query));
    const auto* values = static_cast<const unsigned char*>(dense.data());
    const size_t elements = size_t(mShape.numel());

    // Ordering by the smaller distance puts the farthest kept record at the front of the heap,
    // which is the one to drop next.
    const auto farther = [](const Scored& a, const Scored& b) { return a.distance < b.distance; };
    std::vector<Scored> heap;
    // The reservation is capped at 1048576 entries, so a huge count doesn't claim memory for
    // records that may not exist.
    heap.reserve(size_t(std::min<uint64_t>(count, 1 << 20)));
    const uint64_t size = slotSize();
    const uint64_t chunkBytes_ = std::max<uint64_t>(chunkPayload() / 2, 1);
    // The pointer can be kept for the whole search, since nothing here grows the file.
    const unsigned char* data = mFile->data();
    KX_FOR_EACH_CHUNK(chunk, slotCount)
    {
        for (uint64_t i = 0; i < slotCount; ++i) {
            const uint64_t at = chunk + kChunkHeaderSize + i * size;
            if (!(get64(data, at) & 1))
                continue;
            const float apart = distance(values, data + at + kSlotHeaderSize + mKeySize, elements);
            if (heap.size() < count) {
                heap.push_back({apart, at});
                std::push_heap(heap.begin(), heap.end(), farther);
            } else if (heap.front().distance > apart) {
                std::pop_heap(heap.begin(), heap.end(), farther);
                heap.back() = {apart, at};
                std::push_heap(heap.begin(), heap.end(), farther);
            }
        }
    }
    std::sort_heap(heap.begin(), heap.end(), farther);
    // The entries' data is held until every entry has read well; then the results take it over.
    std::vector<CFDataPtr> entryData;
    entryData.reserve(heap.size());
    for (const Scored& scored : heap) {
        // A record without data still takes a place here, so that both lists keep the same
        // indexes.
        if (read64(scored.slot + kSlotDataSizeAt) == 0) {
            entryData.emplace_back();
            continue;
        }
        if (!dataOK(scored.slot))
            return KX_LOGGED(kKXErrBadData);
        entryData.push_back(KXAdoptC(CFDataCreate(nullptr, data + read64(scored.slot + kSlotDataOffsetAt),
                                                  CFIndex(read64(scored.slot + kSlotDataSizeAt)))));
    }
    results.resize(heap.size());
    for (size_t i = 0; i < heap.size(); ++i) {
        const unsigned char* key = data + heap[i].slot + kSlotHeaderSize;
        results[i].key.assign(key, key + mKeySize);
        // The reference is handed over. CFDataCreate() copied the bytes, so the result doesn't
        // depend on the view.
        results[i].data = entryData[i].detach();
    }
    return kKXNoError;
}

uint64_t KXCoreMLVectorDatabaseImpl::size()
{
    if (!mFile || !mFile->data())
        return 0;
    if (read64(kVersionAt) >= 2)
        return read64(kRecordCountAt);
    uint64_t used = 0;
    const uint64_t chunkBytes_ = std::max<uint64_t>(chunkPayload() / 2, 1);
    // The chunk loop returns an error code from the function around it, which a uint64_t result
    // can't carry; the lambda takes that return. After a damaged chunk the slots counted so far
    // are the answer.
    const auto count = [&]() -> int {
        KX_FOR_EACH_CHUNK(chunk, slotCount)
        {
            for (uint64_t i = 0; i < slotCount; ++i)
                used += read64(chunk + kChunkHeaderSize + i * slotSize()) & 1;
        }
        return kKXNoError;
    };
    (void)count();
    return used;
}

bool KXCoreMLVectorDatabaseImpl::hasThumbnailImage()
{
    return mFile && mFile->data() && read64(kThumbnailOffsetAt) != 0 && read64(kThumbnailSizeAt) > 0;
}

// Encodes the image first, so a failed encoding leaves the earlier thumbnail untouched. The old
// block is then given up before the new one is allocated and can serve for it; if that allocation
// fails, there is no thumbnail.
int KXCoreMLVectorDatabaseImpl::writeThumbnailImage(__KXImage* image)
{
    ++mDirtyCount;
    KX_REQUIRE(!mReadOnly, kKXErrBadParam);
    KX_REQUIRE(image, kKXErrBadParam);
    CFDataRef made = nullptr;
    KX_TRY(KXImageFormatSaveImageToData(image, kKXImageFormatPNG, &made));
    const CFDataPtr encoded = KXAdoptC(made);
    KX_REQUIRE(encoded && CFDataGetLength(encoded.get()) > 0, kKXErrGeneric);
    const uint64_t length = uint64_t(CFDataGetLength(encoded.get()));
    const uint64_t old = read64(kThumbnailOffsetAt);
    write64(kThumbnailOffsetAt, 0);
    write64(kThumbnailSizeAt, 0);
    KX_TRY(free(old));
    uint64_t payload = 0;
    KX_TRY(allocate(length, payload));
    std::memcpy(mFile->data() + payload, CFDataGetBytePtr(encoded.get()), size_t(length));
    // The header points to the new image only after its bytes are complete.
    write64(kThumbnailOffsetAt, payload);
    write64(kThumbnailSizeAt, length);
    return kKXNoError;
}

int KXCoreMLVectorDatabaseImpl::readThumbnailImageCopy(__KXImage*& image)
{
    image = nullptr;
    KX_REQUIRE(hasThumbnailImage(), kKXErrNotFound);
    const uint64_t offset = read64(kThumbnailOffsetAt);
    const uint64_t length = read64(kThumbnailSizeAt);
    KX_REQUIRE(offset >= kFirstBlock + kBlockHeader && inFile(offset, length), kKXErrBadData);
    // The data object reads straight from the view and, with kCFAllocatorNull, won't try to free
    // it. It is good only while the view stays mapped.
    const CFDataPtr wrapped
        = KXAdoptC(CFDataCreateWithBytesNoCopy(nullptr, mFile->data() + offset, CFIndex(length), kCFAllocatorNull));
    KX_REQUIRE(wrapped, kKXErrMemory);
    KX_TRY(KXImageFormatCreateImageFromData(wrapped.get(), kKXImageFormatPNG, &image));
    return kKXNoError;
}

// MARK: - The locked database

KXCoreMLVectorDatabase::~KXCoreMLVectorDatabase()
{
    // The thread uses mImpl and has to be gone first. Its last changes are committed by the
    // destructor that the reset runs.
    stopCommitter();
    const std::lock_guard lock(mLock);
    mImpl.reset();
}

int KXCoreMLVectorDatabase::open(const KXCoreMLVectorDatabaseOptions& options, const std::filesystem::path& path)
{
    // The new database is opened completely before the old one is touched, so a failure leaves the
    // old one in use. A file this object already has open for writing can't be reopened this way,
    // because its lock is still held.
    auto impl = std::make_unique<KXCoreMLVectorDatabaseImpl>();
    KX_TRY(impl->open(options, path));
    // The earlier file, if any, is committed and closed as it is replaced.
    stopCommitter();
    {
        const std::lock_guard lock(mLock);
        mImpl = std::move(impl);
        // Has to be cleared before the new thread starts, or that thread would end at once.
        mStop = false;
    }
    if (!options.readOnly)
        mCommitter = std::thread([this] { commitWhenIdle(); });
    return kKXNoError;
}

// Ends the thread and waits for it; without one it does nothing but set the flag. The lock is
// released before the join, as the thread needs it to wake up and see the flag.
void KXCoreMLVectorDatabase::stopCommitter()
{
    {
        const std::lock_guard lock(mLock);
        mStop = true;
    }
    mWake.notify_all();
    if (mCommitter.joinable())
        mCommitter.join();
}

// Body of the committing thread. It holds the lock except while it waits, so a commit never
// overlaps a put or a search. It can end with changes still open; those are left to the destructor
// of the implementation.
void KXCoreMLVectorDatabase::commitWhenIdle()
{
    std::unique_lock lock(mLock);
    while (!mStop) {
        if (!mImpl || mImpl->dirtyCount() == 0) {
            mWake.wait(lock);
            continue;
        }
        // Worked out anew on each round: a change during the wait moves mLastChange, and the
        // commit moves back with it.
        const auto due = mLastChange + kCommitIdle;
        if (std::chrono::steady_clock::now() >= due) {
            mImpl->commit();
            continue;
        }
        mWake.wait_until(lock, due);
    }
}

// To be called with the lock held and mImpl set. It commits at once when enough changes have piled
// up, so a steady stream that never pauses still reaches the file, and wakes the thread to work
// out its next wait.
void KXCoreMLVectorDatabase::changed()
{
    if (mImpl->dirtyCount() >= kCommitEvery)
        mImpl->commit();
    mLastChange = std::chrono::steady_clock::now();
    mWake.notify_all();
}

int KXCoreMLVectorDatabase::put(const KXCoreMLTensor& vector, const unsigned char* key, uint64_t keyLength,
                                const unsigned char* data, uint64_t dataLength)
{
    const std::lock_guard lock(mLock);
    KX_REQUIRE(mImpl, kKXErrNoObject);
    // The status is kept until changed() has run, since a put that failed partway may have altered
    // the file all the same.
    const int status = mImpl->put(vector, key, keyLength, data, dataLength);
    changed();
    return KX_LOGGED(status);
}

int KXCoreMLVectorDatabase::contains(const unsigned char* key, uint64_t keyLength, bool& found)
{
    found = false;
    const std::lock_guard lock(mLock);
    KX_REQUIRE(mImpl, kKXErrNoObject);
    KX_TRY(mImpl->contains(key, keyLength, found));
    return kKXNoError;
}

int KXCoreMLVectorDatabase::searchCopy(const KXCoreMLTensor& query, uint64_t count,
                                       std::vector<KXCoreMLVectorSearchResult>& results)
{
    results.clear();
    const std::lock_guard lock(mLock);
    KX_REQUIRE(mImpl, kKXErrNoObject);
    KX_TRY(mImpl->searchCopy(query, count, results));
    return kKXNoError;
}

uint64_t KXCoreMLVectorDatabase::size()
{
    const std::lock_guard lock(mLock);
    return mImpl ? mImpl->size() : 0;
}

bool KXCoreMLVectorDatabase::hasThumbnailImage()
{
    const std::lock_guard lock(mLock);
    return mImpl && mImpl->hasThumbnailImage();
}

int KXCoreMLVectorDatabase::writeThumbnailImage(__KXImage* image)
{
    const std::lock_guard lock(mLock);
    KX_REQUIRE(mImpl, kKXErrNoObject);
    const int status = mImpl->writeThumbnailImage(image);
    changed();
    return KX_LOGGED(status);
}

int KXCoreMLVectorDatabase::readThumbnailImageCopy(__KXImage*& image)
{
    image = nullptr;
    const std::lock_guard lock(mLock);
    KX_REQUIRE(mImpl, kKXErrNoObject);
    KX_TRY(mImpl->readThumbnailImageCopy(image));
    return kKXNoError;
}

// True if no change waits for a commit, and also if no database is open.
bool KXCoreMLVectorDatabase::committed()
{
    const std::lock_guard lock(mLock);
    return !mImpl || mImpl->dirtyCount() == 0;
}
