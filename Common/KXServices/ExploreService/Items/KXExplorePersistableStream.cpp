/*
 * Encodes and decodes the values of a stored record in the binary form of QDataStream. Reading has
 * two back ends with the same layout: a QDataStream, owned or borrowed, and a faster reader that
 * walks a caller's bytes in place by `mPosition`. A reader calls `readNextTag`, then the `read`
 * that fits the tag's type, until no tag is left; `status` then tells a finished record from a
 * damaged one. Failure is sticky in both back ends, so a run of reads can be checked at its last
 * one. Stored lengths and counts are checked against `bytesLeft` before memory is reserved for
 * them.
 */
#include "Common/KXServices/ExploreService/Items/KXExplorePersistableStream.h"

#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreSharedStrings.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFData.h"

#include <QBuffer>
#include <QTimeZone>
#include <QVarLengthArray>
#include <QtEndian>

#include <cstring>

namespace {

// The fewest bytes that one stored element can take, by which a stored count is checked before anything is reserved.
constexpr qint64 kMinStringBytes = 4;
constexpr qint64 kMinKeyBytes = 8;
// A key and the 4 bytes of its number: 12 bytes in all.
constexpr qint64 kMinMapPairBytes = kMinKeyBytes + 4;
/// The layout of a path in a record: this version, a folder flag, the text and a volume.
constexpr qint32 kPathStreamVersion = 1;

template <typename Element>
constexpr qint64 minBytesOf()
{
    if constexpr (std::is_same_v<Element, KXExploreKey>)
        return kMinKeyBytes;
    else
        return kMinStringBytes;
}

} // namespace

// The stream is borrowed: `mOwnedStream` stays empty, by which `close` knows to leave it alone.
KXExplorePersistableStream::KXExplorePersistableStream(QDataStream& stream)
    : mStream(&stream)
{
}

KXExplorePersistableStream::KXExplorePersistableStream(const std::string& bytes)
{
    openForRead(bytes);
}

// The bytes are not copied, so they must outlive this object. A null pointer counts as an empty
// record whatever size is given. This constructor sets up no `mStream`, which the write methods
// need, so it serves reading only.
KXExplorePersistableStream::KXExplorePersistableStream(const char* data, size_t size)
    : mData(data)
    , mSize(data ? size : 0)
    , mInPlace(true)
{
}

KXExplorePersistableStream::KXExplorePersistableStream()
{
    openForWrite();
}

// Takes one fixed-size value at `mPosition` and moves past it. Dates and times go through the
// integer they are stored as: 8 bytes for a day number, 4 for milliseconds.
template <typename Value>
bool KXExplorePersistableStream::takeInPlace(Value& value)
{
    // What QDataStream reads for these types, with its default big-endian order.
    if constexpr (std::is_same_v<Value, QDate>) {
        qint64 day = 0;
        if (!takeInPlace(day))
            return false;
        value = QDate::fromJulianDay(day);
        return true;
    } else if constexpr (std::is_same_v<Value, QTime>) {
        quint32 milliseconds = 0;
        if (!takeInPlace(milliseconds))
            return false;
        value = QTime::fromMSecsSinceStartOfDay(int(milliseconds));
        return true;
    } else {
        static_assert(std::is_arithmetic_v<Value>);
        // `mPosition` never passes `mSize`, so the subtraction can't wrap. With 3 bytes left, a
        // 4-byte value fails, reads as zero and leaves the position where it was.
        if (mFailed || mSize - mPosition < sizeof(Value)) {
            mFailed = true;
            value = Value();
            return false;
        }
        if constexpr (std::is_floating_point_v<Value>) {
            static_assert(sizeof(Value) == sizeof(quint64));
            // The byte order is swapped on an integer of the same size, and the bits are then
            // copied over, so no value passes through a floating-point register in the wrong
            // order.
            const quint64 bits = qFromBigEndian<quint64>(mData + mPosition);
            std::memcpy(&value, &bits, sizeof(value));
        } else if constexpr (sizeof(Value) == 1) {
            value = static_cast<Value>(mData[mPosition]);
        } else {
            value = qFromBigEndian<Value>(mData + mPosition);
        }
        mPosition += sizeof(Value);
        return true;
    }
}

