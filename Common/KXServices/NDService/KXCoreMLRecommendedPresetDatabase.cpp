/*
 * Keeps a map from file name to open vector database and turns presets into byte records and back,
 * so that a nearest-neighbour search on an embedding yields presets. `startup` fills the map from
 * the extras folders, then adds the user's database; `put` encodes a preset as an entry's data,
 * and `recommendedPresetsCopy` decodes and filters what a search finds. The lock guards the map
 * alone: the folder paths and the allowed plugin IDs are written by `startup` without it, so
 * `startup` has to finish before other threads call in.
 */
#include "Common/KXServices/NDService/KXCoreMLRecommendedPresetDatabase.h"

#include "Common/Config/IKXHostConfig.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Common/KXServices/NDService/IKXLookArchive.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/Utilities/KXQtPath.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXPluginIDs.h"
#include "Platform/Core/KXStream.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace {

// The text has 22 characters; the 23rd byte is the terminating zero, which is written and compared
// as part of the magic.
constexpr char kRecordMagic[23] = "Vyn_RECOMMENDED_PRESET";
constexpr uint64_t kRecordVersion = 0;
// These numbers are stored in records, so changing one makes existing records unreadable or
// misread.
constexpr uint16_t kSectionEnd = 0;
constexpr uint16_t kSectionMetadata = 1;
constexpr uint16_t kSectionSettings = 2;
const QString kFolderName = QStringLiteral("Palettra");

// A section is a 2-byte type, an 8-byte length and then the payload, so 300 bytes of metadata take
// 310. The length lets a reader step over a type it doesn't know. `bytes` may be null when
// `length` is 0.
int writeSection(__KXStream* stream, uint16_t type, const void* bytes, uint64_t length)
{
    KX_TRY(KXStreamWrite(stream, &type, sizeof type));
    KX_TRY(KXStreamWriteUInt64(stream, length));
    if (length > 0)
        KX_TRY(KXStreamWrite(stream, bytes, size_t(length)));
    return kKXNoError;
}

std::filesystem::path nativePath(const QString& path)
{
    return std::filesystem::path(QFile::encodeName(path).toStdString());
}

} // namespace

KXCoreMLRecommendedPresetDatabase* KXCoreMLRecommendedPresetDatabase::sharedInstance()
{
    // Built on the first call, which the language makes thread-safe, and destroyed at exit, where
    // the destructor closes what is still open.
    static KXCoreMLRecommendedPresetDatabase instance;
    return &instance;
}

KXCoreMLRecommendedPresetDatabase::KXCoreMLRecommendedPresetDatabase()
    : mRandomDatabase(QStringLiteral("Random.db"))
{
}

KXCoreMLRecommendedPresetDatabase::~KXCoreMLRecommendedPresetDatabase()
{
    shutdown();
}

// Every database opened here gets this same shape and key size, whether read-only or not. The key
// size is the length of a freshly made identifier, so it follows the identifier's form rather than
// a number repeated here.
void KXCoreMLRecommendedPresetDatabase::createOptions(bool readOnly, KXCoreMLVectorDatabaseOptions& options)
{
    options.shape = KXCoreMLShape {1, 640};
    options.dataType = kKXCoreMLTensorFloat32;
    options.keySize = uint64_t(KXQtStringUtils::createUniqueID().size());
    options.readOnly = readOnly;
}

int KXCoreMLRecommendedPresetDatabase::startup(IKXHostConfig* host)
{
    KX_REQUIRE(host, kKXErrBadParam);
    mExtras[0] = KXQtPathUtils::getExtrasFolderPath(true);
    mExtras[1] = KXQtPathUtils::getExtrasFolderPath(false);
    std::map<std::string, std::vector<std::string>> groups;
    host->pluginGroups(groups);
    // Without this group the set stays empty, and `recommendedPresetsCopy` then drops every preset
    // it decodes.
    if (const auto group = groups.find(kKXVeskPluginIDProcess); group != groups.end())
        for (const std::string& id : group->second)
            mAllowedPluginIDs.insert(QByteArray::fromStdString(id));
    mUserAppData = KXQtPathUtils::getUserAppDataPathForProduct(host->productName());
    int status = kKXNoError;
    // The second folder is scanned after the first, so a database there replaces one of the same
    // file name from the first.
    for (const QString& extras : mExtras) {
        const QString folder = QDir(extras).filePath(kFolderName);
        if (!extras.isEmpty() && QFileInfo(folder).isDir())
            status = KX_LOGGED(scan(folder));
    }
    // Runs after the scans: if an extras folder already supplied a database of this name, that
    // read-only one stays and no writable one is opened.
    if (!databaseExists(userDatabase())) {
        const QString folder = QDir(mUserAppData).filePath(kFolderName);
        // A failure here is only logged; the open below is still tried and reports its own status.
        if (!QDir().mkpath(folder))
            KX_LOGGED(kKXErrCannotOpen);
        status = KX_LOGGED(loadDatabase(KXQtPath(QDir(folder).filePath(userDatabase()), false), false));
    }
    return status;
}

