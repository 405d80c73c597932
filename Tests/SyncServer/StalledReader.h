#pragma once

#include <QTcpSocket>
#include <QUrl>

#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

/// A connection that sends a request for a large reply and never reads it. Its receive buffers, the system's and Qt's,
/// are small, so that they hold little of what the server sends before the server's writes wait, even while an event
/// loop runs.
inline std::unique_ptr<QTcpSocket> stalledReader(const QUrl& server, const QByteArray& request)
{
    const int descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
    const int small = 16 * 1024;
    setsockopt(descriptor, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address {
        .sin_family = AF_INET, .sin_port = htons(quint16(server.port())), .sin_addr = {htonl(INADDR_LOOPBACK)}};
    auto socket = std::make_unique<QTcpSocket>();
    socket->setReadBufferSize(small);
    if (::connect(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || !socket->setSocketDescriptor(descriptor)) {
        ::close(descriptor);
        return nullptr;
    }
    socket->write(request);
    socket->flush();
    return socket;
}
