#pragma once

#include "Common/KXCoreML/Tensor/KXCoreMLShape.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensorDataType.h"
#include "Platform/Core/CBaseCore.h"
#include "Platform/Foundation/CFData.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct __KXImage;
class KXCoreMLTensor;

struct KXCoreMLVectorDatabaseOptions {
    KXCoreMLShape shape;
    KXCoreMLTensorDataType dataType = kKXCoreMLTensorNone;
    uint64_t keySize = 0;
    uint64_t vectorsPerChunk = 4096;
    bool readOnly = false;
};

struct KXCoreMLVectorSearchResult {
    std::vector<unsigned char> key;
    /// A new data object, or null when the entry has none; the receiver releases it.
    CFDataRef data = nullptr;
};

/// A file mapped whole into memory, which can grow. A writable file is locked exclusively, a read-only one shared
/// with other readers only, so that a second writer fails to open it in this process or in another.
class KXCoreMLVectorDatabaseFile {
public:
    KXCoreMLVectorDatabaseFile() = default;
    ~KXCoreMLVectorDatabaseFile();
    KXCoreMLVectorDatabaseFile(const KXCoreMLVectorDatabaseFile&) = delete;
    KXCoreMLVectorDatabaseFile& operator=(const KXCoreMLVectorDatabaseFile&) = delete;

    int open(const std::filesystem::path& path, uint64_t initialSize, bool readOnly, bool& created);
    /// Extends the file by `bytes` and maps it again; the old length, or 0 on any failure.
    uint64_t grow(uint64_t bytes);
    unsigned char* data() const { return mData; }
    uint64_t size() const { return mSize; }
    bool readOnly() const { return mReadOnly; }
    void flush();
    void close();

private:
    int map();
    void unmap();

    unsigned char* mData = nullptr;
    uint64_t mSize = 0;
    uint64_t mMapped = 0;
    bool mReadOnly = false;
    int mHandle = -1;
};

/// The format of one opened file: a header, a block allocator with a free list, chunks of entry slots, and an MD5
/// digest of everything after the header.
class KXCoreMLVectorDatabaseImpl {
public:
    ~KXCoreMLVectorDatabaseImpl();

    int open(const KXCoreMLVectorDatabaseOptions& options, const std::filesystem::path& path);
    int put(const KXCoreMLTensor& vector, const unsigned char* key, uint64_t keyLength, const unsigned char* data,
            uint64_t dataLength);
    int contains(const unsigned char* key, uint64_t keyLength, bool& found);
    int searchCopy(const KXCoreMLTensor& query, uint64_t count, std::vector<KXCoreMLVectorSearchResult>& results);
    uint64_t size();
    bool hasThumbnailImage();
    int writeThumbnailImage(__KXImage* image);
    int readThumbnailImageCopy(__KXImage*& image);
    /// Writes the checksum and flushes when anything changed since the last commit.
    void commit();
    uint64_t dirtyCount() const { return mDirtyCount; }

    static bool validate(const KXCoreMLVectorDatabaseOptions& options, const std::filesystem::path& path,
                         const KXCoreMLVectorDatabaseFile& file);

private:
    uint64_t read64(uint64_t offset) const;
    void write64(uint64_t offset, uint64_t value);
    bool inFile(uint64_t offset, uint64_t length) const;
    uint64_t vectorSize() const;
    /// A chunk's header before its slots, and a slot's before its key.
    static constexpr uint64_t kChunkHeaderSize = 24;
    static constexpr uint64_t kSlotHeaderSize = 32;
    uint64_t slotSize() const { return mKeySize + kSlotHeaderSize + vectorSize(); }
    uint64_t chunkPayload() const { return kChunkHeaderSize + slotSize() * mVectorsPerChunk; }
    /// Whether a chunk lies in the file with its slots; their number comes back.
    bool chunkOK(uint64_t chunk, uint64_t& slotCount) const;
    bool dataOK(uint64_t slot) const;
    int allocate(uint64_t bytes, uint64_t& payload);
    int free(uint64_t payload);
    void unlink(uint64_t block);
    void writeSizes(uint64_t block, uint64_t sizeAndFlag);
    int findSlot(const unsigned char* key, uint64_t keyLength, uint64_t& slot, uint64_t& chunk, bool& used) const;
    void writeChecksum();

    KXCoreMLShape mShape;
    KXCoreMLTensorDataType mDataType = kKXCoreMLTensorNone;
    uint64_t mKeySize = 0;
    uint64_t mVectorsPerChunk = 4096;
    bool mReadOnly = false;
    std::unique_ptr<KXCoreMLVectorDatabaseFile> mFile;
    uint64_t mDirtyCount = 0;
    std::filesystem::path mPath;
};

/// A single-file store of fixed-size vectors with keys and attached data, searched by L1 distance.
///
/// Changes are committed (the checksum written and the file flushed) after `kCommitEvery` changes and once the
/// database has been idle for `kCommitIdle`, so that a crash loses at most the changes of that last moment; a file
/// found damaged at the next open is restored from its backup.
class KXCoreMLVectorDatabase final : public CBaseCore {
public:
    static constexpr uint64_t kCommitEvery = 1024;
    static constexpr std::chrono::milliseconds kCommitIdle {50};

    KXCoreMLVectorDatabase() = default;
    ~KXCoreMLVectorDatabase() override;

    int open(const KXCoreMLVectorDatabaseOptions& options, const std::filesystem::path& path);
    int put(const KXCoreMLTensor& vector, const unsigned char* key, uint64_t keyLength, const unsigned char* data,
            uint64_t dataLength);
    int contains(const unsigned char* key, uint64_t keyLength, bool& found);
    int searchCopy(const KXCoreMLTensor& query, uint64_t count, std::vector<KXCoreMLVectorSearchResult>& results);
    uint64_t size();
    bool hasThumbnailImage();
    int writeThumbnailImage(__KXImage* image);
    int readThumbnailImageCopy(__KXImage*& image);
    /// Whether every change is committed.
    bool committed();

private:
    void changed();
    void commitWhenIdle();
    void stopCommitter();

    std::unique_ptr<KXCoreMLVectorDatabaseImpl> mImpl;
    std::mutex mLock;
    std::condition_variable mWake;
    std::chrono::steady_clock::time_point mLastChange;
    bool mStop = false;
    std::thread mCommitter;
};
