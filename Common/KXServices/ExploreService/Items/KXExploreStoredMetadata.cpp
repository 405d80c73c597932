#include "Common/KXServices/ExploreService/Items/KXExploreStoredMetadata.h"

#include "Common/KXServices/ExploreService/Items/KXExploreLockStripes.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePersistableStream.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Platform/Core/KXErrors.h"

#include <mutex>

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
    if (mKept.load(std::memory_order_relaxed))
        decodeKept();
    return mRecord.load(std::memory_order_acquire);
}

void KXExploreStoredMetadata::decodeKept() const
{
    // The fields were read once already, when the item was, so they decode as they did then.
    auto record = KXAdopt(new KXExploreMetadataProperties);
    KXExplorePersistableStream stream(mFields.constData(), size_t(mFields.size()));
    int tag = 0;
    while (stream.readNextTag(tag)) {
        bool handled = false;
        record->readBytesSelf(stream, tag, handled);
    }
    // A record whose item was not read whole was never indexed.
    if (mFinished)
        record->computeSearchableText();
    if (KXExploreMetadataProperties* before = mRecord.exchange(record.detach(), std::memory_order_acq_rel))
        before->Release();
    mFields = QByteArray();
    mKept.store(false, std::memory_order_release);
}

KXExploreStoredMetadata& KXExploreStoredMetadata::operator=(KXSharedPtrCpp<KXExploreMetadataProperties> record)
{
    const std::lock_guard guard(KXExploreLockStripes::of(this));
    if (KXExploreMetadataProperties* before = mRecord.exchange(record.detach(), std::memory_order_acq_rel))
        before->Release();
    mFields = QByteArray();
    mKept.store(false, std::memory_order_release);
    return *this;
}

int KXExploreStoredMetadata::readField(KXExplorePersistableStream& stream, int tag, bool& handled)
{
    handled = false;
    if (!stream.readsInPlace() || decoded()) {
        if (!get())
            *this = KXAdopt(new KXExploreMetadataProperties);
        return get()->readBytesSelf(stream, tag, handled);
    }
    // The item is being read and not yet shared, so no stripe is taken.
    const char* start = stream.cursor() - sizeof(qint32);
    KX_TRY(scratchRecord().readBytesSelf(stream, tag, handled));
    if (handled)
        mFields.append(start, qsizetype(stream.cursor() - start));
    mKept.store(true, std::memory_order_release);
    return kKXNoError;
}

void KXExploreStoredMetadata::finishReading()
{
    if (KXExploreMetadataProperties* record = decoded())
        record->computeSearchableText();
    else if (mKept.load(std::memory_order_acquire))
        mFields.squeeze();
    mFinished = true;
}
