#pragma once

#include "Platform/Core/KXServer.h"

#include <QMetaType>

/// A request to the local server, with the response to fill and the connection that it came over. Copies share them.
/// The setters retain, and the getters lend.
class KXQtServerMsg {
public:
    __KXHttpMessage* request() const { return mRequest.get(); }
    __KXHttpMessage* response() const { return mResponse.get(); }
    __KXServerConnection* connection() const { return mConnection.get(); }

    void setRequest(__KXHttpMessage* request) { mRequest = KXRetainC(request); }
    void setResponse(__KXHttpMessage* response) { mResponse = KXRetainC(response); }
    void setConnection(__KXServerConnection* connection) { mConnection = KXRetainC(connection); }

private:
    KXSharedPtrC<__KXServerConnection> mConnection;
    KXSharedPtrC<__KXHttpMessage> mRequest;
    KXSharedPtrC<__KXHttpMessage> mResponse;
};

Q_DECLARE_METATYPE(KXQtServerMsg)