// Serves the types that `takeInPlace` has no layout for, such as a time zone, by putting a
// temporary QDataStream over the rest of the bytes.
template <typename Value>
int KXExplorePersistableStream::readThroughStream(Value& value)
{
    // `fromRawData` only points at the caller's bytes, so no copy of the rest is made.
    const QByteArray rest = QByteArray::fromRawData(mData + mPosition, static_cast<qsizetype>(mSize - mPosition));
    QDataStream stream(rest);
    stream >> value;
    if (stream.status() != QDataStream::Ok)
        return fail();
    // The temporary stream starts counting at 0, so its position is the number of bytes the value
    // took.
    mPosition += static_cast<size_t>(stream.device()->pos());
    return kKXNoError;
}

void KXExplorePersistableStream::adoptStream(QIODeviceBase::OpenMode mode)
{
    mOwnedStream.reset();
    mOwnedStream = std::make_unique<QDataStream>(&mBuffer, mode);
    // `ReadWrite` includes the `WriteOnly` bit, so the stream made by `openForWrite` passes this
    // test.
    if (mode & QIODevice::WriteOnly)
        mOwnedStream->setVersion(kStreamVersion);
    mStream = mOwnedStream.get();
}

void KXExplorePersistableStream::openForRead(const std::string& bytes)
{
    // The old stream works on `mBuffer`, so it has to go before the buffer's contents are
    // replaced.
    mOwnedStream.reset();
    mBuffer = QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
    adoptStream(QIODevice::ReadOnly);
}

void KXExplorePersistableStream::openForWrite()
{
    adoptStream(QIODevice::ReadWrite);
}

void KXExplorePersistableStream::close()
{
    // A caller's stream stays the caller's to close.
    if (!mOwnedStream)
        return;
    mOwnedStream.reset();
    // With no stream left, `bytesLeft` gives 0 and `status` an error, instead of either touching a
    // deleted stream.
    mStream = nullptr;
}

qint64 KXExplorePersistableStream::bytesLeft() const
{
    if (mInPlace)
        return static_cast<qint64>(mSize - mPosition);
    if (!mStream || !mStream->device())
        return 0;
    return mStream->device()->bytesAvailable();
}

// Marks the reader as failed for good and returns the error, so that a caller can write `return
// fail()`. In place the mark is `mFailed`; otherwise it is the status of the QDataStream, which
// later reads check.
int KXExplorePersistableStream::fail()
{
    mFailed = mInPlace;
    if (mStream)
        mStream->setStatus(QDataStream::ReadCorruptData);
    return kKXErrRecordShort;
}

int KXExplorePersistableStream::status() const
{
    if (mInPlace)
        return mFailed ? kKXErrRecordShort : kKXNoError;
    if (!mStream || mStream->status() != QDataStream::Ok)
        return kKXErrRecordShort;
    return kKXNoError;
}

void KXExplorePersistableStream::writeData(int tag, CFDataRef data)
{
    writeValue(tag);
    // Null data is written as a block of length 0, and `readData` gives null for such a block;
    // empty data therefore comes back as null too.
    const CFIndex length = data ? CFDataGetLength(data) : 0;
    mStream->writeBytes(data ? reinterpret_cast<const char*>(CFDataGetBytePtr(data)) : nullptr,
                        static_cast<uint>(length));
}

void KXExplorePersistableStream::writeFloatArray(int tag, std::span<const float> values)
{
    // The number of floats goes before a block that carries its own length in bytes. Three floats
    // take 4 bytes of tag, 8 of count, 4 of length and 12 of data: 28 in all.
    writeValue(tag);
    *mStream << static_cast<qint64>(values.size());
    // The floats go as they lie in memory, which is little-endian on every platform the library runs on.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN);
    mStream->writeBytes(reinterpret_cast<const char*>(values.data()), static_cast<uint>(values.size_bytes()));
}

