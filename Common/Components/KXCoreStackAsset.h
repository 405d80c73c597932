#pragma once

#include "Platform/Core/KXProduct.h"

#include <QString>

#include <cstdint>

/// A downloadable asset that a document needs, as its filters and controllers report it. The component manager
/// installs it, so the record lies with the manager, below the filters that name one.
struct t_KXCoreStackAsset {
    uint8_t factory = 0; ///< Whether it is factory content rather than the user's own.
    KXProductSupportType type = kKXProductSupportNone;
    QString name; ///< The asset's name, or its path relative to the folder of its kind.
};
