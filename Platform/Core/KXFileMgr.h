#pragma once

#include "Platform/Foundation/CFURL.h"

// Files and folders by URL. A call that returns a status gives `kKXErrBadParam` for a URL that names no local file,
// and otherwise the code of `KXErrorFromErrno`. The caller logs a failure. Outputs are cleared first.

enum KXFolderDomain : int { kKXFolderDomainUser = 0, kKXFolderDomainSystem = 1 };

enum KXFolderType : int {
    kKXFolderTypeApplicationSupport = 0,
    kKXFolderTypePictures = 4,
    kKXFolderTypeDocuments = 6,
    kKXFolderTypeApplication = 7, ///< Where the running program lies.
    kKXFolderTypeTemporary = 14,
    kKXFolderTypeDiagnostics = 16, ///< For dumps and reports: the user's home.
};

/// What `KXFileMgrRecycleItemCopy` and `KXFileMgrRestoreRecycledItem` return for an item that isn't there.
inline constexpr int kKXFileMgrNothingToRecycle = 2;

struct _KXVersionInfo {
    int32_t major = 0;
    int32_t minor = 0;
    int32_t patch = 0;
    int32_t build = 0;
};

// Paths and names. Null gives null.

CFURLRef KXFileMgrCreateFileSystemRepresentation(CFStringRef path, bool isFolder);
/// The path, which has no trailing separator whether it is a folder's or not.
CFStringRef KXFileMgrGetFileSystemRepresentationCopy(CFURLRef url, bool isFolder = false);
/// The path zero-terminated, to be released with `free`. `CFURL::path` is simpler.
char* KXFileMgrGetFileSystemRepresentationUTF8Copy(CFURLRef url);
UniChar* KXFileMgrGetFileSystemRepresentationUnicharCopy(CFURLRef url);
CFURLRef KXFileMgrCreateCopyReplacingLastPathComponent(CFURLRef url, CFStringRef name);
/// The extension in lower case and without its dot; empty when there is none.
CFStringRef KXFileMgrGetNormalizedExtCopy(CFURLRef url);
/// A new string, which the caller owns: the path without its extension.
CFStringRef KXFileMgrStripFileExt(CFStringRef path);
/// The image's path with the extension "xmp", or "XMP" when only that exists.
int KXFileMgrCreateSidecarPathForImage(CFURLRef image, CFURLRef* sidecar);
/// A path in `folder` that doesn't exist yet: "a.jpg", then "a copy.jpg", "a copy 2.jpg"; without the word, "a 2.jpg".
/// Numbering starts at `firstNumber` when that is above 2. A folder's name has no extension.
CFURLRef KXFileMgrCreateUniquePathName(CFURLRef folder, CFStringRef name, bool isFile, CFStringRef copyWord = nullptr,
                                       int firstNumber = 0);
/// The path as the disk spells it, which differs only on a volume that ignores case.
int KXFileMgrGetPathCapitalizationCopy(CFURLRef url, CFURLRef* spelling);

// Well-known places.

/// The folder, or the named one inside it. Nothing is created.
int KXFileMgrGetFolderPathCopy(int domain, KXFolderType type, CFStringRef subfolder, CFURLRef* url);
/// Where the content that ships with the product lies, in place of the system's data folder. Null goes back to that.
void KXFileMgrSetFactoryContentLocation(CFURLRef folder);
CFURLRef KXFileMgrGetFactoryContentLocationCopy();
/// The file "name.type" beside the program, in its "Resources" folder, or else among the Qt resources below
/// ":/Resources", which `KXFileMgrGetFileContentsCopy` reads as well. Null when there is none.
CFURLRef KXFileMgrGetResourceURLCopy(CFStringRef name, CFStringRef type);

// Asking.

bool KXFileMgrPathExists(CFURLRef url);
bool KXFileMgrIsDir(CFURLRef url);
int KXFileMgrGetFolderWritable(CFURLRef folder, bool* writable);
/// Of the volume that the path lies on, or would if it were made.
int KXFileMgrGetBytesFreeFromPath(CFURLRef url, uint64_t* bytes);
/// The version in the name of a shared library, after links: "libx.so.1.2.3". `kKXErrNotFound` when it has none.
int KXFileMgrGetFileVersionInfoCopy(CFURLRef url, _KXVersionInfo* version, CFStringRef* text);
/// The files in a folder, as URLs in name order. Links to folders are not followed.
int KXFileMgrGetFolderContentsCopy(CFURLRef folder, bool recursive, bool skipHidden, CFArrayRef* urls);
/// The same as path strings.
int KXFileMgrGetFolderPathsCopy(CFURLRef folder, bool recursive, bool skipHidden, CFArrayRef* paths);
int KXFileMgrGetFileContentsCopy(CFURLRef url, CFDataRef* data);

// Changing.

/// Replaces the file atomically.
int KXFileMgrWriteFileContents(CFDataRef data, CFURLRef url);
/// Makes the folders above it too. One that exists is no failure.
int KXFileMgrCreateDirectory(CFURLRef folder);
/// Copies a file with its permissions and modification time, atomically replacing one at the destination.
int KXFileMgrCopyFile(CFURLRef source, CFURLRef destination);
/// Moves a file or folder, to another volume too. Fails with `kKXErrNameTaken` when the destination exists.
int KXFileMgrMoveFile(CFURLRef source, CFURLRef destination);
int KXFileMgrMoveFileReplacingFile(CFURLRef source, CFURLRef destination);
/// Moves `replacement` over `original`; `result` receives the URL that it then has.
int KXFileMgrReplaceFileWithFile(CFURLRef original, CFURLRef replacement, CFURLRef* result = nullptr);
/// Deletes a file or a link, never a folder.
int KXFileMgrDeleteFile(CFURLRef url);
/// Deletes a file, or a folder with all that is in it. Links are removed, not followed.
int KXFileMgrDeleteFolder(CFURLRef url);

// The desktop's trash.

bool KXFileMgrCanRecycleItem(CFURLRef url);
int KXFileMgrRecycleItemCopy(CFURLRef url, CFURLRef* recycled);
/// Without a destination, the item goes back to where it came from. Nothing there is overwritten.
int KXFileMgrRestoreRecycledItem(CFURLRef recycled, CFURLRef destination);
