/*
 * Stores tensors in a LevelDB database as records that describe themselves: a fixed header, the
 * shape as 64-bit dimensions, then the raw elements. `put` builds such a record and `get` takes it
 * apart, so the two must agree on every offset. Numbers are written in the machine's own byte
 * order. Both work only between a successful `open` and `close`, while `mEngine` holds the
 * database.
 */
#include "Common/KXServices/ExploreService/Database/KXFeatureVectorDB.h"

#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Common/Utilities/KXLevelDBUtils.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/System/KXSystemErrors.h"

#include <QString>

#include <cstring>
#include <leveldb/db.h>

namespace {

constexpr uint32_t kRecordVersion = 1;
// Offsets 0, 4 and 8 hold the version, element type and element count, 12 the length of the shape
// in bytes, 16 the rank and 24 the length of the data; 20 to 23 stay zero. Moving any of them
// calls for a new `kRecordVersion`, because `get` refuses a record with another number.
constexpr size_t kHeaderSize = 32;

template <class Value>
void put(std::string& bytes, size_t offset, Value value)
{
    // Copying bytes works at any alignment. The offset is not checked here, so the caller sizes
    // the string first.
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

template <class Value>
Value get(const std::string& bytes, size_t offset)
{
    Value value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

/// The code of an engine call that failed: where the disk refused it, the system's code for why (no space left, a
/// file or folder that can only be read, a name too long), which the engine gives only as text; else `fallback`.
int statusCode(const leveldb::Status& status, int fallback)
{
    return status.IsIOError() ? KXErrorFromErrnoText(status.ToString(), fallback) : fallback;
}

} // namespace

KXFeatureVectorDB* KXFeatureVectorDB::sharedInstance()
{
    static const auto instance = KXMakeShared<KXFeatureVectorDB>();
    return instance.get();
}

// Both are defined here because the header only forward-declares `leveldb::DB`, and the
// `unique_ptr` needs the complete type to delete it.
KXFeatureVectorDB::KXFeatureVectorDB() = default;
KXFeatureVectorDB::~KXFeatureVectorDB() = default;

int KXFeatureVectorDB::open(const KXQtPath& folder)
{
    // An open store stays as it is.
    if (mEngine)
        return KX_LOGGED(kKXErrFailed);
    leveldb::Options options;
    options.create_if_missing = true;
    options.paranoid_checks = true;
    leveldb::DB* database = nullptr;
    const leveldb::Status status
        = KXLevelDBUtils::open(options, folder, KXLevelDBUtils::kDatabaseIntentCache, &database);
    if (!status.ok())
        return KX_LOGGED(statusCode(status, kKXErrFailed));
    mEngine.reset(database);
    return kKXNoError;
}

void KXFeatureVectorDB::close()
{
    mEngine.reset();
}

bool KXFeatureVectorDB::exists(const QString& key) const
{
    // A closed store and a failed read also answer false, so false does not prove that the record
    // is absent.
    if (!mEngine) {
        KX_LOGGED(kKXErrDatabase);
        return false;
    }
    std::string value;
    const leveldb::Status status = mEngine->Get(leveldb::ReadOptions(), key.toStdString(), &value);
    if (status.IsNotFound())
        return false;
    if (!status.ok()) {
        KX_LOGGED(kKXErrRecord);
        return false;
    }
    return true;
}

int KXFeatureVectorDB::put(const QString& key, const KXCoreMLTensor& tensor)
{
    KX_REQUIRE(mEngine, kKXErrDatabase);
    const KXCoreMLShape shape = tensor.shape();
    const auto rank = int32_t(shape.size());
    const uint64_t dataBytes = tensor.byteCount();
    // A 1 x 512 tensor of four-byte elements takes 32 + 8 * 2 + 2048 = 2096 bytes, with its data
    // starting at byte 48.
    std::string value(kHeaderSize + 8 * size_t(rank) + dataBytes, '\0');
    ::put<uint32_t>(value, 0, kRecordVersion);
    ::put<uint32_t>(value, 4, uint32_t(tensor.dtype()));
    ::put<uint32_t>(value, 8, uint32_t(uint64_t(shape.numel())));
    ::put<int32_t>(value, 12, 8 * rank);
    ::put<int32_t>(value, 16, rank);
    ::put<uint64_t>(value, 24, dataBytes);
    for (int32_t i = 0; i < rank; ++i)
        ::put<int64_t>(value, kHeaderSize + 8 * size_t(i), shape.data()[i]);
    // This tensor is made from the shape and type alone, so the stored bytes follow its layout,
    // which is also how `get` builds the tensor it fills.
    KXCoreMLTensor packed(shape, tensor.dtype());
    if (!packed.data() && dataBytes)
        return KX_LOGGED(kKXErrMemory);
    if (const int status = packed.copy(tensor)) {
        if (status != kKXErrCancelled)
            KX_LOGGED(status);
        return status;
    }
    if (dataBytes)
        std::memcpy(value.data() + kHeaderSize + 8 * size_t(rank), packed.data(), dataBytes);
    leveldb::WriteOptions options;
    // The write returns only once the system has flushed it, at the price of a slower call.
    options.sync = true;
    if (const leveldb::Status written = mEngine->Put(options, key.toStdString(), value); !written.ok())
        return KX_LOGGED(statusCode(written, kKXErrRecord));
    return kKXNoError;
}

// Every count in a record is checked against the record's length and against the others before it is used.
int KXFeatureVectorDB::get(const QString& key, KXCoreMLTensor& tensor) const
{
    KX_REQUIRE(mEngine, kKXErrDatabase);
    std::string value;
    const leveldb::Status status = mEngine->Get(leveldb::ReadOptions(), key.toStdString(), &value);
    if (status.IsNotFound())
        return kKXNoError;
    if (!status.ok())
        return KX_LOGGED(kKXErrRecord);
    if (value.size() < kHeaderSize || ::get<uint32_t>(value, 0) != kRecordVersion)
        return kKXErrUnknownType;
    const auto type = KXCoreMLTensorDataType(::get<uint32_t>(value, 4));
    const auto rank = ::get<int32_t>(value, 16);
    const auto dataBytes = ::get<uint64_t>(value, 24);
    // A record whose length counts one byte for each dimension rather than eight reads its missing tail as zeros.
    if (rank >= 0 && value.size() >= kHeaderSize + size_t(rank)
        && value.size() - kHeaderSize - size_t(rank) == dataBytes)
        value.resize(kHeaderSize + 8 * size_t(rank) + dataBytes, '\0');
    // A negative rank would turn into a huge size in the sum below, and an oversized `dataBytes`
    // could make that sum wrap round to a matching length.
    if (rank < 0 || dataBytes > value.size())
        return kKXErrUnknownType;
    // With rank 2 and 2048 data bytes only 2096 passes; a record of 2082 bytes has been padded
    // with 14 zeros by now.
    if (value.size() != kHeaderSize + 8 * size_t(rank) + dataBytes)
        return kKXErrUnknownType;
    KXCoreMLShape shape(reinterpret_cast<const int64_t*>(value.data() + kHeaderSize), rank);
    for (const int64_t dimension : shape)
        if (dimension < 0)
            return kKXErrUnknownType;
    // This equality makes the later copy of `dataBytes` fit the memory of `read`.
    const auto bytes = KXCoreMLTensorByteCount(shape, type);
    if (!bytes || *bytes != dataBytes)
        return kKXErrUnknownType;
    KXCoreMLTensor read(shape, type);
    if (!read.data() && dataBytes)
        return KX_LOGGED(kKXErrMemory);
    if (dataBytes)
        std::memcpy(read.data(), value.data() + kHeaderSize + 8 * size_t(rank), dataBytes);
    // Assigned last, so that a refused record leaves the caller's tensor alone.
    tensor = read;
    return kKXNoError;
}
