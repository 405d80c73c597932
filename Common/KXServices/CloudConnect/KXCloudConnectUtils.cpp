/*
 * Holds the stateless helpers around the cloud sync: conversions between Qt, standard library and
 * JSON values, checks on names and guids, and lookups in the catalog. The date and string
 * conversions come in opposite pairs, so a change to one side usually needs the same change on the
 * other. The lookups report "not found" through their out parameter together with kKXNoError, and
 * callers must test that parameter as well as the code. The two pair searches share one loop and
 * differ only in the read flags they hand to it.
 */
#include "Common/KXServices/CloudConnect/KXCloudConnectUtils.h"

#include "Common/KXServices/ExploreService/Items/KXExploreAlbum.h"
#include "Common/KXServices/ExploreService/Items/KXExploreItemLocker.h"
#include "Common/KXServices/ExploreService/Items/KXExploreVersion.h"
#include "Common/KXServices/ExploreService/Search/IKXExploreModel.h"
#include "Common/KXServices/ExploreService/Service/KXExploreService.h"
#include "Common/Remote/Auth/KXRemoteServiceType.h"
#include "Platform/Core/KXErrors.h"

#include <QTimeZone>

#include <set>

namespace KXCloudConnectUtils {

// Converts to UTC and drops the milliseconds, so 12:30:45.678 at +02:00 becomes 10:30:45 with a Z
// at the end. An invalid date gives an empty string, which dateFromJson turns back into an invalid
// date.
QString dateToJson(const QDateTime& date)
{
    if (!date.isValid())
        return {};
    QDateTime utc = date.toUTC();
    utc.setTime(QTime(utc.time().hour(), utc.time().minute(), utc.time().second()));
    return utc.toString(Qt::ISODate);
}

// Returns an invalid date for empty or unreadable text. No zone conversion takes place:
// 10:00:00+02:00 comes back as 10:00 UTC, not as 08:00.
QDateTime dateFromJson(const QString& text)
{
    if (text.isEmpty())
        return {};
    QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid())
        date = QDateTime::fromString(text, Qt::ISODate);
    if (!date.isValid())
        return {};
    // The protocol's dates are UTC: the fields are kept as written, whatever zone the text names.
    return QDateTime(date.date(), date.time(), QTimeZone::utc());
}

QJsonArray stringsToJson(const std::vector<QString>& texts)
{
    QJsonArray array;
    for (const QString& text : texts)
        array.append(text);
    return array;
}

// Keeps one entry for each array element, so positions still match. An element that is not a JSON
// string becomes an empty QString instead of being dropped.
std::vector<QString> stringsFromJson(const QJsonArray& array)
{
    std::vector<QString> texts;
    texts.reserve(array.size());
    for (const QJsonValue& value : array)
        texts.push_back(value.toString());
    return texts;
}

bool isPlainName(const QString& name)
{
    // What would make a file name in a folder name another file: none, the folder itself or the one above it, a
    // separator, and a NUL, where the path handed to the system would end.
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    return !name.contains('/') && !name.contains(QChar(0));
}

// Accepts 1 to 128 characters, each an ASCII letter or digit, a hyphen, an underscore or a brace.
// A length of 128 passes and 129 does not.
bool isSafeGuid(const QString& guid)
{
    if (guid.isEmpty() || guid.size() > 128)
        return false;
    for (const QChar c : guid) {
        // isLetterOrNumber also accepts letters and digits of other scripts; the bound of 128
        // narrows it to ASCII.
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != '-' && c != '_' && c != '{' && c != '}')
            return false;
    }
    return true;
}

// Follows the chain of originals until it meets an item that is not a version. From version A,
// whose original is version B, whose original is photo P, it reads B, then P, and returns P. The
// caller owns the reference placed in original. That stays null, with kKXNoError, when there is no
// catalog, the item is not a version, a named item reads back as null, or the chain loops.
int findOriginal(KXExploreService* catalog, const KXExploreBaseItem* version, KXExploreBaseItem*& original)
{
    original = nullptr;
    const auto* asVersion = dynamic_cast<const KXExploreVersion*>(version);
    if (!catalog || !asVersion)
        return kKXNoError;
    // A chain that comes back to a version seen before has no end: it has no original either.
    std::set<QString> seen {asVersion->guid()};
    KXSharedPtrCpp<KXExploreBaseItem> current;
    QString wanted = asVersion->original();
    QString namedBy = asVersion->guid();
    for (;;) {
        KXExploreBaseItem* raw = nullptr;
        if (const int error = catalog->readCopy(wanted, 0, raw); error != kKXNoError)
            return KX_LOGGED(error);
        current = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        if (!current)
            return kKXNoError;
        const auto* next = dynamic_cast<const KXExploreVersion*>(current.get());
        // A version that names itself ends the walk and is its own original.
        if (current->type() != kExploreItemTypeVersion || !next || current->guid() == namedBy)
            break;
        // With A naming B and B naming A, reading B adds it to the set, and reading A again fails
        // to insert, which ends the walk. Without this test the loop would not finish.
        if (!seen.insert(current->guid()).second)
            return kKXNoError;
        namedBy = current->guid();
        // next points into the object that current holds, so the name is copied out here before
        // the next round replaces current.
        wanted = next->original();
    }
    // Gives up the local reference without releasing it; from here on the caller has to release
    // it.
    original = current.detach();
    return kKXNoError;
}