void KXExplorePersistableStream::writeValue(bool value)
{
    *mStream << static_cast<qint8>(value ? 1 : 0);
}

void KXExplorePersistableStream::writeValue(qint32 value)
{
    *mStream << value;
}

void KXExplorePersistableStream::writeValue(quint32 value)
{
    *mStream << value;
}

void KXExplorePersistableStream::writeValue(qint64 value)
{
    *mStream << value;
}

// A float is stored as a double of 8 bytes, whatever precision the stream is set to;
// `read(float&)` relies on that width. Going to double and back loses nothing.
void KXExplorePersistableStream::writeValue(float value)
{
    *mStream << static_cast<double>(value);
}

void KXExplorePersistableStream::writeValue(double value)
{
    *mStream << value;
}

void KXExplorePersistableStream::writeValue(const std::pair<float, float>& value)
{
    writeValue(value.first);
    writeValue(value.second);
}

void KXExplorePersistableStream::writeValue(const _KXSize& value)
{
    *mStream << static_cast<qint32>(value.width) << static_cast<qint32>(value.height);
}

void KXExplorePersistableStream::writeValue(const QString& value)
{
    *mStream << value;
}

void KXExplorePersistableStream::writeValue(const QByteArray& value)
{
    // `writeBytes` gives a null array the length 0, where the stream operator would write the
    // all-ones mark of a null array. `readLength` accepts both.
    mStream->writeBytes(value.constData(), static_cast<uint>(value.size()));
}

void KXExplorePersistableStream::writeValue(const QDateTime& value)
{
    *mStream << value;
}

// A date is stored as a date-time at local midnight, so `read(QDate&)` has to read a whole
// date-time and keep its date.
void KXExplorePersistableStream::writeValue(const QDate& value)
{
    *mStream << QDateTime(value, QTime(0, 0), Qt::LocalTime);
}

void KXExplorePersistableStream::writeValue(const QTime& value)
{
    // A date-time with a null date, which QDateTime itself can't hold.
    *mStream << QDate() << value << qint8(Qt::LocalTime);
}

void KXExplorePersistableStream::writeValue(const KXQtPath& value)
{
    *mStream << value;
}

void KXExplorePersistableStream::writeValue(const KXExploreKey& value)
{
    *mStream << value;
}

// The layout is a 32-bit count and then the elements, with nothing between them; `readElements`
// depends on exactly this.
template <typename Container>
void KXExplorePersistableStream::writeElements(const Container& container)
{
    *mStream << static_cast<quint32>(container.size());
    for (const auto& element : container)
        writeValue(element);
}

void KXExplorePersistableStream::writeValue(const QStringList& value)
{
    writeElements(value);
}

void KXExplorePersistableStream::writeValue(const QSet<QString>& value)
{
    writeElements(value);
}

void KXExplorePersistableStream::writeValue(const std::vector<KXExploreKey>& value)
{
    writeElements(value);
}

void KXExplorePersistableStream::writeValue(const QList<KXExploreKey>& value)
{
    writeElements(value);
}

void KXExplorePersistableStream::writeValue(const KXExploreKeySet& value)
{
    *mStream << static_cast<qint32>(value.size());
    for (const KXExploreKey& key : value)
        writeValue(key);
}

void KXExplorePersistableStream::writeValue(const QMap<KXExploreKey, int>& value)
{
    *mStream << static_cast<quint32>(value.size());
    for (const auto [key, number] : value.asKeyValueRange()) {
        writeValue(key);
        writeValue(static_cast<qint32>(number));
    }
}

void KXExplorePersistableStream::writeValue(const QMap<QString, int>& value)
{
    *mStream << static_cast<quint32>(value.size());
    for (const auto [key, number] : value.asKeyValueRange()) {
        writeValue(key);
        writeValue(static_cast<qint32>(number));
    }
}

