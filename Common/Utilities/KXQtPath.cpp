/*
 * Turns text, URLs, Core Foundation strings, JSON, bookmarks and streams into one path value and
 * back. The text constructors, `setPath` and `append` bring the spelling into one form through
 * `normalize`, and `split`, `pathOnly` and `parents` count on that form to find components and
 * roots. `setText` is the common step of the changes by text: it drops the token and the cached
 * volume but leaves the volume identifier to its caller. Whether a path is a folder comes from the
 * mark given with it, and only the `QUrl` and `QFileInfo` constructors ask the disk.
 */
#include "Common/Utilities/KXQtPath.h"

#include "Common/Utilities/KXBookmark.h"
#include "Common/Utilities/KXQtPathFilter.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXImageFormat.h"
#include "Platform/Foundation/CFDictionary.h"
#include "Platform/Foundation/CFURL.h"

#include <QDataStream>
#include <QDir>

#include <algorithm>
#include <limits>

namespace {

constexpr QChar kSeparator = KXQtPath::kCanonicalPathSeparator;
// `operator>>` accepts this number only, so a new record layout needs a new number, and records
// with the old one then read as the empty path.
constexpr qint32 kStreamVersion = 1;

// Serves twice: as the key of the text inside the payload and as the key that wraps the payload,
// so the wrapped form is {"path": {"path": ...}}.
constexpr QLatin1String kJsonPath("path");
constexpr QLatin1String kJsonFolder("folder");
constexpr QLatin1String kJsonVolumeID("volumeID");

constexpr CFStringRef kBookmarkName = CFSTR("name");
constexpr CFStringRef kBookmarkData = CFSTR("data");
constexpr CFStringRef kBookmarkFile = CFSTR("file");
constexpr CFStringRef kBookmarkRefcon = CFSTR("refcon");
constexpr CFStringRef kBookmarkFileIsRemoved = CFSTR("fileIsRemoved");

// True for "C:/" but not for "C:" or "C:/a".
bool isDriveRoot(const QString& path)
{
    return path.size() == 3 && path.endsWith(u":/");
}

/// The text with the separator that a folder's children follow.
QString terminated(const KXQtPath& path)
{
    // A root such as "/" or "C:/" already ends with the separator; a second one would match none
    // of its children.
    return path.isFolder() && !path.path().endsWith(kSeparator) ? path.path() + kSeparator : path.path();
}

} // namespace

KXQtPath::KXQtPath(const QString& path, bool isFolder)
    : mPath(normalize(path, isFolder))
    , mIsFolder(isFolder)
{
}

KXQtPath::KXQtPath(const QString& path, bool isFolder, uint volumeID)
    : KXQtPath(path, isFolder)
{
    setVolumeID(volumeID);
}

KXQtPath::KXQtPath(CFStringRef path, bool isFolder)
    : KXQtPath(CFStringToQString(path), isFolder)
{
}

KXQtPath::KXQtPath(CFURLRef url, bool isFolder)
    : KXQtPath(CFURLToPath(url), isFolder)
{
}

KXQtPath::KXQtPath(const QUrl& url)
    : KXQtPath(QFileInfo(url.toLocalFile()))
{
}

// An entry that doesn't exist is marked as a file, because `isDir` is false for it; a link to a
// folder is marked as a folder.
KXQtPath::KXQtPath(const QFileInfo& entry)
    : KXQtPath(entry.absoluteFilePath(), entry.isDir())
{
}

// Written out because the `unique_ptr` of the cached volume can't be copied; the copy starts
// without a cache. A new field must be added here too, or copies lose it.
KXQtPath::KXQtPath(const KXQtPath& other)
    : CBaseCore(other)
    , mPath(other.mPath)
    , mIsFolder(other.mIsFolder)
    , mHasVolumeID(other.mHasVolumeID)
    , mVolumeID(other.mVolumeID)
    , mSecurityToken(other.mSecurityToken)
{
}

KXQtPath& KXQtPath::operator=(const KXQtPath& other)
{
    // The copy is made first and then moved in, so assigning a path to itself works, and the old
    // cached volume goes away with the old value.
    return *this = KXQtPath(other);
}

// Drops one separator from the end, then gives a drive's folder its separator back: "/a/b/"
// becomes "/a/b", while "C:/" is cut to "C:" and, for a folder, becomes "C:/" again. The size test
// keeps "/" and "//" whole.
QString KXQtPath::normalize(QString path, bool isFolder)
{
    if constexpr (kKXPathsAreRespelled) {
        path = path.replace(u'\\', kSeparator).normalized(QString::NormalizationForm_C);
    }
    if (path.size() > 2 && path.endsWith(kSeparator)) {
        path.chop(1);
    }
    if (isFolder && path.size() == 2 && path.endsWith(u':')) {
        path.append(kSeparator);
    }
    return path;
}

