#include "Common/Utilities/KXQtPathUtils.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/System/KXSystemErrors.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

/// A copy of this many files, with no progress to report, copies them side by side on up to this many threads.
constexpr size_t kSideBySideMinimum = 8;
constexpr size_t kSideBySideThreads = 4;

int statusOf(const std::error_code& error)
{
    return error ? KXErrorFromErrno(error.value()) : kKXNoError;
}

fs::path nativePath(const KXQtPath& path)
{
    return QFile::encodeName(path.path()).toStdString();
}

/// One copy of a tree. Names stay the disk's own bytes, so those that aren't valid text are copied too. A failure is
/// logged where it happens and once more by the step of the copy that it ends.
class TreeCopy {
public:
    TreeCopy(fs::path source, fs::path destination, __KXProgress* progress)
        : mSource(std::move(source))
        , mDestination(std::move(destination))
        , mProgress(progress)
    {
    }

    int run()
    {
        std::error_code ignored;
        mIsNew = fs::symlink_status(mDestination, ignored).type() == fs::file_type::not_found;
        std::error_code error;
        const fs::file_status source = fs::status(mSource, error);
        // A source that doesn't exist, or that is a file, lists nothing: the destination is made, empty.
        if (source.type() == fs::file_type::not_found) {
            error.clear();
        }
        KX_TRY(statusOf(error));
        KX_TRY(KXProgressDoProgressBeginNextStage(mProgress, {}, 0));
        if (fs::is_directory(source)) {
            KX_TRY(list());
        }
        KX_TRY(KXProgressDoProgressEndStage(mProgress));
        KX_TRY(makeFolder(mDestination));
        KX_TRY(runStage(mFolders, [this](const fs::path& folder) { return makeFolder(mDestination / folder); }));
        // Only a new destination, which a failure removes whole, takes its files side by side: in one that was there
        // before, the files after a failed one stay as they were.
        if (!mProgress && mIsNew && mFiles.size() >= kSideBySideMinimum) {
            KX_TRY(copyFilesSideBySide());
            return kKXNoError;
        }
        KX_TRY(runStage(mFiles, [this](const fs::path& file) {
            return KX_LOGGED(copyEntry(mSource / file, mDestination / file));
        }));
        return kKXNoError;
    }

    /// Removes what the copy has added: a new destination goes whole, and what was in an existing one before stays.
    void rollBack()
    {
        for (auto added = mAdded.rbegin(); added != mAdded.rend(); ++added) {
            std::error_code ignored;
            fs::remove(*added, ignored);
        }
    }

private:
    /// Each folder is listed by name without regard to case, the last folder found first. Hidden entries (a name
    /// that starts with "."), sockets, pipes, devices and links that lead nowhere are left out. A link is followed,
    /// except a link to a folder that holds the link itself or a folder being listed through it: following that
    /// one would list the same folders again and again, so it is copied as the link it is.
    int list()
    {
        struct Pending {
            fs::path folder;
            std::vector<fs::path> through; ///< The real folders listed on the way here, this one last.
        };
        std::error_code error;
        std::vector<Pending> pending {{fs::path(), {fs::canonical(mSource, error)}}};
        KX_TRY(statusOf(error));
        while (!pending.empty()) {
            const Pending folder = std::move(pending.back());
            pending.pop_back();
            std::vector<std::pair<QString, fs::path>> names;
            for (fs::directory_iterator entry(mSource / folder.folder, error); !error && entry != end(entry);
                 entry.increment(error)) {
                const fs::path name = entry->path().filename();
                if (!name.native().starts_with('.')) {
                    names.emplace_back(QFile::decodeName(name.c_str()), name);
                }
            }
            KX_TRY(statusOf(error));
            std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
                const int order = a.first.compare(b.first, Qt::CaseInsensitive);
                return order != 0 ? order < 0 : a.second < b.second;
            });
            for (const auto& [text, name] : names) {
                const fs::path relative = folder.folder / name;
                const fs::path item = mSource / relative;
                const bool isLink = fs::is_symlink(fs::symlink_status(item, error));
                KX_TRY(statusOf(error));
                std::error_code nowhere;
                const fs::file_status status = fs::status(item, nowhere);
                if (fs::is_directory(status)) {
                    fs::path real = isLink ? fs::canonical(item, error) : folder.through.back() / name;
                    KX_TRY(statusOf(error));
                    if (isLink && leadsBack(real, folder.through)) {
                        mFiles.push_back(relative);
                        continue;
                    }
                    mFolders.push_back(relative);
                    std::vector<fs::path> through = folder.through;
                    through.push_back(std::move(real));
                    pending.push_back({relative, std::move(through)});
                } else if (fs::is_regular_file(status)) {
                    mFiles.push_back(relative);
                }
            }
            KX_TRY(KXProgressCheckCancel(mProgress));
        }
        return kKXNoError;
    }

    /// Whether listing `target` would come to one of the folders `through` again.
    static bool leadsBack(const fs::path& target, const std::vector<fs::path>& through)
    {
        return std::any_of(through.begin(), through.end(), [&target](const fs::path& folder) {
            return std::mismatch(target.begin(), target.end(), folder.begin(), folder.end()).first == target.end();
        });
    }

    template <class Step>
    int runStage(const std::vector<fs::path>& entries, Step step)
    {
        KX_TRY(KXProgressDoProgressBeginNextStage(mProgress, {}, std::ssize(entries)));
        for (int64_t index = 0; const fs::path& entry : entries) {
            if (const int status = step(entry); status != kKXNoError) {
                return status;
            }
            KX_TRY(KXProgressDoProgressUpdateStage(mProgress, index++));
        }
        return KX_LOGGED(KXProgressDoProgressEndStage(mProgress));
    }

    /// With no progress to report each file to in its turn, the files are copied on a few threads at once, each
    /// thread taking the next file as it finishes one. The failure is that of the first file in order that failed; a
    /// thread takes no new file once one has failed, and the rollback removes whatever any of them added.
    int copyFilesSideBySide()
    {
        return KX_LOGGED(KXQtPathUtils::runSideBySide(mFiles.size(), [&](size_t index) {
            const fs::path& file = mFiles[index];
            return KXCatchErrors([&] { return copyEntry(mSource / file, mDestination / file); });
        }));
    }

    /// Whether nothing is at `path` yet, in which case it is noted for the rollback. Threads copying side by side
    /// claim at once.
    bool claim(const fs::path& path)
    {
        std::error_code ignored;
        const bool isNew = fs::symlink_status(path, ignored).type() == fs::file_type::not_found;
        if (isNew) {
            const std::lock_guard guard(mAddedLock);
            mAdded.push_back(path);
        }
        return isNew;
    }

    /// Makes the folders above too; they stay when the copy is rolled back.
    int makeFolder(const fs::path& folder)
    {
        std::error_code error;
        if (const fs::path above = (folder.has_filename() ? folder : folder.parent_path()).parent_path();
            !above.empty()) {
            fs::create_directories(above, error);
        }
        if (!error) {
            claim(folder);
            fs::create_directory(folder, error);
        }
        return KX_LOGGED(statusOf(error));
    }

    /// A file, or a link to a file, is copied as a file; a link listed as a file leads to a folder, and stays a link.
    int copyEntry(const fs::path& source, const fs::path& destination)
    {
        std::error_code error;
        if (!fs::is_directory(source, error)) {
            return copyFile(source, destination);
        }
        if (!claim(destination) && fs::is_symlink(destination, error)) {
            fs::remove(destination, error);
        }
        fs::copy_symlink(source, destination, error);
        return statusOf(error);
    }

    int copyFile(const fs::path& source, const fs::path& destination)
    {
        claim(destination);
        const KXQtPath sourcePath(QFile::decodeName(source.c_str()));
        if (nativePath(sourcePath) == source) {
            return KXFileMgrCopyFile(sourcePath.url().get(),
                                     KXQtPath(QFile::decodeName(destination.c_str())).url().get());
        }
        // The file manager takes text, which this name isn't.
        std::error_code error;
        if (fs::copy_file(source, destination, fs::copy_options::overwrite_existing, error)) {
            fs::last_write_time(destination, fs::last_write_time(source, error), error);
        }
        return statusOf(error);
    }

    const fs::path mSource;
    const fs::path mDestination;
    __KXProgress* const mProgress;
    bool mIsNew = false;            ///< Whether nothing was at the destination before the copy.
    std::vector<fs::path> mFolders; ///< Relative to the source, each before those in it.
    std::vector<fs::path> mFiles;
    std::mutex mAddedLock;
    std::vector<fs::path> mAdded; ///< Under `mAddedLock` while files are copied side by side.
};

} // namespace

