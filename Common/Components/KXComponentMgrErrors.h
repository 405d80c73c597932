#pragma once

/// Status codes of the component manager, beside those of `KXErrorStatus`.
enum KXComponentMgrStatus : int {
    /// No asset of a request fits this system. The model store gives it when no model asset suits a device.
    kKXErrNoSuitableAsset = 1128,
};