void KXCoreMLRecommendedPresetDatabase::shutdown()
{
    // Declared outside the locked block, so the map's references are dropped after the lock is
    // released and closing a database doesn't hold up other callers. A database that another
    // thread got from `getDatabase` lives until that thread lets go of it.
    std::map<QString, KXSharedPtrCpp<KXCoreMLVectorDatabase>> closing;
    {
        const QWriteLocker lock(&mLock);
        closing.swap(mDatabases);
    }
}

// One database that fails to open is logged and doesn't keep the others from loading.
int KXCoreMLRecommendedPresetDatabase::scan(const QString& folder)
{
    int status = kKXNoError;
    const QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("*.db")}, QDir::Files, QDir::Name)) {
        // The directory filter ignores case, so "Look.DB" gets through it. Only the lower-case
        // ending is accepted, because the preset and image names are later made by replacing ".db"
        // case-sensitively.
        if (!name.endsWith(QLatin1String(".db")))
            continue;
        const QString path = dir.filePath(name);
        status = loadDatabase(KXQtPath(path, false), true);
        if (status != kKXNoError) {
            KX_LOGGED(status);
            KXLogUTF8("Could not load Palettra Database: %s.\n",
                      QFile::encodeName(QDir::toNativeSeparators(path)).constData());
        }
    }
    return status;
}

// Opens the file before taking the lock, so lookups aren't blocked by disk work and a failed open
// leaves the map as it was. The key is the file name without its folder; loading the same name
// again replaces the entry.
int KXCoreMLRecommendedPresetDatabase::loadDatabase(const KXQtPath& path, bool readOnly)
{
    KXCoreMLVectorDatabaseOptions options;
    createOptions(readOnly, options);
    const auto database = KXMakeShared<KXCoreMLVectorDatabase>();
    KX_TRY(database->open(options, nativePath(path.toString())));
    const QWriteLocker lock(&mLock);
    mDatabases[QFileInfo(path.toString()).fileName()] = database;
    return kKXNoError;
}

std::vector<QString> KXCoreMLRecommendedPresetDatabase::availableDatabases()
{
    const QWriteLocker lock(&mLock);
    std::vector<QString> names;
    for (const auto& [name, database] : mDatabases)
        names.push_back(name);
    return names;
}

bool KXCoreMLRecommendedPresetDatabase::databaseExists(const QString& name)
{
    const QReadLocker lock(&mLock);
    return mDatabases.count(name) > 0;
}

// Returns a counted reference, not a bare pointer: callers use the database after the lock is
// gone, when `shutdown` or `loadDatabase` may already have removed it from the map.
KXSharedPtrCpp<KXCoreMLVectorDatabase> KXCoreMLRecommendedPresetDatabase::getDatabase(const QString& name)
{
    const QReadLocker lock(&mLock);
    const auto found = mDatabases.find(name);
    return found == mDatabases.end() ? KXSharedPtrCpp<KXCoreMLVectorDatabase>() : found->second;
}

uint64_t KXCoreMLRecommendedPresetDatabase::size(const QString& database)
{
    const auto found = getDatabase(database);
    return found ? found->size() : 0;
}

// A database that isn't open counts as not holding the key and is no error, whereas `put` and
// `recommendedPresetsCopy` refuse it with `kKXErrBadParam`.
int KXCoreMLRecommendedPresetDatabase::contains(const QString& database, const QString& key, bool& found)
{
    found = false;
    const auto opened = getDatabase(database);
    if (!opened)
        return kKXNoError;
    // Kept in a variable because the call below reads through a pointer into it.
    const QByteArray bytes = key.toUtf8();
    KX_TRY(opened->contains(reinterpret_cast<const unsigned char*>(bytes.constData()), uint64_t(bytes.size()), found));
    return kKXNoError;
}

