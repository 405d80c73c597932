#pragma once

#include "Common/KXServices/CloudConnect/KXCloudConnect.h"

/// The host's maker of editable proxies for the sync, whose bytes the sync uploads: a JPEG, PNG, TIFF or HEIC photo's
/// own file with its metadata marking it as a single-photo document, so that it weighs what the photo does; any other
/// photo (a RAW file developed) opened as a document and its picture written as a JPEG file with the same marks. Only
/// photos of the host's own catalog are opened, at the path that the catalog holds for them. Called on the sync's
/// threads, several at once.
KXCloudConnect::ProxyCreator makeHostProxyCreator();
