#pragma once

#include "Platform/Core/CBaseCore.h"

#include <QString>

struct __KXProgress;

/// The host's progress window for the apply, paste and reset commands. `createProgress` and `execProgress` are called
/// on the calling thread; `closeProgress` on the thread that ran the work when it ends (and so while the calling
/// thread waits in `execProgress`, which it must let return), and once more on the calling thread.
class IKXNDProgressProvider : public CBaseCore {
public:
    /// The progress object of the work, which the provider keeps; null for no window.
    virtual __KXProgress* createProgress(const QString& title, bool cancellable) = 0;
    virtual void execProgress() = 0;
    virtual void closeProgress() = 0;
};
