#pragma once

#include "Platform/Core/KXProgress.h"

#include <QString>

#include <functional>

class KXCloudConnect;

/// How a wait for the sync ended.
enum class HostSyncWait {
    kIdle,        ///< The sync has nothing left to do.
    kTimedOut,    ///< The time that the user gave ran out first.
    kUnreachable, ///< The server stopped answering while the sync still had work for it.
    kStopped,     ///< The progress was cancelled: a signal asked the run to stop.
};

/// Asks the sync server for any answer at all; empty when one came, else why none did.
using HostServerProbe = std::function<QString()>;

/// Waits, as long as the user lets the sync run, until the sync of the catalog is idle: its control center shows it
/// ready, with no photo's upload queued and no job run for a moment, and the poller has taken in the server's
/// messages. The poller goes at the server's fast pace meanwhile. Once a job of the sync has failed, `probe` asks
/// whether the server still answers: a server that gives no answer for a few seconds ends the wait at once, with
/// `why` saying what the last probe met, where waiting on could only run out the user's time. A wait that runs out
/// while the account's storage is full says so in `why`. A cancel of `progress` ends it within a turn. Called on the
/// host's own thread, after the login.
HostSyncWait waitUntilSyncIdle(KXCloudConnect& facade, int timeoutMs, const HostServerProbe& probe, QString& why,
                               __KXProgress* progress = nullptr);

/// What keeps the sync from being idle, for the line of a wait that ran out: the queued jobs by what they do, with the
/// retries that they have had, the running ones, and the server's messages not yet read. Empty when nothing is left.
QString whatStillWaits(KXCloudConnect& facade);
