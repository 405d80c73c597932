/*
 * Lists a folder by pulling raw entries from a KXFolderReader and testing each in two stages. The
 * name and the reported kind are checked first, and only what remains costs a status query, which
 * settles what a link really is and supplies the size and times. Failures are remembered while the
 * listing goes on.
 */
#include "Common/Utilities/KXQtDirIterator.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/System/KXSystemFiles.h"

#include <optional>

namespace {

QDateTime inWholeSeconds(const QDateTime& date)
{
    return date.addMSecs(-date.time().msec());
}

class SystemDirIterator final : public KXQtDirIterator {
public:
    SystemDirIterator(const KXQtPath& folder, const KXQtPathFilter& filter)
        : KXQtDirIterator(folder, filter)
    {
    }

    bool next(KXQtDirEntry& entry) override
    {
        if (!mReader) {
            mReader.emplace(mFolder.path());
        }
        for (KXFolderReader::Entry found; mReader->next(found);) {
            if (isWorthExamining(found) && examine(found, entry)) {
                return true;
            }
        }
        mIsAtEnd = true;
        // An error met on an entry takes precedence over one from the reader.
        mError = mError != kKXNoError ? mError : mReader->error();
        return false;
    }

private:
    bool acceptsFile(const QString& name) const
    {
        return mFilter.getAreFilesIncluded() && !mFilter.isFileNameFiltered(name);
    }

    /// Rules out what the name alone can, which saves asking the disk about it.
    bool isWorthExamining(const KXFolderReader::Entry& found) const
    {
        if (KXSystemIsHiddenName(found.name) && !mFilter.getAreHiddenItemsIncluded()) {
            return false;
        }
        return found.kind != KXFolderReader::Kind::File || acceptsFile(found.name);
    }

    bool examine(const KXFolderReader::Entry& found, KXQtDirEntry& entry)
    {
        KXQtPath path = mFolder.appended(found.name);
        KXFileStatus status;
        if (const int error = KXSystemGetFileStatus(path.path(), status); error != kKXNoError) {
            // An entry that has vanished since it was read, or a link to nothing, is skipped
            // without marking the listing as incomplete.
            if (error != kKXErrFileNotFound && found.kind != KXFolderReader::Kind::Unknown) {
                mError = error;
            }
            return false;
        }
        path.setFolder(status.isFolder);
        if (status.isFolder) {
            // Something that was not reported as a folder but turns out to be one may be a link,
            // so only then is the loop check made.
            const bool isLoop = found.kind != KXFolderReader::Kind::Folder && KXSystemIsLinkLoop(path.path());
            if (isLoop || !mFilter.getAreFoldersIncluded() || mFilter.isDirectoryFiltered(path)) {
                return false;
            }
        } else if (!status.isRegularFile || !acceptsFile(found.name)) {
            return false;
        }
        entry = {std::move(path), status.size, inWholeSeconds(status.created), inWholeSeconds(status.modified)};
        return true;
    }

    std::optional<KXFolderReader> mReader; ///< Opened by the first `next`.
};

} // namespace

KXQtDirIterator* KXQtDirIterator::makeIterator(const KXQtPath& folder, const KXQtPathFilter& filter)
{
    return new SystemDirIterator(folder, filter);
}
