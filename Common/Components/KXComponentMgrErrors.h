#pragma once

/// Status codes of the component manager, beside those of `KXErrorStatus`.
enum KXComponentMgrStatus : int {
    /// The component server's manifest is of another version of its interface.
    kKXErrManifestVersion = 1124,
    /// The component server found the request malformed (400).
    kKXErrManifestRequest = 1125,
    /// The component server could not be reached for a reason other than a time-out or an unknown host.
    kKXErrServerUnreachable = 1126,
    /// The component server has no manifest for this product (404).
    kKXErrManifestNotFound = 1127,
    /// No asset of a request fits this system, or the server has no file at an asset's address. The model store
    /// gives it when no model asset suits a device.
    kKXErrNoSuitableAsset = 1128,
    /// An asset type whose files lie among the extras has no support folder.
    kKXErrNoSupportType = 1130,
    /// Downloaded bytes that don't match their checksum.
    kKXErrChecksumMismatch = 1132,
    /// No reply, and the network is disconnected.
    kKXErrNetworkDisconnected = 1135,
};
