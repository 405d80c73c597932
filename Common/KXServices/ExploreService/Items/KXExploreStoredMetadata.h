#pragma once

#include "Platform/Core/KXSharedPtr.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

class KXExploreMetadataProperties;
class KXExplorePersistableStream;

/// The metadata record of a photo or a video. An item read from the store keeps its record's fields as the bytes that
/// the store gave (each field's tag and value) and decodes them when the record is first asked for: decoded, a record
/// takes some 1.7 KB, and a catalog of a million photos opens without reading the metadata of any.
///
/// What can be seen is the record that decoding at once would have made: a kept record that nothing has asked for is
/// unchanged, and asking for it gives one that is. The holder guards its own decoding, so any thread may ask at any
/// time; replacing the record keeps the locking of the item that holds it.
class KXExploreStoredMetadata {
public:
    KXExploreStoredMetadata() = default;
    ~KXExploreStoredMetadata();
    KXExploreStoredMetadata(const KXExploreStoredMetadata&) = delete;
    KXExploreStoredMetadata& operator=(const KXExploreStoredMetadata&) = delete;

    /// The record, decoded first if it is kept as bytes; null when the item has none. Borrowed.
    KXExploreMetadataProperties* get() const;
    KXExploreMetadataProperties* operator->() const { return get(); }
    /// Whether the item has a record, decoded or not. Decodes nothing.
    explicit operator bool() const;
    /// The record if it has been decoded or given, else null. Decodes nothing: a record still kept as bytes has not
    /// changed, and no one can hold its lock.
    KXExploreMetadataProperties* decoded() const { return mRecord.load(std::memory_order_acquire); }
    /// The record to be read once, with a reference for the caller; null when the item has none. A record still kept
    /// as bytes is decoded for this look alone and stays kept, so that a search of a whole catalog holds no decoded
    /// record afterwards. What it reads is what `get` would give.
    KXSharedPtrCpp<KXExploreMetadataProperties> peek() const;

    /// Replaces the record, and forgets any kept bytes.
    KXExploreStoredMetadata& operator=(KXSharedPtrCpp<KXExploreMetadataProperties> record);

    /// Reads the value of the field `tag` of an item's record, whose tag the stream has just read, as the record's own
    /// `readBytesSelf` does. The item then has a record, as it would with a decoded one. A stream that reads its bytes
    /// in place and a holder with no decoded record keep the field's bytes for later; otherwise the field is decoded
    /// into the record at once.
    int readField(KXExplorePersistableStream& stream, int tag, bool& handled);
    /// Ends the read of a record: a decoded record makes its searchable text.
    void finishReading();

private:
    struct Free {
        void operator()(char* bytes) const { std::free(bytes); }
    };
    /// A block of kept fields: their size as a `uint32_t`, then the fields. Allocated to the byte, as a million
    /// photos each keep one.
    using Fields = std::unique_ptr<char, Free>;

    /// Decodes the kept bytes, once; the caller holds the holder's stripe.
    void decodeKept() const;
    /// A record decoded from the kept bytes, which stay; the caller holds the holder's stripe.
    KXSharedPtrCpp<KXExploreMetadataProperties> decodeKeptCopy() const;
    static uint32_t sizeOf(const Fields& fields);
    /// Adds a field's bytes to the kept ones. `room` is what is left of the record from the field on, which bounds
    /// every field that the same read keeps after it: the block is made that big once, rather than grown field by
    /// field, and cut to its fields when the read ends.
    void keep(const char* bytes, size_t size, size_t room);
    /// Cuts the block of kept fields to what they take.
    void fitKept();

    /// One reference, or null.
    mutable std::atomic<KXExploreMetadataProperties*> mRecord = nullptr;
    /// The kept fields, or null, while `mKept` is set; both are written under the holder's stripe once the item is
    /// shared.
    mutable Fields mFields;
    mutable std::atomic<bool> mKept = false;
    /// The item's read ended well: the kept record makes its searchable text when it is decoded.
    bool mFinished = false;
    /// The bytes that the block of kept fields has room for after its size, which is its size once a read has ended.
    mutable uint32_t mCapacity = 0;
};
