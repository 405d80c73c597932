#pragma once

#include <leveldb/write_batch.h>

#include <string_view>

/// Changes to the catalog's store that are applied together or not at all.
class KXExploreWriteBatch {
public:
    void put(std::string_view key, std::string_view value) { mBatch.Put(slice(key), slice(value)); }
    void remove(std::string_view key) { mBatch.Delete(slice(key)); }
    void clear() { mBatch.Clear(); }
    size_t approximateSize() const { return mBatch.ApproximateSize(); }
    leveldb::WriteBatch* batch() { return &mBatch; }

private:
    static leveldb::Slice slice(std::string_view text) { return {text.data(), text.size()}; }

    leveldb::WriteBatch mBatch;
};
