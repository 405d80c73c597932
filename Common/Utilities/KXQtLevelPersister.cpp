#include "Common/Utilities/KXQtLevelPersister.h"

#include "Common/Utilities/KXQtBinaryJson.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"

#include <QBinaryJson>
#include <QDir>
#include <QJsonArray>
#include <QScopeGuard>

#include <leveldb/db.h>
#include <leveldb/write_batch.h>

#include <cerrno>

namespace {

QString draftOf(const KXQtPath& folder)
{
    return folder.path() + ".writing";
}

QString predecessorOf(const KXQtPath& folder)
{
    return folder.path() + ".replaced";
}

/// A crash between the two renames of `swapIn` leaves the old store under its other name.
void undoInterruptedSwap(const KXQtPath& folder)
{
    if (!folder.exists()) {
        QDir().rename(predecessorOf(folder), folder.path());
    }
}

std::unique_ptr<leveldb::DB> openStore(const QString& folder)
{
    leveldb::Options options;
    options.create_if_missing = true;
    leveldb::DB* database = nullptr;
    if (!leveldb::DB::Open(options, KXQtStringUtils::createUnicodeStdString(folder), &database).ok()) {
        KXLog("leveldb::DB::Open() error: %d\n", errno);
    }
    return std::unique_ptr<leveldb::DB>(database);
}

/// Qt writes no bytes for an empty array or object, which would read back as a null document.
QByteArray binaryJsonOf(const QJsonDocument& document)
{
    if (document.isArray() && document.array().isEmpty()) {
        return QByteArray::fromHex("71626a73 01000000 0c000000 00000000 00000000");
    }
    if (document.isObject() && document.object().isEmpty()) {
        return QByteArray::fromHex("71626a73 01000000 0c000000 01000000 00000000");
    }
    // `toBinaryData` leaks the buffer that it copies.
    int size = 0;
    const char* bytes = QBinaryJson::toRawData(document, &size);
    const std::unique_ptr<char, decltype(&std::free)> owner(const_cast<char*>(bytes), std::free);
    return QByteArray(bytes, size);
}

int writeStore(const QString& folder, const QMap<QString, QJsonDocument>& documents)
{
    const std::unique_ptr<leveldb::DB> database = openStore(folder);
    KX_REQUIRE(database, kKXErrDatabase);

    leveldb::WriteBatch batch;
    for (const auto& [key, document] : documents.asKeyValueRange()) {
        const QByteArray value = binaryJsonOf(document);
        KX_REQUIRE(!value.isEmpty() || document.isNull(), kKXErrRecord);
        batch.Put(key.toStdString(), leveldb::Slice(value.constData(), static_cast<size_t>(value.size())));
    }
    leveldb::WriteOptions durably;
    durably.sync = true;
    KX_REQUIRE(database->Write(durably, &batch).ok(), kKXErrRecord);
    return kKXNoError;
}

int swapIn(const KXQtPath& folder)
{
    QDir predecessor(predecessorOf(folder));
    KX_REQUIRE(predecessor.removeRecursively(), kKXErrFailed);
    KX_REQUIRE(!folder.exists() || QDir().rename(folder.path(), predecessor.path()), kKXErrFailed);
    if (!QDir().rename(draftOf(folder), folder.path())) {
        undoInterruptedSwap(folder);
        return KX_LOGGED(kKXErrFailed);
    }
    predecessor.removeRecursively();
    return kKXNoError;
}

} // namespace

int KXQtLevelPersister::read(const KXQtPath& folder, QMap<QString, QJsonDocument>& documents)
{
    // A store that can't be opened is logged and gives no entries.
    if (!folder.isEmpty())
        undoInterruptedSwap(folder);
    const std::unique_ptr<leveldb::DB> database = openStore(folder.path());
    if (!database)
        return kKXNoError;

    const std::unique_ptr<leveldb::Iterator> record(database->NewIterator({}));
    for (record->SeekToFirst(); record->Valid(); record->Next()) {
        const QByteArray value = QByteArray::fromStdString(record->value().ToString());
        documents.insert(QString::fromStdString(record->key().ToString()), KXQtBinaryJsonFromData(value));
    }
    return kKXNoError;
}

int KXQtLevelPersister::write(const KXQtPath& folder, const QMap<QString, QJsonDocument>& documents)
{
    KX_REQUIRE(!folder.isEmpty() && !folder.info().isFile(), kKXErrDatabase);
    undoInterruptedSwap(folder);

    QDir draft(draftOf(folder));
    KX_REQUIRE(draft.removeRecursively(), kKXErrFailed);
    const auto discardDraft = qScopeGuard([&draft] { draft.removeRecursively(); });
    KX_TRY(writeStore(draft.path(), documents));
    return swapIn(folder);
}
