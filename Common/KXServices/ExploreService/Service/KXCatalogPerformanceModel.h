#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/KXServices/ExploreService/Sources/ICatalogPerformanceModel.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>

#include <map>

class KXQtPath;

/// While switched on, collects timing records of cataloging per photo, and writes them as a CSV report. Any thread
/// may call; everything, the whole report included, runs under one mutex.
class KXCatalogPerformanceModel final : public ICatalogPerformanceModel {
public:
    /// The name of the report in the user's desktop folder.
    static constexpr const char* kReportFileName = "CatalogPerformance.csv";

    KXCatalogPerformanceModel();

    void addPerformanceRecord(const KXExploreKey& key, const KXCatalogPerformanceRecord& record) override;
    void setAnalysisTimes(const KXExploreKey& key, const KXExploreCatalogPipelineTimings& times) override;

    void setEnabled(bool enabled);
    bool isEnabled() const;
    /// Replaces the file with the report. Writes nothing while switched off or without the catalog service, and
    /// returns 0 then; 1003 when the file can't be written.
    int writeCsv(const KXQtPath& path);

    /// A copy of the key's records, in arrival order.
    QList<KXCatalogPerformanceRecord> records(const KXExploreKey& key) const;

private:
    mutable QMutex mMutex;
    bool mEnabled = false;                                              // Guarded by `mMutex`.
    QElapsedTimer mUptime;                                              // Guarded by `mMutex`.
    std::map<KXExploreKey, QList<KXCatalogPerformanceRecord>> mRecords; // Guarded by `mMutex`.
};