// The token and the cached volume belong to the old text, so they go with it. The volume
// identifier stays, which is how `append` keeps it for a path further down the same volume.
void KXQtPath::setText(const QString& path, bool isFolder)
{
    mPath = normalize(path, isFolder);
    mIsFolder = isFolder;
    mSecurityToken.reset();
    mFullVolumeCache.reset();
}

void KXQtPath::setPath(const QString& path, bool isFolder)
{
    setText(path, isFolder);
    mHasVolumeID = false;
}

void KXQtPath::setPath(const QString& path, bool isFolder, uint volumeID)
{
    setText(path, isFolder);
    setVolumeID(volumeID);
}

void KXQtPath::setPath(CFStringRef path, bool isFolder)
{
    setPath(CFStringToQString(path), isFolder);
}

void KXQtPath::setPath(CFURLRef url, bool isFolder, uint volumeID)
{
    setPath(CFURLToPath(url), isFolder);
    // Goes through the overload that leaves the path without an identifier, so 0 must not reach
    // `setVolumeID`, which would mark it as present.
    if (volumeID != 0) {
        setVolumeID(volumeID);
    }
}

void KXQtPath::setPath(const KXQtPath& other)
{
    mPath = other.mPath;
    mIsFolder = other.mIsFolder;
    mSecurityToken = other.mSecurityToken;
    mFullVolumeCache.reset();
}

void KXQtPath::clear()
{
    *this = KXQtPath();
}

QString KXQtPath::platformSpecificPath() const
{
    return QDir::toNativeSeparators(mPath);
}

// A relative path is resolved against the current directory. The result carries neither the volume
// identifier nor the token.
KXQtPath KXQtPath::absolutePath() const
{
    return KXQtPath(info().absoluteFilePath(), mIsFolder);
}

void KXQtPath::setVolumeID(uint volumeID)
{
    mVolumeID = volumeID;
    mHasVolumeID = true;
}

void KXQtPath::setSecurityToken(CFDataRef token)
{
    mSecurityToken = CFDataPtr::retain(token);
}

// The empty path has no URL and gives success with a null token, so callers must test the token as
// well as the status. The lent token lasts only until this path's text or token changes.
int KXQtPath::makeSecurityToken(CFDataRef& token)
{
    token = nullptr;
    const CFURLPtr fileUrl = url();
    if (!fileUrl)
        return kKXNoError;
    // The bookmark manager fills the path's own token; the caller borrows it.
    const int status = KXBookmarkManager::sharedInstance()->createSecurityToken(fileUrl.get(), mSecurityToken.outRef());
    if (status == kKXNoError)
        token = mSecurityToken.get();
    return status;
}

CFURLPtr KXQtPath::url() const
{
    return CFURL::fromPath(mPath, mIsFolder);
}

CFURLRef KXQtPath::createCFUrl() const
{
    return url().detach();
}

CFStringRef KXQtPath::createCFString() const
{
    return CFString::make(mPath).detach();
}

// No separator is put before the first component or after a root: "" and "a" give "a", "/" and "a"
// give "/a", "/a" and "b" give "/a/b". The folder mark of the result is the component's, not the
// old path's.
void KXQtPath::append(const QString& component, bool isFolder)
{
    const bool needsSeparator = !mPath.isEmpty() && !mPath.endsWith(kSeparator);
    setText(needsSeparator ? mPath + kSeparator + component : mPath + component, isFolder);
}

void KXQtPath::append(CFStringRef component, bool isFolder)
{
    append(CFStringToQString(component), isFolder);
}

void KXQtPath::append(const KXQtPath& relativePath)
{
    append(relativePath.mPath, relativePath.mIsFolder);
}

KXQtPath KXQtPath::appended(const QString& component, bool isFolder) const
{
    KXQtPath result = *this;
    result.append(component, isFolder);
    return result;
}

// "/a/b" with 1, 2 and "xy" becomes "/xy/b". The result isn't normalized, so `text` must already
// use "/" and leave no separator at the end.
void KXQtPath::replace(int from, int to, const QString& text)
{
    mPath = mPath.left(from) + text + mPath.mid(to);
    mFullVolumeCache.reset();
}

// Takes the path apart and builds it again as a folder: "/a/b" splits into "/", "a", "b", and
// appending the first two gives "/a". `split` leaves out the "//" of a network path, so it is put
// back first: "//server/share" becomes "//server".
void KXQtPath::deleteLastPathComponent()
{
    QStringList components = split();
    if (components.size() <= 1) {
        return;
    }
    components.removeLast();
    setText(isUNC() ? QStringLiteral("//") : QString(), true);
    for (const QString& component : std::as_const(components)) {
        append(component, true);
    }
}

