#pragma once

#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXString.h"

#include <QCoreApplication>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <memory>

class QTemporaryDir;
struct __KXDoc;
struct __KXImageFormatOptions;
struct __KXProgress;

/// Folders, files and volumes. Every member may be called from any thread.
///
/// A text that names a folder is empty when there is no such folder. File operations return the file manager's status,
/// which may be one of the operating system's codes.
class KXQtPathUtils {
    Q_DECLARE_TR_FUNCTIONS(KXQtPathUtils)

public:
    KXQtPathUtils() = delete;

    /// Finds the folders that the placeholders of `createMobileRelativePath` stand for.
    static int initialize();

    static QString getUserAppDataPath();
    /// Without a version, the answer is remembered if `cache` is set.
    static QString getUserAppDataPathForProduct(const QString& product, const QString& version = {}, bool cache = true);
    /// Borrowed, and valid for the life of the process.
    static CFURLRef getUserAppDataPathForProduct(CFStringRef product);
    static KXQtPath getUserAppDataPathForProductPath(CFStringRef product);
    static QString getSystemDataPathForProduct(const QString& product);
    static CFURLRef getSystemDataPathForProduct(CFStringRef product);
    static KXQtPath getSystemDataPathForProductPath(CFStringRef product);
    static QString getCommonFolderPath(bool userDomain);
    static QString getExtrasFolderPath(bool userDomain);
    /// The shared film-grain folder where the component manager installs it, in native separators; empty, with the
    /// failure logged, when it can't be found.
    static KXString getFilmGrainPath();
    static int getFolderPath(KXFolderDomain domain, KXFolderType type, const QString& subfolder, QString& path);
    static int createPlusRawDirectory(KXQtPath& folder);
    static void setFactoryContentLocation(const KXQtPath& folder);

    static KXQtPath desktopPath();
    static KXQtPath picturesPath();
    static KXQtPath homePath();
    static bool isDesktopPath(const QString& path);
    static bool isPicturesPath(const QString& path);
    /// The path as the user should see it, with the standard folders under their local names.
    static QString getSystemPathDisplayString(const QString& path);

    static QString getKXPresetExtension() { return QStringLiteral(".kxp"); }
    static QString getKXResizePresetExtension() { return QStringLiteral(".kxr"); }
    static QStringList getRAWExtensions();

    /// Replaces a leading application folder, which a mobile system moves about, with a placeholder. Here and in the
    /// reverse, `path` and `result` may be one object.
    static int createMobileRelativePath(const KXQtPath& path, KXQtPath& result);
    static int createFullPathFromMobileRelativePath(const KXQtPath& path, KXQtPath& result);

    /// A path in `folder`, named after `name`, at which nothing exists yet; empty on failure.
    static KXQtPath createPathWithUniqueName(const KXQtPath& folder, const QString& name, bool isFile);
    static int createPathWithUniqueName2(const KXQtPath& folder, const QString& name, bool isFile, KXQtPath& result);
    static QString createCopyAppendingQTNormalizePathComponent(const QString& base, const QString& component);
    /// The path as the disk spells it.
    static int getPathCapitalizationCopy(const KXQtPath& path, KXQtPath& result);
    static QStringList qPathListToStringList(const QList<KXQtPath>& paths);
    static QList<KXQtPath> stringListToQPathList(const QStringList& paths,
                                                 const std::function<bool(const QString&)>& isFolder);

