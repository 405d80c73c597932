#include "Common/KXServices/ExploreService/Database/KXExploreLevelDB.h"

#include "Common/KXServices/ExploreService/Database/KXExploreDatabaseKeys.h"
#include "Common/KXServices/ExploreService/Database/KXExploreUpgradeSteps.h"
#include "Common/KXServices/ExploreService/Database/KXExploreWriteBatch.h"
#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreFolder.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKeyFactory.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/KXExploreStack.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVideo.h"
#include "Common/KXServices/ExploreService/Search/KXExploreFilter.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchNode.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSearchParams.h"
#include "Common/KXServices/ExploreService/Search/KXExploreSmartAlbum2.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreToolsForFilter.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXLogHold.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/System/KXSystemErrors.h"

#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSysInfo>
#include <QTextStream>
#include <QtEndian>

#include <leveldb/db.h>
#include <leveldb/env.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace Keys = KXExploreDatabaseKeys;

namespace {

/// The store's files as the system's environment has them, but for the tables, which are read with `pread` rather
/// than mapped: a search of a whole catalog reads every table once, and mapped, each page that it read would stay
/// counted against the process for as long as the store is open. The pages stay in the system's file cache, so a
/// table read again is read from memory all the same. Past a number of tables held open at once, a table is the
/// system environment's own, so that a very big store leaves the process descriptors for everything else.
class ReadTablesEnv final : public leveldb::EnvWrapper {
public:
    ReadTablesEnv()
        : EnvWrapper(leveldb::Env::Default())
    {
    }

    leveldb::Status NewRandomAccessFile(const std::string& name, leveldb::RandomAccessFile** result) override
    {
        if (mHeldOpen.fetch_add(1) >= kMostHeldOpen) {
            mHeldOpen.fetch_sub(1);
            return target()->NewRandomAccessFile(name, result);
        }
        *result = nullptr;
        const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            mHeldOpen.fetch_sub(1);
            return failure(name, errno);
        }
        *result = new Table(name, fd, mHeldOpen);
        return leveldb::Status::OK();
    }

private:
    static constexpr int kMostHeldOpen = 500;

    static leveldb::Status failure(const std::string& name, int error)
    {
        return error == ENOENT ? leveldb::Status::NotFound(name, std::strerror(error))
                               : leveldb::Status::IOError(name, std::strerror(error));
    }

    /// A table's file, open for the table's life; any thread may read it.
    class Table final : public leveldb::RandomAccessFile {
    public:
        Table(std::string name, int fd, std::atomic<int>& heldOpen)
            : mName(std::move(name))
            , mFd(fd)
            , mHeldOpen(heldOpen)
        {
        }
        ~Table() override
        {
            ::close(mFd);
            mHeldOpen.fetch_sub(1);
        }

        leveldb::Status Read(uint64_t offset, size_t size, leveldb::Slice* result, char* scratch) const override
        {
            // A read stops short only at the end of the file, which the caller tells by the size it got.
            size_t done = 0;
            while (done < size) {
                const ssize_t read = ::pread(mFd, scratch + done, size - done, off_t(offset + done));
                if (read < 0 && errno == EINTR)
                    continue;
                if (read < 0) {
                    *result = leveldb::Slice();
                    return failure(mName, errno);
                }
                if (read == 0)
                    break;
                done += size_t(read);
            }
            *result = leveldb::Slice(scratch, done);
            return leveldb::Status::OK();
        }

    private:
        const std::string mName;
        const int mFd;
        std::atomic<int>& mHeldOpen;
    };

    std::atomic<int> mHeldOpen = 0;
};

/// The environment of the stores that this process opens. It is never destroyed, as the system's own isn't: a store
/// that something static holds may still close after the process began to end.
leveldb::Env* readTablesEnv()
{
    static ReadTablesEnv* const env = new ReadTablesEnv;
    return env;
}

constexpr int kMaxOpenRetries = 4;
constexpr std::chrono::milliseconds kOpenRetryDelay(200);
constexpr int kProgressInterval = 1000;
/// A scan decodes this many records at a time, on up to `kScanThreads` threads of its own beside the thread that reads
/// the records, once a batch has `kScanParallelMinimum`.
constexpr size_t kScanBatch = 4096;
constexpr unsigned kScanThreads = 8;
constexpr size_t kScanParallelMinimum = 512;
/// The batches that a scan reads, decodes and visits at once.
constexpr size_t kScanBatchesInFlight = 4;

/// Decodes the batches of a scan on threads that live as long as the scan, a few records at a time, so that a thread
/// that the system holds back leaves the rest of its share to the others. The reading thread decodes beside them
/// once it has read the next batch.
class ScanDecoders {
public:
    using Decode = std::function<void(size_t first, size_t last)>;

    ScanDecoders(unsigned threads, Decode decode)
        : mThreads(threads)
        , mDecode(std::move(decode))
    {
    }
    ScanDecoders(const ScanDecoders&) = delete;
    ScanDecoders& operator=(const ScanDecoders&) = delete;
    ~ScanDecoders()
    {
        {
            const std::lock_guard guard(mMutex);
            mStop = true;
        }
        mWork.notify_all();
        for (std::thread& worker : mWorkers)
            worker.join();
    }

    /// Hands over a batch of `count` records, once the last one is finished. The threads start with the first batch
    /// that is worth them.
    void start(size_t count)
    {
        if (mWorkers.empty() && count >= kScanParallelMinimum)
            for (unsigned thread = 0; thread < mThreads; ++thread)
                mWorkers.emplace_back([this] { work(); });
        {
            const std::lock_guard guard(mMutex);
            mCount = count;
            mNext = 0;
            mDone = 0;
        }
        mWork.notify_all();
    }

    /// Decodes beside the threads until every record of the batch is.
    void finish()
    {
        std::unique_lock guard(mMutex);
        while (mNext < mCount)
            decodeChunk(guard);
        mFinished.wait(guard, [this] { return mDone == mCount; });
    }

private:
    static constexpr size_t kChunk = 64;

    void work()
    {
        std::unique_lock guard(mMutex);
        for (;;) {
            mWork.wait(guard, [this] { return mStop || mNext < mCount; });
            if (mStop)
                return;
            decodeChunk(guard);
        }
    }

    /// Takes the next few records and decodes them with the lock released.
    void decodeChunk(std::unique_lock<std::mutex>& guard)
    {
        const size_t first = mNext;
        const size_t last = std::min(mCount, first + kChunk);
        mNext = last;
        guard.unlock();
        mDecode(first, last);
        guard.lock();
        mDone += last - first;
        if (mDone == mCount)
            mFinished.notify_all();
    }

