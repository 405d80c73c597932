#pragma once

#include "Platform/Core/CBaseCore.h"

#include <memory>

class KXCoreMLTensor;
class KXQtPath;
class QString;

namespace leveldb {
class DB;
}

/// The photos' image embeddings, by guid. They can be computed again, so a store that is beyond repair is replaced.
///
/// Any thread may read and write, but not during `open` or `close`.
class KXFeatureVectorDB : public CBaseCore {
public:
    /// Closed until the host opens it.
    static KXFeatureVectorDB* sharedInstance();

    KXFeatureVectorDB();
    ~KXFeatureVectorDB() override;

    int open(const KXQtPath& folder);
    void close();

    bool exists(const QString& key) const;
    /// Leaves `tensor` alone when there is no record, which is no failure.
    int get(const QString& key, KXCoreMLTensor& tensor) const;
    int put(const QString& key, const KXCoreMLTensor& tensor);

private:
    std::unique_ptr<leveldb::DB> mEngine;
};
