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
#include <stdexcept>

namespace {

volatile std::sig_atomic_t sStop = 0;

void stop(int)
{
    sStop = 1;
}

constexpr char kUsage[]
    = "usage: kxsyncserver [--port N] [--account EMAIL:PASSWORD]... DIR\n"
      "  serves the sync protocol on https://127.0.0.1:N (a free port the first time without --port, then the same\n"
      "  one again) and keeps its accounts, records, messages and files in DIR, where a server started again finds\n"
      "  them. Writes DIR/ca.pem (the authority that clients must trust) and DIR/server.json (the server name, the\n"
      "  storage URL, the CA file and the first account's e-mail address). Clients authorize the storage account at\n"
      "  the server's own address too, and its reply sends them on to the storage. Each --account is added beside\n"
      "  the accounts that DIR holds, or takes the password given for one of them; a new DIR without --account has\n"
      "  the account user@example.com:password. SIGINT or SIGTERM stops it.\n";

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
    const int storagePort = earlier["storage_port"].toInt(0);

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
    std::printf("kxsyncserver: serving %s (storage %s)\n", qPrintable(server->url().toString()),
                qPrintable(storage.toString()));
    std::fflush(stdout);
    std::signal(SIGINT, stop);
    std::signal(SIGTERM, stop);
    while (!sStop)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::printf("kxsyncserver: stopped after %lld connections (storage %lld)\n",
                static_cast<long long>(server->connectionCount()),
                static_cast<long long>(server->storage().connectionCount()));
    return 0;
}
