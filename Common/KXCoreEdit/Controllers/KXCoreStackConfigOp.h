#pragma once

#include "Platform/Core/CBaseCore.h"
#include "Platform/Core/KXProgress.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QObject>
#include <QString>

#include <functional>

class KXCoreStackChangeMsg;

/// One piece of the work that prepares a stack for editing (masks, retouch replays, AI denoise, primed base images).
/// A configuration run hands it the run's settings, calls `run`, and once every operation has run calls `finalize`.
/// Reference counted; run on the thread that applies the run.
/// A `QObject` so that the kinds can translate their titles; the kinds declare their own meta-objects.
class KXCoreStackConfigOp : public QObject, public CBaseCore {
public:
    /// Shown to the user: stage text, current step and step count; a non-zero answer stops the operation.
    using DisplayProgressCB = std::function<int(const QString& stage, int current, int count)>;

    KXCoreStackConfigOp();
    ~KXCoreStackConfigOp() override;

    /// Does the work; a status.
    virtual int run() = 0;
    /// Completes the work after every operation of the run has run.
    virtual int finalize() { return 0; }
    /// The operation's translated display title.
    virtual QString title() = 0;
    virtual bool isRetouchJob() { return false; }

    __KXProgress* progress() const { return mProgress.get(); }
    void setProgress(__KXProgress* progress) { mProgress = KXRetainC(progress); }
    bool applySingle() const { return mApplySingle; }
    void setApplySingle(bool single) { mApplySingle = single; }
    float scaleFactor() const { return mScaleFactor; }
    void setScaleFactor(float scale) { mScaleFactor = scale; }
    bool cache() const { return mCache; }
    void setCache(bool cache) { mCache = cache; }
    QString photoID() const { return mPhotoID; }
    void setPhotoID(const QString& photoID) { mPhotoID = photoID; }
    /// Borrowed; the operation holds its own reference.
    KXCoreStackChangeMsg* changeMsg() const { return mChangeMsg.get(); }
    void setChangeMsg(KXCoreStackChangeMsg* message);
    void setDisplayProgressCB(const DisplayProgressCB& callback) { mDisplayProgressCB = callback; }
    /// The display's answer, 0 without one.
    int updateDisplayProgress(const QString& stage, int current, int count);

private:
    KXSharedPtrC<__KXProgress> mProgress;
    bool mApplySingle = false;
    float mScaleFactor = 1.0f;
    bool mCache = false;
    QString mPhotoID;
    KXSharedPtrC<KXCoreStackChangeMsg> mChangeMsg;
    DisplayProgressCB mDisplayProgressCB;
};
