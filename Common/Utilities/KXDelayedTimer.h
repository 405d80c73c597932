#pragma once

#include "Platform/Core/CBaseCore.h"

#include <QDateTime>
#include <QTimer>

#include <functional>

/// Calls a function once a full interval has passed without activity. The function returns whether it is done;
/// when it isn't, the call comes again after another quiet interval. Belongs to the thread that owns it.
class KXDelayedTimer : public CBaseCore {
public:
    KXDelayedTimer();
    ~KXDelayedTimer() override;
    Q_DISABLE_COPY_MOVE(KXDelayedTimer)

    void setDelayCallback(std::function<bool()> callback);
    /// Starts ticking every `ms` unless already active, when only the activity counts. Both count as activity.
    void start(int ms);
    /// Postpones the call by one quiet interval.
    void tickle();
    /// Stops ticking; the callback stays set.
    void stop();

private:
    void tick();

    QTimer mTimer;
    QDateTime mLastActivity;
    int mInterval = 0;
    std::function<bool()> mCallback;
};
