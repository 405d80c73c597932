#pragma once

#include <QString>

/// A folder of the run's own beside OUT, ".kxhost-XXXXXX", in which the picture is written before it takes OUT's place.
/// What earlier runs that were killed left beside OUT goes as soon as this is made; the run's own folder is made only
/// once the picture is written, so that a run killed before leaves nothing there. The run holds it locked while it
/// lives, and removes it when it ends, whichever way; the folder of a run that was killed is locked no more, and the
/// next run that writes into the same folder removes it, with what is in it. OUT's folder is locked while a run makes
/// its own or removes leftovers, so that no run takes another's new folder for a leftover. The command's thread.
class HostOutputBeside {
public:
    /// How the picture takes OUT's place.
    enum class Replace {
        /// OUT's name is given the picture: a link there is replaced as any other file is.
        kName,
        /// As the library replaces a file that it saves: where OUT exists, the file that it leads to is replaced, and
        /// keeps its permissions (with the owner's right to write); one that is no file, or that can't be written, is
        /// refused, as the library refuses it. The run's folder is made beside that file.
        kFileItLeadsTo,
    };

    explicit HostOutputBeside(const QString& out, Replace replace = Replace::kName);
    ~HostOutputBeside();
    HostOutputBeside(const HostOutputBeside&) = delete;
    HostOutputBeside& operator=(const HostOutputBeside&) = delete;

    /// Where the picture is written: OUT's name, in the run's folder, so that the format is the one that OUT's
    /// extension picks. The folder is made when this is first asked for. Throws `HostError` where it can't be.
    QString picture();
    /// Where `picture` says, before the folder is made: for a writer that writes the file only at its end, which
    /// makes it first by `picture`.
    QString pictureToCome() const { return mFolder + "/" + mName; }

    /// Puts the picture in OUT's place. Throws `HostError`, "cannot write OUT: <why><after>".
    void commit(const QString& after = {});

private:
    QString mTarget; ///< The file that the picture replaces.
    const QString mName;
    const Replace mReplace;
    QString mFolder; ///< The run's folder, once `mHandle` holds it.
    int mHandle = -1;
};
