#pragma once

#include "Common/Utilities/KXQtLog.h"

#include <QDateTime>
#include <QJsonArray>
#include <QSet>
#include <QStringList>

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class KXExploreAlbum;
class KXExploreBaseItem;
class KXExploreKey;
class KXExploreService;

/// Small helpers of the sync: dates on the wire, lists and its log.
namespace KXCloudConnectUtils {

/// ISO 8601 in UTC at whole seconds; empty for an invalid date.
QString dateToJson(const QDateTime& date);
/// Reads ISO 8601 text as UTC: the date and time fields are kept as written, and a zone or offset in the text is not
/// applied. Invalid for text that isn't a date.
QDateTime dateFromJson(const QString& text);

QJsonArray stringsToJson(const std::vector<QString>& texts);
std::vector<QString> stringsFromJson(const QJsonArray& array);

/// Whether `name` is a plain name that names a file inside a folder and nothing else: not empty, not "." or "..", no
/// "/" and no NUL.
bool isPlainName(const QString& name);
/// Whether `guid` is made only of letters, digits, '-' and '_', 1 to 128 characters long: fit for a storage name.
bool isSafeGuid(const QString& guid);

/// The original at the root of a chain of versions, with a reference for the caller: the first item of the chain that
/// is no version, or a version that names itself. Null for an item that is no version, or whose chain breaks off or
/// comes back to a version met before. A failed read is logged and passed on.
int findOriginal(KXExploreService* catalog, const KXExploreBaseItem* version, KXExploreBaseItem*& original);

/// Whether an album holds the other half of a photo pair: a photo other than `self` whose path has one of the base
/// names and whose capture date equals `date`. With `wantTyped` the half sought is a RAW file (photo type 2), else a
/// JPEG. 1063 without the catalog service, 1005 without an album.
int findPairInAlbum(KXExploreAlbum* album, const KXExploreKey& self, const QDateTime& date,
                    const QSet<QString>& baseNames, bool wantTyped, bool& found);
/// The same test on any container of photos, as the folder of a pair needs it; 1005 without a container.
int filterPhotoPair(const KXExploreBaseItem* container, const KXExploreKey& self, const QDateTime& date,
                    const QSet<QString>& baseNames, bool wantTyped, bool& found);

/// Each entry converted from UTF-8, in order.
std::vector<QString> toQStringList(const std::vector<std::string>& texts);
/// Each entry converted to UTF-8, in order.
std::vector<std::string> toStdStringList(const std::vector<QString>& texts);
/// The storage type of a remote drive service: 2 for Google Drive (1), 1 for Dropbox (2), else 0.
int storageTypeForService(int service);
/// 2 for 1, 1 for 2, 0 for any other value: the drive services and the storage types number the two drives the other
/// way round.
int swapEnumPair(int value);

/// The photo that a version derives from: `findOriginal`.
int versionOriginalCopy(KXExploreService* catalog, const KXExploreBaseItem* version, KXExploreBaseItem*& original);

/// Whether two plug-in lists name the same settings: both non-empty, as long, with the same first entry (the one
/// that a settings record is filed under).
bool sameList(const std::vector<std::string>& first, const std::vector<std::string>& second);

} // namespace KXCloudConnectUtils
