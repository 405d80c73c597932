#pragma once

#include "Platform/Core/KXHttpMessage.h"

#include <QString>

#include <cstdint>

/// An HTTP/1.1 server on a thread of its own, where it runs every callback. It listens on loopback only, until it is
/// told to accept other computers. Set it up, and release it, from another thread.
struct __KXServer;

/// One client's connection.
struct __KXServerConnection;

struct KXServerConnectionCallbacks {
    int version = 0;
    /// Answers with `KXHttpMessageSendResponse`. A request that is left unanswered gets status 500.
    int (*handleRequest)(__KXServerConnection* connection, __KXHttpMessage* request, void* context) = nullptr;
    void (*didEnd)(__KXServerConnection* connection, void* context) = nullptr;
    void* context = nullptr;
};

/// Called with a connection's first request, before it is handled. A failure refuses the request with status 500.
using KXServerConnectionCreateCB = int (*)(__KXServerConnection* connection, __KXHttpMessage* request, void* context);

KXSharedPtrC<__KXServer> KXServerCreate();
/// Starts the server's thread.
int KXServerInitialize(__KXServer* server);
void KXServerSetConnectionCreateCB(__KXServer* server, KXServerConnectionCreateCB callback, void* context);
/// With port 0 the system picks a free one.
int KXServerStartListening(__KXServer* server, uint16_t port = 0);
/// 0 unless the server listens.
uint16_t KXServerGetListeningPort(__KXServer* server);
/// Opens the listening port on every interface.
int KXServerAcceptRemoteConnections(__KXServer* server);

void KXServerConnectionSetCallbacks(__KXServerConnection* connection, const KXServerConnectionCallbacks& callbacks);
QString KXServerConnectionGetPeerAddress(__KXServerConnection* connection);

// The record, in the user's data folder, through which local clients find the port of a product's server.
int KXUtilsWriteServerData(const QString& productKey, uint16_t port);
int KXUtilsReadServerData(const QString& productKey, uint16_t& port);
void KXUtilsDeleteServerData(const QString& productKey);
