/*
 * Publishes a service through Avahi's D-Bus interface: a new entry group is made, the service is
 * added to it, and the group is committed. The group's path is the only state; it is stored before
 * anything is added, so that `withdraw`, which the destructor and the next `announce` call, also
 * frees a group left by a failed attempt.
 */
#include "Platform/System/KXServiceAnnouncement.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/System/KXSystemBus.h"

#include <QDBusMetaType>
#include <QDBusObjectPath>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Avahi");
const QString kServerInterface = QStringLiteral("org.freedesktop.Avahi.Server");
const QString kGroupInterface = QStringLiteral("org.freedesktop.Avahi.EntryGroup");

constexpr int kAnyInterface = -1;
constexpr int kAnyProtocol = -1;
constexpr uint kNoFlags = 0;
constexpr int kMaxRenames = 8;

} // namespace

KXServiceAnnouncement::~KXServiceAnnouncement()
{
    withdraw();
}

int KXServiceAnnouncement::announce(const QString& name, const QString& type, const QString& domain, quint16 port,
                                    bool mayRename)
{
    withdraw();
    qDBusRegisterMetaType<QByteArrayList>();

    const KXSystemBusObject server {kService, "/"};
    QVariantList results;
    KX_TRY(server.call(kServerInterface, "EntryGroupNew", {}, &results));
    mEntryGroup = results.value(0).value<QDBusObjectPath>().path();

    const KXSystemBusObject group {kService, mEntryGroup};
    const auto addService = [&](const QString& serviceName) {
        const QString thisHost;
        const QVariant noTextRecords = QVariant::fromValue(QByteArrayList());
        return group.call(kGroupInterface, "AddService",
                          {kAnyInterface, kAnyProtocol, kNoFlags, serviceName, type, domain, thisHost,
                           QVariant::fromValue(port), noTextRecords});
    };
    QString candidate = name;
    // Each round tries the current name and, if refused, asks Avahi for another. With
    // `kMaxRenames` at 8, the ninth refusal ends it; without `mayRename`, the first does.
    for (int renames = 0; addService(candidate) != kKXNoError; ++renames) {
        KX_REQUIRE(mayRename && renames < kMaxRenames, kKXErrFailed);
        KX_TRY(server.call(kServerInterface, "GetAlternativeServiceName", {candidate}, &results));
        candidate = results.value(0).toString();
    }
    // Avahi publishes nothing of the group before this.
    return group.call(kGroupInterface, "Commit");
}

void KXServiceAnnouncement::withdraw()
{
    if (!mEntryGroup.isEmpty()) {
        // Clearing the path first makes a second `withdraw` do nothing, even if this call fails.
        const KXSystemBusObject group {kService, std::exchange(mEntryGroup, {})};
        static_cast<void>(group.call(kGroupInterface, "Free"));
    }
}
