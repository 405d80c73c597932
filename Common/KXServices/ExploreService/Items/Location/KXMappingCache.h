#pragma once

#include "Common/KXServices/ExploreService/Items/Location/KXMappingService.h"

#include <memory>

namespace leveldb {
class DB;
}

/// The place names of the positions that were asked about, in a small database. Once open, any thread may use it.
class KXMappingCache : public CBaseCore {
public:
    KXMappingCache();
    ~KXMappingCache() override;

    int open(const KXQtPath& folder);
    bool isOpen() const { return mDatabase != nullptr; }

    /// The names of some stored position within 200 metres; empty when there is none. Reads the whole database.
    int lookup(const QGeoCoordinate& position, KXMappingService::MappingData& data) const;
    int store(const QGeoCoordinate& position, const KXMappingService::MappingData& data);

private:
    std::unique_ptr<leveldb::DB> mDatabase;
};