    const unsigned mThreads;
    const Decode mDecode;
    std::vector<std::thread> mWorkers;
    std::mutex mMutex;
    std::condition_variable mWork;
    std::condition_variable mFinished;
    size_t mCount = 0; // Guarded by `mMutex`, as the next two.
    size_t mNext = 0;
    size_t mDone = 0;
    bool mStop = false; // Guarded by `mMutex`.
};

leveldb::Slice slice(std::string_view text)
{
    return {text.data(), text.size()};
}

std::string_view view(const leveldb::Slice& text)
{
    return {text.data(), text.size()};
}

/// The status of a store that another process, or another handle of this one, holds.
bool isInUse(const leveldb::Status& status)
{
    const std::string text = status.ToString();
    return text.find("ERROR_SHARING_VIOLATION") != std::string::npos
        || (status.IsIOError() && text.starts_with("IO error: lock "));
}

/// The code of an engine call that failed: where the disk refused it, the system's code for why (no space left, a
/// file or folder that can only be read, a name too long), which the engine gives only as text; else `fallback`.
int statusCode(const leveldb::Status& status, int fallback)
{
    return status.IsIOError() ? KXErrorFromErrnoText(status.ToString(), fallback) : fallback;
}
} // namespace

/// The record under "VERSION", in the machine's little-endian order.
struct KXExploreLevelDB::VersionRecord {
    static constexpr int kSize = 64;
    static constexpr int kGuidSize = 32;

    std::array<char, kSize> bytes {};

    template <typename Value>
    Value field(int offset) const
    {
        return qFromLittleEndian<Value>(bytes.data() + offset);
    }
    template <typename Value>
    void setField(int offset, Value value)
    {
        qToLittleEndian<Value>(value, bytes.data() + offset);
    }

    int size() const { return field<qint32>(4); }
    int schemaVersion() const { return field<qint32>(8); }
    quint16 checksum() const { return field<quint16>(0); }
    quint16 computeChecksum() const
    {
        const int end = std::clamp(size(), 2, kSize);
        return qChecksum(QByteArrayView(bytes.data() + 2, end - 2), Qt::ChecksumIso3309);
    }
    bool valid() const { return size() >= 2 && size() <= kSize && checksum() == computeChecksum(); }
    QString guid() const
    {
        const char* start = bytes.data() + 24;
        return QString::fromUtf8(start, qsizetype(strnlen(start, kGuidSize)));
    }

    static VersionRecord make(int schemaVersion, const QString& guid)
    {
        VersionRecord record;
        record.setField<qint32>(4, kSize);
        record.setField<qint32>(8, schemaVersion);
        record.setField<qint64>(16, QDateTime::currentMSecsSinceEpoch());
        const QByteArray text = guid.toUtf8();
        std::memcpy(record.bytes.data() + 24, text.constData(), std::min<size_t>(text.size(), kGuidSize));
        record.setField<quint16>(0, record.computeChecksum());
        return record;
    }
};

KXExploreLevelDB::KXExploreLevelDB() = default;
KXExploreLevelDB::~KXExploreLevelDB() = default;

std::shared_ptr<leveldb::DB> KXExploreLevelDB::engine() const
{
    const std::lock_guard guard(mMutex);
    return mDatabase;
}

// Opening and closing

int KXExploreLevelDB::open(const KXQtPath& folder, int& version, bool& upgradeRequired)
{
    version = 0;
    upgradeRequired = false;
    mPath = folder;
    settleRepair(folder);
    const std::string name = KXQtStringUtils::createUnicodeStdString(folder.path());

    leveldb::Options options;
    options.create_if_missing = true;
    options.paranoid_checks = true;
    options.env = readTablesEnv();
    leveldb::DB* opened = nullptr;
    leveldb::Status status;
    int retries = 0;
    for (;;) {
        status = leveldb::DB::Open(options, name, &opened);
        if (status.ok()) {
            break;
        }
        if (isInUse(status) && retries < kMaxOpenRetries) {
            ++retries;
            std::this_thread::sleep_for(kOpenRetryDelay);
            continue;
        }
        // One repair at most: the retry count is 1 after it.
        if (status.IsCorruption() && retries == 0) {
            KXLogUTF8("KXExploreLevelDB::open(%s): Repaing database.\n", name.c_str());
            if (const leveldb::Status repair = leveldb::RepairDB(name, leveldb::Options()); !repair.ok()) {
                KXLogUTF8("KXExploreLevelDB::open(%s): Repair Error %s\n", name.c_str(), repair.ToString().c_str());
                status = repair;
                break;
            }
            retries = 1;
            continue;
        }
        break;
    }
    if (retries > 0) {
        KXLog("leveldb::DB::Open() %d retries.\n", retries);
    }
    std::unique_ptr<leveldb::DB> database(opened);
    if (!status.ok() || !database) {
        KXLogUTF8("KXExploreLevelDB::open(%s): %s\n", name.c_str(), status.ToString().c_str());
        return KX_LOGGED(statusCode(status, kKXErrDatabase));
    }
    {
        const std::lock_guard guard(mMutex);
        mDatabase = std::move(database);
    }

    VersionRecord record;
    bool found = false;
    if (const int error = checkVersion(true, record, found); error != kKXNoError) {
        return KX_LOGGED(error);
    }
    KX_REQUIRE(found && record.valid(), kKXErrDatabase);
    upgradeRequired = record.schemaVersion() != kDocumentVersion;
    mDatabaseGuid = record.guid();
    version = record.schemaVersion();
    mVersion = version;
    return kKXNoError;
}

int KXExploreLevelDB::reopen()
{
    int version = 0;
    bool upgradeRequired = false;
    const KXQtPath path = mPath;
    const int error = open(path, version, upgradeRequired);
    return error == kKXErrCancelled ? error : KX_LOGGED(error);
}

int KXExploreLevelDB::close()
{
    std::shared_ptr<leveldb::DB> engine;
    {
        const std::lock_guard guard(mMutex);
        engine = std::exchange(mDatabase, nullptr);
    }
    // The files are let go when the last read or write that still holds the engine ends.
    return kKXNoError;
}

int KXExploreLevelDB::clear()
{
    KX_REQUIRE(engine(), kKXErrDatabase);
    close();
    const auto url = KXSharedPtrC<CFURLRef>::adopt(KXQtPath(mPath.path(), true).createCFUrl());
    KX_REQUIRE(url, kKXErrMemory);
    KX_TRY(KXFileMgrDeleteFolder(url.get()));
    int version = 0;
    bool upgradeRequired = false;
    const KXQtPath path = mPath;
    KX_TRY(open(path, version, upgradeRequired));
    return kKXNoError;
}

