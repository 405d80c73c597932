// The stand-in sync server as a program: two catalogs can be synced by hand through it with `kxhost sync`.
#include "Tests/Support/SyncServerStandIn.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>
#include <cstdio>

namespace {

// A signal handler may portably write only a few kinds of object, and this type is one of them;
// volatile makes the loop in `main` read it anew each time.
volatile std::sig_atomic_t sStop = 0;

// Only sets the flag, so that the server is torn down by the normal return from `main` and not
// inside a signal handler.
void stop(int)
{
    sStop = 1;
}

int usage()
{
    std::fprintf(stderr, "usage: kxsyncserver [--port N] [--account EMAIL:PASSWORD] DIR\n"
                         "  serves the sync protocol on https://127.0.0.1:N; writes DIR/ca.pem (the authority that\n"
                         "  clients must trust) and DIR/server.json (the server name and the storage URL)\n");
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QStringList arguments = application.arguments().mid(1);
    int port = 0;
    QString email = "user@example.com";
    QString password = "password";
    QString folder;
    // An option that lacks its value matches neither of the first two branches and ends in the
    // usage text, as does a second folder.
    while (!arguments.isEmpty()) {
        const QString argument = arguments.takeFirst();
        if (argument == "--port" && !arguments.isEmpty()) {
            port = arguments.takeFirst().toInt();
        } else if (argument == "--account" && !arguments.isEmpty()) {
            const QString value = arguments.takeFirst();
            // Only the first colon divides: "a:b:c" gives the account "a" and the password "b:c".
            email = value.section(':', 0, 0);
            password = value.section(':', 1);
        } else if (argument == "--help" || argument.startsWith("--") || !folder.isEmpty()) {
            return usage();
        } else {
            folder = argument;
        }
    }
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return usage();

    SyncServerStandIn server(port);
    server.addAccount(email, password);
    const QString caFile = QDir(folder).filePath("ca.pem");
    QFile description(QDir(folder).filePath("server.json"));
    const QJsonObject info {{"server", server.serverName()},
                            {"storage_url", server.storage().url().toString()},
                            {"ca_file", caFile},
                            {"email", email}};
    if (!server.writeCaFile(caFile) || !description.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || description.write(QJsonDocument(info).toJson()) < 0) {
        std::fprintf(stderr, "kxsyncserver: cannot write into %s\n", qPrintable(folder));
        return 1;
    }
    // Closed before the line below is printed, so whoever waits for that line finds the whole
    // description on disk.
    description.close();
    std::printf("kxsyncserver: serving %s (storage %s)\n", qPrintable(server.url().toString()),
                qPrintable(server.storage().url().toString()));
    // Into a pipe, stdout is buffered, and the line would otherwise stay there while the loop
    // runs.
    std::fflush(stdout);
    std::signal(SIGINT, stop);
    std::signal(SIGTERM, stop);
    // The application's event loop isn't run here; this thread only looks for the flag, about ten
    // times a second.
    while (!sStop)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}
