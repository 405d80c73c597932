/*
 * Turns a KXNDSettingsFile into a JSON sidecar beside the photos and back again. readSidecar
 * checks the opened file, has parseSidecarData fill a fresh KXNDSettingsFile and hands damaged
 * content to keepAside, which renames it out of the way. writeSidecar stamps the version, has
 * makeSidecarData build the text and puts it in place through KXAtomicFile. Reader and writer
 * mirror each other: what the writer leaves out has to be what the reader gets from a missing key,
 * so a change to one side needs its match in the other.
 */
#include "Common/KXServices/NDService/KXNDServiceSidecarTools.h"

#include "Common/KXServices/ExploreService/Items/KXExploreFace.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Common/KXServices/NDService/KXNDUuid.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXAtomicFile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Foundation/CFString.h"
#include "Platform/System/KXSystemErrors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <map>
#include <set>
#include <utility>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const QString KXNDServiceSidecarTools::kDamagedSuffix = QStringLiteral(".damaged");

namespace {

int productVersion()
{
    // toInt gives 0 when the version text isn't a whole number.
    return kKXProductVersionNumber->toQString().toInt();
}

/// The first complete top-level object of bytes that trail garbage, by counting braces (strings are not skipped).
qsizetype firstObjectEnd(const QByteArray& bytes)
{
    int depth = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '{') {
            ++depth;
        } else if (bytes[i] == '}') {
            // The brace that closes depth 1 ends the object, and the result is the length to keep.
            // For {"a":{}}x the depth is 2 at index 5, back to 1 after index 6, and index 7
            // returns 8, which cuts off the x.
            if (depth == 1)
                return i + 1;
            --depth;
        }
    }
    return -1;
}

/// Gives every settings record of the file a key of the service's uuid form: a record keyed otherwise is stored under
/// its key and could replace any other entry of the store, so it gets a new uuid, and the links to it follow.
void replaceForeignUuids(KXNDSettingsFile* file)
{
    std::map<std::string, std::string> settings;
    for (KXNDPresetWrapper* record : file->settings()) {
        // The old keys are gathered first, so that no record is rekeyed while the file's records
        // are being walked. The lookup by uuid further down relies on each record carrying the key
        // it is stored under, as parseSidecarData sets it.
        if (!KXNDIsValidUuid(record->uuid()))
            settings[record->uuid()] = KXNDCreateUuid();
    }
    if (settings.empty())
        return;
    const auto mapped = [&](const std::string& uuid) {
        // A uuid that isn't being replaced comes back unchanged, so links to records with a valid
        // key stay as they are.
        const auto found = settings.find(uuid);
        return found != settings.end() ? found->second : uuid;
    };

    for (const auto& [old, fresh] : settings) {
        // Held here because the next line takes the record out of the file, whose reference may be
        // the last one. The record gets its new uuid before it goes back in, so that key and uuid
        // agree again.
        const KXSharedPtrCpp<KXNDPresetWrapper> record = KXRetain(file->setting(old));
        file->setSetting(old, nullptr);
        record->setUUID(fresh);
        file->setSetting(fresh, record.get());
    }
    for (KXNDPresetCategory* category : file->categories()) {
        if (const std::string now = mapped(category->defaultPreset()); now != category->defaultPreset())
            category->setDefaultPreset(now);
    }
    for (const QString& guid : file->photoKeys()) {
        KXNDPhotoSettings* photo = file->photoSettings(guid);
        for (const std::string& pluginID : photo->pluginIds()) {
            const std::string uuid = photo->settingFor(pluginID);
            if (const std::string now = mapped(uuid); now != uuid)
                photo->setSettingFor(pluginID, now);
        }
    }
}

} // namespace

KXQtPath KXNDServiceSidecarTools::damagedPath(const KXQtPath& path)
{
    // For a sidecar named a.vyn the name asked for is based on a.vyn.damaged in the same folder.
    // An empty result is taken by keepAside as no free name.
    return KXQtPathUtils::createPathWithUniqueName(path.pathOnly(), path.filename() + kDamagedSuffix, true);
}

