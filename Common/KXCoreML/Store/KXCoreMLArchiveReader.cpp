/*
 * Helpers that the flat and the zip reader share for naming an archive, matching entry names
 * against a folder and writing an entry's bytes to a file.
 */
#include "Common/KXCoreML/Store/KXCoreMLArchiveReader.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"

std::optional<QString> KXCoreMLArchiveNameBelowPrefix(CFStringRef name, CFStringRef prefix)
{
    const QString text = CFStringToQString(name);
    const QString folder = CFStringToQString(prefix);
    // The prefix names a folder, so "model" must not take in "model2/weights".
    if (!text.startsWith(folder) || text.size() <= folder.size() + 1 || text[folder.size()] != QLatin1Char('/'))
        return std::nullopt;
    // With the prefix "model", "model/weights" gives "weights"; "model/" alone gives nothing,
    // since no name would be left.
    return text.mid(folder.size() + 1);
}

CFStringPtr KXCoreMLArchiveNameFromURL(CFURLRef url)
{
    if (!url)
        return nullptr;
    const QString last = url->lastPathComponent();
    // Only the last extension goes, so "a.b.kxmlc" gives "a.b"; a dot in first place starts no
    // extension.
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return CFString::make(dot > 0 ? last.left(dot) : last);
}

int KXCoreMLArchiveWriteEntryFile(CFDataRef data, CFURLRef destination)
{
    KX_REQUIRE(data && destination, kKXErrBadParam);
    if (const CFURLPtr folder = destination->parent(); folder && !KXFileMgrPathExists(folder))
        KXFileMgrCreateDirectory(folder);
    return KX_LOGGED(KXFileMgrWriteFileContents(data, destination));
}
