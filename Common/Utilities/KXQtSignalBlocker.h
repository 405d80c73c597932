#pragma once

#include <QObject>

/// Keeps an object from emitting signals while the blocker lives, then puts back the state that it found.
class KXQtSignalBlocker {
public:
    explicit KXQtSignalBlocker(QObject* object)
        : mObject(object)
        , mWasBlocked(object->blockSignals(true))
    {
    }
    KXQtSignalBlocker(const KXQtSignalBlocker&) = default;
    KXQtSignalBlocker& operator=(const KXQtSignalBlocker&) = default;
    virtual ~KXQtSignalBlocker() { mObject->blockSignals(mWasBlocked); }

private:
    QObject* mObject;
    bool mWasBlocked;
};
