#pragma once

#include <QObject>

class QTimer;

/// Tells whether the computer is on a network, and signals when that changes.
///
/// The desktop's network service answers through `QNetworkInformation`. Where there is none, the computer counts as
/// reachable while an interface other than loopback is up and has an address.
class KXQtNetwork : public QObject {
    Q_OBJECT

public:
    /// Lives on the application's thread, whichever thread asks first.
    static KXQtNetwork* sharedInstance();

    /// May be called from any thread.
    bool isReachable() const;

    /// Emits `reachabilityChanged` once at once, and again on every change until `stopListening`. Call both on the
    /// application's thread.
    int startListening();
    void stopListening();

signals:
    void reachabilityChanged(bool isReachable);

protected:
    void doEmit(bool isReachable);

private:
    KXQtNetwork();

    void emitIfChanged();

    QTimer* mPollTimer; ///< Interfaces report no changes, so they are polled.
    QMetaObject::Connection mServiceConnection;
    bool mWasReachable = false;
};
