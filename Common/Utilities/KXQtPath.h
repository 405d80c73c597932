#pragma once

#include "Platform/Foundation/CFBase.h"
#include "Platform/System/KXSystemPaths.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>

#include <sys/stat.h>

class QDataStream;
class QDateTime;
enum KXImageFormatType : int;

/// The path of a file or folder: its text, whether it names a folder, and optionally its volume's identifier and an
/// access token.
///
/// The text has "/" between its components and none at its end, except at a root. It keeps the disk's own spelling, and
/// paths compare and hash by `kKXPathCaseSensitivity`. A plain value: copies are independent, and reading one from
/// several threads is safe, except through `fullVolumeCached`.
class KXQtPath : public CBaseCore {
public:
    static constexpr QChar kCanonicalPathSeparator = u'/';

    KXQtPath() = default;
    explicit KXQtPath(const QString& path, bool isFolder = false);
    KXQtPath(const QString& path, bool isFolder, uint volumeID);
    KXQtPath(CFStringRef path, bool isFolder);
    KXQtPath(CFURLRef url, bool isFolder);
    /// These two name the entry by its absolute path, and ask the disk whether it is a folder.
    explicit KXQtPath(const QUrl& url);
    explicit KXQtPath(const QFileInfo& entry);

    KXQtPath(const KXQtPath& other);
    KXQtPath(KXQtPath&&) noexcept = default;
    KXQtPath& operator=(const KXQtPath& other);
    KXQtPath& operator=(KXQtPath&&) noexcept = default;

    void setPath(const QString& path, bool isFolder = false);
    void setPath(const QString& path, bool isFolder, uint volumeID);
    void setPath(CFStringRef path, bool isFolder);
    /// A `volumeID` of 0 means none.
    void setPath(CFURLRef url, bool isFolder, uint volumeID = 0);
    /// Keeps this path's own volume identifier.
    void setPath(const KXQtPath& other);
    void clear();

    const QString& path() const { return mPath; }
    QString toString() const { return mPath; }
    QString platformSpecificPath() const;
    KXQtPath absolutePath() const;
    qsizetype length() const { return mPath.size(); }
    bool empty() const { return mPath.isEmpty(); }
    bool isEmpty() const { return mPath.isEmpty(); }

    /// The mark that the path was made with; the disk isn't asked.
    bool isFolder() const { return mIsFolder; }
    void setFolder(bool isFolder) { mIsFolder = isFolder; }

    uint volumeID() const { return mVolumeID; }
    bool volumeIDEmpty() const { return !mHasVolumeID; }
    void setVolumeID(uint volumeID);

    /// Borrowed; null for most paths.
    CFDataRef securityToken() const { return mSecurityToken.get(); }
    void setSecurityToken(CFDataRef token);
    /// Replaces the token with a fresh one and lends it. Only a sandbox issues tokens, so here it is always null.
    int makeSecurityToken(CFDataRef& token);

    QFileInfo info() const { return QFileInfo(mPath); }
    QUrl makeQUrl() const { return QUrl::fromLocalFile(mPath); }
    /// Null for the empty path.
    CFURLPtr url() const;
    /// The caller releases these two.
    CFURLRef createCFUrl() const;
    CFStringRef createCFString() const;

    void append(const QString& component, bool isFolder = false);
    void append(CFStringRef component, bool isFolder);
    void append(const KXQtPath& relativePath);
    /// A copy with the component appended.
    [[nodiscard]] KXQtPath appended(const QString& component, bool isFolder = false) const;
    /// Puts `text` in the place of the characters from index `from` up to, but without, index `to`.
    void replace(int from, int to, const QString& text);
    /// A root, or a lone name, stays as it is.
    void deleteLastPathComponent();

    QString filename() const;
    /// The last component up to its last ".".
    QString baseName() const { return computeBaseName(mPath); }
    static QString computeBaseName(const QString& path);
    /// What follows the last "." of the whole text, in lower case.
    QString suffix() const;
    /// The folder that holds the entry; the empty path for a root.
    KXQtPath pathOnly() const;
    /// The components, of which the root is the first: "/", "a", "b".
    QStringList split() const;
    /// The folders from the root down to the one that this path names or lies in.
    QList<KXQtPath> parents() const;

    bool startsWith(const QString& text) const;
    /// Whether this path is, or lies in, `other`: a folder matches whole components only.
    bool startsWith(const KXQtPath& other) const;
    /// Ignores case, as extensions do.
    bool endsWith(const QString& text) const;
    bool contains(const QString& text) const { return mPath.contains(text); }
    bool contains(const KXQtPath& other) const { return mPath.contains(other.mPath); }
    static QString dumpKXQtPathList(const QList<KXQtPath>& paths);

