/*
 * Decides from a path's text and folder mark whether a scan skips it. `isPathFiltered` sends
 * folders to the test of excluded names and files to the test of extensions, and both then pass
 * the test of excluded endings. Extensions are compared with `KXQtPath::suffix`, so the lists must
 * be in lower case and without the dot.
 */
#include "Common/Utilities/KXQtPathFilter.h"

#include <algorithm>

namespace {

const QStringList& photoExtensions()
{
    static const QStringList kExtensions
        = {"heic", "hif", "dcr", "sr2", "jpe", "raw", "dng",  "cr2",     "cr3",  "raf", "orf", "nef",
           "rw2",  "arw", "srw", "psd", "psb", "jpg", "jpeg", "tif",     "tiff", "png", "mos", "rwl",
           "iiq",  "nrw", "x3f", "pef", "crw", "erf", "mrw",  "kxphoto", "gpr",  "jxl", "arq"};
    return kExtensions;
}

// The dot is part of each ending, so a folder named just "framework" isn't excluded.
constexpr QStringView kExcludedEndings[] = {u".lrcat", u".aplibrary", u".lrdata", u".framework"};
constexpr QStringView kExcludedFolderNames[]
    = {u"__MACOSX", u"Windows", u"ProgramData", u"Program Files", u"Program Files (x86)", u"lr5cat"};

} // namespace

KXQtPathFilter::KXQtPathFilter()
{
    static const QStringList kDefaultExtensions = photoExtensions() + videoExtensions();
    // Each filter gets its own list, so adding or removing extensions leaves the defaults as they
    // are.
    mExtensions = kDefaultExtensions;
}

// Replaces only the extensions and the folder setting; the other settings keep their defaults.
KXQtPathFilter KXQtPathFilter::makeFilter(const QStringList& extensions, bool areFoldersIncluded)
{
    KXQtPathFilter filter;
    filter.mExtensions = extensions;
    filter.mAreFoldersIncluded = areFoldersIncluded;
    return filter;
}

const QStringList& KXQtPathFilter::videoExtensions()
{
    static const QStringList kExtensions = {"m4v", "mov", "avi", "wmv", "mpeg", "mpg", "mp4", "mts"};
    return kExtensions;
}

bool KXQtPathFilter::isPhoto(const KXQtPath& path)
{
    return photoExtensions().contains(path.suffix());
}

bool KXQtPathFilter::isVideo(const KXQtPath& path)
{
    return videoExtensions().contains(path.suffix());
}

bool KXQtPathFilter::isSupported(const KXQtPath& path) const
{
    // A folder is judged by its setting alone, without the excluded names that `isPathFiltered`
    // looks at.
    return path.isFolder() ? mAreFoldersIncluded : mAreFilesIncluded && mExtensions.contains(path.suffix());
}

bool KXQtPathFilter::isPathFiltered(const KXQtPath& path) const
{
    if (path.isEmpty()) {
        return true;
    }
    if (path.isFolder()) {
        // Without the tests for "." and "..", a recursive scan would come back to the folder it is
        // in, or to its parent.
        return !mAreFoldersIncluded || path.path() == u"." || path.path() == u".." || isDirectoryFiltered(path);
    }
    return !mAreFilesIncluded || isFileNameFiltered(path.path()) || isPathEndingExcluded(path.path());
}

bool KXQtPathFilter::isPathFiltered(const QString& path) const
{
    const QFileInfo entry(path);
    // Whatever exists and isn't a regular file is treated as a folder.
    return entry.exists() && isPathFiltered(KXQtPath(path, !entry.isFile()));
}

bool KXQtPathFilter::isDirectoryFiltered(const KXQtPath& folder) const
{
    const QString name = folder.filename();
    // Names must match whole and in the same case, so "Windows" is excluded but "windows" and
    // "Windows Photos" aren't; endings ignore case.
    return std::ranges::count(kExcludedFolderNames, QStringView(name)) > 0 || isPathEndingExcluded(folder.path());
}

bool KXQtPathFilter::isFileNameFiltered(const QString& fileName) const
{
    // A file without an extension is skipped too, unless all extensions are included.
    return !mAreAllExtensionsIncluded && !mExtensions.contains(KXQtPath(fileName).suffix());
}

bool KXQtPathFilter::isPathEndingExcluded(const QString& path) const
{
    const auto endsPath = [&path](QStringView ending) { return path.endsWith(ending, Qt::CaseInsensitive); };
    // With videos turned off, "clip.mov" passes the extension list but is stopped here. A folder
    // of that name is stopped as well, as folders also come through this test.
    return std::ranges::any_of(kExcludedEndings, endsPath) || (!mAreVideosIncluded && isVideo(KXQtPath(path)));
}
