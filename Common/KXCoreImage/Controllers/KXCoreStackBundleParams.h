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
    bool keepBilateralVersion = false;
};
