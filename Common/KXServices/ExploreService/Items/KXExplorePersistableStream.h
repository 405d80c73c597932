#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Platform/Core/KXGeometry.h"
#include "Platform/Foundation/CFBase.h"

#include <QDataStream>
#include <QDateTime>
#include <QMap>
#include <QSet>
#include <QStringList>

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
    /// Writes into a buffer of its own.
    KXExplorePersistableStream();
    Q_DISABLE_COPY_MOVE(KXExplorePersistableStream)

    void openForRead(const std::string& bytes);
    void openForWrite();
    /// Ends reading and writing until the next open. The buffer stays.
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

    int read(bool& value);
    int read(qint32& value);
    int read(quint32& value);
    int read(qint64& value);
    int read(float& value);
    int read(double& value);
    int read(std::pair<float, float>& value);
    int read(_KXSize& value);
    int read(QString& value);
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
    /// The caller releases `data`, which is null for an empty block.
    int readData(CFDataRef& data);
    /// Fails with `kKXErrArrayTooLong` when the stored array is longer than `values`.
    int readFloatArray(std::span<float> values);

private:
    void adoptStream(QIODeviceBase::OpenMode mode);
    qint64 bytesLeft() const;
    int fail();
    int readLength(qint64& length);
    template <typename Value>
    int readPlain(Value& value);
    template <typename Container>
    void writeElements(const Container& container);
    template <typename Element, typename Container, typename Add>
    int readElements(Container& container, Add add);
    template <typename Key>
    int readMap(QMap<Key, int>& map);

    QByteArray mBuffer;
    std::unique_ptr<QDataStream> mOwnedStream;
    QDataStream* mStream = nullptr;
};