    static int copyFile(const KXQtPath& source, const KXQtPath& destination);
    /// Runs `work` for each index below `count` on a few threads at once, each thread taking the next index as it
    /// finishes one and none once one has failed: 0, or the failure of the first index in order that failed.
    static int runSideBySide(size_t count, const std::function<int(size_t)>& work);
    /// Copies what is in the folder `source` into the folder `destination`, which is made, with the folders above it,
    /// when it does not exist. Hidden entries (a name that starts with ".") are left out. A link is followed, except
    /// one that leads back into a folder being listed, which is copied as the link it is. A source that does not
    /// exist, or that is a file, gives the destination folder, empty. A failure or a cancel removes the destination
    /// when the copy made it, and otherwise what the copy added to it; a destination that is the source, or empty, is
    /// refused with `kKXErrBadParam`.
    static int copyRecursive(const KXQtPath& source, const KXQtPath& destination, __KXProgress* progress = nullptr);
    /// Opens a store whose disk refuses its writes from a copy: copies the folder `source` as `name` into a new folder
    /// of the user's temporary files (named after `pattern`, as `QTemporaryDir` takes one), which lie on another disk
    /// than a full or read-only one, lets the owner write each copied file, and has `open` open the store there, given
    /// the new folder and the copy in it. `copy` holds the new folder from before `open` runs. Answers the failure of
    /// the new folder (from `errno`), of the copy or of `open`, and logs none of them itself.
    static int openTemporaryCopy(const KXQtPath& source, const QString& pattern, const QString& name,
                                 const std::function<int(const KXQtPath& folder, const KXQtPath& copied)>& open,
                                 std::unique_ptr<QTemporaryDir>& copy);
    static int moveFile(const KXQtPath& source, const KXQtPath& destination);
    /// Deletes a file or, for a folder path, the folder with all that is in it.
    static int deleteItem(const KXQtPath& path);
    /// Both also make the missing folders above.
    static int createDirectory(const KXQtPath& folder);
    static int createFolder(const KXQtPath& folder);
    /// The caller releases `contents`.
    static int readFileContentsCopy(const KXQtPath& path, CFDataRef& contents);
    static int writeFileContents(const QByteArray& contents, const KXQtPath& path);
    static int writeFileContents(CFDataRef contents, const KXQtPath& path);
    /// Opens a picture file. The progress and the options may be null; the caller releases `document`.
    static int createDocFromFile(const KXQtPath& path, __KXProgress* progress, const __KXImageFormatOptions* options,
                                 __KXDoc*& document);
    static bool pathExists(const QString& path, bool isFolder);
    static bool isFolder(const QString& path);
    static int dirPathWriteable(const QString& folder, bool& isWriteable);
    static int getFileVersionInfo(const QString& path, bool isFolder, QString& text, _KXVersionInfo& version);
    /// The names of the folders in `folder` that aren't hidden.
    static void getDirectories(const QString& folder, QStringList& names);

    static bool canRecycleItem(const KXQtPath& path);
    /// For a list of pointers to `KXPhotoLocation`. A version has no file of its own, so it never stands in the way.
    template <class Locations>
    static bool canRecycleItems(const Locations& locations)
    {
        return std::ranges::all_of(
            locations, [](const auto& location) { return location->isVersion() || canRecycleItem(location->path()); });
    }
    /// Moves an item to the desktop's trash, and tells where it lies there.
    static int recyleItem(const KXQtPath& item, KXQtPath& recycled);
    /// An empty `target` means the place that the item came from.
    static int restoreRecycledItem(const KXQtPath& recycled, const KXQtPath& target);

    /// The mount points of the volumes that are online.
    static QList<KXQtPath> getVolumes();
    static bool isVolume(const KXQtPath& path);
    /// Whether the volume that holds `path` is mounted. A mounted share is never probed.
    static bool isVolumeOnline(const KXQtPath& path);
    /// The mount point of the volume that holds `path`, also while it is unplugged; empty for a relative path. A path
    /// that came from Windows gives its drive ("C:") or share ("//server/share").
    static QString getVolumeGivenPath(const QString& path);
    static QString getVolumeGivenPath(const KXQtPath& path) { return getVolumeGivenPath(path.path()); }
    /// `getVolumeGivenPath` of each path, of a long list at once.
    static QStringList getVolumesGivenPaths(const QStringList& paths);
    /// "VOLUME [LABEL]" or the label alone; the volume's own text when it has no label.
    static QString getPrettyVolumeName(const KXQtPath& volume, bool nameOnly);
    static QString getVolumeDisplayName(const QString& volume);
    static QString getVolumeUUID(const QString& path, bool isFolder);
    /// A number made from the file system's UUID, or from the share's or device's name when it has none.
    static int getUniqueVolumeID(const QString& volume, uint& volumeID);
    /// A number made from the marker file ".browse" at the top of the volume, which is written on first use.
    static int makeVolumeIDFromFile(const QString& volume, uint& volumeID);
    static int getBytesFreeFromPath(const KXQtPath& path, quint64& bytesFree);
    static bool isRemovable(const KXQtPath& path);
    /// Ejects the volume that holds `path`.
    static bool removeDrive(const KXQtPath& path);

    static int makeSidecarFilePath(const KXQtPath& image, KXQtPath& sidecar);
    static bool hasSidecarFile(const KXQtPath& image);
    /// Whether the camera of a RAW photo is fully supported. Needs the catalog, and may catalogue the photo.
    static int isRawTier1(const KXQtPath& path, bool& isTier1);
    static int isSmartPhotoPSD(const KXQtPath& path, bool& isSmartPhoto);
    static bool isICloudPath(const KXQtPath& path);
    /// Gives a path without a token the one that is stored with its catalog item.
    static void loadSecurityToken(KXQtPath& path);
    /// Whether a status says that a file is locked or forbidden, so that a later attempt may succeed.
    static bool isFileAccessError(int status);
};
