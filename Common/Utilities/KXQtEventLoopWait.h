#pragma once

#include <QEventLoop>
#include <QTimer>

/// Processes events until an object emits a signal or a time-out passes. It doesn't tell which of the two happened.
class KXQtEventLoopWait : public QObject {
    Q_OBJECT

public:
    /// `signal` is written with Qt's SIGNAL macro.
    KXQtEventLoopWait(int timeoutMs, const QObject* sender, const char* signal);
    /// Times the wait with the caller's timer, which must outlive this object.
    KXQtEventLoopWait(QTimer& timer, int timeoutMs, const QObject* sender, const char* signal);

    /// `flags` are `QEventLoop::ProcessEventsFlags`.
    void exec(int flags = QEventLoop::AllEvents);

private:
    QTimer mInternalTimeoutTimer;
    QTimer* mTimeoutTimer = &mInternalTimeoutTimer;
    int mTimeoutMs;
    const QObject* mSender;
    QByteArray mSignal;
    QEventLoop mLoop;
};