int KXExploreLevelDB::verifyDatabase(const KXQtPath& folder, bool& ok)
{
    ok = false;
    const std::string name = KXQtStringUtils::createUnicodeStdString(folder.path());
    leveldb::Options options;
    options.create_if_missing = false;
    options.paranoid_checks = true;
    leveldb::DB* opened = nullptr;
    const bool openable = leveldb::DB::Open(options, name, &opened).ok();
    const std::unique_ptr<leveldb::DB> database(opened);
    ok = openable && database;
    return kKXNoError;
}

bool KXExploreLevelDB::isValid(const KXQtPath& folder)
{
    if (folder.isEmpty()) {
        return false;
    }
    const int result = check(folder);
    if (result != kKXNoError) {
        KXLog("KXExploreLevelDB::isValid()::open() returned %d.", result);
        return false;
    }
    return true;
}

/// Opens the store in `name` as it is, neither creating nor repairing it, and reads its version record: 0 for a catalog
/// that opens and whose record is whole. `corrupt` says whether the engine found the files damaged.
int KXExploreLevelDB::probeStore(const std::string& name, bool& corrupt)
{
    corrupt = false;
    leveldb::Options options;
    options.create_if_missing = false;
    options.paranoid_checks = true;
    leveldb::DB* opened = nullptr;
    const leveldb::Status status = leveldb::DB::Open(options, name, &opened);
    const std::unique_ptr<leveldb::DB> database(opened);
    if (!status.ok() || !database) {
        corrupt = status.IsCorruption();
        return statusCode(status, kKXErrDatabase);
    }
    std::string value;
    const leveldb::Status read = database->Get(leveldb::ReadOptions(), slice(Keys::kVersion), &value);
    if (!read.ok()) {
        return read.IsNotFound() ? kKXErrDatabase : statusCode(read, kKXErrRecord);
    }
    if (value.empty() || value.size() > 255) {
        return kKXErrRecord;
    }
    VersionRecord record;
    std::memcpy(record.bytes.data(), value.data(), std::min(value.size(), size_t(VersionRecord::kSize)));
    return record.valid() ? kKXNoError : kKXErrDatabase;
}

/// Repairs a copy of the damaged store in `folder`, and puts the copy in its place once it reads back as a catalog.
/// Until then the store stays as it was: one beyond repair is judged, and kept, as it was found, and a disk without
/// room for the copy leaves it alone.
int KXExploreLevelDB::repairStore(const KXQtPath& folder, const std::string& name)
{
    const QFileInfo live(folder.path());
    const KXQtPath location(live.absolutePath(), true);
    const KXQtPath copy = KXQtPathUtils::createPathWithUniqueName(location, live.fileName() + "_repairing", false);
    KX_REQUIRE(!copy.isEmpty(), kKXErrMemory);
    const auto discard = [&copy](int error) {
        KXQtPathUtils::deleteItem(copy);
        return error;
    };
    if (const int error = KXQtPathUtils::copyRecursive(folder, copy); error != kKXNoError) {
        return discard(error);
    }
    const std::string copyName = KXQtStringUtils::createUnicodeStdString(copy.path());
    if (const leveldb::Status repair = leveldb::RepairDB(copyName, leveldb::Options()); !repair.ok()) {
        KXLogUTF8("KXExploreLevelDB::open(%s): Repair Error %s\n", name.c_str(), repair.ToString().c_str());
        return discard(statusCode(repair, kKXErrDatabase));
    }
    bool corrupt = false;
    if (const int error = probeStore(copyName, corrupt); error != kKXNoError) {
        return discard(error);
    }
    const KXQtPath aside = KXQtPathUtils::createPathWithUniqueName(location, live.fileName() + "_damaged", false);
    QDir parent;
    if (aside.isEmpty() || !parent.rename(folder.path(), aside.path())) {
        return discard(kKXErrFailed);
    }
    if (!parent.rename(copy.path(), folder.path())) {
        parent.rename(aside.path(), folder.path());
        return discard(kKXErrFailed);
    }
    KXQtPathUtils::deleteItem(aside);
    return kKXNoError;
}

void KXExploreLevelDB::settleRepair(const KXQtPath& folder)
{
    if (folder.isEmpty()) {
        return;
    }
    const QFileInfo live(folder.path());
    const QDir location(live.absolutePath());
    const QString copy = location.filePath(live.fileName() + "_repairing");
    const QString aside = location.filePath(live.fileName() + "_damaged");
    const bool hasCopy = QFileInfo(copy).isDir();
    const bool hasAside = QFileInfo(aside).isDir();
    const auto remove = [](const QString& path) { KX_LOGGED(KXQtPathUtils::deleteItem(KXQtPath(path, true))); };
    if (live.exists()) {
        // Only one of the two is left by a swap: the copy before the store was set aside, the store set aside after
        // the copy took its place. Both beside a store are no swap's, and are kept for whoever made them.
        if (hasCopy != hasAside) {
            KXLogUTF8("KXExploreLevelDB::settleRepair(%s): deleting what an unfinished repair left.\n",
                      qUtf8Printable(folder.path()));
            remove(hasCopy ? copy : aside);
        }
        return;
    }
    if (!hasAside) {
        return;
    }
    bool corrupt = false;
    QDir parent;
    if (hasCopy && probeStore(KXQtStringUtils::createUnicodeStdString(copy), corrupt) == kKXNoError
        && parent.rename(copy, live.filePath())) {
        KXLogUTF8("KXExploreLevelDB::settleRepair(%s): the repaired copy takes its place.\n",
                  qUtf8Printable(folder.path()));
        remove(aside);
    } else if (parent.rename(aside, live.filePath())) {
        KXLogUTF8("KXExploreLevelDB::settleRepair(%s): the store set aside comes back.\n",
                  qUtf8Printable(folder.path()));
        if (hasCopy) {
            remove(copy);
        }
    }
}

int KXExploreLevelDB::check(const KXQtPath& folder)
{
    if (folder.isEmpty()) {
        return kKXErrDatabase;
    }
    settleRepair(folder);
    // Nothing is created here: a folder that is empty or has lost its "CURRENT" (half a copy) is no catalog. A store
    // that the engine finds damaged is repaired once, as an open would, so that what it holds is kept.
    const std::string name = KXQtStringUtils::createUnicodeStdString(folder.path());
    bool corrupt = false;
    int result = probeStore(name, corrupt);
    if (corrupt) {
        KXLogUTF8("KXExploreLevelDB::open(%s): Repaing database.\n", name.c_str());
        result = repairStore(folder, name);
        if (result == kKXNoError) {
            KXLog("leveldb::DB::Open() %d retries.\n", 1);
        }
    }
    return result;
}

int KXExploreLevelDB::formatVersion(QString& text)
{
    text = QString::number(kDocumentVersion);
    return kKXNoError;
}

int KXExploreLevelDB::getDatabaseGuid(QString& guid)
{
    guid = mDatabaseGuid;
    return kKXNoError;
}

// The version record

