// The stand-in sync server as a program: two catalogs can be synced by hand through it with `kxhost sync`. It keeps
// what it holds in its folder, and a server started again on that folder takes it up: the same authority, the same
// ports, the accounts, records, messages and files.
#include "SyncServer/SyncServerStandIn.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <csignal>
#include <cstdio>
#include <random>
#include <stdexcept>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t sStop = 0;

void stop(int)
{
    sStop = 1;
}

constexpr char kUsage[]
    = "usage: kxsyncserver [--port N] [--account EMAIL:PASSWORD]... DIR\n"
      "  serves the sync protocol on https://127.0.0.1:N (a free port the first time without --port, one below those\n"
      "  that the system hands out, then the same one again) and keeps its accounts, records, messages and files in\n"
      "  DIR, where a server started again finds them. Writes DIR/ca.pem (the authority that clients must trust) and\n"
      "  DIR/server.json (the server name, the storage URL, the CA file and the first account's e-mail address).\n"
      "  Clients authorize the storage account at the server's own address too, and its reply sends them on to the\n"
      "  storage. Each --account is added beside the accounts that DIR holds, or takes the password given for one of\n"
      "  them; a new DIR without --account has the account user@example.com:password. SIGINT or SIGTERM stops it.\n";

int fail(const QString& message)
{
    std::fprintf(stderr, "kxsyncserver: %s\n", qPrintable(message));
    return 1;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes, bool ownerOnly)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        return false;
    if (ownerOnly)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file.commit();
}

/// The authority and server certificate kept in the folder, so that clients that trust it go on trusting a server
/// started again; a new one the first time.
std::optional<LoopbackTlsIdentity> keptIdentity(const QDir& folder)
{
    LoopbackTlsIdentity identity;
    identity.caCertificatePem = readAll(folder.filePath("ca.pem"));
    identity.serverCertificatePem = readAll(folder.filePath("server-certificate.pem"));
    identity.serverKeyPem = readAll(folder.filePath("server-key.pem"));
    if (identity.caCertificatePem.isEmpty() || identity.serverCertificatePem.isEmpty()
        || identity.serverKeyPem.isEmpty())
        return std::nullopt;
    return identity;
}

/// The first port of the range that the system hands out for port 0 and to outgoing connections.
int ephemeralPortsFrom()
{
    QFile file("/proc/sys/net/ipv4/ip_local_port_range");
    bool read = false;
    const int first = file.open(QIODevice::ReadOnly)
                        ? QString::fromLatin1(file.readAll()).simplified().section(' ', 0, 0).toInt(&read)
                        : 0;
    return read ? first : 32768;
}

