/*
 * Sends method calls over the system bus and waits for the answer; reading a property is such a
 * call to the standard properties interface.
 */
#include "Platform/System/KXSystemBus.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <QDBusConnection>
#include <QDBusVariant>

namespace {

/// Unmounting a slow card first writes out what is buffered for it.
constexpr int kCallTimeoutMs = 120'000;

} // namespace

int KXSystemBusObject::call(const QString& interface, const QString& method, const QVariantList& arguments,
                            QVariantList* results) const
{
    QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
    message.setArguments(arguments);
    const QDBusMessage reply = QDBusConnection::systemBus().call(message, QDBus::Block, kCallTimeoutMs);
    // An error reply or a timeout ends here, with `results` left as it was.
    if (reply.type() != QDBusMessage::ReplyMessage) {
        KXLogUTF8("%s.%s failed: %s", qUtf8Printable(interface), qUtf8Printable(method),
                  qUtf8Printable(reply.errorMessage()));
        return kKXErrFailed;
    }
    if (results) {
        *results = reply.arguments();
    }
    return kKXNoError;
}

QVariant KXSystemBusObject::property(const QString& interface, const QString& name) const
{
    QVariantList results;
    if (call("org.freedesktop.DBus.Properties", "Get", {interface, name}, &results) != kKXNoError) {
        return {};
    }
    // `Get` wraps the value in a D-Bus variant, which is taken off here. `value(0)` gives an
    // invalid variant for an empty answer instead of reading past its end.
    return results.value(0).value<QDBusVariant>().variant();
}
