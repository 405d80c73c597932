/*
 * Gives memory and files one interface for reading and writing, on top of `QIODevice`. The formats
 * are layered: a property list is stored as a block, a block is a 64-bit count followed by its
 * bytes, and both go through `KXStreamRead` and `KXStreamWrite`. A file stream must be opened
 * before use, while a memory stream is open from the start. A failed write is remembered in the
 * stream and returned by close, which then doesn't put the new file in place.
 */
#include "Platform/Core/KXStream.h"

#include "Platform/Core/KXAtomicFile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXUtils.h"
#include "Platform/Foundation/CFURL.h"
#include "Platform/System/KXSystemErrors.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>

#include <cerrno>

struct __KXStream : public CBaseCore {
    virtual QIODevice& device() = 0;
    virtual int open() = 0;
    virtual int close() = 0;
    virtual CFDataRef data() { return nullptr; }

    bool isBigEndian = false;
    /// The first failure to write. It sticks, so that a file with a gap in it is never put in place.
    int writeError = kKXNoError;
};

namespace {

// Begins as a view of the caller's bytes without copying them, which is why it keeps a reference
// to the source.
class MemoryStream final : public __KXStream {
public:
    explicit MemoryStream(CFDataRef data)
        : mSource(KXRetainC(data))
    {
        // The buffer copies these bytes when it is first written to.
        if (data)
            mBuffer.buffer() = QByteArray::fromRawData(reinterpret_cast<const char*>(data->bytes()), data->length());
        // The position starts at 0, so writing overwrites the given data from its beginning and
        // doesn't append to it.
        mBuffer.open(QIODevice::ReadWrite);
    }

    QIODevice& device() override { return mBuffer; }
    int open() override { return kKXNoError; }
    // The buffer stays open, so its contents can still be fetched after a close.
    int close() override { return writeError; }

    CFDataRef data() override
    {
        // An unchanged address means that no write has made the buffer copy the bytes, so the
        // source itself can be returned.
        if (mSource && mBuffer.data().constData() == reinterpret_cast<const char*>(mSource->bytes()))
            return mSource;
        // The stream owns this snapshot and only lends it. The next call may replace it, so a
        // caller that needs it for longer must retain it.
        mContents = CFData::make(mBuffer.data());
        return mContents;
    }

private:
    const CFDataPtr mSource;
    QBuffer mBuffer;
    CFDataPtr mContents;
};

// In mode "wb" the bytes go to a temporary file, which takes the place of the target on close. The
// other modes work on the file itself.
class FileStream final : public __KXStream {
public:
    FileStream(QString path, QIODevice::OpenMode mode)
        : mPath(std::move(path))
        , mMode(mode)
    {
    }

    QIODevice& device() override { return mFile; }

    int open() override
    {
        // Opening twice is allowed and keeps the position and any remembered write error.
        if (mFile.isOpen())
            return kKXNoError;
        if (replacesFile())
            KX_TRY(mReplacement.begin(mPath));

        // A reopened stream begins a new attempt, so an error from the previous one must not block
        // its commit.
        writeError = kKXNoError;
        mFile.setFileName(replacesFile() ? mReplacement.temporaryPath() : mPath);
        KX_REQUIRE(mFile.open(mMode), KXErrorFromErrno(errno));
        return kKXNoError;
    }

    int close() override
    {
        // A second close returns the result of the first.
        if (!mFile.isOpen())
            return writeError;
        // `QFile` buffers its writes, so a full disk may only show up here. It has to be known
        // before the commit below.
        if (writeError == kKXNoError && mFile.isWritable() && !mFile.flush())
            writeError = KXErrorFromErrno(errno);
        mFile.close();

        if (writeError == kKXNoError && replacesFile())
            writeError = mReplacement.commit();
        mReplacement.discard();
        return writeError;
    }

private:
    // Compares the whole mode, because append mode contains the `WriteOnly` flag too and must not
    // replace the log that it adds to.
    bool replacesFile() const { return mMode == QIODevice::WriteOnly; }