int KXCoreMLRecommendedPresetDatabase::put(const QString& database, const QString& key, const KXCoreMLTensor& vector,
                                           KXNDPresetWrapper* preset)
{
    const auto opened = getDatabase(database);
    KX_REQUIRE(opened, kKXErrBadParam);
    CFDataRef made = nullptr;
    // The record is made first, so a null preset or a failed encoding leaves the database
    // untouched.
    KX_TRY(createDataFromPreset(preset, made));
    const CFDataPtr record = KXAdoptC(made);
    const QByteArray bytes = key.toUtf8();
    KX_TRY(opened->put(vector, reinterpret_cast<const unsigned char*>(bytes.constData()), uint64_t(bytes.size()),
                       CFDataGetBytePtr(record.get()), uint64_t(CFDataGetLength(record.get()))));
    return kKXNoError;
}

// Filtering comes after the search, so fewer than `count` presets may return: of 10 entries found,
// 3 with plugin IDs that aren't allowed leave 7. No further search makes up the difference.
int KXCoreMLRecommendedPresetDatabase::recommendedPresetsCopy(const QString& database, const KXCoreMLTensor& vector,
                                                              uint64_t count, const std::string& pluginID,
                                                              std::vector<KXNDPresetWrapper*>& presets)
{
    presets.clear();
    const auto opened = getDatabase(database);
    KX_REQUIRE(opened, kKXErrBadParam);
    std::vector<KXCoreMLVectorSearchResult> results;
    KX_TRY(opened->searchCopy(vector, count, results));
    // Each preset takes the database's name without its ending: those from "My Style.db" are all
    // called "My Style".
    QString name = database;
    name.remove(QStringLiteral(".db"), Qt::CaseSensitive);
    int status = kKXNoError;
    for (KXCoreMLVectorSearchResult& result : results) {
        // Takes over the result's reference to the record, so it is released on every path through
        // the loop, including the `continue` ones.
        const CFDataPtr data = KXAdoptC(result.data);
        result.data = nullptr;
        if (!data)
            continue;
        KXNDPresetWrapper* made = nullptr;
        status = createPresetFromData(data.get(), pluginID, made);
        KXSharedPtrCpp<KXNDPresetWrapper> preset = KXAdopt(made);
        if (status != kKXNoError) {
            KX_LOGGED(status);
            continue;
        }
        // A null preset with no error is a record that `createPresetFromData` couldn't use; it is
        // passed over silently.
        if (!preset)
            continue;
        preset->setName(name);
        // Only the first plugin ID decides. A preset that passes is detached, which hands its
        // reference to the caller; the others are released here.
        if (!preset->pluginID().empty()
            && mAllowedPluginIDs.contains(QByteArray::fromStdString(preset->pluginID().front())))
            presets.push_back(preset.detach());
    }
    return status;
}

// The image has the database's base name, "Look.png" for "Look.db". The user's folder is tried
// before the extras folders, and the first file that exists wins even if it can't be decoded,
// which gives a null image.
QImage KXCoreMLRecommendedPresetDatabase::categoryImage(const QString& database)
{
    QString name = database;
    name.replace(QStringLiteral(".db"), QStringLiteral(".png"), Qt::CaseSensitive);
    for (const QString& root : {mUserAppData, mExtras[0], mExtras[1]}) {
        if (root.isEmpty())
            continue;
        const QString path = QDir(QDir(root).filePath(kFolderName)).filePath(name);
        if (QFileInfo::exists(path))
            return QImage(path, "png");
    }
    return {};
}

// Writes magic, version, metadata, settings and an end section. With 300 bytes of metadata and
// 1000 of settings that is 23 + 8 + 310 + 1010 + 10 = 1361 bytes.
int KXCoreMLRecommendedPresetDatabase::createDataFromPreset(KXNDPresetWrapper* preset, CFDataRef& data)
{
    data = nullptr;
    KX_REQUIRE(preset, kKXErrBadParam);
    std::string metadata;
    KX_TRY(preset->makeRawMetadata(false, metadata));
    const KXStreamPtr stream = KXAdoptC(KXStreamCreateForData(nullptr));
    KX_REQUIRE(stream, kKXErrMemory);
    KX_TRY(KXStreamSetByteOrder(stream.get(), kKXByteOrderLittleEndian));
    KX_TRY(KXStreamWrite(stream.get(), kRecordMagic, sizeof kRecordMagic));
    KX_TRY(KXStreamWriteUInt64(stream.get(), kRecordVersion));
    KX_TRY(writeSection(stream.get(), kSectionMetadata, metadata.data(), metadata.size()));
    // A preset without settings still gets its section, with length 0.
    CFDataRef settings = preset->data();
    KX_TRY(writeSection(stream.get(), kSectionSettings, settings ? CFDataGetBytePtr(settings) : nullptr,
                        settings ? uint64_t(CFDataGetLength(settings)) : 0));
    KX_TRY(writeSection(stream.get(), kSectionEnd, nullptr, 0));
    CFDataRef written = KXStreamGetData(stream.get());
    KX_REQUIRE(written, kKXErrMemory);
    // The stream and its buffer go when this function returns, so the caller gets a copy.
    data = CFDataCreateCopy(nullptr, written);
    KX_REQUIRE(data, kKXErrMemory);
    return kKXNoError;
}