int KXNDServiceSidecarTools::keepAside(const KXQtPath& path)
{
    // Another kind of path stays where it is and counts as success, so readSidecar then reports no
    // error and no file.
    if (!path.isVyn())
        return kKXNoError;
    // What can't be read is kept beside, never written over: the next write starts a new sidecar.
    // When that fails the read does too: read as none, the next write would replace the damaged file.
    const KXQtPath aside = damagedPath(path);
    QFile damaged(path.path());
    // QFile::rename refuses a target that exists, so a file kept aside earlier is not overwritten.
    if (aside.isEmpty() || !damaged.rename(aside.path())) {
        KXLogUTF8("Cannot move the unreadable sidecar %s aside: %s.\r\n", qUtf8Printable(path.path()),
                  aside.isEmpty() ? "no free name beside it" : qUtf8Printable(damaged.errorString()));
        return KX_LOGGED(kKXErrBadData);
    }
    KXLogUTF8("Moved the unreadable sidecar %s aside to %s.\r\n", qUtf8Printable(path.path()),
              qUtf8Printable(aside.path()));
    return kKXNoError;
}

// Success with a null file means there is no sidecar to use, and a new one may be written. An
// error means that something is there which a write would destroy. When a file is returned, the
// caller owns the reference.
int KXNDServiceSidecarTools::readSidecar(const KXQtPath& path, KXNDSettingsFile** file)
{
    *file = nullptr;
    KX_REQUIRE(!path.isEmpty(), kKXErrBadParam);
    // Opened without blocking, so that a pipe or a device in the file's place can't hold the reader up; only a
    // regular file is read, anything else reads as no file.
    const int descriptor = ::open(QFile::encodeName(path.path()).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0)
        return kKXNoError;
    QFile input;
    // From a successful open on, the QFile closes the descriptor; after a failed one it is still
    // ours to close.
    if (!input.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return kKXNoError;
    }
    struct ::stat info {};
    // The descriptor is examined rather than the path, so the check applies to the very file that
    // is read below.
    if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
        KXLogUTF8("The sidecar %s is not a regular file and is not read.\r\n", qUtf8Printable(path.path()));
        return kKXNoError;
    }
    // A file of exactly kMaxSidecarSize is still read. makeSidecarData holds its output to the
    // same limit.
    if (info.st_size > kMaxSidecarSize) {
        input.close();
        KXLogUTF8("The sidecar %s is too large to be parsed (%lld bytes).\r\n", qUtf8Printable(path.path()),
                  qlonglong(info.st_size));
        return keepAside(path);
    }
    const QByteArray read = input.readAll();
    // A file that is there but whose bytes can't be read is no missing one: read as none, the next write would
    // replace it.
    const bool readWhole = input.error() == QFileDevice::NoError;
    input.close();
    KX_REQUIRE(readWhole, kKXErrRead);
    // A file of no bytes counts as no sidecar and isn't moved aside, since there is nothing in it
    // to keep.
    if (read.isEmpty())
        return kKXNoError;

    // The nothrow form gives null when memory is short, which becomes an error code here instead
    // of an exception.
    auto made = KXSharedPtrCpp<KXNDSettingsFile>::adopt(new (std::nothrow) KXNDSettingsFile);
    KX_REQUIRE(made, kKXErrMemory);
    // The partly filled object is dropped and the parser's error is only logged. The caller gets
    // the result of keepAside: success with a null file once the damaged sidecar has been moved.
    if (const int parsed = parseSidecarData(made.get(), read, path); parsed != kKXNoError) {
        KX_LOGGED(parsed);
        return keepAside(path);
    }
    *file = made.detach();
    return kKXNoError;
}

