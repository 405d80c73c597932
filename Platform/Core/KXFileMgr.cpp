/*
 * Examines, lists, reads, writes, copies, moves, trashes and deletes files and folders named by
 * URL. Operations typically turn away a URL without a local path, then work through Qt,
 * `std::filesystem` or the system layer and return a status. A copy is built under a temporary
 * name beside its destination and then renamed. A move tries a plain rename first, and falls back
 * to that copy when the two places are on different volumes. Helpers that throw file-system errors
 * run inside `runSteps`, which turns those into statuses.
 */
#include "Platform/Core/KXFileMgr.h"

#include "Platform/Core/KXAtomicFile.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/System/KXSystemErrors.h"
#include "Platform/System/KXSystemFiles.h"
#include "Platform/System/KXSystemRename.h"
#include "Platform/System/KXSystemTrash.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QVersionNumber>

#include <cerrno>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Callers dereference the URLs they pass in only after this check has held.
template <class... URLs>
bool areLocal(URLs... urls)
{
    return (!CFURLToPath(urls).isEmpty() && ...);
}

// Gives `std::filesystem` the same bytes that `QFile` uses for the name, so both reach the same
// file. `pathText` is the way back.
fs::path nativePath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString pathText(const fs::path& path)
{
    return QFile::decodeName(path.c_str());
}

int statusOf(const std::error_code& error)
{
    return error ? KXErrorFromErrno(error.value()) : kKXNoError;
}

/// Runs steps that throw file-system errors, and turns those into a status.
template <class Steps>
int runSteps(Steps steps)
{
    // A status that the steps return passes through unchanged, and exceptions of other types go on
    // to the caller.
    try {
        return steps();
    } catch (const fs::filesystem_error& error) {
        return KXErrorFromErrno(error.code().value());
    }
}

/// Copies a file, link or folder to a name that isn't in use, all the way to the disk. Throws.
int copyItem(const fs::path& source, const fs::path& destination)
{
    // This test comes first because `is_directory` follows links: a link to a folder would be
    // copied as the whole folder, and one to its own parent would recurse again and again.
    if (fs::is_symlink(source)) {
        fs::copy_symlink(source, destination);
        // Times and permissions are skipped here, since setting them would follow the link and
        // change its target.
        return kKXNoError;
    }

    if (fs::is_directory(source)) {
        fs::create_directory(destination);
        for (const fs::directory_entry& entry : fs::directory_iterator(source))
            KX_TRY(copyItem(entry.path(), destination / entry.path().filename()));
    } else {
        KX_TRY(KXSystemCopyContents(pathText(source), pathText(destination)));
    }

    // Memory cards and network shares may refuse these, and the copy is good without them.
    std::error_code ignored;
    // Set after the contents, because adding entries to a folder changes its time. Only the
    // setting may fail quietly; failing to read the source's time still throws.
    fs::last_write_time(destination, fs::last_write_time(source), ignored);
    // A read-only folder couldn't take its entries, so the permissions also wait until those are
    // in.
    fs::permissions(destination, fs::status(source).permissions(), ignored);
    return KXSystemFlushToDisk(pathText(destination));
}

/// The copy gets its name only once it is whole. Throws.
int copyIntoPlace(const fs::path& source, const QString& destination, KXRenameMode mode)
{
    // A name beside the destination keeps the final rename within one folder.
    const QString temporary = KXSystemTemporaryPathBeside(destination);
    // After a successful rename nothing is left under the temporary name. After a failure or a
    // throw, this removes the partial copy, with all that a folder holds.
    const QScopeGuard cleanUp([&] {
        std::error_code ignored;
        fs::remove_all(nativePath(temporary), ignored);
    });
    KX_TRY(copyItem(source, nativePath(temporary)));
    return KXSystemRename(temporary, destination, mode);
}

int moveItem(const QString& source, const QString& destination, KXRenameMode mode)
{
    const int status = KXSystemRename(source, destination, mode);
    // Any other result is final, success included; only a different volume calls for copying.
    if (status != kKXSystemErrOtherVolume)
        return status;

    return runSteps([&]() -> int {
        KX_TRY(copyIntoPlace(nativePath(source), destination, mode));
        // The new name must be on the disk before the only other copy goes.
        KX_TRY(KXSystemFlushToDisk(QFileInfo(destination).absolutePath()));
        // If this throws, the caller gets an error although the copy is already in place.
        fs::remove_all(nativePath(source));
        return kKXNoError;
    });
}

int listFiles(const QString& folder, bool recursive, bool skipHidden, QStringList& paths)
{
    KXFolderReader reader(folder);
    for (KXFolderReader::Entry entry; reader.next(entry);) {
        // A hidden folder is skipped with everything below it.
        if (skipHidden && KXSystemIsHiddenName(entry.name))
            continue;

        // The separator is added only where it is lacking: `/a` and `b` give `/a/b`, and `/` and
        // `b` give `/b`.
        const QFileInfo info(folder + (folder.endsWith(u'/') ? "" : "/") + entry.name);
        // A link to a file counts as a file, but a link to a folder isn't entered, so links that
        // form a loop can't trap the walk.
        if (info.isFile())
            paths.append(info.filePath());
        else if (recursive && info.isDir() && !info.isSymLink())
            KX_TRY(listFiles(info.filePath(), recursive, skipHidden, paths));
    }
    // The loop ends on a read error as well as at the end of the folder, and this tells the two
    // apart.
    return reader.error();
}

