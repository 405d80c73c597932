#pragma once

#include "Common/KXServices/CloudConnect/KXCloudConnect.h"

/// What the tests do to the sync facade that no host does: a test program starts many facades, one after another, in
/// one process.
struct KXCloudConnectTestAccess {
    /// Lets every facade of the process go, as the end of the process does: the next `startup` makes a new one. A
    /// facade that still runs is stopped first.
    static void release() { KXCloudConnect::releaseInstances(); }
};

/// Stops the sync of the process as its host does (`shutdown`) and ends it as the end of the process would, so that
/// the next `startup` begins anew; nothing happens before the first `startup`.
inline void endSyncProcess()
{
    if (KXCloudConnect* facade = KXCloudConnect::sharedInstance())
        facade->shutdown();
    KXCloudConnectTestAccess::release();
}
