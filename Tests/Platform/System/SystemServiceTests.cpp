/*
 * Runs volume ejection and the publishing of `KXQtServer` against fake system services on a
 * private message bus, then checks return values, recorded calls and which addresses accept a
 * connection. The daemon's address has to be in the environment before anything connects to the
 * system bus, so the suite starts the daemon first. Each fixture then registers the fake on the
 * test's own thread. Client code runs on a second thread through `served`, and the test reads the
 * record once the client has returned.
 */
#include "Common/Utilities/KXQtServer.h"
#include "Platform/Foundation/CFString.h"
#include "Platform/System/KXSystemEject.h"
#include "Platform/System/KXVolumeTable.h"
#include "Tests/Support/TestSupport.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVirtualObject>
#include <QNetworkInterface>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>

#include <future>
#include <optional>

namespace {

using testing::ElementsAre;

/// Plays the disk service and service discovery, on a real message bus that stands in for the system's.
class FakeServices : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }

    // Records the call, then picks the answer by method name alone: an error where the call is
    // refused, a prepared value where the table has one, and otherwise an empty reply.
    bool handleMessage(const QDBusMessage& call, const QDBusConnection& bus) override
    {
        const QString method = call.member();
        const QVariantList arguments = call.arguments();
        const std::lock_guard lock(mutex);
        // An entry reads like "Unmount(a{sv}) /block". Property reads are left out, so the
        // expected lists hold only the steps that do something.
        if (method != "Get") {
            calls.append(method + '(' + call.signature() + ") " + call.path());
        }
        // In the signature `iiussssqaay`, index 7 is the `q`, the port, and index 3 is the first
        // string, the service's name.
        if (method == "AddService") {
            ports.append(arguments[7].toUInt());
        }
        if (method == refusedMethod || (method == "AddService" && arguments[3] == "Taken")) {
            return bus.send(call.createErrorReply(QDBusError::Failed, "refused"));
        }
        const auto path = [](const char* text) { return QVariant::fromValue(QDBusObjectPath(text)); };
        // The table is built for every call, also for those without arguments such as `Commit`,
        // hence `value(1)`, which tolerates a missing argument. A `Get` of `Drive` yields a path;
        // any other property reads as true.
        const QHash<QString, QVariant> answers = {
            {"ResolveDevice", QVariant::fromValue(QList {QDBusObjectPath("/block")})},
            {"Get", QVariant::fromValue(QDBusVariant(arguments.value(1) == "Drive" ? path("/drive") : true))},
            {"EntryGroupNew", path("/group")},
            {"GetAlternativeServiceName", "Taken #2"},
        };
        return bus.send(answers.contains(method) ? call.createReply(answers[method]) : call.createReply());
    }

    std::mutex mutex;
    QStringList calls;
    QList<uint> ports;
    QString refusedMethod;
};