    // Only the text takes part in comparisons.
    int compare(const KXQtPath& other, Qt::CaseSensitivity sensitivity = kKXPathCaseSensitivity) const;
    bool operator==(const KXQtPath& other) const { return *this == other.mPath; }
    bool operator==(const QString& text) const { return mPath.compare(text, kKXPathCaseSensitivity) == 0; }
    bool operator<(const KXQtPath& other) const { return mPath < other.mPath; }

    // These go by the extension, in any case.
    bool isJPG() const { return suffixEndsWith({"jpg", "jpeg"}); }
    bool isTiff() const { return suffixEndsWith({"tiff", "tif"}); }
    bool isPhotoshop() const { return suffixEndsWith({"psd", "psb"}); }
    bool isPNG() const { return suffixEndsWith({"png"}); }
    bool isGIF() const { return suffixEndsWith({"gif"}); }
    bool isHeic() const { return suffixEndsWith({"heic"}); }
    bool isJXL() const { return suffixEndsWith({"jxl"}); }
    bool isDNG() const { return suffixEndsWith({"dng"}); }
    bool isXMP() const { return suffixEndsWith({"xmp"}); }
    bool isVyn() const { return suffixEndsWith({"vyn"}); }
    bool isKXPhoto() const { return suffixEndsWith({"kxphoto"}); }
    bool isVideo() const;
    bool isRawPhoto() const;
    KXImageFormatType formatType() const;

    bool isUNC() const { return mPath.startsWith(u"//"); }
    bool isQRCPath() const { return mPath.startsWith(u":/"); }
    bool isNetwork() const;
    bool isDesktopPath() const;
    bool isPicturesPath() const;

    bool exists() const;
    /// Deletes the file, or the folder with all that is in it.
    int remove() const;
    int move(const KXQtPath& target) const;
    /// Puts the file `replacement` in the place of this one.
    int replace(const KXQtPath& replacement) const;
    /// In local time.
    int created(QDateTime& date) const;
    /// In UTC.
    int lastModifiedDate(QDateTime& date) const;
    int stat(struct ::stat& status) const;
    void touch() const;
    /// Whether files can be made in this folder, or in the folder of this file.
    int isWriteable(bool& isWriteable) const;

    /// The mount point of the path's volume, also while that is unplugged.
    QString volume() const;
    KXQtPath fullVolume() const;
    /// `fullVolume` as it was when first asked for, volume identifier included, kept until the text changes.
    KXQtPath fullVolumeCached() const;
    bool isVolume() const;
    /// Identifiers are made by `KXQtPathUtils` and set by its callers, so there is nothing to determine.
    int determineVolumeID() { return 0; }

    /// The object {"path", "folder", "volumeID"}.
    QJsonValue toJson() const;
    /// `toJson`, wrapped under the key "path".
    operator QJsonObject() const;
    /// Reads the wrapped form.
    static KXQtPath fromJson(const QJsonObject& wrapped);
    /// These two read the form of `toJson`.
    static KXQtPath fromJson(const QJsonValue& value);
    static KXQtPath fromJsonPayload(const QJsonObject& payload);

    /// The dictionary of a file-access bookmark. The caller releases it.
    CFMutableDictionaryRef createKXBookmarkData() const;
    int fromKXBookmarkData(CFDictionaryRef bookmark);

private:
    static QString normalize(QString path, bool isFolder);
    /// The writability of a folder: the file manager's answer, else its permissions, else a probe file.
    static int isDirWriteable(const KXQtPath& folder, bool& isWriteable);

    void setText(const QString& path, bool isFolder);
    bool suffixEndsWith(std::initializer_list<const char*> extensions) const;

    QString mPath;
    bool mIsFolder = false;
    bool mHasVolumeID = false;
    uint mVolumeID = 0;
    CFDataPtr mSecurityToken;
    mutable std::unique_ptr<KXQtPath> mFullVolumeCache; ///< Made by `fullVolumeCached`; null until then. Never copied.
};

QDataStream& operator<<(QDataStream& stream, const KXQtPath& path);
/// A record of an unknown version, or one that is cut short, gives the empty path.
QDataStream& operator>>(QDataStream& stream, KXQtPath& path);

size_t qHash(const KXQtPath& path, size_t seed = 0);

template <>
struct std::hash<KXQtPath> {
    size_t operator()(const KXQtPath& path) const { return qHash(path); }
};