int KXExploreLevelDB::checkVersion(bool create, VersionRecord& record, bool& found)
{
    record = VersionRecord();
    found = false;
    KX_TRY(readVersion(record, found));
    if (found) {
        return kKXNoError;
    }
    mEmpty = true;
    if (!create) {
        return kKXNoError;
    }
    const VersionRecord made = VersionRecord::make(kDocumentVersion, assignVersionGuid());
    KX_TRY(writeVersion(made));
    record = made;
    found = true;
    return kKXNoError;
}

int KXExploreLevelDB::readVersion(VersionRecord& record, bool& found) const
{
    std::string value;
    KX_TRY(readRecord(Keys::kVersion, value, found));
    if (!found) {
        return kKXNoError;
    }
    KX_REQUIRE(!value.empty() && value.size() <= 255, kKXErrRecord);
    std::memcpy(record.bytes.data(), value.data(), std::min<size_t>(value.size(), VersionRecord::kSize));
    return kKXNoError;
}

QString KXExploreLevelDB::assignVersionGuid()
{
    // The machine's own identifier names the catalog where there is one.
    QString guid = QSysInfo::machineUniqueId();
    if (guid.isEmpty()) {
        guid = KXQtStringUtils::createUniqueID();
    }
    return guid;
}

int KXExploreLevelDB::writeVersion(const VersionRecord& record)
{
    const auto database = engine();
    KX_REQUIRE(database, kKXErrDatabase);
    KX_REQUIRE(!mReadOnly, mReadOnlyReason);
    leveldb::WriteOptions options;
    options.sync = true;
    const leveldb::Status status
        = database->Put(options, slice(Keys::kVersion), leveldb::Slice(record.bytes.data(), record.size()));
    KX_REQUIRE(status.ok(), statusCode(status, kKXErrRecord));
    return kKXNoError;
}

int KXExploreLevelDB::updateVersion(int schemaVersion)
{
    QString guid;
    getDatabaseGuid(guid);
    return writeVersion(VersionRecord::make(schemaVersion, guid));
}

int KXExploreLevelDB::storedVersion(int& schemaVersion)
{
    schemaVersion = 0;
    VersionRecord record;
    bool found = false;
    KX_TRY(checkVersion(false, record, found));
    KX_REQUIRE(found && record.valid(), kKXErrDatabase);
    schemaVersion = record.schemaVersion();
    return kKXNoError;
}

// Upgrades

int KXExploreLevelDB::upgrade(KXExploreService* service, IKXExploreToolsForUpgrade* tools, CFStringRef,
                              std::vector<KXExploreKey>& keys, __KXProgress* progress)
{
    KX_REQUIRE(engine(), kKXErrDatabase);
    KX_REQUIRE(!mReadOnly, mReadOnlyReason);
    // Each step records the version it reaches once it is done, so that a run that stops goes on from there.
    int reached = 0;
    KX_TRY(storedVersion(reached));
    const KXExploreUpgradeSteps::Context context {this, service, tools, &keys, progress};
    for (const KXExploreUpgradeSteps::Step& step : KXExploreUpgradeSteps::steps()) {
        if (reached >= step.runsBelow) {
            continue;
        }
        const int error = step.run(context);
        if (error != kKXNoError) {
            return error == kKXErrCancelled ? error : KX_LOGGED(error);
        }
        reached = std::max(reached, step.reaches);
        KX_TRY(updateVersion(reached));
    }
    return kKXNoError;
}

// Named records

int KXExploreLevelDB::readRecord(std::string_view key, std::string& value, bool& found) const
{
    value.clear();
    found = false;
    const auto database = engine();
    KX_REQUIRE(database, kKXErrDatabase);
    const leveldb::Status status = database->Get(leveldb::ReadOptions(), slice(key), &value);
    if (status.IsNotFound()) {
        value.clear();
        return kKXNoError;
    }
    KX_REQUIRE(status.ok(), kKXErrRecord);
    found = true;
    return kKXNoError;
}

int KXExploreLevelDB::get(const QString& key, QByteArray& value)
{
    value.clear();
    std::string stored;
    bool found = false;
    KX_TRY(readRecord(key.toStdString(), stored, found));
    if (found) {
        value = QByteArray(stored.data(), qsizetype(stored.size()));
    }
    return kKXNoError;
}

int KXExploreLevelDB::put(const QString& key, const std::string& value)
{
    const auto database = engine();
    KX_REQUIRE(database, kKXErrDatabase);
    KX_REQUIRE(!mReadOnly, mReadOnlyReason);
    leveldb::WriteOptions options;
    options.sync = true;
    const leveldb::Status status = database->Put(options, key.toStdString(), value);
    KX_REQUIRE(status.ok(), statusCode(status, kKXErrRecord));
    return kKXNoError;
}

int KXExploreLevelDB::put(const QString& key, const QByteArray& value)
{
    return put(key, value.toStdString());
}

int KXExploreLevelDB::remove(const QString& key)
{
    const auto database = engine();
    KX_REQUIRE(database, kKXErrDatabase);
    KX_REQUIRE(!mReadOnly, mReadOnlyReason);
    leveldb::WriteOptions options;
    options.sync = mSyncWrite;
    const leveldb::Status status = database->Delete(options, key.toStdString());
    KX_REQUIRE(status.ok(), statusCode(status, kKXErrRecord));
    return kKXNoError;
}

int KXExploreLevelDB::getByPrefix(const QString& prefix, std::vector<QByteArray>& values)
{
    const std::string start = prefix.toStdString();
    return walk({start, start}, [&values](std::string_view, std::string_view value) {
        values.emplace_back(value.data(), qsizetype(value.size()));
        return true;
    });
}

int KXExploreLevelDB::walk(const Range& range, const RecordVisitor& visit) const
{
    return walk(std::vector<Range> {range},
                [&visit](size_t, std::string_view key, std::string_view value) { return visit(key, value); });
}

int KXExploreLevelDB::walk(const std::vector<Range>& ranges, const RangesVisitor& visit) const
{
    const auto database = engine();
    KX_REQUIRE(database, kKXErrDatabase);
    const std::unique_ptr<leveldb::Iterator> iterator(database->NewIterator(leveldb::ReadOptions()));
    bool stopped = false;
    for (size_t index = 0; index < ranges.size() && !stopped; ++index) {
        const Range& range = ranges[index];
        if (range.first.empty()) {
            iterator->SeekToFirst();
        } else {
            iterator->Seek(slice(range.first));
        }
        for (; iterator->Valid(); iterator->Next()) {
            const std::string_view key = view(iterator->key());
            if (!key.starts_with(range.prefix)) {
                break;
            }
            if (!visit(index, key, view(iterator->value()))) {
                stopped = true;
                break;
            }
        }
    }
    KX_REQUIRE(iterator->status().ok(), kKXErrRecord);
    return kKXNoError;
}

