/*
 * Carries out file operations on paths by handing their URLs to the file manager and returning its
 * status code. Results come back through reference parameters, and URLs made by the file manager
 * are turned into `KXQtPath` values with a folder mark that the caller's arguments decide. Moving
 * adds a rule of its own, a detour for changes of case, while the tests for folders and for
 * writability also ask Qt. Nothing is kept between calls.
 */
#include "Common/Utilities/KXQtPathUtils.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Document/KXImageFormatTypes.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFData.h"
#include "Platform/Foundation/CFString.h"
#include "Platform/System/KXSystemErrors.h"
#include "Platform/System/KXSystemFiles.h"

#include <QTemporaryFile>
#include <QUrl>

namespace {

/// A path as the URL text that the rollback's log lines give.
QString urlText(const KXQtPath& path)
{
    return QUrl::fromLocalFile(path.path()).toString();
}

/// On a volume that ignores case, the destination of such a move counts as taken.
int moveThroughTemporaryName(const KXQtPath& source, const KXQtPath& destination)
{
    // Moving "IMG.jpg" straight to "img.jpg" would find the source itself in the way. The spare
    // name lies in the source's own folder, so the detour stays on the same volume.
    const KXQtPath temporary = KXQtPathUtils::createPathWithUniqueName(source.pathOnly(), source.filename(), true);
    if (const int status = source.move(temporary); status != kKXNoError) {
        return status;
    }
    const int status = temporary.move(destination);
    if (status == kKXNoError) {
        return status;
    }
    // If this succeeds, the file has its old name again and the caller still gets the error of the
    // second move. If it fails, the file remains under the temporary name, which only the log
    // tells.
    if (const int rollback = temporary.move(source); rollback != kKXNoError) {
        KXLog("KXQtPathUtils::moveFile failed to rollback original file after a failed move. (%d)", rollback);
        KXLog("KXQtPathUtils::moveFile original filename: %s", qUtf8Printable(urlText(source)));
        KXLog("KXQtPathUtils::moveFile intended filename: %s", qUtf8Printable(urlText(destination)));
        KXLog("KXQtPathUtils::moveFile surviving filename: %s", qUtf8Printable(urlText(temporary)));
    }
    return status;
}

} // namespace

KXQtPath KXQtPathUtils::createPathWithUniqueName(const KXQtPath& folder, const QString& name, bool isFile)
{
    const CFURLPtr unique = KXAdoptC(KXFileMgrCreateUniquePathName(folder.url().get(), CFString::make(name).get(),
                                                                   isFile, CFString::make(tr("copy")).get()));
    // The empty path is the only sign of failure. The URL doesn't say what it names, so the mark
    // comes from `isFile`.
    return unique ? KXQtPath(unique.get(), !isFile) : KXQtPath();
}

int KXQtPathUtils::createPathWithUniqueName2(const KXQtPath& folder, const QString& name, bool isFile, KXQtPath& result)
{
    result = createPathWithUniqueName(folder, name, isFile);
    // Turns the empty path, by which `createPathWithUniqueName` reports failure, into a status.
    KX_REQUIRE(!result.isEmpty(), kKXErrBadData);
    return kKXNoError;
}

// "/a" and "b" give "/a/b", and so do "/a/" and "b". An empty base gives "/b", a path from the
// root.
QString KXQtPathUtils::createCopyAppendingQTNormalizePathComponent(const QString& base, const QString& component)
{
    return base.endsWith('/') ? base + component : base + '/' + component;
}

int KXQtPathUtils::getPathCapitalizationCopy(const KXQtPath& path, KXQtPath& result)
{
    CFURLPtr spelling;
    const int status = KXFileMgrGetPathCapitalizationCopy(path.url().get(), spelling.out());
    // Assigned whatever the status is: without a spelling, `result` becomes empty instead of
    // keeping its old value.
    result = spelling ? KXQtPath(spelling.get(), path.isFolder()) : KXQtPath();
    return status;
}

QStringList KXQtPathUtils::qPathListToStringList(const QList<KXQtPath>& paths)
{
    QStringList texts;
    for (const KXQtPath& path : paths) {
        texts.append(path.path());
    }
    return texts;
}

