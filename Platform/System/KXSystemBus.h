#pragma once

#include <QDBusMessage>

/// One object of a system service, reached over the system's D-Bus. Calls block, and may be made from any thread.
struct KXSystemBusObject {
    QString service;
    QString path;

    /// Returns 0 with the answer's values in `results`, or logs why the service is absent or refused and fails.
    int call(const QString& interface, const QString& method, const QVariantList& arguments = {},
             QVariantList* results = nullptr) const;

    /// Invalid when the property can't be read.
    QVariant property(const QString& interface, const QString& name) const;
};