// Returns false both at the end of the record and on damage; `status` tells them apart. A tag
// below 1 also ends the reading, without an error.
bool KXExplorePersistableStream::readNextTag(int& tag)
{
    tag = 0;
    if (mInPlace) {
        if (mFailed || mPosition == mSize)
            return false;
        qint32 number = 0;
        if (!takeInPlace(number))
            return false;
        tag = number;
        if (tag < 1)
            return false;
        // A tag must be followed by a value. If the last 4 bytes of a record hold tag 5, the value
        // is missing, so the record is marked as cut short rather than finished.
        if (mPosition == mSize) {
            fail();
            return false;
        }
        return true;
    }
    // The same rules as in place, with the stream's status in the role of `mFailed`.
    if (!mStream || mStream->status() != QDataStream::Ok || mStream->atEnd())
        return false;
    qint32 number = 0;
    *mStream >> number;
    if (mStream->status() != QDataStream::Ok)
        return false;
    tag = number;
    if (tag < 1)
        return false;
    if (mStream->atEnd()) {
        fail();
        return false;
    }
    return true;
}

// The common path of the fixed-size reads, and of others without a length of their own to check. A
// value that can't be read is generally left at its default.
template <typename Value>
int KXExplorePersistableStream::readPlain(Value& value)
{
    if (mInPlace) {
        if constexpr (std::is_arithmetic_v<Value> || std::is_same_v<Value, QDate> || std::is_same_v<Value, QTime>) {
            return takeInPlace(value) ? kKXNoError : kKXErrRecordShort;
        } else {
            // `takeInPlace` checks for an earlier failure itself; `readThroughStream` doesn't, so
            // it is done here.
            if (mFailed) {
                value = Value();
                return kKXErrRecordShort;
            }
            return readThroughStream(value);
        }
    }
    if (status() != kKXNoError) {
        value = Value();
        return kKXErrRecordShort;
    }
    *mStream >> value;
    if (mStream->status() != QDataStream::Ok) {
        value = Value();
        return kKXErrRecordShort;
    }
    return kKXNoError;
}

int KXExplorePersistableStream::read(bool& value)
{
    qint8 byte = 0;
    const int result = readPlain(byte);
    // Any byte other than 0 counts as true; a failed read gives 0 and so false.
    value = byte != 0;
    return result;
}

int KXExplorePersistableStream::read(qint32& value)
{
    return readPlain(value);
}

int KXExplorePersistableStream::read(quint32& value)
{
    return readPlain(value);
}

int KXExplorePersistableStream::read(qint64& value)
{
    return readPlain(value);
}

int KXExplorePersistableStream::read(float& value)
{
    double wide = 0;
    const int result = readPlain(wide);
    value = static_cast<float>(wide);
    return result;
}

int KXExplorePersistableStream::read(double& value)
{
    return readPlain(value);
}

int KXExplorePersistableStream::read(std::pair<float, float>& value)
{
    // The first result can be dropped, because a failure sticks and makes the second read fail as
    // well.
    read(value.first);
    return read(value.second);
}

int KXExplorePersistableStream::read(_KXSize& value)
{
    qint32 width = 0;
    qint32 height = 0;
    // As with a pair, a failed width shows up in the result for the height.
    read(width);
    const int result = read(height);
    value = {width, height};
    return result;
}

// Reads the length in front of a byte block: -1 for a null block, otherwise a number that the rest
// of the record is known to hold. Callers can therefore allocate or copy that much without a
// further check.
int KXExplorePersistableStream::readLength(qint64& length)
{
    quint32 stored = 0;
    length = 0;
    KX_TRY(readPlain(stored));
    if (stored == 0xFFFFFFFFu) {
        length = -1;
        return kKXNoError;
    }
    // With 10 bytes left, a stored length of 11 fails here, before a caller reserves anything.
    if (stored > bytesLeft())
        return fail();
    length = stored;
    return kKXNoError;
}