    const QString mPath;
    const QIODevice::OpenMode mMode;
    KXAtomicFile mReplacement;
    QFile mFile;
};

bool isOpen(__KXStream* stream)
{
    return stream && stream->device().isOpen();
}

template <class Integer>
int readInteger(__KXStream* stream, Integer* value)
{
    // The value is 0 if the read fails. The bytes 00 00 01 00 give 256 in big-endian order and
    // 65536 in little-endian order.
    Integer stored = *value = 0;
    KX_TRY(KXStreamRead(stream, &stored, sizeof stored));
    *value = stream->isBigEndian ? qFromBigEndian(stored) : qFromLittleEndian(stored);
    return kKXNoError;
}

template <class Integer>
int writeInteger(__KXStream* stream, Integer value)
{
    // Tested here because the byte order is read from the stream before `KXStreamWrite` makes its
    // own checks.
    KX_REQUIRE(stream, kKXErrBadParam);
    const Integer stored = stream->isBigEndian ? qToBigEndian(value) : qToLittleEndian(value);
    return KXStreamWrite(stream, &stored, sizeof stored);
}

} // namespace

__KXStream* KXStreamCreateForData(CFDataRef data)
{
    return new MemoryStream(data);
}

__KXStream* KXStreamCreateForFile(CFURLRef url, const char* mode)
{
    static constexpr std::pair<std::string_view, QIODevice::OpenMode> kModes[] = {
        {"rb", QIODevice::ReadOnly},
        {"wb", QIODevice::WriteOnly},
        // Logs are appended to, and want each line in the file at once.
        {"ab", QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered},
    };
    // A mode must match in full, so "r" gives null. The file isn't touched yet: one that doesn't
    // exist is reported by `KXStreamOpen`.
    for (const auto& [name, openMode] : kModes) {
        if (mode && name == mode && !CFURLToPath(url).isEmpty())
            return new FileStream(url->path(), openMode);
    }
    return nullptr;
}

__KXStream* KXStreamRetain(__KXStream* stream)
{
    // `detach` keeps the holder from giving the added reference back when it goes.
    return KXRetainC(stream).detach();
}

void KXStreamRelease(__KXStream* stream)
{
    // The holder takes over the caller's reference and drops it. Null is ignored.
    KXAdoptC(stream).reset();
}

int KXStreamOpen(__KXStream* stream)
{
    KX_REQUIRE(stream, kKXErrBadParam);
    return stream->open();
}

int KXStreamClose(__KXStream* stream)
{
    KX_REQUIRE(stream, kKXErrBadParam);
    // Check this result even if each write was checked: buffered bytes and the replacement of the
    // file can still fail here.
    return KX_LOGGED(stream->close());
}

int KXStreamSetByteOrder(__KXStream* stream, int order)
{
    KX_REQUIRE(stream && (order == kKXByteOrderBigEndian || order == kKXByteOrderLittleEndian), kKXErrBadParam);
    // Affects the integers that are read or written from now on, including the counts of blocks,
    // but not raw bytes.
    stream->isBigEndian = order == kKXByteOrderBigEndian;
    return kKXNoError;
}

CFDataRef KXStreamGetData(__KXStream* stream)
{
    return stream ? stream->data() : nullptr;
}

int KXStreamGetLength2(__KXStream* stream, uint64_t* length)
{
    *length = 0;
    KX_REQUIRE(isOpen(stream), kKXErrBadParam);
    *length = uint64_t(stream->device().size());
    return kKXNoError;
}

int KXStreamGetPos2(__KXStream* stream, uint64_t* position)
{
    *position = 0;
    KX_REQUIRE(isOpen(stream), kKXErrBadParam);
    *position = uint64_t(stream->device().pos());
    return kKXNoError;
}

uint64_t KXStreamGetRemaining(__KXStream* stream)
{
    // The position can lie past the end, for example at 12 in a file cut down to 10 bytes. Without
    // the limit, the -2 would become a huge unsigned number.
    return isOpen(stream) ? uint64_t(std::max<qint64>(stream->device().size() - stream->device().pos(), 0)) : 0;
}

int KXStreamSetPos2(__KXStream* stream, uint64_t position)
{
    uint64_t length = 0;
    KX_TRY(KXStreamGetLength2(stream, &length));
    // The end itself is a valid position. Testing against the length first also keeps numbers too
    // large for `qint64` away from the conversion.
    KX_REQUIRE(position <= length && stream->device().seek(qint64(position)), kKXErrRead);
    return kKXNoError;
}

int KXStreamSkip2(__KXStream* stream, uint64_t count)
{
    uint64_t position = 0;
    KX_TRY(KXStreamGetPos2(stream, &position));
    // Compared with what remains, because the sum could wrap around: from position 8, a count of
    // 2^64 - 4 would lead to position 4.
    KX_REQUIRE(count <= KXStreamGetRemaining(stream), kKXErrRead);
    return KXStreamSetPos2(stream, position + count);
}