template <class MakeElement>
int listFolder(CFURLRef folder, bool recursive, bool skipHidden, CFArrayRef* list, MakeElement makeElement)
{
    *list = nullptr;
    if (!areLocal(folder))
        return kKXErrBadParam;

    QStringList paths;
    if (const int status = listFiles(folder->path(), recursive, skipHidden, paths))
        return status;
    // Makes the order independent of how the file system returns its entries.
    paths.sort();

    CFMutableArrayPtr array = CFArray::make();
    for (const QString& path : paths)
        array->append(makeElement(path));
    *list = array.detach();
    return kKXNoError;
}

bool itemExists(CFURLRef url)
{
    std::error_code ignored;
    // Looks at the link itself, so a link whose target is gone still exists and can be recycled or
    // restored. A lookup that fails counts as absent.
    return fs::exists(fs::symlink_status(nativePath(url->path()), ignored));
}

} // namespace

bool KXFileMgrPathExists(CFURLRef url)
{
    // Follows links, so a link without its target gives false, unlike in `itemExists`.
    return QFileInfo::exists(CFURLToPath(url));
}

bool KXFileMgrIsDir(CFURLRef url)
{
    return QFileInfo(CFURLToPath(url)).isDir();
}

int KXFileMgrGetFolderWritable(CFURLRef folder, bool* writable)
{
    *writable = false;
    if (!areLocal(folder))
        return kKXErrBadParam;

    // On Unix, creating a file in a folder takes permission to search it as well as to write to
    // it, hence both tests below.
    const QFileInfo info(folder->path());
    if (!info.isDir())
        return kKXErrFileNotFound;
    *writable = info.isWritable() && info.isExecutable();
    return kKXNoError;
}

int KXFileMgrGetBytesFreeFromPath(CFURLRef url, uint64_t* bytes)
{
    *bytes = 0;
    if (!areLocal(url))
        return kKXErrBadParam;

    return runSteps([&] {
        // The path may not exist yet, so the loop climbs to the nearest ancestor that does: for
        // `/data/new/x` with only `/data` present, two steps. A relative path could shrink to
        // nothing on the way, so it is made absolute first.
        fs::path path = fs::absolute(nativePath(url->path()));
        while (!fs::exists(path))
            path = path.parent_path();
        *bytes = fs::space(path).available;
        return kKXNoError;
    });
}

int KXFileMgrGetFileVersionInfoCopy(CFURLRef url, _KXVersionInfo* version, CFStringRef* text)
{
    *version = {};
    *text = nullptr;
    if (!areLocal(url))
        return kKXErrBadParam;
    if (!KXFileMgrPathExists(url))
        return kKXErrFileNotFound;

    // Resolving links leads from a name like `libx.so` to `libx.so.1.2.3`. The part after `.so.`
    // then gives the version 1, 2, 3, 0, because a missing segment reads as 0.
    const QString name = QFileInfo(QFileInfo(url->path()).canonicalFilePath()).fileName();
    const QVersionNumber number = QVersionNumber::fromString(name.section(QLatin1String(".so."), 1));
    if (number.isNull())
        return kKXErrNotFound;
    *version = {number.segmentAt(0), number.segmentAt(1), number.segmentAt(2), number.segmentAt(3)};
    *text = CFString::make(number.toString()).detach();
    return kKXNoError;
}

int KXFileMgrGetFolderContentsCopy(CFURLRef folder, bool recursive, bool skipHidden, CFArrayRef* urls)
{
    return listFolder(folder, recursive, skipHidden, urls, [](const QString& path) { return CFURL::fromPath(path); });
}

int KXFileMgrGetFolderPathsCopy(CFURLRef folder, bool recursive, bool skipHidden, CFArrayRef* paths)
{
    return listFolder(folder, recursive, skipHidden, paths, CFString::make);
}

int KXFileMgrGetFileContentsCopy(CFURLRef url, CFDataRef* data)
{
    *data = nullptr;
    if (!areLocal(url))
        return kKXErrBadParam;

    QFile file(url->path());
    if (!file.open(QIODevice::ReadOnly))
        return KXFileMgrIsDir(url) ? kKXErrBadPath : KXErrorFromErrno(errno);

    CFMutableDataPtr contents = CFData::makeZeroed(file.size());
    if (!contents)
        return kKXErrMemory;
    // A file that has shrunk since its size was taken gives fewer bytes, and fails here.
    if (file.read(reinterpret_cast<char*>(contents->mutableBytes()), contents->length()) != contents->length())
        return kKXErrRead;
    *data = contents.detach();
    return kKXNoError;
}