int KXExplorePersistableStream::read(QString& value)
{
    value = QString();
    if (status() != kKXNoError)
        return kKXErrRecordShort;
    // Peek at the length, so that a string that claims more than the record holds fails before anything is made.
    if (bytesLeft() < 4)
        return fail();
    char lengthBytes[4];
    if (mInPlace)
        std::memcpy(lengthBytes, mData + mPosition, 4);
    else if (mStream->device()->peek(lengthBytes, 4) != 4)
        return fail();
    const quint32 length = qFromBigEndian<quint32>(lengthBytes);
    // The length is in bytes and a UTF-16 unit takes 2, so an odd one is damage. The 4 bytes of
    // the length itself are still unread, hence the subtraction: with 12 bytes left, a text may
    // take 8, which is 4 units.
    if (length != 0xFFFFFFFFu && (length % 2 != 0 || length > bytesLeft() - 4))
        return fail();
    if (mInPlace) {
        // As QDataStream reads it: big-endian UTF-16 units after their length in bytes, which is all ones for a null
        // string; an empty one isn't null.
        mPosition += 4;
        if (length == 0xFFFFFFFFu)
            return kKXNoError;
        if (length == 0) {
            value = QString(QLatin1StringView(""));
            return kKXNoError;
        }
        const qsizetype units = static_cast<qsizetype>(length / 2);
        value = QString(units, Qt::Uninitialized);
        qFromBigEndian<char16_t>(mData + mPosition, units, value.data());
        mPosition += length;
        return kKXNoError;
    }
    *mStream >> value;
    if (mStream->status() != QDataStream::Ok) {
        value = QString();
        return kKXErrRecordShort;
    }
    return kKXNoError;
}

// Decodes a text into the caller's stack buffer, so that looking it up needs no allocation.
// `value` then points into `stack` and must not outlive it.
int KXExplorePersistableStream::readIntoStack(QString& value, StackText& stack)
{
    if (!mInPlace || status() != kKXNoError || bytesLeft() < 4)
        return read(value);
    const quint32 length = qFromBigEndian<quint32>(mData + mPosition);
    // Empty, null and malformed texts go to the ordinary `read`, which has the rules for them;
    // nothing has been consumed yet, so it starts at the length again.
    if (length == 0 || length == 0xFFFFFFFFu || length % 2 != 0 || length > bytesLeft() - 4)
        return read(value);
    const qsizetype units = static_cast<qsizetype>(length / 2);
    stack.resize(units);
    qFromBigEndian<char16_t>(mData + mPosition + 4, units, stack.data());
    mPosition += 4 + length;
    value = QString::fromRawData(reinterpret_cast<const QChar*>(stack.constData()), units);
    return kKXNoError;
}

int KXExplorePersistableStream::readShared(QString& value)
{
    // A text in the stack is looked up there; only one that isn't kept is copied out.
    StackText stack;
    const int result = readIntoStack(value, stack);
    // This has to be worked out before `share`, which may replace `value` with the shared copy. A
    // text still in the stack afterwards must be copied, or it would point into a dead buffer
    // after the return.
    const bool inStack = !value.isEmpty() && value.constData() == reinterpret_cast<const QChar*>(stack.constData());
    if (!KXExploreSharedStrings::share(value) && inStack)
        value = QString(value.constData(), value.size());
    return result;
}

int KXExplorePersistableStream::read(QByteArray& value)
{
    qint64 length = 0;
    KX_TRY(readLength(length));
    if (length <= 0)
        return kKXNoError;
    if (mInPlace) {
        value = QByteArray(mData + mPosition, static_cast<qsizetype>(length));
        mPosition += static_cast<size_t>(length);
        return kKXNoError;
    }
    // `readLength` has checked that the bytes are there, so a huge stored length can't lead to a
    // huge allocation.
    QByteArray bytes(length, Qt::Uninitialized);
    if (mStream->readRawData(bytes.data(), static_cast<int>(length)) != length)
        return fail();
    value = std::move(bytes);
    return kKXNoError;
}

