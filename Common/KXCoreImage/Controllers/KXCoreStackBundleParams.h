#pragma once

class KXCoreStackChangeMsg;

/// The parameters of a named reset of a bundle.
class KXCoreStackResetNameParams {
public:
    bool useCurrentProcessVersion = false;
    KXCoreStackChangeMsg* changeMsg = nullptr; ///< Borrowed; may be null.
};

/// The parameters of a snapshot reload of a bundle.
class KXCoreStackReloadSnapShotParams {
public:
    KXCoreStackChangeMsg* changeMsg = nullptr; ///< Borrowed; may be null.
    bool keepBilateralVersion = false;
};
