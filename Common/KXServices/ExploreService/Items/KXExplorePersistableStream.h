#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Foundation/CFBase.h"

#include <QDataStream>
#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <QVarLengthArray>

#include <memory>
#include <span>
#include <vector>

class KXQtPath;

/// A stored array is longer than the place that it is read into.
inline constexpr int kKXErrArrayTooLong = 1039;

/// Writes and reads the body of a catalog record: a flat run of fields, each an int32 tag and then a value.
///
/// A value carries no mark of its kind, so the type given to `read` must be the one that was given to `write`. Lists
/// and sets of one element type share a form. No stored count or length is trusted: a value that is cut short, or that
/// claims more than the record holds, fails with `kKXErrRecordShort`, as does every read after it.
///
/// A stream belongs to one thread.
class KXExplorePersistableStream {
public:
    /// The version that records are written with.
    static constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_5_4;

    /// Works on the caller's stream, which must outlive this object.
    explicit KXExplorePersistableStream(QDataStream& stream);
    /// Reads a copy of `bytes`.
    explicit KXExplorePersistableStream(const std::string& bytes);
    /// Reads the `size` bytes at `data` in place, as a stream over them would, without a device between the reads and
    /// the bytes: the way a record is decoded. The bytes must outlive the stream.
    KXExplorePersistableStream(const char* data, size_t size);
    /// Writes into a buffer of its own.
    KXExplorePersistableStream();
    Q_DISABLE_COPY_MOVE(KXExplorePersistableStream)

    void openForRead(const std::string& bytes);
    void openForWrite();
    /// Ends reading and writing on the object's own stream until the next open; the buffer stays. A caller's stream
    /// is left as it is.
    void close();
    /// A copy of the object's own buffer.
    std::string bytes() const { return mBuffer.toStdString(); }

    template <typename Value>
    void write(int tag, const Value& value)
    {
        writeValue(tag);
        writeValue(value);
    }
    void writeData(int tag, CFDataRef data);
    void writeFloatArray(int tag, std::span<const float> values);

    /// The same writes by the name of their kind, for readers of a record's layout.
    void writeBool(int tag, bool value) { write(tag, value); }
    void writeInt32(int tag, qint32 value) { write(tag, value); }
    void writeUInt32(int tag, quint32 value) { write(tag, value); }
    void writeInt64(int tag, qint64 value) { write(tag, value); }
    void writeFloat(int tag, float value) { write(tag, value); }
    void writeFloatPair(int tag, const std::pair<float, float>& value) { write(tag, value); }
    void writeDouble(int tag, double value) { write(tag, value); }
    void writeSize(int tag, const _KXSize& value) { write(tag, value); }
    void writeString(int tag, const QString& value) { write(tag, value); }
    void writeDateTime(int tag, const QDateTime& value) { write(tag, value); }
    void writePath(int tag, const KXQtPath& value) { write(tag, value); }
    void writeKey(int tag, const KXExploreKey& value) { write(tag, value); }
    void writeStringList(int tag, const QStringList& value) { write(tag, value); }
    void writeKeyList(int tag, const std::vector<KXExploreKey>& value) { write(tag, value); }
    void writeKeyList(int tag, const QList<KXExploreKey>& value) { write(tag, value); }
    /// The count and the keys, with no tag before them.
    void writeKeyList(const std::vector<KXExploreKey>& value) { writeValue(value); }
    void writeKeySet(int tag, const KXExploreKeySet& value) { write(tag, value); }
    void writeStringSet(int tag, const QSet<QString>& value) { write(tag, value); }
    void writeKeyIntMap(int tag, const QMap<KXExploreKey, int>& value) { write(tag, value); }
    void writeStringIntMap(int tag, const QMap<QString, int>& value) { write(tag, value); }
    void writeBlob(int tag, const QByteArray& value) { write(tag, value); }

    /// These write a value with no tag before it.
    void writeValue(bool value);
    void writeValue(qint32 value);
    void writeValue(quint32 value);
    void writeValue(qint64 value);
    void writeValue(float value);
    void writeValue(double value);
    void writeValue(const std::pair<float, float>& value);
    void writeValue(const _KXSize& value);
    void writeValue(const QString& value);
    void writeValue(const QByteArray& value);
    void writeValue(const QDateTime& value);
    /// A lone date or time has the form of a local date-time.
    void writeValue(const QDate& value);
    void writeValue(const QTime& value);
    void writeValue(const KXQtPath& value);
    void writeValue(const KXExploreKey& value);
    void writeValue(const QStringList& value);
    void writeValue(const QSet<QString>& value);
    void writeValue(const std::vector<KXExploreKey>& value);
    void writeValue(const QList<KXExploreKey>& value);
    void writeValue(const KXExploreKeySet& value);
    void writeValue(const QMap<KXExploreKey, int>& value);
    void writeValue(const QMap<QString, int>& value);
    void writeValue(const char*) = delete;

