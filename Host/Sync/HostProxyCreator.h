#pragma once

#include "Common/KXServices/CloudConnect/KXCloudConnect.h"

/// The host's maker of editable proxies for the sync: the photo's file opened as a document and written in the
/// editable document format, whose bytes the sync uploads. Only photos of the host's own catalog are opened, at the
/// path that the catalog holds for them. Called on the sync's threads, several at once.
KXCloudConnect::ProxyCreator makeHostProxyCreator();
