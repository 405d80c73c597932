/*
 * Moves items into a trash by renaming, and keeps beside each a small text record of where it came
 * from. A move first picks the trash on the item's own volume and creates its folders, then writes
 * the record, and only then renames the item. The record's file name is derived from the trashed
 * path alone, which is how the origin can be looked up or the record removed later. No state is
 * kept between calls: the trash is worked out anew from the path each time.
 */
#include "Platform/System/KXSystemTrash.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/System/KXSystemErrors.h"
#include "Platform/System/KXSystemRename.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QUrl>

#include <cerrno>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kPathKey[] = "Path=";

struct Trash {
    QString folder;
    QString volumeTop; ///< What origins are relative to; empty in the home trash, where they are absolute.
};

std::optional<struct stat> statusOf(const QString& path)
{
    struct stat status;
    // `lstat` describes a link itself, so a link whose target is gone still counts as an item.
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 ? std::optional(status) : std::nullopt;
}

QString parentOf(const QString& path)
{
    return QFileInfo(path).absolutePath();
}

/// The path, or the nearest folder above it that exists, with links resolved.
QString nearestExisting(QString path)
{
    // This ends at the latest at "/", which exists.
    while (!QFileInfo::exists(path))
        path = parentOf(path);
    return QFileInfo(path).canonicalFilePath();
}

bool onSameVolume(const QString& a, const QString& b)
{
    const auto first = statusOf(a);
    const auto second = statusOf(b);
    return first && second && first->st_dev == second->st_dev;
}

Trash trashFor(const QString& folder)
{
    const QString home = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/Trash";
    if (onSameVolume(nearestExisting(home), folder))
        return {home, {}};

    // Climbs until the parent lies on another device: from /media/usb/a/b, with a volume mounted
    // at /media/usb, it stops at /media/usb.
    QString top = folder;
    while (top != u"/" && onSameVolume(parentOf(top), folder))
        top = parentOf(top);

    const QString user = QString::number(::getuid());
    const auto shared = statusOf(top + "/.Trash");
    // The common folder serves only if it is a real folder with the sticky bit, which keeps users
    // from removing each other's entries. User 1000 then gets /.Trash/1000 below the top,
    // otherwise /.Trash-1000.
    const bool useShared = shared && S_ISDIR(shared->st_mode) && (shared->st_mode & S_ISVTX);
    return {top + (useShared ? "/.Trash/" : "/.Trash-") + user, top};
}

int prepare(const Trash& trash)
{
    QDir().mkpath(parentOf(trash.folder));
    // The empty part makes the trash folder itself and has to come first, since `mkdir` creates
    // one level at a time.
    for (const char* part : {"", "/files", "/info"}) {
        if (::mkdir((QFile::encodeName(trash.folder) + part).constData(), S_IRWXU) != 0 && errno != EEXIST)
            return KXErrorFromErrno(errno);
    }
    // On a shared volume, someone else could have planted a link in its place.
    const bool isPlanted = !trash.volumeTop.isEmpty() && QFileInfo(trash.folder).isSymLink();
    return isPlanted ? kKXSystemErrAccessDenied : int(kKXNoError);
}

QString recordPathOf(const QString& trashedPath)
{
    // For example, T/files/a.txt has its record at T/info/a.txt.trashinfo.
    return parentOf(parentOf(trashedPath)) + "/info/" + QFileInfo(trashedPath).fileName() + ".trashinfo";
}

/// Writing the record first reserves the name. Returns `kKXErrNameTaken` when it is in use.
int moveWithRecord(const QString& path, const QString& trashedPath, const QByteArray& record)
{
    QFile file(recordPathOf(trashedPath));
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return errno == EEXIST ? kKXErrNameTaken : KXErrorFromErrno(errno);

    const int status = file.write(record) == record.size()
                         ? KXSystemRename(path, trashedPath, KXRenameMode::KeepExisting)
                         : KXErrorFromErrno(errno);
    // A failed move gives the reserved name up again. That includes an item already lying in the
    // files folder without a record, which makes the rename report the name as taken.
    if (status != kKXNoError)
        file.remove();
    return status;
}

} // namespace

bool KXSystemCanTrash(const QString& path)
{
    if (!statusOf(path))
        return false;
    const QString folder = nearestExisting(parentOf(path));
    return QFileInfo(folder).isWritable() && QFileInfo(nearestExisting(trashFor(folder).folder)).isWritable();
}

int KXSystemMoveToTrash(const QString& path, QString& trashedPath)
{
    if (!statusOf(path))
        return KXErrorFromErrno(errno);

    // Only the parent is resolved. Resolving the whole path would trash a link's target instead of
    // the link.
    const QString folder = nearestExisting(parentOf(path));
    const Trash trash = trashFor(folder);
    KX_TRY(prepare(trash));

    const QString name = QFileInfo(path).fileName();
    const QString absolute = QDir(folder).filePath(name);
    // A relative origin stays right when the volume is mounted elsewhere: /media/usb/a/b.txt is
    // recorded as a/b.txt.
    const QString origin = trash.volumeTop.isEmpty() ? absolute : QDir(trash.volumeTop).relativeFilePath(absolute);
    // Percent-encoding keeps a newline in a file name from breaking the record into extra lines.
    const QByteArray record
        = QByteArray("[Trash Info]\n") + kPathKey + QUrl::toPercentEncoding(origin, "/")
        + "\nDeletionDate=" + QDateTime::currentDateTime().toString(u"yyyy-MM-ddThh:mm:ss").toLatin1() + '\n';

    // Tries a.txt, then 2.a.txt, 3.a.txt and so on; the number goes in front so that the extension
    // survives. Any status but a taken name ends the search.
    for (int number = 1;; ++number) {
        const QString prefix = number == 1 ? QString() : QString(QString::number(number) + u'.');
        const QString candidate = trash.folder + "/files/" + prefix + name;
        const int status = moveWithRecord(path, candidate, record);
        if (status == kKXNoError)
            trashedPath = candidate;
        if (status != kKXErrNameTaken)
            return status;
    }
}

QString KXSystemGetTrashOrigin(const QString& trashedPath)
{
    QFile file(recordPathOf(trashedPath));
    if (!file.open(QIODevice::ReadOnly))
        return {};

    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(kPathKey)) {
            const QString origin = QUrl::fromPercentEncoding(line.mid(qstrlen(kPathKey)));
            // `filePath` returns an absolute origin unchanged, so the empty top of the home trash
            // does no harm.
            return QDir(trashFor(nearestExisting(parentOf(trashedPath))).volumeTop).filePath(origin);
        }
    }
    return {};
}

void KXSystemForgetTrashed(const QString& trashedPath)
{
    // The origin can't be looked up after this, so ask for it first.
    QFile::remove(recordPathOf(trashedPath));
}
