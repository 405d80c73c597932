#include "Common/Utilities/KXSecretStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* kService = "org.freedesktop.secrets";
constexpr const char* kServicePath = "/org/freedesktop/secrets";
constexpr const char* kServiceInterface = "org.freedesktop.Secret.Service";
constexpr const char* kApplication = "kxphotocore-sync";

/// A secret as the Secret Service carries it: (session, parameters, value, content type).
struct ServiceSecret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

QDBusArgument& operator<<(QDBusArgument& argument, const ServiceSecret& secret)
{
    argument.beginStructure();
    argument << secret.session << secret.parameters << secret.value << secret.contentType;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ServiceSecret& secret)
{
    argument.beginStructure();
    argument >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
    argument.endStructure();
    return argument;
}

QMap<QString, QString> attributesFor(const QString& name)
{
    return {{"application", kApplication}, {"name", name}};
}

} // namespace

Q_DECLARE_METATYPE(ServiceSecret)

KXSecretStore::KXSecretStore(const QString& fallbackFile)
    : mFile(fallbackFile)
{
}

bool KXSecretStore::usesSecretService()
{
    const std::lock_guard lock(mMutex);
    return serviceAvailable();
}

bool KXSecretStore::serviceAvailable()
{
    if (mService < 0) {
        const QDBusConnection bus = QDBusConnection::sessionBus();
        mService = bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kService) ? 1 : 0;
        if (mService)
            qDBusRegisterMetaType<ServiceSecret>();
    }
    return mService == 1;
}

QString KXSecretStore::put(const QString& name, const QString& value)
{
    const std::lock_guard lock(mMutex);
    if (value.isEmpty()) {
        if (serviceAvailable())
            serviceRemove(name);
        QJsonObject secrets = readFile();
        if (secrets.contains(name)) {
            secrets.remove(name);
            writeFile(secrets);
        }
        return {};
    }
    if (serviceAvailable() && servicePut(name, value))
        return kReferencePrefix + name;
    QJsonObject secrets = readFile();
    secrets[name] = value;
    return writeFile(secrets) ? kReferencePrefix + name : QString();
}

QString KXSecretStore::get(const QString& reference)
{
    if (!isReference(reference))
        return {};
    const QString name = reference.mid(int(strlen(kReferencePrefix)));
    const std::lock_guard lock(mMutex);
    if (QString value; serviceAvailable() && serviceGet(name, value))
        return value;
    return readFile()[name].toString();
}

void KXSecretStore::remove(const QString& reference)
{
    if (isReference(reference))
        put(reference.mid(int(strlen(kReferencePrefix))), {});
}

QJsonObject KXSecretStore::readFile() const
{
    QFile file(mFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool KXSecretStore::writeFile(const QJsonObject& secrets) const
{
    QDir().mkpath(QFileInfo(mFile).absolutePath());
    // The file is owner-only from its creation on, which sets no process-wide mask that other threads' files would
    // take; it is written beside its target and renamed over it whole.
    const QByteArray target = QFile::encodeName(mFile);
    QByteArray temporary = target + ".XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    const QByteArray data = QJsonDocument(secrets).toJson(QJsonDocument::Compact);
    bool written = fchmod(fd, S_IRUSR | S_IWUSR) == 0;
    for (qsizetype done = 0; written && done < data.size();) {
        const ssize_t count = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (count < 0 && errno == EINTR)
            continue;
        written = count > 0;
        done += count > 0 ? count : 0;
    }
    written = fsync(fd) == 0 && written;
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        return false;
    }
    return true;
}

bool KXSecretStore::servicePut(const QString& name, const QString& value)
{
    QDBusInterface service(kService, kServicePath, kServiceInterface, QDBusConnection::sessionBus());
    const QDBusMessage opened = service.call("OpenSession", "plain", QVariant::fromValue(QDBusVariant(QString())));
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2)
        return false;
    const QDBusObjectPath session = opened.arguments().at(1).value<QDBusObjectPath>();
    QDBusInterface collection(kService, "/org/freedesktop/secrets/aliases/default", "org.freedesktop.Secret.Collection",
                              QDBusConnection::sessionBus());
    QVariantMap properties;
    properties["org.freedesktop.Secret.Item.Label"] = QString("Sync: ") + name;
    properties["org.freedesktop.Secret.Item.Attributes"] = QVariant::fromValue(attributesFor(name));
    const ServiceSecret secret {session, {}, value.toUtf8(), "text/plain"};
    const QDBusMessage created
        = collection.call("CreateItem", properties, QVariant::fromValue(secret), /*replace=*/true);
    return created.type() == QDBusMessage::ReplyMessage;
}

bool KXSecretStore::serviceGet(const QString& name, QString& value)
{
    QDBusInterface service(kService, kServicePath, kServiceInterface, QDBusConnection::sessionBus());
    const QDBusMessage found = service.call("SearchItems", QVariant::fromValue(attributesFor(name)));
    if (found.type() != QDBusMessage::ReplyMessage || found.arguments().isEmpty())
        return false;
    const auto unlocked = qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(0));
    if (unlocked.isEmpty())
        return false;
    const QDBusMessage opened = service.call("OpenSession", "plain", QVariant::fromValue(QDBusVariant(QString())));
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2)
        return false;
    QDBusInterface item(kService, unlocked.first().path(), "org.freedesktop.Secret.Item",
                        QDBusConnection::sessionBus());
    const QDBusMessage read
        = item.call("GetSecret", QVariant::fromValue(opened.arguments().at(1).value<QDBusObjectPath>()));
    if (read.type() != QDBusMessage::ReplyMessage || read.arguments().isEmpty())
        return false;
    value = QString::fromUtf8(qdbus_cast<ServiceSecret>(read.arguments().at(0)).value);
    return true;
}

void KXSecretStore::serviceRemove(const QString& name)
{
    QDBusInterface service(kService, kServicePath, kServiceInterface, QDBusConnection::sessionBus());
    const QDBusMessage found = service.call("SearchItems", QVariant::fromValue(attributesFor(name)));
    if (found.type() != QDBusMessage::ReplyMessage || found.arguments().isEmpty())
        return;
    for (const QDBusObjectPath& path : qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(0))) {
        QDBusInterface item(kService, path.path(), "org.freedesktop.Secret.Item", QDBusConnection::sessionBus());
        item.call("Delete");
    }
}