// Plain strings carry no folder mark, so `isFolder` is called once for each path, in the list's
// order. It must hold a function unless the list is empty.
QList<KXQtPath> KXQtPathUtils::stringListToQPathList(const QStringList& paths,
                                                     const std::function<bool(const QString&)>& isFolder)
{
    QList<KXQtPath> result;
    for (const QString& path : paths) {
        result.emplace_back(path, isFolder(path));
    }
    return result;
}

int KXQtPathUtils::copyFile(const KXQtPath& source, const KXQtPath& destination)
{
    return KX_LOGGED(KXFileMgrCopyFile(source.url().get(), destination.url().get()));
}

int KXQtPathUtils::moveFile(const KXQtPath& source, const KXQtPath& destination)
{
    // Compared with case, so that "a.jpg" to "A.jpg" isn't taken for a move onto itself and
    // dropped.
    if (source.compare(destination, Qt::CaseSensitive) == 0) {
        return kKXNoError;
    }
    // Memory cards and shares ignore case on every system.
    const bool changesOnlyCase = source.compare(destination, Qt::CaseInsensitive) == 0;
    return changesOnlyCase ? moveThroughTemporaryName(source, destination) : source.move(destination);
}

int KXQtPathUtils::deleteItem(const KXQtPath& path)
{
    // The mark chooses the call and the disk isn't asked, so it must be right before an item is
    // deleted.
    return path.isFolder() ? KXFileMgrDeleteFolder(path.url().get()) : KXFileMgrDeleteFile(path.url().get());
}

int KXQtPathUtils::createDirectory(const KXQtPath& folder)
{
    return KX_LOGGED(KXFileMgrCreateDirectory(folder.url().get()));
}

int KXQtPathUtils::createFolder(const KXQtPath& folder)
{
    // Does the same as `createDirectory`.
    return KX_LOGGED(KXFileMgrCreateDirectory(folder.url().get()));
}

// The data isn't put in a smart pointer here, so releasing it is left to the caller.
int KXQtPathUtils::readFileContentsCopy(const KXQtPath& path, CFDataRef& contents)
{
    return KX_LOGGED(KXFileMgrGetFileContentsCopy(path.url().get(), &contents));
}

int KXQtPathUtils::writeFileContents(const QByteArray& contents, const KXQtPath& path)
{
    // The temporary `CFData` lives until the whole statement ends, which is after the write has
    // returned.
    return writeFileContents(CFData::make(contents).get(), path);
}

int KXQtPathUtils::writeFileContents(CFDataRef contents, const KXQtPath& path)
{
    return KX_LOGGED(KXFileMgrWriteFileContents(contents, path.url().get()));
}

int KXQtPathUtils::createDocFromFile(const KXQtPath& path, __KXProgress* progress,
                                     const __KXImageFormatOptions* options, __KXDoc*& document)
{
    // Set first, so that a failed call can't leave the caller with the pointer of an earlier
    // document.
    document = nullptr;
    return KX_LOGGED(KXImageFormatCreateDocFromFile(path.url().get(), progress, options, &document));
}

bool KXQtPathUtils::pathExists(const QString& path, bool isFolder)
{
    return KXQtPath(path, isFolder).exists();
}

