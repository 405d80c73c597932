/*
 * Holds a metadata record in one of two states: raw field bytes, flagged by mKept, or a decoded
 * object in mRecord. While an item is read, readField gathers the bytes field by field and
 * finishReading trims the block. The first get() decodes them under the holder's lock stripe,
 * publishes the object and drops the bytes, while peek() decodes a passing copy and leaves them.
 * Readers test mKept before mRecord and the decoder writes them in the opposite order, so no
 * thread finds the holder empty in between.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreStoredMetadata.h"

#include "Common/KXServices/ExploreService/Items/KXExploreLockStripes.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePersistableStream.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Platform/Core/KXErrors.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

namespace {

/// What a kept field is read into only to find where its value ends: the reading thread's own, never shared.
KXExploreMetadataProperties& scratchRecord()
{
    thread_local KXExploreMetadataProperties scratch;
    return scratch;
}

} // namespace

KXExploreStoredMetadata::~KXExploreStoredMetadata()
{
    // The holder gives back its one reference; kept bytes are freed by their own pointer.
    if (KXExploreMetadataProperties* record = mRecord.load(std::memory_order_acquire))
        record->Release();
}

KXExploreStoredMetadata::operator bool() const
{
    return mKept.load(std::memory_order_acquire) || mRecord.load(std::memory_order_acquire) != nullptr;
}

KXExploreMetadataProperties* KXExploreStoredMetadata::get() const
{
    if (!mKept.load(std::memory_order_acquire))
        return mRecord.load(std::memory_order_acquire);
    const std::lock_guard guard(KXExploreLockStripes::of(this));
    // Another thread may have decoded while this one waited, so the flag is tested again. The lock
    // already orders the memory, so a relaxed load is enough.
    if (mKept.load(std::memory_order_relaxed))
        decodeKept();
    return mRecord.load(std::memory_order_acquire);
}

KXSharedPtrCpp<KXExploreMetadataProperties> KXExploreStoredMetadata::peek() const
{
    if (!mKept.load(std::memory_order_acquire))
        return KXRetain(mRecord.load(std::memory_order_acquire));
    const std::lock_guard guard(KXExploreLockStripes::of(this));
    // The copy is made under the stripe because a get() on another thread would free the bytes
    // being read.
    if (mKept.load(std::memory_order_relaxed))
        return decodeKeptCopy();
    return KXRetain(mRecord.load(std::memory_order_acquire));
}

KXSharedPtrCpp<KXExploreMetadataProperties> KXExploreStoredMetadata::decodeKeptCopy() const
{
    // The fields were read once already, when the item was, so they decode as they did then.
    auto record = KXAdopt(new KXExploreMetadataProperties);
    // The fields start after the four-byte size. Without a block the stream is empty and the
    // result is an empty record, which is what an item has when none of its tags were handled.
    const char* fields = mFields ? mFields.get() + sizeof(uint32_t) : nullptr;
    KXExplorePersistableStream stream(fields, sizeOf(mFields));
    int tag = 0;
    while (stream.readNextTag(tag)) {
        bool handled = false;
        record->readBytesSelf(stream, tag, handled);
    }
    // A record whose item was not read whole was never indexed.
    if (mFinished)
        record->computeSearchableText();
    return record;
}

void KXExploreStoredMetadata::decodeKept() const
{
    auto record = decodeKeptCopy();
    // The record is published first and the flag cleared last with release order, so a thread that
    // sees mKept false also sees the record.
    if (KXExploreMetadataProperties* before = mRecord.exchange(record.detach(), std::memory_order_acq_rel))
        before->Release();
    mFields.reset();
    mCapacity = 0;
    mKept.store(false, std::memory_order_release);
}

uint32_t KXExploreStoredMetadata::sizeOf(const Fields& fields)
{
    uint32_t size = 0;
    if (fields)
        std::memcpy(&size, fields.get(), sizeof(size));
    return size;
}

void KXExploreStoredMetadata::keep(const char* bytes, size_t size, size_t room)
{
    // Kept as a byte array would be: beyond what its size can count, the block can't be had.
    const uint32_t before = sizeOf(mFields);
    constexpr size_t kMost = std::numeric_limits<uint32_t>::max() - sizeof(uint32_t);
    // Subtracting from the limit, rather than adding to the size, keeps the test from overflowing.
    // It also makes sure that the lower bound of the clamp below is not above the upper one.
    if (size > kMost - before)
        throw std::bad_alloc();
    const uint32_t after = before + uint32_t(size);
    if (after > mCapacity) {
        // If the first field takes 20 bytes and 500 are left from its start, the capacity becomes
        // 500. A next field of 30 bytes brings the size to 50 and needs no new block, and fitKept
        // later cuts the capacity to 50.
        const uint32_t capacity = uint32_t(std::clamp<size_t>(before + std::max(size, room), after, kMost));
        char* grown = static_cast<char*>(std::realloc(mFields.get(), sizeof(uint32_t) + capacity));
        // On failure realloc leaves the old block alive and still owned, so the fields kept so far
        // survive the throw. On success the old pointer is no longer valid and must be released,
        // not freed, before the new one is taken.
        if (!grown)
            throw std::bad_alloc();
        (void)mFields.release();
        mFields.reset(grown);
        mCapacity = capacity;
    }
    char* block = mFields.get();
    std::memcpy(block + sizeof(uint32_t) + before, bytes, size);
    // The size goes in last, as a new block has no size in it until then.
    std::memcpy(block, &after, sizeof(after));
}

void KXExploreStoredMetadata::fitKept()
{
    const uint32_t size = sizeOf(mFields);
    if (!mFields || mCapacity == size)
        return;
    // Giving back the end of a block leaves it where it is.
    if (char* fitted = static_cast<char*>(std::realloc(mFields.get(), sizeof(uint32_t) + size))) {
        (void)mFields.release();
        mFields.reset(fitted);
        mCapacity = size;
    }
}

KXExploreStoredMetadata& KXExploreStoredMetadata::operator=(KXSharedPtrCpp<KXExploreMetadataProperties> record)
{
    const std::lock_guard guard(KXExploreLockStripes::of(this));
    // The holder takes over the reference of the argument and gives up the one it had.
    if (KXExploreMetadataProperties* before = mRecord.exchange(record.detach(), std::memory_order_acq_rel))
        before->Release();
    mFields.reset();
    mCapacity = 0;
    mKept.store(false, std::memory_order_release);
    return *this;
}

int KXExploreStoredMetadata::readField(KXExplorePersistableStream& stream, int tag, bool& handled)
{
    handled = false;
    if (!stream.readsInPlace() || decoded()) {
        // get() decodes fields kept earlier, so they end up in the same record as this one. Only a
        // holder with nothing at all is given a new record.
        if (!get())
            *this = KXAdopt(new KXExploreMetadataProperties);
        return get()->readBytesSelf(stream, tag, handled);
    }
    // The item is being read and not yet shared, so no stripe is taken.
    const char* start = stream.cursor() - sizeof(qint32);
    // The tag is already behind the cursor, so the start steps back over it; decoding needs tag
    // and value together. Reading into the scratch record moves the cursor to the end of the
    // value, and a failed read returns before anything is kept.
    KX_TRY(scratchRecord().readBytesSelf(stream, tag, handled));
    if (handled)
        keep(start, size_t(stream.cursor() - start), size_t(stream.end() - start));
    // Set even for a tag that was not handled, since the decoding branch above also creates a
    // record before it knows.
    mKept.store(true, std::memory_order_release);
    return kKXNoError;
}

void KXExploreStoredMetadata::finishReading()
{
    fitKept();
    // Asking decoded() rather than get() keeps this from decoding the bytes; for those, mFinished
    // has the text made later.
    if (KXExploreMetadataProperties* record = decoded())
        record->computeSearchableText();
    mFinished = true;
}
