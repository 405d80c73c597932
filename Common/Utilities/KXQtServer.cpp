#include "Common/Utilities/KXQtServer.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFString.h"

namespace {

constexpr const char* kLogOrigin = "KXQtServer";

int logged(int status, const char* message)
{
    if (status != kKXNoError) {
        KXLogWithParams(kKXLogLevelError, kLogOrigin, status, "%s", message);
    }
    return status;
}

} // namespace

KXQtServer* KXQtServer::sharedInstance()
{
    static auto* server = new KXQtServer;
    return server;
}

int KXQtServer::initialize(CFStringRef productKey)
{
    setProductKey(productKey);
    mServer = KXServerCreate();
    if (const int status = logged(KXServerInitialize(mServer), "KXQtServer::initialize"))
        return status;
    KXServerSetConnectionCreateCB(mServer, createConnectionCB, this);
    return kKXNoError;
}

int KXQtServer::startListening()
{
    if (const int status
        = logged(KXServerStartListening(mServer), "KXQtServer::startListening KXServerStartListening failed"))
        return status;
    KXLogWithParams(kKXLogLevelInfo, kLogOrigin, kKXNoError, "KXQtServer listening on %d", listeningPort());
    return logged(KXUtilsWriteServerData(mProductKey, listeningPort()),
                  "KXQtServer::startListening KXUtilsWriteServerData failed");
}

uint16_t KXQtServer::listeningPort() const
{
    return KXServerGetListeningPort(mServer);
}

int KXQtServer::publish(CFStringRef name, CFStringRef type, CFStringRef domain, bool mayRename)
{
    const uint16_t port = listeningPort();
    KX_TRY(mAnnouncement.announce(CFStringToQString(name), CFStringToQString(type), CFStringToQString(domain), port,
                                  mayRename));
    // Before startListening the announcement carries port 0 as read, and there is no server yet to open.
    if (port == 0)
        return kKXNoError;
    const int status = KXServerAcceptRemoteConnections(mServer);
    if (status != kKXNoError) {
        mAnnouncement.withdraw();
    }
    return status;
}

int KXQtServer::shutdown()
{
    if (!mProductKey.isEmpty()) {
        KXUtilsDeleteServerData(mProductKey);
    }
    return kKXNoError;
}

void KXQtServer::setProductKey(CFStringRef productKey)
{
    mProductKey = CFStringToQString(productKey);
}

int KXQtServer::createConnectionCB(__KXServerConnection* connection, __KXHttpMessage* request, void* server)
{
    return static_cast<KXQtServer*>(server)->createConnection(connection, request);
}

int KXQtServer::createConnection(__KXServerConnection* connection, __KXHttpMessage*)
{
    KXServerConnectionSetCallbacks(
        connection, {.version = 0, .handleRequest = handleRequestCB, .didEnd = connectionDidEndCB, .context = this});
    return kKXNoError;
}

void KXQtServer::connectionDidEndCB(__KXServerConnection*, void*) {}

void KXQtServer::connectionDidEnd(__KXServerConnection*) {}

int KXQtServer::handleRequestCB(__KXServerConnection* connection, __KXHttpMessage* request, void* server)
{
    return static_cast<KXQtServer*>(server)->handleRequest(connection, request);
}

int KXQtServer::handleRequest(__KXServerConnection* connection, __KXHttpMessage* request)
{
    const KXSharedPtrC<__KXHttpMessage> response = KXHttpMessageCreateResponse();
    KXQtServerMsg message;
    message.setRequest(request);
    message.setResponse(response);
    message.setConnection(connection);
    emit serverRequest(message);
    return KXHttpMessageSendResponse(request, response);
}