// Fills the file in the order categories, photos, settings records. An error can leave it partly
// filled, so the caller has to discard it then, as readSidecar does.
int KXNDServiceSidecarTools::parseSidecarData(KXNDSettingsFile* file, const QByteArray& bytes, const KXQtPath& path)
{
    KX_REQUIRE(file, kKXErrBadParam);
    QJsonParseError error;
    QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Only trailing garbage is forgiven. Other parse errors leave the document null, as does a
    // failed second attempt on the shortened bytes, and the check below refuses it.
    if (error.error == QJsonParseError::GarbageAtEnd) {
        KXLog("Garbage at end of an vyn sidecar: %s.\r\n", qUtf8Printable(path.filename()));
        if (const qsizetype end = firstObjectEnd(bytes); end > 0)
            document = QJsonDocument::fromJson(bytes.left(end));
    }
    KX_REQUIRE(!document.isNull() && document.isObject() && !document.object().isEmpty(), kKXErrGeneric);
    const QJsonObject top = document.object();

    file->setType(top.value("type").toInt(0));
    file->setDefault(top.value("default").toString());

    const QJsonObject categories = top.value("categories").toObject();
    for (const QString& key : categories.keys()) {
        if (key.isEmpty())
            continue;
        const auto category = KXMakeShared<KXNDPresetCategory>();
        // One unreadable category fails the whole sidecar. The uuid is set after reading, so the
        // key of the entry has the last word.
        KX_TRY(category->readJsonData(categories.value(key).toObject()));
        category->setUUID(key.toStdString());
        file->setCategory(key.toStdString(), category.get());
    }

    QDateTime fileTime;
    // Stands in below as the changed date of metadata that carries none.
    path.lastModifiedDate(fileTime);
    const QJsonObject photos = top.value("photos").toObject();
    const QStringList photoKeys = photos.keys();
    for (const QString& key : photoKeys) {
        if (key.isEmpty())
            continue;
        const QJsonObject entry = photos.value(key).toObject();
        const auto photo = KXMakeShared<KXNDPhotoSettings>();
        photo->setGuid(key);
        photo->setType(entry.value("type").toInt(0));
        file->setPhotoSettings(key, photo.get());
        photo->setName(entry.value("name").toString());
        if (entry.contains("original"))
            photo->setOriginal(entry.value("original").toString());
        // Writing leaves a count of 0 out, so an entry without one holds 0, and is written back as it was read
        // rather than with the -1 of a count that nobody knows.
        photo->layerCount = entry.value("layer_count").toInt(0);
        // Keeps a missing count apart from a stated one: without the key layerCount is 0 and this
        // is true, while a written -1 gives -1 and false.
        photo->layerCountMissing = !entry.contains("layer_count");
        if (entry.contains("guid_locked"))
            photo->setGuidLocked(entry.value("guid_locked").toBool(false));
        if (entry.contains("blurhash"))
            photo->setBlurhash(entry.value("blurhash").toString());
        // Faces count only together with the time of their scan, and the writer stores them under
        // the same condition. A timestamp without faces sets an empty list, so a scan that found
        // nobody is still known as done.
        if (entry.contains("face_scan_timestamp")) {
            std::vector<KXSharedPtrCpp<KXExploreFace>> faces;
            for (const QJsonValue value : entry.value("faces").toArray()) {
                auto face = KXMakeShared<KXExploreFace>();
                face->fromJson(value.toObject());
                faces.push_back(std::move(face));
            }
            // setFaces takes plain pointers; the vector faces keeps its own references until the
            // call is over.
            std::vector<KXExploreFace*> borrowed;
            for (const auto& face : faces)
                borrowed.push_back(face.get());
            // The scan time and the faces are set under one lock, so that others who take it see
            // both or neither.
            photo->lock();
            photo->setFaceScanTimestamp(
                QDateTime::fromString(entry.value("face_scan_timestamp").toString(), Qt::ISODate));
            photo->setFaces(borrowed);
            photo->unlock();
        }
        if (entry.contains("ml_classes")) {
            photo->lock();
            photo->mlClassification().fromJson(entry.value("ml_classes").toObject());
            photo->unlock();
        }
        // The writer leaves out -1, so a missing key keeps the index a new KXNDPhotoSettings
        // starts with.
        if (entry.contains("cull_group_index"))
            photo->cullGroupIndex = entry.value("cull_group_index").toInt(-1);
        const QJsonObject links = entry.value("settings").toObject();
        for (const QString& pluginID : links.keys()) {
            // A link that isn't a string is passed over without failing the photo.
            if (links.value(pluginID).isString())
                photo->setSettingFor(pluginID.toStdString(), links.value(pluginID).toString().toStdString());
        }
        if (entry.contains("metadata")) {
            const auto metadata = KXMakeShared<KXExploreMetadataProperties>();
            metadata->fromJson(entry.value("metadata").toObject());
            if (metadata->changedDate().isNull() && fileTime.isValid())
                metadata->setChangedDate(fileTime.toUTC());
            photo->setMetadata(metadata.get());
        }
    }

    const QJsonObject settings = top.value("settings").toObject();
    for (const QString& key : settings.keys()) {
        const QJsonObject entry = settings.value(key).toObject();
        // Strict decoding makes a damaged character an error instead of skipping it, which would
        // yield altered settings bytes. One such record fails the whole sidecar. An entry without
        // "data" decodes to no bytes, matching the writer, which omits the key for an empty
        // record.
        const auto data = QByteArray::fromBase64Encoding(entry.value("data").toString().toLatin1(),
                                                         QByteArray::AbortOnBase64DecodingErrors);
        KX_REQUIRE(data, kKXErrBadData);
        const auto record = KXMakeShared<KXNDPresetWrapper>();
        record->setUUID(key.toStdString());
        KX_TRY(record->readRawSettings(data.decoded.toStdString()));
        KX_TRY(record->readJsonMetadata(false, entry.value("metadata").toObject()));
        if (record->pluginID().empty()) {
            // Recovered from the photos' links; a later photo's link wins.
            for (const QString& photoKey : photoKeys) {
                if (photoKey.isEmpty())
                    continue;
                const QJsonObject links = photos.value(photoKey).toObject().value("settings").toObject();
                for (const QString& pluginID : links.keys()) {
                    if (links.value(pluginID).toString() == key) {
                        record->setPluginID({pluginID.toStdString()});
                        // Leaves only this photo's links; the search goes on with the next photo.
                        // If photo "a" links the record under P and photo "b" under Q, the record
                        // ends up with Q.
                        break;
                    }
                }
            }
        }
        file->setSetting(key.toStdString(), record.get());
    }
    // Runs last because it needs the categories and photo links in place to redirect them, and
    // because the recovery of a plugin ID above compares links with the keys as they were read.
    replaceForeignUuids(file);
    return kKXNoError;
}