/// A free loopback port below that range, other than `besides`: a server started again on its folder comes back on the
/// port that it had, and one that the system handed out could have gone to any program's connection meanwhile. 0 (any
/// free port) when the range leaves no such port.
int freePortBelowTheEphemeralRange(std::mt19937& pick, int besides)
{
    constexpr int kLowest = 10000;
    const int end = ephemeralPortsFrom();
    if (end <= kLowest)
        return 0;
    for (int tries = 0; tries < 200; ++tries) {
        const int port = std::uniform_int_distribution<int>(kLowest, end - 1)(pick);
        if (port == besides)
            continue;
        const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (probe < 0)
            return 0;
        const sockaddr_in address {
            .sin_family = AF_INET, .sin_port = htons(quint16(port)), .sin_addr = {htonl(INADDR_LOOPBACK)}};
        const bool free = bind(probe, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        close(probe);
        if (free)
            return port;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    int port = -1;
    std::vector<std::pair<QString, QString>> accounts;
    QString folder;
    while (!arguments.isEmpty()) {
        const QString argument = arguments.takeFirst();
        if (argument == "-h" || argument == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (argument == "--port") {
            bool number = false;
            port = arguments.isEmpty() ? -1 : arguments.takeFirst().toInt(&number);
            if (!number || port < 1 || port > 65535)
                return fail("--port takes a port number from 1 to 65535 (see --help)");
        } else if (argument == "--account") {
            const QString value = arguments.isEmpty() ? QString() : arguments.takeFirst();
            const QString email = value.section(':', 0, 0);
            const QString password = value.section(':', 1);
            if (email.isEmpty() || password.isEmpty())
                return fail("--account takes EMAIL:PASSWORD (see --help)");
            accounts.emplace_back(email, password);
        } else if (argument.startsWith('-')) {
            return fail(QString("unknown option %1 (see --help)").arg(argument));
        } else if (!folder.isEmpty()) {
            return fail(QString("one folder only: %1 and %2 (see --help)").arg(folder, argument));
        } else {
            folder = argument;
        }
    }
    if (folder.isEmpty())
        return fail("no folder given (see --help)");
    if (!QDir().mkpath(folder))
        return fail(QString("cannot make the folder %1").arg(folder));
    // Other local users may reach the authority and server.json by name, which a client on the machine reads, but
    // not list the folder; what it keeps besides is the owner's only.
    if (!QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                           | QFileDevice::ExeGroup | QFileDevice::ExeOther))
        return fail(QString("cannot set the mode of the folder %1").arg(folder));
    const QDir dir(folder);

    // The ports of an earlier run, unless --port names another.
    const QJsonObject earlier = QJsonDocument::fromJson(readAll(dir.filePath("server.json"))).object();
    if (port < 0)
        port = earlier["port"].toInt(0);
    int storagePort = earlier["storage_port"].toInt(0);
    std::mt19937 pick(std::random_device {}());
    if (port == 0)
        port = freePortBelowTheEphemeralRange(pick, storagePort);
    if (storagePort == 0)
        storagePort = freePortBelowTheEphemeralRange(pick, port);

    std::unique_ptr<SyncServerStandIn> server;
    try {
        // It listens at once, and clients that were waiting for it come back at once: they are held until it has
        // taken up what it kept.
        server = std::make_unique<SyncServerStandIn>(port, storagePort, keptIdentity(dir), true);
    } catch (const std::exception& error) {
        return fail(error.what());
    }
    // A server that runs for long keeps no record of every request.
    server->keepRequests(false);
    server->storage().recommendedPartSize = 100 * 1000 * 1000;
    for (const auto& [email, password] : accounts)
        server->addAccount(email, password);
    if (QString error; !server->keepIn(folder, error))
        return fail(error);
    if (server->accounts().isEmpty())
        server->addAccount("user@example.com", "password");
    const QString email = accounts.empty() ? server->accounts().first() : accounts.front().first;

    const LoopbackTlsIdentity& identity = server->identity();
    const QString caFile = QFileInfo(dir.filePath("ca.pem")).absoluteFilePath();
    const QUrl storage = server->storage().url();
    const QJsonObject info {{"server", server->serverName()},
                            {"port", server->url().port()},
                            {"storage_url", storage.toString()},
                            {"storage_port", storage.port()},
                            {"ca_file", caFile},
                            {"email", email}};
    if (!writeFile(caFile, identity.caCertificatePem, false)
        || !writeFile(dir.filePath("server-certificate.pem"), identity.serverCertificatePem, false)
        || !writeFile(dir.filePath("server-key.pem"), identity.serverKeyPem, true)
        || !writeFile(dir.filePath("server.json"), QJsonDocument(info).toJson(), false))
        return fail(QString("cannot write into %1").arg(folder));
    // A client that has read the line below may stop the server at once: the signals are caught before it goes out.
    std::signal(SIGINT, stop);
    std::signal(SIGTERM, stop);
    std::printf("kxsyncserver: serving %s (storage %s)\n", qPrintable(server->url().toString()),
                qPrintable(storage.toString()));
    std::fflush(stdout);
    while (!sStop)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::printf("kxsyncserver: stopped after %lld connections (storage %lld)\n",
                static_cast<long long>(server->connectionCount()),
                static_cast<long long>(server->storage().connectionCount()));
    return 0;
}