class SystemServices : public testing::Test {
protected:
    /// A process connects to the system's bus only once, so all tests share one daemon.
    static void SetUpTestSuite()
    {
        sDaemon = std::make_unique<QProcess>();
        // `--nofork` keeps the daemon as this child process, so that `terminate` reaches it;
        // `--print-address` makes it write the address that is awaited and read below.
        sDaemon->start("dbus-daemon", {"--session", "--nofork", "--print-address"});
        ASSERT_TRUE(sDaemon->waitForReadyRead(60'000));
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", sDaemon->readLine().trimmed());
    }

    static void TearDownTestSuite()
    {
        sDaemon->terminate();
        sDaemon->waitForFinished();
        sDaemon.reset();
    }

    // `bus` is connected before this body runs. The list type has to be registered before a reply
    // can carry it, and `SubPath` brings calls for `/block`, `/drive` and `/group` to the one
    // object at the root.
    SystemServices()
    {
        qDBusRegisterMetaType<QList<QDBusObjectPath>>();
        bus.registerVirtualObject("/", &services, QDBusConnection::SubPath);
        bus.registerService("org.freedesktop.UDisks2");
        bus.registerService("org.freedesktop.Avahi");
    }

    // Qt keeps the connection under its name after the fixture is gone, so the object must be
    // taken off it before `services` is destroyed.
    ~SystemServices() override { bus.unregisterObject("/", QDBusConnection::UnregisterTree); }

    /// The services answer on this thread, so their client needs another.
    static int served(const std::function<int()>& client)
    {
        // The future is polled rather than waited for: a blocked thread could not answer the calls
        // that the client is waiting on.
        std::future<int> status = std::async(std::launch::async, client);
        EXPECT_TRUE(waitUntil([&] { return status.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return status.get();
    }

    static inline std::unique_ptr<QProcess> sDaemon;
    FakeServices services;
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SystemBus, "services");
};

} // namespace

TEST_F(SystemServices, ADiskIsEjectedOnlyOnceItIsUnmounted)
{
    const auto eject = [] { return KXSystemEjectVolume({"/media/card", "/dev/sdz1", "exfat", true}); };
    ASSERT_OK(served(eject));
    // Taking the record out empties it, so the next run is judged by its own calls. `/drive` is
    // what the unrecorded `Get` answered.
    EXPECT_THAT(std::exchange(services.calls, {}),
                ElementsAre("ResolveDevice(a{sv}a{sv}) /org/freedesktop/UDisks2/Manager", "Unmount(a{sv}) /block",
                            "Eject(a{sv}) /drive"));
    services.refusedMethod = "Unmount";
    EXPECT_EQ(served(eject), kKXErrFailed);
    // The refused unmount is the last call, so no `Eject` followed it.
    EXPECT_EQ(services.calls.last(), "Unmount(a{sv}) /block");
    // This call runs on the thread that answers for the services, so its failure can't come from a
    // reply of theirs.
    EXPECT_EQ(KXSystemEjectVolume({"/", "/dev/sdz1", "ext4", true}), kKXErrFailed);
}

TEST_F(SystemServices, AServerOpensToOtherComputersOnlyOnceItIsPublished)
{
    served([] {
        KXQtServer server;
        // Another loopback address, and the machine's own address on its network where it has one: a client there
        // comes from that address, as another computer's would.
        QList<QHostAddress> others {QHostAddress("127.0.0.2")};
        for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
                others.append(address);
        }
        // Counts the addresses at which the server's port takes a connection; each success adds 1.
        // The proxy is switched off so that the connection goes straight to the address.
        const auto acceptedAddresses = [&] {
            qsizetype accepted = 0;
            for (const QHostAddress& address : others) {
                QTcpSocket socket;
                socket.setProxy(QNetworkProxy::NoProxy);
                socket.connectToHost(address, server.listeningPort());
                accepted += socket.waitForConnected();
            }
            return accepted;
        };
        EXPECT_OK(server.initialize(CFSTR("product")));
        EXPECT_OK(server.startListening());
        const uint16_t port = server.listeningPort();
        // The fake refuses the name "Taken". With the last argument false that is an error and the
        // server stays closed to the other addresses; with true it goes on under the alternative
        // name.
        EXPECT_EQ(server.publish(CFSTR("Taken"), CFSTR("_http._tcp"), nullptr, false), kKXErrFailed);
        EXPECT_EQ(acceptedAddresses(), 0);
        EXPECT_OK(server.publish(CFSTR("Taken"), CFSTR("_http._tcp"), nullptr, true));
        EXPECT_EQ(acceptedAddresses(), others.size());
        // Opening to other computers must keep the port, or clients that already know it would
        // lose the server.
        EXPECT_EQ(server.listeningPort(), port);
        return 0;
    });
    // The last four calls belong to the second attempt; the group is freed by the time the
    // client's local server is gone.
    EXPECT_THAT(services.calls.last(4), ElementsAre("GetAlternativeServiceName(s) /", "AddService(iiussssqaay) /group",
                                                    "Commit() /group", "Free() /group"));
}

TEST_F(SystemServices, AServerThatCannotOpenToOtherComputersWithdrawsItsAnnouncementAndStaysLocal)
{
    // Declared outside the client so that the server is still alive when the calls are checked.
    std::optional<KXQtServer> server;
    served([&] {
        server.emplace();
        EXPECT_OK(server->initialize(CFSTR("product")));
        EXPECT_OK(server->startListening());
        // Occupies the server's port on another loopback address, so that the server can't take
        // that port on all addresses.
        QTcpServer other;
        other.setProxy(QNetworkProxy::NoProxy);
        EXPECT_TRUE(other.listen(QHostAddress("127.0.0.2"), server->listeningPort()));
        EXPECT_EQ(server->publish(CFSTR("Busy"), CFSTR("_http._tcp"), nullptr, false), kKXErrFailed);
        QTcpSocket socket;
        socket.setProxy(QNetworkProxy::NoProxy);
        // The failed opening must leave the local listener working.
        socket.connectToHost(QHostAddress::LocalHost, server->listeningPort());
        EXPECT_TRUE(socket.waitForConnected());
        return 0;
    });
    // Withdrawn while the server still runs.
    EXPECT_THAT(services.calls.last(3),
                ElementsAre("AddService(iiussssqaay) /group", "Commit() /group", "Free() /group"));
    // Destroyed on the client's thread, where calls to the services can still be answered.
    served([&] {
        server.reset();
        return 0;
    });
}

TEST_F(SystemServices, AServerPublishedBeforeItListensAnnouncesThePortItHasThen)
{
    const int status = served([] {
        KXQtServer server;
        KX_TRY(server.initialize(CFSTR("product")));
        return server.publish(CFSTR("Early"), CFSTR("_http._tcp"), nullptr, false);
    });
    EXPECT_OK(status);
    EXPECT_THAT(services.calls.last(3),
                ElementsAre("AddService(iiussssqaay) /group", "Commit() /group", "Free() /group"));
    // Nothing listens yet, so the announcement carries port 0.
    EXPECT_THAT(services.ports, ElementsAre(0u));
}