int KXStreamRead(__KXStream* stream, void* buffer, size_t count, size_t* delivered)
{
    if (delivered)
        *delivered = 0;
    KX_REQUIRE(isOpen(stream) && stream->device().isReadable() && (buffer || count == 0), kKXErrBadParam);

    const qint64 read = count == 0 ? 0 : stream->device().read(static_cast<char*>(buffer), qint64(count));
    // A short read is an error unless the caller asked for the number delivered. With 3 bytes left
    // and 4 wanted, `delivered` becomes 3, and without it the call fails.
    KX_REQUIRE(read >= 0 && (delivered || size_t(read) == count), kKXErrRead);
    if (delivered)
        *delivered = size_t(read);
    return kKXNoError;
}

int KXStreamWrite(__KXStream* stream, const void* bytes, size_t count)
{
    KX_REQUIRE(isOpen(stream) && stream->device().isWritable() && (bytes || count == 0), kKXErrBadParam);
    if (count == 0 || stream->device().write(static_cast<const char*>(bytes), qint64(count)) == qint64(count))
        return kKXNoError;

    // A partial write counts as a failure too. The error is kept so that closing reports it even
    // if the caller ignores this result.
    stream->writeError = KXErrorFromErrno(errno);
    return KX_LOGGED(stream->writeError);
}

int KXStreamReadDataCopy(__KXStream* stream, uint64_t count, CFDataRef* data)
{
    *data = nullptr;
    // Tested before memory is allocated, so a damaged count can't ask for more than the stream
    // holds. A closed or null stream has nothing remaining and fails here for counts above 0.
    KX_REQUIRE(count <= KXStreamGetRemaining(stream), kKXErrRead);
    CFMutableDataPtr bytes = CFData::makeZeroed(CFIndex(count));
    KX_REQUIRE(bytes, kKXErrMemory);
    KX_TRY(KXStreamRead(stream, bytes->mutableBytes(), count));
    *data = bytes.detach();
    return kKXNoError;
}

int KXStreamReadInt32(__KXStream* stream, int32_t* value)
{
    return readInteger(stream, value);
}

int KXStreamWriteInt32(__KXStream* stream, int32_t value)
{
    return writeInteger(stream, value);
}

int KXStreamReadUInt32(__KXStream* stream, uint32_t* value)
{
    return readInteger(stream, value);
}

int KXStreamWriteUInt32(__KXStream* stream, uint32_t value)
{
    return writeInteger(stream, value);
}

int KXStreamReadInt64(__KXStream* stream, int64_t* value)
{
    return readInteger(stream, value);
}

int KXStreamWriteInt64(__KXStream* stream, int64_t value)
{
    return writeInteger(stream, value);
}

int KXStreamReadUInt64(__KXStream* stream, uint64_t* value)
{
    return readInteger(stream, value);
}

int KXStreamWriteUInt64(__KXStream* stream, uint64_t value)
{
    return writeInteger(stream, value);
}

int KXStreamReadBlockCopy(__KXStream* stream, CFDataRef* data)
{
    *data = nullptr;
    uint64_t count = 0;
    // The count takes 8 bytes in the stream's byte order, so a block of 5 bytes occupies 13. If
    // the count turns out too large, the position stays behind it and isn't put back.
    KX_TRY(KXStreamReadUInt64(stream, &count));
    return KXStreamReadDataCopy(stream, count, data);
}

int KXStreamWriteBlock(__KXStream* stream, CFDataRef data)
{
    const auto count = size_t(CFDataGetLength(data));
    KX_TRY(KXStreamWriteUInt64(stream, count));
    return KXStreamWrite(stream, CFDataGetBytePtr(data), count);
}

int KXStreamReadPropertyListCopy(__KXStream* stream, int mutability, CFPropertyListRef* list)
{
    *list = nullptr;
    CFDataPtr data;
    KX_TRY(KXStreamReadBlockCopy(stream, data.out()));
    // The whole block has been read by now, so the stream stands after it even if the list can't
    // be parsed.
    return KXUtilsCreatePropertyListFromData(data, mutability, list);
}

int KXStreamWritePropertyList(__KXStream* stream, CFPropertyListRef list, CFPropertyListFormat format)
{
    CFDataPtr data;
    // The list is converted completely before anything is written, since its length comes first. A
    // list that can't be converted leaves the stream unchanged.
    KX_TRY(KXUtilsCreatePropertyListData(list, format, data.out()));
    return KXStreamWriteBlock(stream, data);
}