    template <typename Enum>
    requires std::is_enum_v<Enum>
    void writeValue(Enum value) { writeValue(static_cast<qint32>(value)); }

    /// Reads the tag of the next field. False at the end of the record, at a tag below 1, and at a tag with nothing
    /// after it; `status` then tells whether the record was cut short.
    bool readNextTag(int& tag);
    /// `kKXErrRecordShort` once any read has failed.
    int status() const;
    /// Whether the stream reads its bytes in place, where it has got to in them and where they end; null for any
    /// other stream.
    bool readsInPlace() const { return mInPlace; }
    const char* cursor() const { return mInPlace ? mData + mPosition : nullptr; }
    const char* end() const { return mInPlace ? mData + mSize : nullptr; }

    int read(bool& value);
    int read(qint32& value);
    int read(quint32& value);
    int read(qint64& value);
    int read(float& value);
    int read(double& value);
    int read(std::pair<float, float>& value);
    int read(_KXSize& value);
    int read(QString& value);
    /// Reads a string as `read` does, taking the kept copy of an equal text when there is one or keeping this one
    /// (`KXExploreSharedStrings`): a text that many records repeat is then read without being made.
    int readShared(QString& value);
    /// An empty block leaves `value` as it was.
    int read(QByteArray& value);
    int read(QDateTime& value);
    int read(QDate& value);
    int read(QTime& value);
    int read(KXQtPath& value);
    int read(KXExploreKey& value);
    /// A container that fails to read is left empty. Sets leave out empty strings and keys.
    int read(QStringList& value);
    int read(QSet<QString>& value);
    int read(std::vector<KXExploreKey>& value);
    int read(KXExploreKeySet& value);
    int read(QMap<KXExploreKey, int>& value);
    int read(QMap<QString, int>& value);

    template <typename Enum>
    requires std::is_enum_v<Enum>
    int read(Enum& value)
    {
        qint32 number = 0;
        const int result = read(number);
        value = static_cast<Enum>(number);
        return result;
    }

    /// Reads a date-time as the same instant in UTC.
    int readDateTimeUtc(QDateTime& value);

    /// The same reads by the name of their kind.
    int readBool(bool& value) { return read(value); }
    int readInt32(qint32& value) { return read(value); }
    int readUInt32(quint32& value) { return read(value); }
    int readInt64(qint64& value) { return read(value); }
    int readFloat(float& value) { return read(value); }
    int readFloatPair(std::pair<float, float>& value) { return read(value); }
    int readDouble(double& value) { return read(value); }
    int readSize(_KXSize& value) { return read(value); }
    int readString(QString& value) { return read(value); }
    int readDateTime(QDateTime& value) { return read(value); }
    int readPath(KXQtPath& value) { return read(value); }
    int readKey(KXExploreKey& value) { return read(value); }
    int readStringList(QStringList& value) { return read(value); }
    int readKeyList(std::vector<KXExploreKey>& value) { return read(value); }
    int readKeySet(KXExploreKeySet& value) { return read(value); }
    int readStringSet(QSet<QString>& value) { return read(value); }
    int readKeyIntMap(QMap<KXExploreKey, int>& value) { return read(value); }
    int readStringIntMap(QMap<QString, int>& value) { return read(value); }
    int readBlob(QByteArray& value) { return read(value); }
    /// The caller releases `data`, which is null for an empty block.
    int readData(CFDataRef& data);
    /// Fails with `kKXErrArrayTooLong` when the stored array is longer than `values`.
    int readFloatArray(std::span<float> values);

private:
    /// Reads a number or a date or time from the bytes in place, as the stream would; false at the end of them.
    template <typename Value>
    bool takeInPlace(Value& value);
    /// Reads a value that the bytes in place hold through a stream over the rest of them.
    template <typename Value>
    int readThroughStream(Value& value);
    void adoptStream(QIODeviceBase::OpenMode mode);
    qint64 bytesLeft() const;
    int fail();
    int readLength(qint64& length);
    template <typename Value>
    int readPlain(Value& value);
    using StackText = QVarLengthArray<char16_t, 256>;
    /// Reads a string that isn't empty into `stack` in place, and `value` points into it; otherwise as `read`.
    int readIntoStack(QString& value, StackText& stack);
    template <typename Container>
    void writeElements(const Container& container);
    template <typename Element, typename Container, typename Add>
    int readElements(Container& container, Add add);
    template <typename Element, typename Container, typename Add>
    int readElements(Container& container, quint32 count, Add add);
    template <typename Key>
    int readMap(QMap<Key, int>& map);

    QByteArray mBuffer;
    std::unique_ptr<QDataStream> mOwnedStream;
    QDataStream* mStream = nullptr;
    // The bytes read in place, with no stream.
    const char* mData = nullptr;
    size_t mSize = 0;
    size_t mPosition = 0;
    bool mInPlace = false;
    bool mFailed = false;
};