// Builds the document in two passes: first with empty settings bytes to measure it, then with the
// Base64 filled in. The output is assigned only at the end, so a failure leaves the caller's bytes
// untouched.
int KXNDServiceSidecarTools::makeSidecarData(KXNDSettingsFile* file, QByteArray& bytes)
{
    KX_REQUIRE(file && file->type() != KXNDSettingsFile::kTypeNone, kKXErrBadParam);
    QJsonObject top;
    top.insert("version", file->version());
    top.insert("type", file->type());
    if (const QString text = file->defaultText(); !text.isEmpty())
        top.insert("default", text);

    QJsonObject categories;
    for (KXNDPresetCategory* category : file->categories()) {
        QJsonObject entry;
        KX_TRY(category->makeJsonData(entry));
        categories.insert(QString::fromStdString(category->uuid()), entry);
    }
    if (!categories.isEmpty())
        top.insert("categories", categories);

    // The settings bytes are put in last, once the document's length is known.
    QJsonObject settings;
    std::vector<std::pair<QString, std::string>> data;
    for (const KXSharedPtrCpp<KXNDPresetWrapper>& record : file->settingsCopy()) {
        QJsonObject metadata;
        KX_TRY(record->makeJsonMetadata(false, metadata));
        std::string raw;
        KX_TRY(record->makeRawSettings(raw));
        QJsonObject entry;
        if (!metadata.isEmpty())
            entry.insert("metadata", metadata);
        const QString uuid = QString::fromStdString(record->uuid());
        if (!raw.empty()) {
            // The empty string holds the place of the bytes, so that the key and its quotes are
            // already counted when the document is measured.
            entry.insert("data", QString());
            data.emplace_back(uuid, std::move(raw));
        }
        settings.insert(uuid, entry);
    }
    if (!settings.isEmpty())
        top.insert("settings", settings);

    QJsonObject photos;
    for (const QString& guid : file->photoKeys()) {
        const KXSharedPtrCpp<KXNDPhotoSettings> photo = KXAdopt(file->photoSettingsCopy(guid));
        // A photo without a type or a name gets no entry, though the settings records it links to
        // have been added above.
        if (!photo || photo->type() == 0 || photo->name().isEmpty())
            continue;
        QJsonObject entry;
        if (const QList<std::string> pluginIDs = photo->pluginIds(); !pluginIDs.isEmpty()) {
            QJsonObject links;
            for (const std::string& pluginID : pluginIDs)
                links.insert(QString::fromStdString(pluginID), QString::fromStdString(photo->settingFor(pluginID)));
            entry.insert("settings", links);
        }
        entry.insert("name", photo->name());
        if (!photo->original().isEmpty())
            entry.insert("original", photo->original());
        // Any count but 0 is written: -1, the count of a photo whose document nobody has opened yet, included.
        if (photo->layerCount != 0)
            entry.insert("layer_count", photo->layerCount);
        if (!photo->blurhash().isEmpty())
            entry.insert("blurhash", photo->blurhash());
        if (photo->cullGroupIndex != -1)
            entry.insert("cull_group_index", photo->cullGroupIndex);
        entry.insert("guid_locked", photo->guidLocked());
        entry.insert("type", photo->type());
        // Nothing up to the unlock may return early, or the photo would stay locked; a KX_TRY
        // doesn't belong in between.
        photo->lock();
        if (photo->faceScanTimestamp().isValid()) {
            entry.insert("face_scan_timestamp", photo->faceScanTimestamp().toString(Qt::ISODate));
            QJsonArray faces;
            for (KXExploreFace* face : photo->faces())
                faces.append(face->toJson());
            if (!faces.isEmpty())
                entry.insert("faces", faces);
        }
        if (photo->mlClassification().classificationCount() > 0)
            entry.insert("ml_classes", photo->mlClassification().toJson());
        photo->unlock();
        if (const KXSharedPtrCpp<KXExploreMetadataProperties> metadata = KXAdopt(photo->metadataCopy())) {
            if (const QJsonObject json = metadata->toJson(true); !json.isEmpty())
                entry.insert("metadata", json);
        }
        photos.insert(guid, entry);
    }
    if (!photos.isEmpty())
        top.insert("photos", photos);

    // The text is that of the document with its settings bytes left empty, and their Base64 (four bytes for every
    // three, none of which needs an escape). Qt's parser takes no longer document, so one that could never be read
    // back is refused before its text is made; Qt's writer would also break on a string past 2 GiB.
    qint64 length = data.empty() ? 0 : QJsonDocument(top).toJson(QJsonDocument::Compact).size();
    // Base64 length is rounded up to whole groups: 3 raw bytes give (3 + 2) / 3 * 4 = 4
    // characters, 4 bytes give 8. This has to come before the loop that fills in the data, which
    // empties each raw string.
    for (const auto& [uuid, raw] : data)
        length += (qint64(raw.size()) + 2) / 3 * 4;
    KX_REQUIRE(length <= kMaxSidecarSize, kKXErrSizeMismatch);
    for (auto& [uuid, raw] : data) {
        QJsonObject entry = settings.value(uuid).toObject();
        // The raw bytes are moved out and freed as soon as they are encoded, so large records
        // aren't all held in both forms at once.
        entry.insert("data", QString::fromLatin1(QByteArray::fromStdString(std::exchange(raw, {})).toBase64()));
        settings.insert(uuid, entry);
    }
    // The document holds its own copy of the settings from before they were filled, so they have
    // to be inserted again, replacing the empty ones.
    if (!data.empty())
        top.insert("settings", settings);
    bytes = QJsonDocument(top).toJson(QJsonDocument::Compact);
    return kKXNoError;
}

