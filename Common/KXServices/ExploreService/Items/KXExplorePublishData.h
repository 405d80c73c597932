#pragma once

#include <QDateTime>
#include <QString>

/// Where and when a catalog item was published.
struct KXExplorePublishData {
    /// The publishing services number themselves.
    enum PublishService : int {
        kPublishServiceNone = 0,
    };

    QString id; ///< The item's identifier at the service.
    PublishService service = kPublishServiceNone;
    QString url;
    QDateTime ts;

    bool operator==(const KXExplorePublishData&) const = default;
};
