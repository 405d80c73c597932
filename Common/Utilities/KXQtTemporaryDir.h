#pragma once

#include "Common/Utilities/KXQtPath.h"

#include <QTemporaryDir>

/// A temporary folder that is removed, with all that is in it, when the object is destroyed.
class KXQtTemporaryDir {
public:
    /// When no folder could be made, the system's temporary folder itself, which is never removed.
    KXQtPath getTemporaryPath() const;

private:
    QTemporaryDir mFolder;
};