// Item records

int KXExploreLevelDB::instantiateBaseItem(const char* data, size_t size, bool readFlag, KXExploreBaseItem*& item)
{
    item = nullptr;
    KX_REQUIRE(data && size != 0, kKXErrUnknownType);
    ExploreItemType type = kExploreItemTypeUnknown;
    KX_TRY(typeFromHeader(data, size, type));
    KXSharedPtrCpp<KXExploreBaseItem> made;
    switch (type) {
    case kExploreItemTypeFolder: made = KXMakeShared<KXExploreFolder>(); break;
    case kExploreItemTypePhoto: made = KXMakeShared<KXExplorePhoto>(); break;
    case kExploreItemTypeAlbum: made = KXMakeShared<KXExploreAlbum>(); break;
    case kExploreItemTypeVersion: made = KXMakeShared<KXExploreVersion>(); break;
    case kExploreItemTypeVideo: made = KXMakeShared<KXExploreVideo>(); break;
    case kExploreItemTypeStack: made = KXMakeShared<KXExploreStack>(); break;
    case kExploreItemTypeSmartAlbum2: made = KXMakeShared<KXExploreSmartAlbum2>(); break;
    default: return KX_LOGGED(kKXErrWrongItemClass);
    }
    KX_REQUIRE(made, kKXErrNotImplemented);
    const int error = made->fromByteArray(data, size, readFlag);
    if (error == kKXNoError) {
        made->setRecorded(true);
    }
    item = made.detach();
    return error == kKXErrCancelled ? error : KX_LOGGED(error);
}

int KXExploreLevelDB::typeFromHeader(const char* data, size_t size, ExploreItemType& type)
{
    return KX_LOGGED(KXExploreBaseItem::checkHeader(data, size, type));
}

bool KXExploreLevelDB::prefixFromEnum(ExploreItemType type, std::string& prefix)
{
    using Factory = KXExploreKeyFactory;
    prefix.clear();
    switch (type) {
    case kExploreItemTypeFolder: prefix = Factory::kFolderPrefix; break;
    case kExploreItemTypePhoto: prefix = Factory::kPhotoPrefix; break;
    case kExploreItemTypeAlbum: prefix = Factory::kAlbumPrefix; break;
    case kExploreItemTypeVersion: prefix = Factory::kVersionPrefix; break;
    case kExploreItemTypeVideo: prefix = Factory::kVideoPrefix; break;
    case kExploreItemTypeSmartAlbum2: prefix = Factory::kSmartAlbumPrefix; break;
    default: return false;
    }
    return true;
}

namespace {

/// Whether the key's record lies under its identifier as it is, without a prefix of its type.
bool namedByIdentifier(const KXExploreKey& key)
{
    return !key.isGuid() || key.itemType() == kExploreItemTypeUnknown;
}

} // namespace

std::string KXExploreLevelDB::translateKey(const KXExploreKey& key)
{
    if (namedByIdentifier(key)) {
        return key.value();
    }
    std::string prefix;
    prefixFromEnum(key.itemType(), prefix);
    return prefix + key.value();
}

bool KXExploreLevelDB::isKey(std::string_view text)
{
    return Keys::hasItemPrefix(text);
}

bool KXExploreLevelDB::skipKey(std::string_view key)
{
    return key == Keys::kVersion || !isKey(key);
}

void KXExploreLevelDB::setKey(const std::string& text, KXExploreBaseItem* item)
{
    item->setID(Keys::keyForRecord(text, item->type(), item->isCloudConnectObject()));
}

int KXExploreLevelDB::read(const KXExploreKey& key, bool readFlag, KXExploreBaseItem*& item)
{
    item = nullptr;
    std::string value;
    bool found = false;
    KX_TRY(readRecord(translateKey(key), value, found));
    if (!found || isKey(value)) {
        return kKXNoError;
    }
    const int error = instantiateBaseItem(value.data(), value.size(), readFlag, item);
    if (error == kKXNoError) {
        setKey(key.value(), item);
    }
    return error == kKXErrCancelled ? error : KX_LOGGED(error);
}

void KXExploreLevelDB::readMany(const std::vector<const KXExploreKey*>& keys, std::vector<KXExploreBaseItem*>& items)
{
    items.assign(keys.size(), nullptr);
    readEach(keys, [&items](size_t index, KXExploreBaseItem* item) { items[index] = item; });
}

void KXExploreLevelDB::readEach(const std::vector<const KXExploreKey*>& keys,
                                const std::function<void(size_t, KXExploreBaseItem*)>& visit)
{
    // A record a few steps ahead of the last one is walked to; one further away is sought.
    constexpr int kStepsBeforeSeek = 8;
    const auto database = engine();
    if (!database || keys.empty())
        return;
    // A key's record lies under its identifier unless it takes a prefix, and only those names are made.
    std::deque<std::string> prefixed;
    std::vector<std::string_view> names;
    names.reserve(keys.size());
    for (const KXExploreKey* key : keys) {
        if (namedByIdentifier(*key))
            names.push_back(key->value());
        else
            names.push_back(prefixed.emplace_back(translateKey(*key)));
    }
    std::vector<uint32_t> order(keys.size());
    for (uint32_t index = 0; index < order.size(); ++index)
        order[index] = index;
    if (!std::is_sorted(names.begin(), names.end()))
        std::sort(order.begin(), order.end(), [&names](uint32_t a, uint32_t b) { return names[a] < names[b]; });
    // A read of many records passes over the store's block cache: each block is decoded by the thread that walks it
    // and goes with it, rather than pushing out the blocks that other readers keep while the reading threads queue
    // for the cache and for each other's freed blocks.
    leveldb::ReadOptions options;
    options.fill_cache = false;
    const std::unique_ptr<leveldb::Iterator> iterator(database->NewIterator(options));
    for (const uint32_t index : order) {
        const std::string_view name = names[index];
        int steps = 0;
        while (iterator->Valid() && view(iterator->key()) < name && steps < kStepsBeforeSeek) {
            iterator->Next();
            ++steps;
        }
        if (!iterator->Valid() || view(iterator->key()) < name)
            iterator->Seek(slice(name));
        if (!iterator->status().ok())
            return; // What is left is read key by key.
        if (!iterator->Valid() || view(iterator->key()) != name)
            continue;
        const std::string_view value = view(iterator->value());
        if (isKey(value))
            continue;
        KXExploreBaseItem* item = nullptr;
        const int error = instantiateBaseItem(value.data(), value.size(), false, item);
        if (error == kKXNoError && item) {
            setKey(keys[index]->value(), item);
            visit(index, item);
        } else if (item) {
            item->Release();
        }
    }
}