int KXQtPathUtils::copyRecursive(const KXQtPath& source, const KXQtPath& destination, __KXProgress* progress)
{
    std::error_code notBothThere;
    const bool isSameItem = fs::equivalent(nativePath(source), nativePath(destination), notBothThere);
    KX_REQUIRE(source != destination && !isSameItem && !destination.isEmpty(), kKXErrBadParam);

    TreeCopy copy(nativePath(source), nativePath(destination), progress);
    const int status = KXCatchErrors([&copy] { return copy.run(); });
    if (status != kKXNoError) {
        copy.rollBack();
    }
    return status;
}

int KXQtPathUtils::openTemporaryCopy(const KXQtPath& source, const QString& pattern, const QString& name,
                                     const std::function<int(const KXQtPath& folder, const KXQtPath& copied)>& open,
                                     std::unique_ptr<QTemporaryDir>& copy)
{
    auto made = std::make_unique<QTemporaryDir>(QDir::tempPath() + '/' + pattern);
    if (!made->isValid())
        return KXErrorFromErrno(errno);
    const KXQtPath copied(made->filePath(name), true);
    if (const int status = copyRecursive(source, copied); status != kKXNoError)
        return status;
    // The copy keeps the modes of files that this user may not write, which a storage engine opens for writing.
    for (QDirIterator entry(made->path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
         entry.hasNext();) {
        const QString file = entry.next();
        QFile::setPermissions(file, QFile::permissions(file) | QFileDevice::WriteOwner | QFileDevice::ReadOwner);
    }
    copy = std::move(made);
    return open(KXQtPath(copy->path(), true), copied);
}

int KXQtPathUtils::runSideBySide(size_t count, const std::function<int(size_t)>& work)
{
    std::vector<int> results(count, kKXNoError);
    std::atomic<size_t> next = 0;
    std::atomic<bool> failed = false;
    const auto run = [&] {
        for (size_t index = next++; index < count && !failed; index = next++) {
            results[index] = work(index);
            if (results[index] != kKXNoError)
                failed = true;
        }
    };
    const size_t threads = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, kSideBySideThreads);
    std::vector<std::thread> running;
    for (size_t thread = 1; thread < threads; ++thread)
        running.emplace_back(run);
    run();
    for (std::thread& thread : running)
        thread.join();
    const auto failure = std::find_if(results.begin(), results.end(), [](int result) { return result != 0; });
    return failure == results.end() ? kKXNoError : *failure;
}
