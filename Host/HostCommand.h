#pragma once

#include "Platform/Core/KXProgress.h"
#include "Platform/Document/KXImageCodec.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

/// Ends a command: `main` prints the message on one line and exits with 1.
struct HostError {
    QString message;
};

/// Throws a `HostError` that reads "`action`: <what the status means>", unless the status is success. Once a write has
/// gone past the file size limit, what the status means is that.
void hostCheck(int status, const QString& action);
/// As `hostCheck`, for a failure to read the picture file at `path`: where the file is empty, says that instead of
/// what the decoder made of no bytes; where its decoder refused the size that it claims (`refused`, as a
/// `HostPictureRefusal` took it while it was read), says that with the size.
void hostCheckRead(int status, const QString& action, const QString& path, const QString& refused = {});

/// While it lives, keeps the first line of the library's log that matches `pattern`, as its first captured group;
/// every line goes on to the handler that was there before. Lines may come from any thread.
class HostLogWatch {
public:
    explicit HostLogWatch(const QString& pattern);
    ~HostLogWatch();
    HostLogWatch(const HostLogWatch&) = delete;
    HostLogWatch& operator=(const HostLogWatch&) = delete;

    /// Empty while no line has matched.
    QString first() const;
    /// The last line that matched on the calling thread since the last call there, or empty: for work that runs on
    /// several threads, each of which says what its own line was.
    QString takeOnThisThread();

private:
    struct State;
    std::shared_ptr<State> mState;
};

/// The memory that a photo takes on the roads that render it, fitted to their peaks of address space above what the
/// process has mapped when the photo is read, on grey and RGB photos of 25 to 600 megapixels: a fixed part for the
/// engine, its threads and its tiles, and a share for each pixel. Develop and filter hold the picture, its working copy
/// and the result (9.9 bytes a grey pixel, 9.4 an RGB one, 0.25 GB beside them at most); edit holds the document's
/// layers too (12.5 and 13.7, 0.4 GB at most).
inline constexpr KXDecodeMemoryCost kHostRenderCost {
    .fixedBytes = 0.25e9, .greyBytesPerPixel = 10, .colourBytesPerPixel = 9.5};
inline constexpr KXDecodeMemoryCost kHostEditCost {
    .fixedBytes = 0.4e9, .greyBytesPerPixel = 12.5, .colourBytesPerPixel = 13.75};
/// A catalog's preview holds the decoded picture and its smaller copy (5.3 bytes a pixel on a grey photo of 100
/// megapixels).
inline constexpr KXDecodeMemoryCost kHostPreviewCost {
    .fixedBytes = 0, .greyBytesPerPixel = 6, .colourBytesPerPixel = 6};

/// What a picture decoder says as it refuses the size that a file claims ("the picture is 100000 x 100000 pixels,
/// more than ..."), while it lives. A reader that gives the memory that a picture takes on its road (the decoded
/// picture and the road's working copies of it) has a picture that the machine's memory can't hold refused as well.
class HostPictureRefusal : public HostLogWatch {
public:
    explicit HostPictureRefusal(const KXDecodeMemoryCost& cost = {});
    ~HostPictureRefusal();
    Q_DISABLE_COPY_MOVE(HostPictureRefusal)
};

/// "the name NAME is too long for the file system (at most N bytes)" where a name on the way to `path` is longer than
/// its file system takes; empty otherwise.
QString hostNameTooLong(const QString& path);
/// What a failed write of the file at `path` means in a user's words, where the status or the file system tells it:
/// "no space left on MOUNT", "MOUNT can only be read" or "the name NAME is too long for the file system (at most N
/// bytes)", MOUNT being the mount point that holds the file's folder. Empty where neither tells.
QString hostWriteFailure(int status, const QString& path);
/// As `hostCheck`, for a write of the file at `path`: where `hostWriteFailure` tells why it failed, says that.
void hostCheckWrite(int status, const QString& action, const QString& path);
/// Writes a file in place of `target`: a new file of the user's file mode beside it, which `write` fills through its
/// descriptor, flushed and renamed over the target once every write has succeeded, so that a target there before stays
/// whole on any failure and nothing is left beside it. `write` answers 0 or a system error number; so does this, the
/// first failure's.
int hostWriteBeside(const QString& target, const std::function<int(int handle)>& write);
/// Writes all `size` bytes at `data` to the descriptor, going on after a write cut short; answers 0 or a system error
/// number (EIO for a write that took nothing).
int hostWriteAll(int handle, const char* data, size_t size);

/// Says, once the photo at `path` has been read, that its file ended before its picture did, in its decoder's words:
/// what could be read of it is there and the rest is flat grey. `damage` is what the decoder said, as
/// `KXDocGetDamage` gives it; nothing is said where the document is whole.
void hostSayDamaged(const QString& path, bool partial, const QString& damage);

/// Lets a write past the file size limit (`ulimit -f`) fail, where it would end the process, and notes that it
/// happened, so that the line that reports the failure can say so. `main` calls it first.
void hostWatchFileSizeLimit();
/// "a file would grow past the file size limit of N bytes (ulimit -f)" once a write went past it; empty before.
QString hostFileSizeLimitReached();

/// A command's arguments. It takes its options first, and then the operands that remain, in order.
class HostArguments {
public:
    HostArguments(QStringList words, QString usage);

    /// Whether the option was given.
    bool takeFlag(const QString& option);
    /// The word after each occurrence of the option.
    QStringList takeValues(const QString& option);
    /// The word after the last occurrence of the option.
    std::optional<QString> takeValue(const QString& option);

    /// The next operand, which must exist.
    QString takeOperand();
    QStringList takeRemainingOperands();
    /// Fails if anything is left.
    void finish() const;

    [[noreturn]] void failWithUsage() const;

private:
    QStringList mWords;
    QString mUsage;
};

/// One command of kxhost. Defining one at namespace scope registers it.
struct HostCommand {
    /// `progress` is shown on a terminal, and cancelled by SIGINT (Ctrl-C) or SIGTERM.
    using Function = void (*)(HostArguments& arguments, __KXProgress* progress);

    HostCommand(const char* name, const char* synopsis, const char* summary, Function run,
                const char* details = nullptr);

    /// Sorted by name.
    static const std::vector<const HostCommand*>& all();

    const char* name;
    const char* synopsis; ///< The arguments, such as "IN OUT [--cpu]".
    const char* summary;
    Function run;
    const char* details; ///< What `kxhost help NAME` adds to the summary; may be null.
};