int versionOriginalCopy(KXExploreService* catalog, const KXExploreBaseItem* version, KXExploreBaseItem*& original)
{
    return findOriginal(catalog, version, original);
}

bool sameList(const std::vector<std::string>& first, const std::vector<std::string>& second)
{
    return !first.empty() && first.size() == second.size() && first.front() == second.front();
}

namespace {

/// The pair test over a container's members, each read with the given catalog read flags.
int findPairIn(const KXExploreBaseItem* container, const KXExploreKey& self, const QDateTime& date,
               const QSet<QString>& baseNames, bool wantTyped, int readFlags, bool& found)
{
    // A match is another photo in the container whose base name is in baseNames, whose capture
    // date equals date, and which is of the wanted kind. The search stops at the first one. Reset
    // here so that each error return leaves it false.
    found = false;
    const KXSharedPtrCpp<KXExploreService> catalog = KXExploreService::sharedInstanceAddRef();
    if (!catalog)
        return kKXErrNotReady;
    KX_REQUIRE(container, kKXErrBadParam);
    std::vector<KXExploreKey> members;
    {
        // The lock covers only the copying of the keys. The catalog reads below then run without
        // holding the container, and the loop works on the list as it was at this moment.
        const KXExploreItemLocker lock(container);
        container->getChildren(members);
    }
    for (const KXExploreKey& key : members) {
        // The photo whose partner is sought matches its own name and date, so it must not count as
        // its own pair.
        if (key == self)
            continue;
        KXExploreBaseItem* raw = nullptr;
        // Cancellation is handed back without a log entry; other read errors are logged and end
        // the search.
        if (const int error = catalog->readCopy(key, readFlags, raw); error != kKXNoError)
            return error == kKXErrCancelled ? error : KX_LOGGED(error);
        const auto item = KXSharedPtrCpp<KXExploreBaseItem>::adopt(raw);
        const auto* photo = dynamic_cast<const KXExplorePhoto*>(item.get());
        if (!photo)
            continue;
        KXQtPath path;
        {
            const KXExploreItemLocker lock(photo);
            path = photo->path();
        }
        const auto metadata = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(photo->metadataCopy());
        // Stays invalid when the photo has no metadata, and is then compared with date like any
        // other value.
        QDateTime captured;
        if (metadata) {
            const KXExploreMetadataLocker lock(metadata.get());
            captured = metadata->captureDate();
        }
        if (!baseNames.contains(path.baseName()) || captured != date)
            continue;
        // The two kinds are recognised differently: a raw file by the photo type, a JPG by its
        // path.
        if (wantTyped ? photo->getPhotoType() == KXExplorePhoto::kPhotoTypeRaw : path.isJPG()) {
            found = true;
            break;
        }
    }
    return kKXNoError;
}

} // namespace

int filterPhotoPair(const KXExploreBaseItem* container, const KXExploreKey& self, const QDateTime& date,
                    const QSet<QString>& baseNames, bool wantTyped, bool& found)
{
    // The pair filter looks only at what the catalog holds: it asks the server for no member.
    return findPairIn(container, self, date, baseNames, wantTyped, kExploreReadNoServer, found);
}

// Passes no read flags, so unlike filterPhotoPair it does not restrict the reads to what the
// catalog already holds.
int findPairInAlbum(KXExploreAlbum* album, const KXExploreKey& self, const QDateTime& date,
                    const QSet<QString>& baseNames, bool wantTyped, bool& found)
{
    return findPairIn(album, self, date, baseNames, wantTyped, 0, found);
}

std::vector<QString> toQStringList(const std::vector<std::string>& texts)
{
    std::vector<QString> converted;
    converted.reserve(texts.size());
    for (const std::string& text : texts)
        converted.push_back(QString::fromStdString(text));
    return converted;
}

std::vector<std::string> toStdStringList(const std::vector<QString>& texts)
{
    std::vector<std::string> converted;
    converted.reserve(texts.size());
    for (const QString& text : texts)
        converted.push_back(text.toStdString());
    return converted;
}

// Applying it twice gives 1 and 2 back, while other values become 0 and cannot be recovered.
int swapEnumPair(int value)
{
    switch (value) {
    case 1: return 2;
    case 2: return 1;
    default: return 0;
    }
}

// The storage types number the two services the other way round: Google, 1 as a service, gives 2,
// and Dropbox, 2, gives 1. Any other service gives 0.
int storageTypeForService(int service)
{
    // The swap works on bare numbers, so renumbering either service must stop the build here
    // instead of silently giving the wrong storage type.
    static_assert(kKXRemoteServiceGoogle == 1 && kKXRemoteServiceDropbox == 2);
    return swapEnumPair(service);
}

} // namespace KXCloudConnectUtils