int KXExploreLevelDB::apply(KXExploreWriteBatch& batch, bool sync, const char* operation)
{
    const auto database = engine();
    KX_REQUIRE(database, kKXErrDatabase);
    KX_REQUIRE(!mReadOnly, mReadOnlyReason);
    leveldb::WriteOptions options;
    options.sync = sync;
    if (const leveldb::Status status = database->Write(options, batch.batch()); !status.ok()) {
        KXLog("LevelDB::%s() Error: %s", operation, status.ToString().c_str());
        return KX_LOGGED(statusCode(status, kKXErrRecord));
    }
    return kKXNoError;
}

namespace {

// Every guid is an index record of its own, the empty one included; a guid that names another
// record of the store never is one, so deleting it would delete that record.
bool isGuidRecord(const std::string& guid)
{
    return guid.empty() || !Keys::isReservedGuid(guid);
}

} // namespace

int KXExploreLevelDB::checkGuid(const KXExploreBaseItem* item)
{
    // A guid is stored as a key of its own, so one that names another record would overwrite it.
    const QString guid = item->guid();
    if (!guid.isEmpty() && Keys::isReservedGuid(guid.toStdString())) {
        KXLog("KXExploreLevelDB: the guid \"%s\" of an item collides with a record of the store.", qPrintable(guid));
        return KX_LOGGED(kKXErrBadParam);
    }
    return kKXNoError;
}

void KXExploreLevelDB::addItem(KXExploreWriteBatch& batch, const KXExploreBaseItem* item, bool indexGuid)
{
    const std::string databaseKey = translateKey(item->id());
    batch.put(databaseKey, item->toByteArray().toStdString());
    if (item->guidChanged()) {
        const std::string lastGuid = item->lastGuid().toStdString();
        if (isGuidRecord(lastGuid)) {
            batch.remove(lastGuid);
        }
    }
    if (indexGuid) {
        batch.put(item->guid().toStdString(), databaseKey);
    }
}

int KXExploreLevelDB::updateImpl(KXExploreBaseItem* item)
{
    // A guid that isn't indexed is never written as a key of its own, and so can't overwrite another record.
    if (mGuidIndex) {
        KX_TRY(checkGuid(item));
    }
    KXExploreWriteBatch batch;
    addItem(batch, item, mGuidIndex);
    return apply(batch, mSyncWrite, "Put");
}

int KXExploreLevelDB::update(KXExploreBaseItem* item)
{
    KX_REQUIRE(engine(), kKXErrDatabase);
    KX_REQUIRE(item && !item->id().empty(), kKXErrBadParam);
    KX_TRY(!item->lastID().empty() ? rekey(item) : updateImpl(item));
    if (item->type() == kExploreItemTypeFolder) {
        if (auto* folder = dynamic_cast<KXExploreFolder*>(item)) {
            KX_TRY(updateCatalogFolder(folder));
        }
    }
    return kKXNoError;
}

int KXExploreLevelDB::rekey(KXExploreBaseItem* item)
{
    KX_REQUIRE(engine(), kKXErrDatabase);
    if (mGuidIndex) {
        KX_TRY(checkGuid(item));
    }
    KXExploreWriteBatch batch;
    batch.remove(translateKey(item->lastID()));
    // The record of the last guid is the one thing a move leaves alone.
    const std::string databaseKey = translateKey(item->id());
    batch.put(databaseKey, item->toByteArray().toStdString());
    if (mGuidIndex) {
        batch.put(item->guid().toStdString(), databaseKey);
    }
    return apply(batch, mSyncWrite, "rekey");
}

int KXExploreLevelDB::update(const QList<KXExploreBaseItem*>& items)
{
    KX_REQUIRE(engine(), kKXErrDatabase);
    KX_REQUIRE(!items.isEmpty(), kKXErrBadParam);
    KXExploreWriteBatch batch;
    for (const KXExploreBaseItem* item : items) {
        KX_REQUIRE(item && !item->id().empty(), kKXErrBadParam);
        KX_TRY(checkGuid(item));
        addItem(batch, item, true);
    }
    return apply(batch, mSyncWrite, "Put");
}

int KXExploreLevelDB::updateCatalogFolder(KXExploreFolder* folder)
{
    const std::string identifier = folder->id().value();
    KX_REQUIRE(identifier.size() >= 4, kKXErrBadParam);
    const std::string rest = identifier.substr(4);
    const auto database = engine();
    KX_REQUIRE(database, kKXErrDatabase);
    KX_REQUIRE(!mReadOnly, mReadOnlyReason);
    leveldb::WriteOptions options;
    options.sync = mSyncWrite;
    // Each marker is a record of its own: an empty value when the flag is up, no record when it is down.
    const auto mark = [&](const std::string& marker, bool on) {
        return on ? database->Put(options, marker, leveldb::Slice()) : database->Delete(options, marker);
    };
    const leveldb::Status catalog = mark(std::string(KXExploreKeyFactory::kCatalogFolder) + rest, folder->catalog());
    KX_REQUIRE(catalog.ok(), statusCode(catalog, kKXErrRecord));
    const leveldb::Status root
        = mark(std::string(KXExploreKeyFactory::kCatalogFolderRoot) + rest, folder->catalogRoot());
    KX_REQUIRE(root.ok(), statusCode(root, kKXErrRecord));
    return kKXNoError;
}

int KXExploreLevelDB::remove(const KXExploreKey& key)
{
    KX_REQUIRE(engine(), kKXErrDatabase);
    KX_REQUIRE(key.isValid(), kKXErrBadParam);
    KXExploreWriteBatch batch;
    batch.remove(translateKey(key));
    if (key.value().starts_with(KXExploreKeyFactory::kFolderPrefix)) {
        batch.remove(std::string(KXExploreKeyFactory::kCatalogFolder) + key.value().substr(4));
    }
    return apply(batch, mSyncWrite, "Delete");
}

int KXExploreLevelDB::remove(KXExploreBaseItem* item)
{
    KX_REQUIRE(engine(), kKXErrDatabase);
    KX_REQUIRE(item, kKXErrBadParam);
    KXExploreWriteBatch batch;
    batch.remove(translateKey(item->id()));
    if (item->guidChanged()) {
        if (const std::string lastGuid = item->lastGuid().toStdString(); isGuidRecord(lastGuid)) {
            batch.remove(lastGuid);
        }
    }
    if (const std::string guid = item->guid().toStdString(); isGuidRecord(guid)) {
        batch.remove(guid);
    }
    const std::string identifier = item->id().value();
    if (item->type() == kExploreItemTypeFolder && identifier.size() >= 4) {
        batch.remove(std::string(KXExploreKeyFactory::kCatalogFolder) + identifier.substr(4));
    }
    return apply(batch, mSyncWrite, "Delete");
}

