#pragma once

#include "Platform/Core/KXProgress.h"

/// The cancel flag of a focus-stacking stage's CPU pass, for one call: it starts clear and takes what the caller's
/// progress object tells its cancel listeners from then on. `progress` is the object that the stage's row loops poll.
/// Lives on the calling thread for the length of the call.
class KXCoreFocusFusionCancel {
public:
    explicit KXCoreFocusFusionCancel(__KXProgress* caller)
        : mCaller(caller)
        , mFlag(KXProgressCreate())
    {
        if (mCaller)
            KXProgressAddCancelCB(mCaller, relay, mFlag.get());
    }
    ~KXCoreFocusFusionCancel()
    {
        if (mCaller)
            KXProgressRemoveCancelCB(mCaller, relay, mFlag.get());
    }
    Q_DISABLE_COPY_MOVE(KXCoreFocusFusionCancel)

    bool isSet() const { return KXProgressGetCancel(mFlag.get()); }
    __KXProgress* progress() const { return mFlag.get(); }

private:
    static void relay(__KXProgress*, void* flag, bool cancel)
    {
        KXProgressSetCancel(static_cast<__KXProgress*>(flag), cancel);
    }

    __KXProgress* mCaller;
    KXSharedPtrC<__KXProgress> mFlag;
};
