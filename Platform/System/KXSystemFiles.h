#pragma once

#include <QDateTime>
#include <QString>

#include <dirent.h>
#include <memory>

/// What the disk says of a file or folder; of its target, for a link.
struct KXFileStatus {
    bool isFolder = false;
    bool isRegularFile = false;
    quint64 size = 0;
    QDateTime created;  ///< UTC. The modification time where the file system keeps no birth time.
    QDateTime modified; ///< UTC.
};

/// Returns 0 or the code of `KXErrorFromErrno`.
int KXSystemGetFileStatus(const QString& path, KXFileStatus& status);

/// Whether `path` is a link to a folder through which a walk would come back to `path`.
bool KXSystemIsLinkLoop(const QString& path);

inline bool KXSystemIsHiddenName(QStringView name)
{
    return name.startsWith(u'.');
}

/// Reads the names in one folder, in the disk's order and spelling, without "." and "..".
class KXFolderReader {
public:
    enum class Kind { File, Folder, Unknown };

    struct Entry {
        QString name;
        Kind kind = Kind::Unknown; ///< Unknown for a link, and on file systems whose listings don't tell.
    };

    explicit KXFolderReader(const QString& folder);

    /// False at the end of the listing and on failure.
    bool next(Entry& entry);

    /// 0, or why the folder could not be listed to its end.
    int error() const { return mError; }

private:
    struct Closer {
        void operator()(DIR* folder) const { ::closedir(folder); }
    };

    std::unique_ptr<DIR, Closer> mFolder;
    int mError = 0;
};