int KXExploreLevelDB::keyFromGuid(const QString& guid, KXExploreKey& key)
{
    const auto database = engine();
    KX_REQUIRE(database, kKXErrDatabase);
    KX_REQUIRE(!guid.isEmpty(), kKXErrDatabase);
    const std::string text = guid.toStdString();
    if (Keys::isReservedGuid(text)) {
        return kKXNoError;
    }
    const std::unique_ptr<leveldb::Iterator> iterator(database->NewIterator(leveldb::ReadOptions()));
    iterator->Seek(slice(text));
    if (iterator->Valid() && view(iterator->key()) == text) {
        key.set(std::string(view(iterator->value())), false, false, KXExploreKey::kOriginUnknown);
    }
    return kKXNoError;
}

int KXExploreLevelDB::pathFromKey(const KXExploreKey& key, KXQtPath& path, ExploreItemType& type)
{
    KX_REQUIRE(engine(), kKXErrDatabase);
    KX_REQUIRE(!key.empty(), kKXErrBadParam);
    KXSharedPtrCpp<KXExploreBaseItem> item;
    if (const int error = read(key, false, item.outRef()); error != kKXNoError) {
        return error == kKXErrCancelled ? error : KX_LOGGED(error);
    }
    if (item) {
        path = item->path();
        type = item->type();
    }
    return kKXNoError;
}

int KXExploreLevelDB::getCatalogFolders(__KXProgress* progress, std::vector<KXExploreKey>& keys)
{
    const std::string marker(KXExploreKeyFactory::kCatalogFolder);
    int result = kKXNoError;
    int64_t count = 0;
    const int error = walk({marker, marker}, [&](std::string_view key, std::string_view) {
        keys.emplace_back(std::string(KXExploreKeyFactory::kFolderPrefix) + std::string(key.substr(marker.size())),
                          false, false);
        if (count % kProgressInterval == 0) {
            result = KXProgressDoProgressUpdateStage(progress, count);
        }
        ++count;
        return result == kKXNoError;
    });
    KX_TRY(error);
    return result == kKXErrCancelled ? result : KX_LOGGED(result);
}

// Scans

int KXExploreLevelDB::decodeItems(const std::vector<Range>& ranges, const DecodedVisitor& visitor) const
{
    // A batch copies its records into one buffer, which it keeps from batch to batch.
    struct Batch {
        struct Record {
            size_t key;
            size_t keySize;
            size_t valueSize;
            DecodedRecord decoded;
        };
        std::string bytes;
        std::vector<Record> records;

        void add(size_t range, std::string_view key, std::string_view value)
        {
            records.push_back({bytes.size(), key.size(), value.size(), {}});
            records.back().decoded.range = range;
            bytes.append(key).append(value);
        }
        std::string_view keyOf(const Record& record) const { return {bytes.data() + record.key, record.keySize}; }
        std::string_view valueOf(const Record& record) const
        {
            return {bytes.data() + record.key + record.keySize, record.valueSize};
        }
        size_t size() const { return records.size(); }
        bool empty() const { return records.empty(); }
        void clear()
        {
            bytes.clear();
            records.clear();
        }
    };
    // The walk runs on a thread of its own, which reads a batch while the one before is decoded; this thread visits the
    // decoded batches in their order. A few batches turn between them, so that memory stays bounded.
    std::array<Batch, kScanBatchesInFlight> batches;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Batch*> ready;  // Guarded by `mutex`, as the next three: decoded, in the walk's order.
    std::vector<Batch*> spare; // Emptied, for the walk to fill again.
    bool walked = false;       // The walk has handed over its last batch.
    bool enough = false;       // The visitor has ended the walk.
    for (Batch& batch : batches) {
        batch.records.reserve(kScanBatch);
        spare.push_back(&batch);
    }
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, kScanThreads);
    int error = kKXNoError;
    std::vector<std::string> walkLog;
    std::thread reader([&] {
        Batch* decoded = nullptr;
        const auto decode = [&decoded](size_t first, size_t last) {
            for (size_t index = first; index < last; ++index) {
                Batch::Record& record = decoded->records[index];
                DecodedRecord& result = record.decoded;
                const std::string_view key = decoded->keyOf(record);
                if (skipKey(key)) {
                    result.skipped = true;
                    continue;
                }
                const std::string_view value = decoded->valueOf(record);
                KXExploreBaseItem* made = nullptr;
                {
                    // What the decoding logs waits for the record's visit, so that it comes in the walk's order and
                    // only for the records that the walk reaches.
                    const KXLogHold hold(result.log);
                    result.decoded = instantiateBaseItem(value.data(), value.size(), false, made);
                }
                result.item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(made);
                if (result.decoded != kKXNoError || !result.item) {
                    result.item.reset(); // A record that can't be read is left out.
                    continue;
                }
                setKey(std::string(key), result.item);
            }
        };
        ScanDecoders decoders(threads, decode);
        // Hands the batch being decoded to the visitor once it is, and starts decoding `next`.
        const auto handOver = [&](Batch* next) {
            if (decoded) {
                decoders.finish();
                {
                    const std::lock_guard guard(mutex);
                    ready.push_back(decoded);
                }
                changed.notify_all();
            }
            decoded = next;
            if (decoded) {
                decoders.start(decoded->size());
            }
        };
        // A spare batch, or null once the visitor has had enough.
        const auto takeSpare = [&]() -> Batch* {
            std::unique_lock guard(mutex);
            changed.wait(guard, [&] { return enough || !spare.empty(); });
            if (enough) {
                return nullptr;
            }
            Batch* batch = spare.back();
            spare.pop_back();
            return batch;
        };
        Batch* reading = takeSpare();
        if (reading) {
            // The walk reads past the record at which the visitor may stop: what it logs on a failure waits until
            // the visitor has had every record.
            const KXLogHold hold(walkLog);
            error = walk(ranges, [&](size_t range, std::string_view key, std::string_view value) {
                reading->add(range, key, value);
                if (reading->size() < kScanBatch) {
                    return true;
                }
                handOver(reading);
                reading = takeSpare();
                return reading != nullptr;
            });
        }
        if (reading && !reading->empty()) {
            handOver(reading);
        }
        handOver(nullptr);
        {
            const std::lock_guard guard(mutex);
            walked = true;
        }
        changed.notify_all();
    });
    bool stopped = false;
    for (;;) {
        Batch* batch = nullptr;
        {
            std::unique_lock guard(mutex);
            changed.wait(guard, [&] { return walked || !ready.empty(); });
            if (ready.empty()) {
                break;
            }
            batch = ready.front();
            ready.pop_front();
        }
        for (Batch::Record& record : batch->records) {
            if (stopped) {
                break;
            }
            record.decoded.key = batch->keyOf(record);
            for (const std::string& line : record.decoded.log) {
                KXLogNoArgs(line);
            }
            stopped = !visitor(record.decoded);
        }
        batch->clear();
        {
            const std::lock_guard guard(mutex);
            spare.push_back(batch);
            enough = stopped;
        }
        changed.notify_all();
    }
    reader.join();
    if (stopped) {
        // A visitor that stopped never reached the records past its stop, nor a failure to read them.
        return kKXNoError;
    }
    for (const std::string& line : walkLog) {
        KXLogNoArgs(line);
    }
    return error;
}

