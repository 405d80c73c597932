#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

/// What installing each start-up scope costs, for the host's question of which one to install.
struct KXComponentMgrInstallSummary {
    struct Volume {
        QString rootPath;
        qint64 bytes = 0;
    };
    struct ScopeSummary {
        qint64 downloadBytes = 0;
        /// The bytes that the assets take once installed.
        qint64 installBytes = 0;
        int assetCount = 0;
        /// The bytes of the missing assets on each volume, by ascending root path; only volumes that get some.
        QList<Volume> volumes;
    };

    ScopeSummary recommended;
    ScopeSummary complete;
    ScopeSummary requiredAndSilent;
};
Q_DECLARE_METATYPE(KXComponentMgrInstallSummary)
