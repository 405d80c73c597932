#pragma once

#include <QElapsedTimer>
#include <QString>

/// Logs how long its scope took, if that was a millisecond or more, and whether it went over a limit.
class KXElapsedStackTimer {
public:
    KXElapsedStackTimer(const QString& tag, int limitMs);
    KXElapsedStackTimer(const KXElapsedStackTimer&) = default;
    ~KXElapsedStackTimer();

private:
    QElapsedTimer mTimer;
    int mLimitMs;
    QString mTag;
};
