#pragma once

#include "Common/Utilities/KXQtServerMsg.h"
#include "Platform/Foundation/CFBase.h"
#include "Platform/System/KXServiceAnnouncement.h"

#include <QObject>

/// Lets other programs talk to the running application over HTTP. The host calls `initialize` and `startListening`,
/// and answers `serverRequest`. Only programs on this computer can connect, unless the host calls `publish`.
class KXQtServer : public QObject {
    Q_OBJECT

public:
    explicit KXQtServer(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    static KXQtServer* sharedInstance();

    /// Local clients find the port under `productKey`, with `KXUtilsReadServerData`. A second call makes a new server
    /// and stops the one that it replaces.
    int initialize(CFStringRef productKey);
    int startListening();
    uint16_t listeningPort() const;

    /// Announces the listening server on the local network, and opens it to other computers. With `mayRename`, a name
    /// that is taken gives way to a numbered one. Fails, and opens nothing, where service discovery isn't running.
    int publish(CFStringRef name, CFStringRef type, CFStringRef domain, bool mayRename);

    /// Removes the record of the port. The server runs on until it is destroyed.
    int shutdown();

signals:
    /// For the host's own use; the library never emits it.
    void serverConnectionAdded(const KXQtServerMsg& message);

    /// Emitted on the server's thread. The response is sent when the signal returns, so connect directly or blocking.
    void serverRequest(const KXQtServerMsg& message);

protected:
    void setProductKey(CFStringRef productKey);

    static int createConnectionCB(__KXServerConnection* connection, __KXHttpMessage* request, void* server);
    int createConnection(__KXServerConnection* connection, __KXHttpMessage* request);
    static void connectionDidEndCB(__KXServerConnection* connection, void* server);
    void connectionDidEnd(__KXServerConnection* connection);
    static int handleRequestCB(__KXServerConnection* connection, __KXHttpMessage* request, void* server);
    int handleRequest(__KXServerConnection* connection, __KXHttpMessage* request);

private:
    QString mProductKey;
    KXSharedPtrC<__KXServer> mServer;
    KXServiceAnnouncement mAnnouncement;
};
