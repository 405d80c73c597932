#pragma once

class KXCloudConnect;

/// Waits, as long as the user lets the sync run, until the sync of the catalog is idle: its control center shows it
/// ready, with no photo's upload queued and no job run for a moment, and the poller has taken in
/// the server's messages. The poller goes at the server's fast pace meanwhile. False when `timeoutMs` runs out first.
/// Called on the host's own thread, after the login.
bool waitUntilSyncIdle(KXCloudConnect& facade, int timeoutMs);