int KXFileMgrWriteFileContents(CFDataRef data, CFURLRef url)
{
    if (!data || !areLocal(url))
        return kKXErrBadParam;
    return KXAtomicFile::write(url->path(), QByteArrayView(data->bytes(), data->length()));
}

int KXFileMgrCreateDirectory(CFURLRef folder)
{
    if (!areLocal(folder))
        return kKXErrBadParam;
    std::error_code error;
    // Makes missing parents too, and a folder that is already there isn't an error.
    fs::create_directories(nativePath(folder->path()), error);
    return statusOf(error);
}

int KXFileMgrCopyFile(CFURLRef source, CFURLRef destination)
{
    if (!areLocal(source, destination) || KXFileMgrIsDir(source))
        return kKXErrBadParam;
    return runSteps([&] {
        // Resolving the source copies the file behind a link, not the link. It throws if there is
        // no such file.
        return copyIntoPlace(fs::canonical(nativePath(source->path())), destination->path(), KXRenameMode::Replace);
    });
}

int KXFileMgrMoveFile(CFURLRef source, CFURLRef destination)
{
    if (!areLocal(source, destination))
        return kKXErrBadParam;
    // Folders are accepted here too, unlike in `KXFileMgrCopyFile`.
    return moveItem(source->path(), destination->path(), KXRenameMode::KeepExisting);
}

int KXFileMgrMoveFileReplacingFile(CFURLRef source, CFURLRef destination)
{
    if (!areLocal(source, destination))
        return kKXErrBadParam;
    // Without this, a power cut could leave an empty file where a good one was.
    if (QFileInfo(source->path()).isFile())
        KX_TRY(KXSystemFlushToDisk(source->path()));
    return moveItem(source->path(), destination->path(), KXRenameMode::Replace);
}

// The arguments run the other way from a move: the second is the source. On success, `result` is
// `original` itself, retained for the caller.
int KXFileMgrReplaceFileWithFile(CFURLRef original, CFURLRef replacement, CFURLRef* result)
{
    const int status = KXFileMgrMoveFileReplacingFile(replacement, original);
    if (result)
        *result = status == kKXNoError ? CFRetain(original) : nullptr;
    return status;
}

int KXFileMgrDeleteFile(CFURLRef url)
{
    if (!areLocal(url))
        return kKXErrBadParam;
    return runSteps([&] {
        const fs::path path = nativePath(url->path());
        // A link to a folder isn't a folder here, so the link alone is removed. A real folder is
        // refused even when empty, though `fs::remove` would delete it.
        if (fs::is_directory(fs::symlink_status(path)))
            return kKXErrBadPath;
        return fs::remove(path) ? kKXNoError : kKXErrFileNotFound;
    });
}

int KXFileMgrDeleteFolder(CFURLRef url)
{
    if (!areLocal(url))
        return kKXErrBadParam;
    return runSteps([&] {
        // A path made from an empty name must not cost the user everything.
        const fs::path path = nativePath(url->path());
        // With `.` and `..` worked out, nothing below the root is left of `/` or `/home/..`, and
        // both are refused.
        if (fs::absolute(path).lexically_normal().relative_path().empty())
            return kKXErrBadPath;
        // The count is 0 when there was nothing at the path.
        return fs::remove_all(path) > 0 ? kKXNoError : kKXErrFileNotFound;
    });
}

bool KXFileMgrCanRecycleItem(CFURLRef url)
{
    return areLocal(url) && KXSystemCanTrash(url->path());
}

int KXFileMgrRecycleItemCopy(CFURLRef url, CFURLRef* recycled)
{
    *recycled = nullptr;
    if (!areLocal(url))
        return kKXErrBadParam;
    if (!itemExists(url))
        return kKXFileMgrNothingToRecycle;

    QString trashedPath;
    const int status = KXSystemMoveToTrash(url->path(), trashedPath);
    *recycled = CFURL::fromPath(trashedPath, url->isDirectory()).detach();
    return status;
}

int KXFileMgrRestoreRecycledItem(CFURLRef recycled, CFURLRef destination)
{
    if (!areLocal(recycled))
        return kKXErrBadParam;
    if (!itemExists(recycled))
        return kKXFileMgrNothingToRecycle;

    // Without a destination, the item goes back to the place that the trash has on record for it.
    const CFURLPtr target
        = CFURL::fromPath(destination ? destination->path() : KXSystemGetTrashOrigin(recycled->path()));
    if (!target)
        return kKXErrNotFound;

    const CFURLPtr folder = target->parent();
    // The folder it came from may have been deleted in the meantime.
    KX_TRY(KXFileMgrCreateDirectory(folder));
    KX_TRY(KXFileMgrMoveFile(recycled, target));
    // Comes last, so that after a failed move the trash still knows the item's origin.
    KXSystemForgetTrashed(recycled->path());
    return kKXNoError;
}