// A null `preset` with no error means a well-read record of no use: another version, no settings
// or no plugin ID. Callers have to check the pointer as well as the status.
int KXCoreMLRecommendedPresetDatabase::createPresetFromData(CFDataRef data, const std::string& pluginID,
                                                            KXNDPresetWrapper*& preset)
{
    preset = nullptr;
    KX_REQUIRE(data, kKXErrBadParam);
    const auto made = KXMakeShared<KXNDPresetWrapper>();
    const CFIndex length = CFDataGetLength(data);
    // The length is tested first so that the comparison can't read past a short record; such a
    // record is taken as the old form.
    if (length >= CFIndex(sizeof kRecordMagic)
        && std::memcmp(CFDataGetBytePtr(data), kRecordMagic, sizeof kRecordMagic) == 0) {
        const KXStreamPtr stream = KXAdoptC(KXStreamCreateForData(data));
        KX_REQUIRE(stream, kKXErrMemory);
        KX_TRY(KXStreamSetByteOrder(stream.get(), kKXByteOrderLittleEndian));
        KX_TRY(KXStreamSkip2(stream.get(), sizeof kRecordMagic));
        uint64_t version = 0;
        KX_TRY(KXStreamReadUInt64(stream.get(), &version));
        if (version != kRecordVersion)
            return kKXNoError;
        // Sections may come in any order, and only the end section leads on to the checks below.
        // Its length is read but not used.
        for (;;) {
            uint16_t type = 0;
            uint64_t size = 0;
            KX_TRY(KXStreamRead(stream.get(), &type, sizeof type));
            KX_TRY(KXStreamReadUInt64(stream.get(), &size));
            if (type == kSectionEnd)
                break;
            if (type == kSectionMetadata) {
                // The text is made as long as its section says before it is read: no longer than the record.
                KX_REQUIRE(size <= KXStreamGetRemaining(stream.get()), kKXErrGeneric);
                std::string text(size_t(size), '\0');
                KX_TRY(KXStreamRead(stream.get(), text.data(), text.size()));
                KX_TRY(made->readRawMetadata(false, text));
            } else if (type == kSectionSettings) {
                CFDataRef settings = nullptr;
                KX_TRY(KXStreamReadDataCopy(stream.get(), size, &settings));
                made->setData(KXAdoptC(settings).get(), false);
            } else {
                // Skipping by length lets records carry further section types without a new
                // version.
                KX_TRY(KXStreamSkip2(stream.get(), size));
            }
        }
    } else {
        // A record of old: its whole content is a settings archive.
        made->setData(data, false);
        // An old record has no metadata, so the usage is fixed and the plugin ID is the caller's;
        // `pluginID` is ignored for records with the magic.
        made->setUsage(kKXNDUsagePreset);
        made->setPluginID({pluginID});
    }
    if (!made->data() || made->pluginID().empty())
        return kKXNoError;
    preset = made.get();
    // This reference is the caller's; the one in `made` goes on return.
    preset->AddRef();
    return kKXNoError;
}

int KXCoreMLRecommendedPresetDatabase::createPresetFromPhotoSettings(KXNDPresetWrapper* photoSettings,
                                                                     KXNDPresetWrapper*& preset)
{
    preset = nullptr;
    if (!photoSettings || !photoSettings->data())
        return kKXNoError;
    IKXLookArchive* const looks = IKXLookArchive::instance();
    KX_REQUIRE(looks, kKXErrNotReady);
    bool hasEffects = false;
    const __CFData* made = nullptr;
    KX_TRY(looks->createLookArchive(photoSettings->data(), hasEffects, made));
    // Settings without effects are an ordinary outcome: the caller sees a null preset and no
    // error.
    if (!hasEffects)
        return kKXNoError;
    const CFDataPtr archive = KXAdoptC(made);
    KXNDPresetWrapper* copy = nullptr;
    // Works on a copy so that the photo's own record keeps its usage and its full settings; the
    // copy keeps the other metadata.
    KX_TRY(photoSettings->deepCopy(copy));
    copy->setUsage(kKXNDUsagePreset);
    copy->setData(archive.get(), false);
    preset = copy;
    return kKXNoError;
}
