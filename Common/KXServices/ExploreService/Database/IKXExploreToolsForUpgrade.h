#pragma once

#include <QDateTime>

/// What the host tells the upgrade of an old catalog.
class IKXExploreToolsForUpgrade {
public:
    virtual ~IKXExploreToolsForUpgrade() = default;

    /// When the item was last worked on. Of several items for one file, the most recent survives.
    virtual QDateTime dateForGuid(const QString& guid) = 0;
};
