/*
 * Builds tensors as handles on a shared storage plus an index of leading coordinates, and moves
 * their elements to and from files. Loading checks the header, then the byte count, and only then
 * allocates and reads. Shape and strides are derived from the storage on demand, less the
 * dimensions the index has fixed, so cutting a sub-tensor only lengthens the index. Copying goes
 * row by row through `RowWalk`.
 */
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"

#include "Common/KXCoreML/Tensor/KXCoreMLTensorRows.h"
#include "Platform/Core/KXAtomicFile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXStream.h"

#include <QFile>

#include <cstring>
#include <string_view>

namespace {

constexpr std::string_view kFileMagic = "kxtensor";
constexpr uint64_t kFileVersion = 1;

int readFileHeader(__KXStream* stream, KXCoreMLShape& shape, KXCoreMLTensorDataType& type)
{
    char magic[kFileMagic.size()];
    KX_REQUIRE(KXStreamGetRemaining(stream) >= sizeof magic, kKXErrBadParam);
    KX_TRY(KXStreamRead(stream, magic, sizeof magic));
    KX_REQUIRE(std::string_view(magic, sizeof magic) == kFileMagic, kKXErrBadParam);

    uint64_t version = 0;
    KX_TRY(KXStreamReadUInt64(stream, &version));
    KX_REQUIRE(version == kFileVersion, kKXErrBadParam);

    int64_t rank = 0;
    KX_TRY(KXStreamReadInt64(stream, &rank));
    // Bounds the rank by the bytes left before `resize` allocates for it: with 24 bytes left, a
    // rank of 4 is refused.
    KX_REQUIRE(rank > 0 && uint64_t(rank) <= KXStreamGetRemaining(stream) / sizeof(int64_t), kKXErrBadParam);
    shape.resize(rank);
    for (int64_t dimension = 0; dimension < rank; ++dimension) {
        KX_TRY(KXStreamReadInt64(stream, &shape[dimension]));
        KX_REQUIRE(shape[dimension] > 0, kKXErrBadParam);
    }

    int32_t code = 0;
    KX_TRY(KXStreamReadInt32(stream, &code));
    // The enum's underlying type is int32_t, so any code converts without undefined behaviour and
    // can be checked afterwards.
    type = KXCoreMLTensorDataType(code);
    KX_REQUIRE(KXCoreMLTensorDataTypeValid(type), kKXErrBadParam);
    return kKXNoError;
}

} // namespace

KXCoreMLTensor::KXCoreMLTensor(const KXCoreMLShape& shape, KXCoreMLTensorDataType type)
    : mStorage(KXMakeShared<KXCoreMLTensorStorageMalloc>(shape, type))
{
}

KXCoreMLTensor::KXCoreMLTensor(KXCoreMLTensorStorage* storage, const KXCoreMLShape& index)
    : mIndex(index)
    , mStorage(KXRetain(storage))
{
}

int KXCoreMLTensor::load(CFDataRef data, KXCoreMLTensor& tensor)
{
    KX_REQUIRE(tensor.empty(), kKXErrNotImplemented);
    const KXStreamPtr stream = KXAdoptC(KXStreamCreateForData(data));
    KX_TRY(KXStreamSetByteOrder(stream, kKXByteOrderLittleEndian));

    KXCoreMLShape shape;
    KXCoreMLTensorDataType type = kKXCoreMLTensorNone;
    KX_TRY(readFileHeader(stream, shape, type));
    const std::optional<size_t> bytes = KXCoreMLTensorByteCount(shape, type);
    // Checked before allocating, so a short file can't ask for a large storage. Bytes after the
    // elements are ignored.
    KX_REQUIRE(bytes && *bytes <= KXStreamGetRemaining(stream), kKXErrGeneric);

    KXCoreMLTensor loaded(shape, type);
    KX_REQUIRE(loaded.data(), kKXErrMemory);
    KX_TRY(KXStreamRead(stream, loaded.data(), *bytes));
    // Reached only when everything has been read, so a failed load leaves the caller's tensor
    // empty.
    tensor = std::move(loaded);
    return kKXNoError;
}

// The element-wise walk asks for shapes, strides and views once a row, so these cut the storage's copy in place and
// build each list in one allocation.

KXCoreMLShape KXCoreMLTensor::shape() const
{
    KXCoreMLShape whole = mStorage ? mStorage->shape() : KXCoreMLShape();
    // With a storage of [3, 4, 5] and an index of one coordinate, the last two sizes remain: [4,
    // 5].
    whole.broadcast(whole.size() - mIndex.size());
    return whole;
}

KXCoreMLStrides KXCoreMLTensor::strides() const
{
    KXCoreMLStrides whole = mStorage ? mStorage->strides() : KXCoreMLStrides();
    whole.broadcast(whole.size() - mIndex.size());
    return whole;
}

KXCoreMLTensor KXCoreMLTensor::operator[](int64_t position) const
{
    const KXCoreMLShape dimensions = shape();
    if (dimensions.size() == 0 || position < 0 || position >= dimensions[0])
        return {};

    KXCoreMLTensor view;
    view.mIndex = mIndex.resized(mIndex.size() + 1);
    // Position 3 of a view with index [2] gets the index [2, 3].
    view.mIndex[mIndex.size()] = position;
    view.mStorage = mStorage;
    return view;
}

int KXCoreMLTensor::copy(const KXCoreMLTensor& source)
{
    if (empty())
        return kKXErrBadParam;
    KX_REQUIRE(shape() == source.shape() && dtype() == source.dtype(), kKXErrBadParam);
    KX_REQUIRE(data() && source.data(), kKXErrMemory);

    const ptrdiff_t size = KXCoreMLTensorDataTypeSize(dtype());
    KXCoreML::RowWalk<2>(shape(), {source, *this}).run([size](const auto& rows, int64_t length) {
        const auto& [from, to] = rows;
        // Two dense rows move in one piece, others element by element: six float32 take one move
        // of 24 bytes, or six of 4.
        const int64_t run = from.stride == 1 && to.stride == 1 ? length : 1;
        // The tensors may share a storage, so a piece may overlap its target, which `memcpy`
        // doesn't allow.
        for (int64_t i = 0; i < length; i += run)
            std::memmove(to.first + i * to.stride * size, from.first + i * from.stride * size, run * size);
    });
    return kKXNoError;
}

int KXCoreMLTensor::dump(const char* path) const
{
    KX_REQUIRE(path && (empty() || data()), kKXErrBadParam);
    return KX_LOGGED(KXAtomicFile::write(QFile::decodeName(path), QByteArrayView(data<char>(), byteCount())));
}