int KXExplorePersistableStream::read(QDateTime& value)
{
    value = QDateTime();
    if (status() != kKXNoError)
        return kKXErrRecordShort;
    // A date, a time and a spec take 13 bytes.
    if (bytesLeft() < 13)
        return fail();
    if (mInPlace) {
        // As QDataStream reads it: the date, the time and the time spec, then an offset or a zone where that needs one.
        QDate date;
        QTime time;
        qint8 spec = 0;
        // The results can be dropped, since the check above made sure of the 8, 4 and 1 bytes that
        // these three take.
        takeInPlace(date);
        takeInPlace(time);
        takeInPlace(spec);
        switch (static_cast<Qt::TimeSpec>(spec)) {
        case Qt::UTC: value = QDateTime(date, time, Qt::UTC); break;
        case Qt::OffsetFromUTC: {
            // The offset comes after the 13 bytes already checked, so it needs its own check.
            qint32 offset = 0;
            if (!takeInPlace(offset))
                return kKXErrRecordShort;
            value = QDateTime(date, time, Qt::OffsetFromUTC, offset);
            break;
        }
        case Qt::LocalTime: value = QDateTime(date, time, Qt::LocalTime); break;
        case Qt::TimeZone: {
            QTimeZone zone;
            // A zone has no fixed length; the temporary stream finds out how long it is and moves
            // `mPosition` past it.
            KX_TRY(readThroughStream(zone));
            value = QDateTime(date, time, zone);
            break;
        }
        }
        return kKXNoError;
    }
    *mStream >> value;
    if (mStream->status() != QDataStream::Ok) {
        value = QDateTime();
        return kKXErrRecordShort;
    }
    return kKXNoError;
}

int KXExplorePersistableStream::read(QDate& value)
{
    QDateTime both;
    const int result = read(both);
    value = both.date();
    return result;
}

int KXExplorePersistableStream::read(QTime& value)
{
    // Read by parts, because a date-time with a null date loses its time.
    value = QTime();
    QDate date;
    qint8 spec = 0;
    KX_TRY(readPlain(date));
    KX_TRY(readPlain(value));
    KX_TRY(readPlain(spec));
    // The offset or zone has no use for a plain time, but its bytes must be consumed, or the next
    // tag would be read from the middle of this value. `writeValue(const QTime&)` stores local
    // time, which has neither.
    if (spec == Qt::OffsetFromUTC) {
        qint32 offset = 0;
        KX_TRY(readPlain(offset));
    } else if (spec == Qt::TimeZone) {
        QTimeZone zone;
        KX_TRY(readPlain(zone));
    }
    return kKXNoError;
}

int KXExplorePersistableStream::readDateTimeUtc(QDateTime& value)
{
    KX_TRY(read(value));
    // Null and invalid values stay as they are, and a value already in UTC needs no conversion.
    if (value.isValid() && value.timeSpec() != Qt::UTC)
        value = value.toUTC();
    return kKXNoError;
}

int KXExplorePersistableStream::read(KXQtPath& value)
{
    value.clear();
    if (status() != kKXNoError)
        return kKXErrRecordShort;
    // A path of another layout can't be stepped over, so the rest of the record can't be read.
    char versionBytes[4];
    if (mInPlace) {
        // The version is looked at without moving on, so a path of another layout fails before any
        // of its fields is taken for something else.
        if (bytesLeft() < 4 || qFromBigEndian<qint32>(mData + mPosition) != kPathStreamVersion)
            return fail();
        // As the path's own stream operator reads it: the version, the folder flag, the text and the volume.
        qint32 version = 0;
        bool isFolder = false;
        QString text;
        qint32 volumeID = 0;
        takeInPlace(version);
        // Failures stick, so checking the volume, the last field, covers the flag and the text
        // too. `value` is set only when all of them were read, and otherwise stays cleared.
        read(isFolder);
        read(text);
        if (read(volumeID) != kKXNoError)
            return kKXErrRecordShort;
        value.setPath(text, isFolder, static_cast<uint>(volumeID));
        return kKXNoError;
    }
    // `peek` leaves the version in the stream, because the path's own operator reads it again.
    if (bytesLeft() < 4 || mStream->device()->peek(versionBytes, 4) != 4
        || qFromBigEndian<qint32>(versionBytes) != kPathStreamVersion)
        return fail();
    *mStream >> value;
    return status();
}