int KXExploreLevelDB::searchRanges(const std::vector<Range>& ranges, KXExploreSearchNode* node,
                                   const KXExploreSearchParams* limit, __KXProgress* progress,
                                   IKXExploreToolsForFilter* tools, QList<KXExploreBaseItem*>& results) const
{
    const bool hasLimit = limit && !limit->resultLimitEmpty();
    int failure = kKXNoError;
    int recordCode = kKXNoError;
    int matches = 0;
    size_t range = 0;
    int64_t visited = 0;
    // The records are decoded ahead on the store's threads; each is registered, tested and counted here, in order.
    const int error = decodeItems(ranges, [&](DecodedRecord& record) {
        if (record.range != range) {
            range = record.range;
            visited = 0; // Each kind's records are counted from its first.
        }
        const int64_t count = visited++;
        if (record.skipped) {
            return true;
        }
        recordCode = record.decoded;
        if (!record.item) {
            return true; // Logged as it was visited; the record is left out.
        }
        KXExploreBaseItem* registered = record.item.detach();
        bool added = false;
        if (const int code = tools->registerItem(registered, added); code != kKXNoError) {
            // The registry may have swapped the item before failing; whatever it hands back is ours to release.
            KXSharedPtrCpp<KXExploreBaseItem>::adopt(registered).reset();
            failure = code == kKXErrCancelled ? code : KX_LOGGED(code);
            return false;
        }
        auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(registered);
        if (item && KXExploreFilter::matchAdvanced(node, item, true, false, tools)) {
            results.append(item.detach());
            ++matches;
        }
        item.reset(); // A miss drops our reference; the registry keeps its own.
        if (count % kProgressInterval == 0) {
            if (const int code = KXProgressDoProgressUpdateStage(progress, count); code != kKXNoError) {
                failure = code;
                return false;
            }
        }
        return !hasLimit || matches < limit->resultLimit();
    });
    if (failure != kKXNoError) {
        return failure;
    }
    KX_TRY(error);
    return recordCode;
}

int KXExploreLevelDB::search(const KXExploreSearchParams& params, const KXExploreSortParams&, __KXProgress* progress,
                             IKXExploreToolsForFilter* tools, QList<KXExploreBaseItem*>& results)
{
    KXExploreSearchNode node(params);
    KX_REQUIRE(engine(), kKXErrDatabase);
    KX_REQUIRE(tools, kKXErrBadParam);
    std::string first;
    std::string prefix;
    if (params.primaryKeySource() == 2) {
        first = params.getGuid().toStdString();
    } else if (const QSet<int> types = params.types(); types.size() == 1) {
        prefixFromEnum(ExploreItemType(*types.begin()), prefix);
        first = prefix;
    }
    // Several types walk the whole store: their prefixes needn't be next to each other.
    return searchRanges({{first, prefix}}, &node, &params, progress, tools, results);
}

int KXExploreLevelDB::searchAdvanced(KXExploreSearchNode* node, const KXExploreSortParams&, __KXProgress* progress,
                                     IKXExploreToolsForFilter* tools, QList<KXExploreBaseItem*>& results)
{
    KX_REQUIRE(engine(), kKXErrDatabase);
    KX_REQUIRE(tools, kKXErrBadParam);
    std::vector<std::string> prefixes;
    for (const int type : node->types()) {
        std::string prefix;
        if (!prefixFromEnum(ExploreItemType(type), prefix)) {
            break; // A kind that has no records of its own ends the search.
        }
        prefixes.push_back(std::move(prefix));
    }
    if (prefixes.empty()) {
        return kKXNoError;
    }
    // Each kind's records in turn, in the order of the node's kinds, all as the store was when the search began. A
    // damaged record doesn't end the search: the later kinds are still searched, and the code of the last record
    // decoded, whichever kind it is of, is the search's result.
    std::vector<Range> ranges;
    for (const std::string& prefix : prefixes) {
        ranges.push_back({prefix, prefix});
    }
    return searchRanges(ranges, node, node->getLeftParams(), progress, tools, results);
}

int KXExploreLevelDB::dump(const KXQtPath& file)
{
    // The listing takes the file's place once it is whole: a failed dump leaves an earlier one as it was.
    QSaveFile output(file.path());
    if (!output.open(QIODevice::WriteOnly | QIODevice::Text)) {
        return kKXErrFailed;
    }
    QTextStream stream(&output);
    using Factory = KXExploreKeyFactory;
    for (const std::string_view prefix : {Factory::kPhotoPrefix, Factory::kFolderPrefix, Factory::kVersionPrefix,
                                          Factory::kAlbumPrefix, Factory::kVideoPrefix}) {
        stream << showBaseItem(std::string(prefix), KXExploreBaseItem::kShowJson);
    }
    stream << showKeywords();
    stream.flush();
    return stream.status() == QTextStream::Ok && output.commit() ? kKXNoError : kKXErrFailed;
}

QString KXExploreLevelDB::showBaseItem(const std::string& prefix, KXExploreBaseItem::ShowType type)
{
    QString text;
    if (!engine()) {
        KX_LOGGED(kKXErrDatabase);
        return text;
    }
    // Every record under the prefix is made into an item, "VERSION" too; those that can't be are logged and left out.
    walk({prefix, prefix}, [&](std::string_view key, std::string_view value) {
        KXExploreBaseItem* made = nullptr;
        const int error = instantiateBaseItem(value.data(), value.size(), false, made);
        const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(made);
        if (error == kKXNoError && item) {
            setKey(std::string(key), item);
            // The record's own key: a cloud record's type prefix is part of it, though not of the item's key.
            text += QString::fromUtf8(QString::fromUtf8(key.data(), qsizetype(key.size())).toUtf8().toBase64());
            text += u'\n';
            text += item->show(type);
        }
        return true;
    });
    return text;
}

QString KXExploreLevelDB::showKeywords()
{
    std::string value;
    bool found = false;
    if (readRecord(Keys::kKeywords, value, found) != kKXNoError || value.empty()) {
        return {};
    }
    QDataStream stream(QByteArray::fromRawData(value.data(), qsizetype(value.size())));
    QSet<QString> keywords;
    stream >> keywords;
    QJsonArray array;
    for (const QString& keyword : keywords)
        array.append(keyword);
    QJsonObject object;
    object.insert(QStringLiteral("Keywords"), array);
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}