// The count stays 0 unless a new sidecar is in place, so a caller can tell success without a write
// from a real one.
int KXNDServiceSidecarTools::writeSidecar(const KXQtPath& path, KXNDSettingsFile* file, int64_t& bytesWritten)
{
    bytesWritten = 0;
    KX_REQUIRE(!path.isEmpty() && file, kKXErrBadParam);
    // With nothing to store, a sidecar already on disk is neither replaced nor deleted.
    if (file->isEmpty())
        return kKXNoError;
    // Has to precede makeSidecarData, which copies the version into the document.
    file->setVersion(productVersion());
    QByteArray bytes;
    KX_TRY(makeSidecarData(file, bytes));

    KXAtomicFile replacement;
    // A full disk is passed on as itself, so the caller can tell it apart; other failures to begin
    // become kKXErrCannotOpen.
    if (const int begun = replacement.begin(path.path()); begun != kKXNoError)
        return begun == kKXSystemErrDiskFull ? KX_LOGGED(begun) : kKXErrCannotOpen;
    {
        QFile output(replacement.temporaryPath());
        // Without buffering the data goes to the system inside write, so a failure shows in its
        // result and errno, not later at close. If errno maps to no error, kKXErrWrite is
        // returned.
        if (!output.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return kKXErrCannotOpen;
        // A short write is a failed one: the old file stays.
        if (output.write(bytes) != bytes.size())
            return KX_LOGGED(KXErrorFromErrno(errno) ? KXErrorFromErrno(errno) : kKXErrWrite);
        output.close();
    }
    // The output is closed by now, so the complete text is what takes the place of the old
    // sidecar.
    KX_TRY(replacement.commit());
    bytesWritten = bytes.size();
    return kKXNoError;
}

int KXNDServiceSidecarTools::deleteSidecar(const KXQtPath& path)
{
    // QFile::remove also fails when there is no such file, so deleting a missing sidecar is an
    // error here.
    KX_REQUIRE(QFile::remove(path.path()), kKXErrFailed);
    return kKXNoError;
}