namespace {
constexpr char kKeyLayoutOlder = 1;
constexpr char kKeyLayoutCurrent = 2;
} // namespace

int KXExplorePersistableStream::read(KXExploreKey& value)
{
    value.clear();
    if (status() != kKXNoError)
        return kKXErrRecordShort;
    if (mInPlace) {
        size_t used = 0;
        // `used` reports how many bytes the key took, since keys differ in length.
        if (!KXExploreKey::readFrom(mData + mPosition, mSize - mPosition, value, used))
            return fail();
        mPosition += used;
        return kKXNoError;
    }
    // A key of a layout the key's reader doesn't know reads as a cleared key with the stream going on; a record
    // holding one is damaged, as it is for the reader in place.
    char layout = 0;
    // The layout byte has to be looked at before the key is read: afterwards it is consumed, and a
    // cleared key alone doesn't say why it is empty.
    const bool known = mStream->device() && mStream->device()->peek(&layout, 1) == 1
                    && (layout == kKeyLayoutOlder || layout == kKeyLayoutCurrent);
    *mStream >> value;
    if (mStream->status() != QDataStream::Ok || !known) {
        value.clear();
        return fail();
    }
    return kKXNoError;
}

template <typename Element, typename Container, typename Add>
int KXExplorePersistableStream::readElements(Container& container, Add add)
{
    container = Container();
    quint32 count = 0;
    KX_TRY(readPlain(count));
    return readElements<Element>(container, count, add);
}

// Takes a count that has already been read, for containers that treat it in a way of their own.
// This form doesn't empty the container first; its caller does.
template <typename Element, typename Container, typename Add>
int KXExplorePersistableStream::readElements(Container& container, quint32 count, Add add)
{
    // With 20 bytes left and at least 4 for a string, a count of 6 can't be true, as 20 / 4 = 5.
    // Failing here keeps a damaged count from reserving a huge container.
    if (count > static_cast<quint64>(bytesLeft() / minBytesOf<Element>()))
        return fail();
    // Containers without a `reserve` are filled without one.
    if constexpr (requires { container.reserve(qsizetype(0)); })
        container.reserve(static_cast<qsizetype>(count));
    for (quint32 index = 0; index < count; ++index) {
        Element element;
        if (read(element) != kKXNoError) {
            // A partly filled container is emptied, so a caller sees either the whole list or
            // nothing.
            container = Container();
            return kKXErrRecordShort;
        }
        add(container, std::move(element));
    }
    return kKXNoError;
}

int KXExplorePersistableStream::read(QStringList& value)
{
    return readElements<QString>(value, [](QStringList& list, QString&& text) { list.append(std::move(text)); });
}

int KXExplorePersistableStream::read(QSet<QString>& value)
{
    // A set's count is signed: one of 0 or less holds nothing.
    value.clear();
    qint32 count = 0;
    KX_TRY(readPlain(count));
    if (count <= 0)
        return kKXNoError;
    return readElements<QString>(value, static_cast<quint32>(count), [](QSet<QString>& set, QString&& text) {
        // Empty texts are dropped and equal ones merge, so the set can end up smaller than the
        // stored count.
        if (!text.isEmpty())
            set.insert(std::move(text));
    });
}

int KXExplorePersistableStream::read(std::vector<KXExploreKey>& value)
{
    return readElements<KXExploreKey>(
        value, [](std::vector<KXExploreKey>& list, KXExploreKey&& key) { list.push_back(std::move(key)); });
}

