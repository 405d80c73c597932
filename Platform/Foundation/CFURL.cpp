/*
 * Builds URL objects that carry both the percent-encoded text and the decoded file-system path.
 * Paths enter through fromPath, which encodes them; URL text enters through fromString, which
 * checks it and fills in a path only for a local file. appending and parent work on the path and
 * go back through fromPath, so text and path stay in step.
 */
#include "Platform/Foundation/CFURL.h"

#include <QDir>
#include <QUrl>

#include <algorithm>

namespace {

QString withoutTrailingSlashes(QString path)
{
    // The size check keeps the root: "/a//" becomes "/a", but "//" becomes "/".
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

// Printable ASCII without the space; anything else must arrive percent-encoded.
bool isURLCharacter(QChar character)
{
    return character.unicode() > u' ' && character.unicode() <= u'~';
}

} // namespace

__CFURL::__CFURL(const QString& string, const QString& path, bool isDirectory)
    : CFType(kTypeID)
    , mString(CFString::make(string))
    , mPath(withoutTrailingSlashes(path))
    , mIsDirectory(isDirectory)
{
}

CFURLPtr CFURL::fromPath(const QString& path, bool isDirectory)
{
    if (path.isEmpty())
        return {};

    QString string = QString::fromLatin1(QUrl::toPercentEncoding(withoutTrailingSlashes(path), "/"));
    if (string.startsWith(u'/'))
        string.prepend(u"file://");
    if (isDirectory && !string.endsWith(u'/'))
        string += u'/';
    return CFURLPtr::adopt(new CFURL(string, path, isDirectory));
}

CFURLPtr CFURL::fromString(const QString& text)
{
    if (text.isEmpty() || !std::all_of(text.begin(), text.end(), isURLCharacter))
        return {};

    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return {};

    const bool isOnThisHost = url.host().isEmpty() || url.host() == u"localhost";
    // Text without a scheme counts as a relative path, the form that fromPath writes. Any other
    // URL that isn't a local file gets an empty path, which appending and parent answer with null.
    const bool isLocal = isOnThisHost && (url.isLocalFile() || url.isRelative());
    return CFURLPtr::adopt(new CFURL(text, isLocal ? url.path(QUrl::FullyDecoded) : QString(), text.endsWith(u'/')));
}

QString CFURL::lastPathComponent() const
{
    // Without a slash lastIndexOf gives -1, so the whole path is returned; the root gives an empty
    // name.
    return mPath.mid(mPath.lastIndexOf(u'/') + 1);
}

CFURLPtr CFURL::appending(const QString& component, bool isDirectory) const
{
    if (mPath.isEmpty())
        return {};
    return fromPath(mPath.endsWith(u'/') ? QString(mPath + component) : QString(mPath + u'/' + component), isDirectory);
}

CFURLPtr CFURL::parent() const
{
    if (mPath.isEmpty())
        return {};
    const qsizetype slash = mPath.lastIndexOf(u'/');
    // The slash is kept so that the parent of "/a" is "/" and not an empty path, which fromPath
    // refuses. The parent of "a" is ".".
    return fromPath(slash < 0 ? QStringLiteral(".") : mPath.left(slash + 1), true);
}

bool CFURL::equals(const CFType& other) const
{
    // The text is compared, not the path, so the directory "/a" differs from the file "/a" by its
    // final slash. hash uses the same text.
    return CFEqual(string(), static_cast<const CFURL&>(other).string());
}

QString CFURLToPath(CFURLRef url)
{
    return url ? url->path() : QString();
}

CFURLRef CFURLCreateWithString(CFAllocatorRef, CFStringRef text, CFURLRef base)
{
    QString string = CFStringToQString(text);
    // Fully encoded, as fromString turns down text with characters outside ASCII.
    if (base)
        string = QUrl(base->string()->toQString()).resolved(QUrl(string)).toString(QUrl::FullyEncoded);
    return CFURL::fromString(string).detach();
}

CFURLRef CFURLCreateWithFileSystemPathRelativeToBase(CFAllocatorRef, CFStringRef path, CFURLPathStyle style,
                                                     bool isDirectory, CFURLRef base)
{
    QString text = CFStringToQString(path);
    if (style == kCFURLWindowsPathStyle)
        text = QDir::fromNativeSeparators(text);
    if (base && QDir::isRelativePath(text))
        return base->appending(text, isDirectory).detach();
    return CFURL::fromPath(text, isDirectory).detach();
}

CFURLRef CFURLCreateCopyAppendingPathComponent(CFAllocatorRef, CFURLRef url, CFStringRef component, bool isDirectory)
{
    return url && component ? url->appending(component->toQString(), isDirectory).detach() : nullptr;
}

CFURLRef CFURLCreateCopyDeletingLastPathComponent(CFAllocatorRef, CFURLRef url)
{
    return url ? url->parent().detach() : nullptr;
}

CFStringRef CFURLCopyLastPathComponent(CFURLRef url)
{
    return url ? CFString::make(url->lastPathComponent()).detach() : nullptr;
}

CFStringRef CFURLGetString(CFURLRef url)
{
    return url ? url->string() : nullptr;
}
