#pragma once

#include <QString>

class KXCoreStackChangeMsg;

/// The parameters of a named reset of a bundle.
class KXCoreStackResetNameParams {
public:
    bool useCurrentProcessVersion = false;
    KXCoreStackChangeMsg* changeMsg = nullptr; ///< Borrowed; may be null.
    QString name;                              ///< The name of the settings to reset to.

    void setName(const QString& resetName) { name = resetName; }
};

/// The parameters of a snapshot reload of a bundle.
class KXCoreStackReloadSnapShotParams {
public:
    KXCoreStackChangeMsg* changeMsg = nullptr; ///< Borrowed; may be null.
    /// Set when the snapshot is applied as a merge: the bundle keeps its present bilateral version.
    bool keepBilateralVersion = false;
    /// Set when the snapshot is applied as a reset.
    bool reset = false;
};