int KXExplorePersistableStream::read(KXExploreKeySet& value)
{
    value.clear();
    qint32 stored = 0;
    KX_TRY(readPlain(stored));
    // A negative count becomes a very large one here: -1 turns into 4294967295, which the check
    // below rejects. For a set of strings such a count means an empty set instead.
    const quint32 count = static_cast<quint32>(stored);
    if (count > static_cast<quint64>(bytesLeft() / kMinKeyBytes))
        return fail();
    value.reserve(count);
    for (quint32 index = 0; index < count; ++index) {
        KXExploreKey key;
        if (read(key) != kKXNoError) {
            value.clear();
            return kKXErrRecordShort;
        }
        // Invalid keys are read, to keep the position right, but not kept.
        if (key.isValid())
            value.insert(std::move(key));
    }
    return kKXNoError;
}

template <typename Key>
int KXExplorePersistableStream::readMap(QMap<Key, int>& map)
{
    map.clear();
    quint32 count = 0;
    KX_TRY(readPlain(count));
    // A pair takes at least 12 bytes with a catalog key and 8 with a string, whose length and
    // number are 4 bytes each.
    const qint64 pairBytes = std::is_same_v<Key, KXExploreKey> ? kMinMapPairBytes : kMinStringBytes + 4;
    if (count > static_cast<quint64>(bytesLeft() / pairBytes))
        return fail();
    for (quint32 index = 0; index < count; ++index) {
        Key key;
        qint32 number = 0;
        // A failed key needs no check of its own, as reading the number then fails too. When a key
        // occurs twice, the later number replaces the earlier one.
        read(key);
        if (read(number) != kKXNoError) {
            map.clear();
            return kKXErrRecordShort;
        }
        map.insert(key, number);
    }
    return kKXNoError;
}

int KXExplorePersistableStream::read(QMap<KXExploreKey, int>& value)
{
    return readMap(value);
}

int KXExplorePersistableStream::read(QMap<QString, int>& value)
{
    return readMap(value);
}

int KXExplorePersistableStream::readData(CFDataRef& data)
{
    data = nullptr;
    QByteArray bytes;
    KX_TRY(read(bytes));
    if (bytes.isEmpty())
        return kKXNoError;
    CFMutableDataPtr made = __CFData::make(bytes);
    KX_REQUIRE(made, kKXErrMemory);
    // The reference passes to the caller, who has to release it. On every other way out `data` is
    // null.
    data = made.detach();
    return kKXNoError;
}

int KXExplorePersistableStream::readFloatArray(std::span<float> values)
{
    qint64 count = 0;
    KX_TRY(readPlain(count));
    // `count` is only compared with the room in `values`; how many bytes are taken is decided by
    // the block's own length.
    KX_REQUIRE(count <= static_cast<qint64>(values.size()), kKXErrArrayTooLong);
    qint64 length = 0;
    KX_TRY(readLength(length));
    length = std::max<qint64>(length, 0); // a null block holds nothing
    // The whole block is read; what the destination holds of it is at most its capacity.
    const qint64 copied = std::min<qint64>(length, qint64(values.size() * sizeof(float)));
    if (mInPlace) {
        // The copy stops at the room there is, but the position moves past the whole block, so the
        // next tag is found. With room for 2 floats and a block of 12 bytes, 8 are copied and 12
        // passed. Elements that the block doesn't reach keep their values.
        std::memcpy(values.data(), mData + mPosition, static_cast<size_t>(copied));
        mPosition += static_cast<size_t>(length);
        return kKXNoError;
    }
    if (mStream->readRawData(reinterpret_cast<char*>(values.data()), static_cast<int>(copied)) != copied)
        return fail();
    // The stream has moved only by what was copied, so the rest of the block is skipped
    // separately.
    if (length > copied && mStream->skipRawData(static_cast<int>(length - copied)) != length - copied)
        return fail();
    return kKXNoError;
}