// Empty for a root, where nothing follows the separator, and for a folder whose text has no
// separator; a file's lone name is returned whole.
QString KXQtPath::filename() const
{
    const qsizetype separator = mPath.lastIndexOf(kSeparator);
    return separator < 0 && mIsFolder ? QString() : mPath.sliced(separator + 1);
}

// The folders are cut off first, so a dot in one of them doesn't count: "/a.b/c" gives "c".
// "x.tar.gz" gives "x.tar", and ".profile" gives the empty string.
QString KXQtPath::computeBaseName(const QString& path)
{
    const QString name = path.sliced(path.lastIndexOf(kSeparator) + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name : name.first(dot);
}

// For "/a.b/c" this is "b/c", which equals no known extension, so such a file counts as having
// none.
QString KXQtPath::suffix() const
{
    const qsizetype dot = mPath.lastIndexOf(u'.');
    return dot < 0 ? QString() : mPath.sliced(dot + 1).toLower();
}

KXQtPath KXQtPath::pathOnly() const
{
    if (isDriveRoot(mPath)) {
        return {};
    }
    const qsizetype separator = mPath.lastIndexOf(kSeparator);
    // The parent of "/a" is "/", so the separator itself must be kept. For "/" alone the cut
    // leaves the empty path.
    const bool liesInRoot = separator == 0 && mPath.size() > 1;
    const QString folder = separator < 0 ? mPath : mPath.first(liesInRoot ? 1 : separator);
    // The folder that volumes are mounted in belongs to none of them.
    if (folder == u"/Volumes") {
        return KXQtPath(folder, true);
    }
    // The parent of "C:/a" is cut to "C:"; building the result as a folder turns that into "C:/".
    return KXQtPath(normalize(folder, mIsFolder), true, mVolumeID);
}

// "C:/a" gives "C:/" and "a"; "//server/share" gives "server" and "share" without the leading
// "//". Callers that join the parts again must look at `isUNC` themselves.
QStringList KXQtPath::split() const
{
    QStringList components = mPath.split(kSeparator, Qt::SkipEmptyParts);
    if (mPath.startsWith(kSeparator) && !isUNC()) {
        components.prepend(QString(kSeparator));
    } else if (!components.isEmpty() && components.first().endsWith(u':')) {
        components.first().append(kSeparator);
    }
    return components;
}

// The folder "/a/b" gives "/", "/a" and "/a/b"; the file "/a/b.jpg" gives "/" and "/a". Each entry
// is a copy of one growing path, and `append` hands the volume identifier on to all of them.
QList<KXQtPath> KXQtPath::parents() const
{
    QList<KXQtPath> folders;
    KXQtPath folder(isUNC() ? QStringLiteral("//") : QString(), true, mVolumeID);
    for (const QString& component : mIsFolder ? split() : pathOnly().split()) {
        folder.append(component, true);
        folders.append(folder);
    }
    return folders;
}

// An empty text matches nothing here, whereas `QString::startsWith` would say that it matches
// everything.
bool KXQtPath::startsWith(const QString& text) const
{
    return !text.isEmpty() && mPath.startsWith(text, kKXPathCaseSensitivity);
}

// The closing separator keeps "/a/bc" out of the folder "/a/b", since "/a/bc" doesn't start with
// "/a/b/", and still lets the folder contain itself.
bool KXQtPath::startsWith(const KXQtPath& other) const
{
    return !isEmpty() && !other.isEmpty() && terminated(*this).startsWith(terminated(other));
}

bool KXQtPath::endsWith(const QString& text) const
{
    return !text.isEmpty() && mPath.endsWith(text, Qt::CaseInsensitive);
}

QString KXQtPath::dumpKXQtPathList(const QList<KXQtPath>& paths)
{
    QStringList texts;
    for (const KXQtPath& path : paths) {
        texts.append(path.mPath);
    }
    return texts.join(u", ");
}

int KXQtPath::compare(const KXQtPath& other, Qt::CaseSensitivity sensitivity) const
{
    return mPath.compare(other.mPath, sensitivity);
}

// The dot is required so that a file named just "png" doesn't count as a picture.
bool KXQtPath::suffixEndsWith(std::initializer_list<const char*> extensions) const
{
    return mPath.contains(u'.') && std::ranges::any_of(extensions, [this](const char* extension) {
               return mPath.endsWith(QLatin1String(extension), Qt::CaseInsensitive);
           });
}

bool KXQtPath::isVideo() const
{
    return KXQtPathFilter::isVideo(*this);
}

bool KXQtPath::isRawPhoto() const
{
    if (mIsFolder)
        return false;
    const CFURLPtr file = url();
    return file && KXImageFormatIsRawFile(file.get());
}

// The keys must be in lower case, since `suffix` returns the extension so.
KXImageFormatType KXQtPath::formatType() const
{
    static const QHash<QString, KXImageFormatType> kFormats
        = {{"jpg", kKXImageFormatJPEG},  {"jpeg", kKXImageFormatJPEG}, {"tif", kKXImageFormatTIFF},
           {"tiff", kKXImageFormatTIFF}, {"psd", kKXImageFormatPSD},   {"psb", kKXImageFormatPSB},
           {"png", kKXImageFormatPNG},   {"dng", kKXImageFormatDNG},   {"kxphoto", kKXImageFormatKXPhoto},
           {"heic", kKXImageFormatHEIC}, {"hif", kKXImageFormatHEIC}};
    return kFormats.value(suffix(), kKXImageFormatUnknown);
}

QJsonValue KXQtPath::toJson() const
{
    // The identifier is widened to 64 bits, so values above 2147483647 don't turn negative. The
    // token isn't written.
    return QJsonObject {{kJsonPath, mPath}, {kJsonFolder, mIsFolder}, {kJsonVolumeID, qint64 {mVolumeID}}};
}

KXQtPath::operator QJsonObject() const
{
    return {{kJsonPath, toJson()}};
}

KXQtPath KXQtPath::fromJson(const QJsonObject& wrapped)
{
    return fromJson(wrapped.value(kJsonPath));
}

KXQtPath KXQtPath::fromJson(const QJsonValue& value)
{
    return fromJsonPayload(value.toObject());
}

// Missing or mistyped fields fall back to the empty text, a file and 0. An identifier outside the
// range of `uint` also becomes 0; a plain cast would turn 4294967297 into 1.
KXQtPath KXQtPath::fromJsonPayload(const QJsonObject& payload)
{
    const qint64 volumeID = payload.value(kJsonVolumeID).toInteger();
    return KXQtPath(payload.value(kJsonPath).toString(), payload.value(kJsonFolder).toBool(),
                    std::in_range<uint>(volumeID) ? static_cast<uint>(volumeID) : 0);
}

CFMutableDictionaryRef KXQtPath::createKXBookmarkData() const
{
    CFMutableDictionaryPtr bookmark = CFDictionary::make({{kBookmarkName, mPath},
                                                          {kBookmarkFile, mIsFolder ? 0 : 1},
                                                          {kBookmarkRefcon, 1},
                                                          {kBookmarkFileIsRemoved, 0}});
    bookmark->set(kBookmarkData, mSecurityToken);
    return bookmark.detach();
}

int KXQtPath::fromKXBookmarkData(CFDictionaryRef bookmark)
{
    // Checked before anything is changed, so this path keeps its value when a key is missing.
    if (!CFDictionaryContainsKey(bookmark, kBookmarkFile) || !CFDictionaryContainsKey(bookmark, kBookmarkName)) {
        return kKXErrMissingKey;
    }
    setPath(bookmark->get<QString>(kBookmarkName), bookmark->get<int>(kBookmarkFile) != 1);
    // Must follow `setPath`, which drops the token.
    setSecurityToken(bookmark->get<CFDataRef>(kBookmarkData));
    return kKXNoError;
}

QDataStream& operator<<(QDataStream& stream, const KXQtPath& path)
{
    // `operator>>` reads the fields in this same order. An identifier of 4000000000 is written as
    // -294967296, and the cast on reading brings it back.
    return stream << kStreamVersion << path.isFolder() << path.path() << static_cast<qint32>(path.volumeID());
}

QDataStream& operator>>(QDataStream& stream, KXQtPath& path)
{
    // Cleared before reading, so both the wrong version and the failed read leave the empty path
    // rather than the caller's old one.
    path.clear();
    qint32 version = 0;
    stream >> version;
    if (version != kStreamVersion) {
        return stream;
    }
    bool isFolder = false;
    QString text;
    qint32 volumeID = 0;
    stream >> isFolder >> text >> volumeID;
    if (stream.status() == QDataStream::Ok) {
        path.setPath(text, isFolder, static_cast<uint>(volumeID));
    }
    return stream;
}

size_t qHash(const KXQtPath& path, size_t seed)
{
    // Equal paths must have equal hashes: where case doesn't count, "/A" and "/a" are the same
    // key, hence the lowering. The folder mark and identifier stay out, as they do in
    // `operator==`.
    return qHash(kKXPathsAreCaseSensitive ? path.path() : path.path().toLower(), 0) ^ seed;
}
