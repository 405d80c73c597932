#pragma once

#include "Common/KXServices/NDService/IKXNDProgressProvider.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QList>
#include <QThread>
#include <QUndoCommand>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

class KXNDService;

/// What the apply, paste and reset commands share: a list of photos whose settings a step changes, and a copy of
/// every setting they had before the first step, which every undo writes back.
///
/// A step runs on the command's own thread while the calling thread runs the host's progress window; `redo` and
/// `undo` return once it has ended. A redo that fails or is cancelled is undone at once, on the same thread. The
/// members are used by one thread at a time: the calling thread waits for the command's.
class KXNDUndoCmdPhotos : public QUndoCommand, public QThread {
public:
    ~KXNDUndoCmdPhotos() override;

    void redo() override;
    void undo() override;
    /// The code of the last step.
    int result() const { return mResult; }

protected:
    using Captured = std::map<QString, std::map<std::string, KXSharedPtrCpp<KXNDPresetWrapper>>>;

    /// `provider` may be null; the command takes over its reference unless `borrowProvider`.
    KXNDUndoCmdPhotos(const QList<QString>& photos, IKXNDProgressProvider* provider, bool borrowProvider,
                      const QString& title);

    void run() override;
    /// Runs the step; a one-photo apply overrides it to run on the calling thread.
    virtual int execute();
    /// What the calling thread does just before the work starts.
    virtual int prepare() { return 0; }
    virtual int doRedo() = 0;
    virtual int doUndo() = 0;
    /// Copies every setting of every photo, once for the command's life.
    int loadPresets(bool reportStages);
    /// Writes the captured settings of one photo back, and removes the settings of `added` types that it didn't have.
    /// `last` takes the code of each call made; a photo that needs no call leaves it as it was.
    void restorePhoto(KXNDService* service, const QString& photo, const std::vector<std::string>& added, int& last);
    /// Flag 1 marks the stages of paste and reset, 0 those of apply and of the reset's capture.
    int beginStage(const QString& title, int64_t count, int flag = 0);
    int report(int64_t position);

    QList<QString> mPhotos;
    IKXNDProgressProvider* mProvider;
    bool mOwnsProvider;
    QString mTitle;
    KXSharedPtrC<__KXProgress> mProgress;
    Captured mCaptured;
    bool mIsCaptured = false;
    bool mUndo = false;
    int mResult = 0;
};

/// Applies one stored preset to every photo.
class KXNDUndoCmdApply final : public KXNDUndoCmdPhotos {
public:
    /// The provider is borrowed.
    KXNDUndoCmdApply(const std::string& presetUuid, const QList<QString>& photos, IKXNDProgressProvider* provider);

protected:
    int execute() override;
    int doRedo() override;
    int doUndo() override;

private:
    std::string mPresetUuid;
    std::string mAppliedType;
};

/// Applies the settings records that a copy put on the clipboard (or given settings data in their place).
class KXNDUndoCmdPaste final : public KXNDUndoCmdPhotos {
public:
    /// Takes over the provider's reference; retains the data.
    KXNDUndoCmdPaste(const QList<QString>& photos, IKXNDProgressProvider* provider, CFDataRef data);

protected:
    int prepare() override;
    int doRedo() override;
    int doUndo() override;

private:
    KXSharedPtrCpp<KXNDService> mService; ///< Taken by the constructor for the command's life.
    CFDataPtr mData;
    QByteArray mPayload; ///< Read from the clipboard on the calling thread by every redo.
    std::map<QString, bool> mDone;
};

/// Removes the photos' settings.
class KXNDUndoCmdReset final : public KXNDUndoCmdPhotos {
public:
    /// Takes over the provider's reference. `completion` runs on the command's thread after every step that worked.
    KXNDUndoCmdReset(const QList<QString>& photos, IKXNDProgressProvider* provider, std::function<void()> completion);

protected:
    int doRedo() override;
    int doUndo() override;

private:
    KXSharedPtrCpp<KXNDService> mService; ///< Taken by the constructor for the command's life.
    std::function<void()> mCompletion;
    std::map<QString, bool> mDone;
};
