/*
 * Turns URLs into path strings and back, derives neighbouring names such as sidecars and free copy
 * names, and finds well-known folders and resources. `extensionStart` settles where a name splits
 * and `isTaken` whether it is in use, so the naming calls agree with each other. URLs and strings
 * leave with a reference that the caller has to release. The factory content folder is the one
 * thing remembered between calls, behind its mutex; the rest is worked out anew from the
 * arguments, the disk and Qt.
 */
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXUtils.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace {

// Constant initialization lets static initializers elsewhere use the mutex and the pointer,
// whatever order they run in.
constinit std::mutex gFactoryContentMutex;
constinit CFURLPtr gFactoryContentLocation; // Guarded by `gFactoryContentMutex`.

/// Where the extension starts, with its dot; the end when there is none. The dot of a hidden name starts none.
qsizetype extensionStart(const QString& path)
{
    // The dot has to come after the first character of the last component. In "/a.b/c" the dot at
    // 2 lies before the slash at 4, and in "/a/.b" it directly follows the slash, so neither has
    // an extension.
    const qsizetype dot = path.lastIndexOf(u'.');
    return dot > path.lastIndexOf(u'/') + 1 ? dot : path.size();
}

/// A link that points nowhere takes its name up too.
bool isTaken(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

QString programFolder()
{
    // Qt knows it only while there is an application object.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

QString folderOfType(int domain, KXFolderType type)
{
    switch (type) {
    case kKXFolderTypeApplicationSupport: {
        // The user's comes first, and the system's follow in order of preference.
        const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
        // `value` gives an empty string when the list has no second entry, where indexing would be
        // out of range.
        return folders.value(domain == kKXFolderDomainUser ? 0 : 1);
    }
    case kKXFolderTypePictures: return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    case kKXFolderTypeDocuments: return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    case kKXFolderTypeApplication: return programFolder();
    case kKXFolderTypeTemporary: return QDir::tempPath();
    case kKXFolderTypeDiagnostics: return QDir::homePath();
    }
    // Reached for a number that is no enumerator; the empty path then stands for "no such place".
    return {};
}

// An exact match wins over one that differs in case, so a volume that holds both "A" and "a" keeps
// the name asked for. A name that isn't listed comes back unchanged.
QString spellingIn(const QString& folder, const QString& name)
{
    // `System` makes Qt list dangling links too, which `isTaken` also counts as present.
    const QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System, QDir::NoSort);
    const auto matches = [&](const QString& other) { return other.compare(name, Qt::CaseInsensitive) == 0; };
    const auto found = std::find_if(names.begin(), names.end(), matches);
    return names.contains(name) || found == names.end() ? name : *found;
}

} // namespace

CFURLRef KXFileMgrCreateFileSystemRepresentation(CFStringRef path, bool isFolder)
{
    return CFURL::fromPath(CFStringToQString(path), isFolder).detach();
}

CFStringRef KXFileMgrGetFileSystemRepresentationCopy(CFURLRef url, bool)
{
    const QString path = CFURLToPath(url);
    return path.isEmpty() ? nullptr : CFString::make(path).detach();
}

char* KXFileMgrGetFileSystemRepresentationUTF8Copy(CFURLRef url)
{
    const QString path = CFURLToPath(url);
    // `strdup` allocates with `malloc`, which is why the caller releases the result with `free`.
    return path.isEmpty() ? nullptr : strdup(path.toUtf8().constData());
}

UniChar* KXFileMgrGetFileSystemRepresentationUnicharCopy(CFURLRef url)
{
    const CFStringPtr path = KXAdoptC(KXFileMgrGetFileSystemRepresentationCopy(url));
    return KXUtilsGetUniCharStringCopy(path);
}

CFURLRef KXFileMgrCreateCopyReplacingLastPathComponent(CFURLRef url, CFStringRef name)
{
    const CFURLPtr folder = url ? url->parent() : nullptr;
    // The new URL stays a folder's or a file's, as `url` was.
    return folder && name ? folder->appending(name->toQString(), url->isDirectory()).detach() : nullptr;
}

CFStringRef KXFileMgrGetNormalizedExtCopy(CFURLRef url)
{
    // Without an extension the start lies past the end, and `mid` then gives an empty string.
    // "/p/IMG.JPG" gives "jpg".
    return url ? CFString::make(url->path().mid(extensionStart(url->path()) + 1).toLower()).detach() : nullptr;
}

CFStringRef KXFileMgrStripFileExt(CFStringRef path)
{
    const QString text = CFStringToQString(path);
    return path ? CFString::make(text.left(extensionStart(text))).detach() : nullptr;
}

int KXFileMgrCreateSidecarPathForImage(CFURLRef image, CFURLRef* sidecar)
{
    *sidecar = nullptr;
    const QString path = CFURLToPath(image);
    if (path.isEmpty())
        return kKXErrBadParam;

    const QString stem = path.left(extensionStart(path));
    const QString lower = stem + ".xmp";
    const QString upper = stem + ".XMP";
    *sidecar = CFURL::fromPath(!isTaken(lower) && isTaken(upper) ? upper : lower).detach();
    return kKXNoError;
}

CFURLRef KXFileMgrCreateUniquePathName(CFURLRef folder, CFStringRef name, bool isFile, CFStringRef copyWord,
                                       int firstNumber)
{
    const QString wanted = CFStringToQString(name);
    if (CFURLToPath(folder).isEmpty() || wanted.isEmpty())
        return nullptr;

    // A folder is split at its end, so "v1.2" becomes "v1.2 copy" and not "v1 copy.2".
    const qsizetype split = isFile ? extensionStart(wanted) : wanted.size();
    const QString word = CFStringGetLength(copyWord) > 0 ? QString(u' ' + copyWord->toQString()) : QString();
    const auto withSuffix = [&](const QString& suffix) {
        return folder->appending(wanted.left(split) + suffix + wanted.mid(split), !isFile);
    };

    constexpr int kSecond = 2;
    // The plain name is tried first, whatever `firstNumber` is. With "a.jpg" and "a copy.jpg"
    // taken the result is "a copy 2.jpg"; with `firstNumber` 5 the unnumbered copy is skipped and
    // "a copy 5.jpg" is next. Nothing is created, so the name is free only as of the check.
    CFURLPtr url = withSuffix({});
    if (isTaken(url->path()) && firstNumber <= kSecond)
        url = withSuffix(word);
    // The counter is 64 bits wide, so it can't overflow when `firstNumber` is near the largest
    // int.
    for (int64_t number = std::max(firstNumber, kSecond); isTaken(url->path()); ++number)
        url = withSuffix(word + u' ' + QString::number(number));
    return url.detach();
}

int KXFileMgrGetPathCapitalizationCopy(CFURLRef url, CFURLRef* spelling)
{
    *spelling = nullptr;
    if (CFURLToPath(url).isEmpty())
        return kKXErrBadParam;
    if (!isTaken(url->path()))
        return kKXErrFileNotFound;

    // A relative path starts out empty, which `QDir` takes as the current folder.
    QString path = url->path().startsWith(u'/') ? QStringLiteral("/") : QString();
    // Goes from the top down, because each component is looked up in the folder whose spelling has
    // just been settled.
    for (const QString& name : url->path().split(u'/', Qt::SkipEmptyParts))
        path += spellingIn(path, name) + u'/';
    *spelling = CFURL::fromPath(path, url->isDirectory()).detach();
    return kKXNoError;
}

int KXFileMgrGetFolderPathCopy(int domain, KXFolderType type, CFStringRef subfolder, CFURLRef* url)
{
    CFURLPtr folder = CFURL::fromPath(folderOfType(domain, type), true);
    if (folder && subfolder)
        folder = folder->appending(subfolder->toQString(), true);
    *url = folder.detach();
    return *url ? kKXNoError : kKXErrNotFound;
}

void KXFileMgrSetFactoryContentLocation(CFURLRef folder)
{
    const std::scoped_lock lock(gFactoryContentMutex);
    // Builds a new URL from the path so that it is marked as a folder, however the caller's was
    // made.
    gFactoryContentLocation = CFURL::fromPath(CFURLToPath(folder), true);
}

CFURLRef KXFileMgrGetFactoryContentLocationCopy()
{
    const std::scoped_lock lock(gFactoryContentMutex);
    // The reference is taken under the lock; otherwise another thread could replace the location
    // and release it first.
    return CFRetain(gFactoryContentLocation.get());
}

CFURLRef KXFileMgrGetResourceURLCopy(CFStringRef name, CFStringRef type)
{
    QString fileName = CFStringToQString(name);
    if (CFStringGetLength(type) > 0)
        fileName += u'.' + type->toQString();

    // Places are searched in list order, so a file beside the program hides one of the same name
    // in the Qt resources. Without an application object the Qt resources are all that is
    // searched.
    QStringList folders {QStringLiteral(":/Resources")};
    if (const QString program = programFolder(); !program.isEmpty())
        folders = QStringList {program, program + "/Resources"} + folders;

    for (const QString& folder : folders) {
        if (const QString path = folder + u'/' + fileName; QFileInfo(path).isFile())
            return CFURL::fromPath(path).detach();
    }
    return nullptr;
}