bool KXQtPathUtils::isFolder(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// The answer is in `isWriteable`, and the status only tells how the file manager's call went: an
// empty folder path gives success and false. When the file manager can't tell, Qt's view of the
// permissions fills in the answer and the status stays `kKXErrNotImplemented`. When it says no, a
// probe file is opened, which `QTemporaryFile` deletes again at the end of the statement.
int KXQtPathUtils::dirPathWriteable(const QString& folder, bool& isWriteable)
{
    isWriteable = false;
    const CFURLPtr url = CFURL::fromPath(folder, true);
    if (!url) {
        return kKXNoError;
    }
    const int status = KXFileMgrGetFolderWritable(url, &isWriteable);
    if (status == kKXErrNotImplemented) {
        isWriteable = QFileInfo(folder).isWritable();
    } else if (status == kKXNoError && !isWriteable) {
        // A share may allow more than its permissions say.
        isWriteable = QTemporaryFile(QFileInfo(folder).absoluteFilePath() + "/telar_write_test").open();
    }
    return status;
}

int KXQtPathUtils::getFileVersionInfo(const QString& path, bool isFolder, QString& text, _KXVersionInfo& version)
{
    KX_REQUIRE(!path.isEmpty(), kKXErrBadParam);
    CFStringPtr string;
    const int status = KXFileMgrGetFileVersionInfoCopy(CFURL::fromPath(path, isFolder).get(), &version, string.out());
    text = CFStringToQString(string);
    return status;
}

void KXQtPathUtils::getDirectories(const QString& folder, QStringList& names)
{
    names.clear();
    KXFolderReader reader(folder);
    for (KXFolderReader::Entry entry; reader.next(entry);) {
        // Plain files are passed over without asking the disk. Other entries go through
        // `isFolder`, which follows links, so a link to a folder is listed and one that leads
        // nowhere isn't.
        if (entry.kind != KXFolderReader::Kind::File && !KXSystemIsHiddenName(entry.name)
            && isFolder(folder + '/' + entry.name)) {
            names.append(entry.name);
        }
    }
}

bool KXQtPathUtils::canRecycleItem(const KXQtPath& path)
{
    return KXFileMgrCanRecycleItem(path.url().get());
}

int KXQtPathUtils::recyleItem(const KXQtPath& item, KXQtPath& recycled)
{
    CFURLPtr url;
    const int status = KXFileMgrRecycleItemCopy(item.url().get(), url.out());
    // `recycled` is written on success only; otherwise it keeps what the caller had in it.
    if (status == kKXNoError) {
        recycled = KXQtPath(url.get(), item.isFolder());
    }
    // Having nothing to recycle is handed back as a plain status, apart from the others, which
    // pass through `KX_LOGGED`.
    return status == kKXFileMgrNothingToRecycle ? status : KX_LOGGED(status);
}

int KXQtPathUtils::restoreRecycledItem(const KXQtPath& recycled, const KXQtPath& target)
{
    return KXFileMgrRestoreRecycledItem(recycled.url().get(), target.url().get());
}

// Only makes the name, which needn't exist yet; on failure `sidecar` is left alone.
int KXQtPathUtils::makeSidecarFilePath(const KXQtPath& image, KXQtPath& sidecar)
{
    CFURLPtr url;
    const int status = KXFileMgrCreateSidecarPathForImage(image.url().get(), url.out());
    if (status == kKXNoError) {
        sidecar = KXQtPath(url.get(), false);
    }
    return status;
}

bool KXQtPathUtils::hasSidecarFile(const KXQtPath& image)
{
    KXQtPath sidecar;
    // `exists` is asked only once a name could be made, so a failure there counts as having no
    // sidecar.
    return makeSidecarFilePath(image, sidecar) == kKXNoError && sidecar.exists();
}

bool KXQtPathUtils::isICloudPath(const KXQtPath& path)
{
    // Looks at the text alone, with case and anywhere in it, for the folder in which macOS keeps
    // iCloud Drive files, as in "/Users/me/Library/Mobile Documents/a.jpg".
    return path.contains(QStringLiteral("/Library/Mobile Documents"));
}

bool KXQtPathUtils::isFileAccessError(int status)
{
    return status == kKXSystemErrAccessDenied || status == kKXSystemErrSharingViolation;
}

QStringList KXQtPathUtils::getRAWExtensions()
{
    QStringList extensions;
    const CFArrayPtr list = KXImageFormatDescGetExtensionsByType(kKXImageFormatRAW);
    // Without a list the count is 0, as `CFArrayGetCount` must not be given null. The array owns
    // its strings, so each is converted while `list` still holds it.
    for (CFIndex i = 0, count = list ? CFArrayGetCount(list.get()) : 0; i < count; ++i)
        extensions.append(CFStringToQString(static_cast<CFStringRef>(CFArrayGetValueAtIndex(list.get(), i))));
    return extensions;
}
