/*
 * Adds up the manager's images, textures and buffers and turns the totals into text for logs and
 * dumps. Byte totals come from walking the lists anew, while the peak and the hit counts are
 * running counters. Public methods take the mutex and hand over to their underscored counterparts,
 * which rely on the caller holding it; `dump` and its helpers rely on that too. Pressure tracing
 * captures a snapshot, runs a step, captures another and logs both with their difference.
 * Snapshots and dumps list usages in one shared index order, so their rows correspond.
 */
#include "Common/KXCoreImage/GPU/KXGPUMemoryMgr.h"

#include "Common/KXCoreImage/GPU/KXGPUBufferInfo.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXStopwatch.h"

namespace {

using Snapshot = KXGPUMemoryUsageSnapshot;

const char* usageNameAt(size_t index)
{
    return KXGPUTextureUsageName(KXGPUMemoryMgr::textureUsageForSnapshotIndex(index));
}

// Memory classes are listed by their plain enum values, unlike usages, which go through an index
// mapping. The index must be below `kMemoryClassCount`.
const char* memoryClassNameAt(size_t index)
{
    return KXGPUMemoryClassName(static_cast<KXGPUMemoryClass>(index));
}

// Puts the separator before each item but the first, so none trails: three items a, b, c with ", "
// give "a, b, c". A count of 0 gives an empty string.
std::string joined(size_t count, const char* separator, const std::function<std::string(size_t index)>& item)
{
    std::string text;
    for (size_t index = 0; index < count; ++index)
        text += (index == 0 ? "" : separator) + item(index);
    return text;
}

float megabytesBetween(uint64_t before, uint64_t after)
{
    // The unsigned difference wraps when memory has shrunk, and the signed cast turns it back into
    // a negative number: from 5 to 3 bytes wraps to 2^64 - 2, which reads as -2. Without the cast
    // a drop would show as a huge rise.
    return KXGPUMegabytes(static_cast<int64_t>(after - before));
}

// Passing null for a %s is undefined, so labels from callers go through here first. An empty
// string isn't replaced.
const char* orElse(const char* text, const char* fallback)
{
    return text ? text : fallback;
}

} // namespace

// Counts one item per call even if it has 0 bytes, so the count tells how many items there are,
// not how many take memory.
void KXGPUMemoryMgr::Totals::add(uint64_t moreBytes)
{
    bytes += moreBytes;
    ++count;
}

// The pointers carry no references. They stay valid only while the caller holds the mutex, because
// a texture must take it to unregister before it goes away. The order is that of the set, by
// address.
std::vector<const KXGPUTexture*> KXGPUMemoryMgr::_liveTextures(KXGPUTextureUsage usage) const
{
    std::vector<const KXGPUTexture*> textures;
    std::ranges::copy_if(mTextures, std::back_inserter(textures), [usage](const KXGPUTexture* texture) {
        return texture->usage() == usage && texture->hasAllocatedTexture();
    });
    return textures;
}

// Adds up what the textures themselves report, not the byte sizes of the images in `mAllocations`,
// so the result needn't agree with the allocated total.
KXGPUMemoryMgr::Totals KXGPUMemoryMgr::_textureUsageTotals(KXGPUTextureUsage usage) const
{
    Totals totals;
    for (const KXGPUTexture* texture : _liveTextures(usage))
        totals.add(texture->vramInBytes());
    return totals;
}

// A pooled image is lent to nobody, so it is counted under the usage it last served. The pool is
// keyed by volume, which means a full walk for each usage.
KXGPUMemoryMgr::Totals KXGPUMemoryMgr::_freePoolLastUsageTotals(KXGPUTextureUsage usage) const
{
    Totals totals;
    for (const auto& [volume, info] : mFreePool) {
        if (info->lastUsage() == usage)
            totals.add(info->byteSize());
    }
    return totals;
}

KXGPUMemoryMgr::Totals KXGPUMemoryMgr::_bufferTotals(KXGPUMemoryClass memoryClass) const
{
    Totals totals;
    for (const KXGPUBufferInfo* buffer : mBuffers) {
        if (buffer->memoryClass() == memoryClass)
            totals.add(buffer->allocatedSize());
    }
    return totals;
}

// Covers lent and pooled images alike. The budget checks call this, so their cost grows with the
// number of images. An image that `_removeDesc` detached after losing track of it no longer counts
// here, though it still does in `mAllocatedBytes`.
uint64_t KXGPUMemoryMgr::_vramAllocatedBytes() const
{
    uint64_t bytes = 0;
    for (const KXSharedPtrCpp<KXGPUImageInfo>& info : mAllocations)
        bytes += info->byteSize();
    return bytes;
}

// An image that was checked in drops out of this sum at once, even if its use hasn't ended yet.
uint64_t KXGPUMemoryMgr::_vramInUseBytes() const
{
    uint64_t bytes = 0;
    for (const KXGPUImageInfo* info : mInUse)
        bytes += info->byteSize();
    return bytes;
}

uint64_t KXGPUMemoryMgr::textureUsageCount(KXGPUTextureUsage usage) const
{
    // QMutex isn't recursive, so calling this with the mutex already held would deadlock; code
    // that holds it must use the underscored variant. The same goes for the other public getters
    // that lock.
    Locker locker(&mMutex);
    return _textureUsageCount(usage);
}

uint64_t KXGPUMemoryMgr::textureUsageResidentBytes(KXGPUTextureUsage usage) const
{
    Locker locker(&mMutex);
    return _textureUsageResidentBytes(usage);
}

float KXGPUMemoryMgr::textureUsageResidentMB(KXGPUTextureUsage usage) const
{
    // Takes no lock of its own, since the call inside does.
    return KXGPUMegabytes(textureUsageResidentBytes(usage));
}

uint64_t KXGPUMemoryMgr::vramAllocatedBytes() const
{
    Locker locker(&mMutex);
    return _vramAllocatedBytes();
}

uint64_t KXGPUMemoryMgr::vramPeakBytes() const
{
    Locker locker(&mMutex);
    // Raised in `_addDesc` as images are created; purging the pool doesn't bring it down.
    return mPeakAllocatedBytes;
}

uint64_t KXGPUMemoryMgr::vramInUseBytes() const
{
    Locker locker(&mMutex);
    return _vramInUseBytes();
}

float KXGPUMemoryMgr::vramInUsePercent() const
{
    const uint64_t budgetMB = mDeviceBudgetMB;
    // The budget is rounded down to whole mebibytes, so it is 0 when unknown or below one
    // mebibyte, and the test avoids dividing by that. With 512 MB in use of 2048 the result is
    // 0.25, not 25.
    return budgetMB == 0 ? 0 : vramInUseMB() / float(budgetMB);
}

size_t KXGPUMemoryMgr::snapshotIndexForTextureUsage(KXGPUTextureUsage usage)
{
    const auto value = static_cast<size_t>(usage);
    // Shifts the values down by one so that 0 and anything out of range share the last slot. With
    // a `kUsageCount` of 5, usage 1 gives 0, 4 gives 3, and both 0 and 9 give 4. The result is
    // therefore a valid index into arrays of that size, such as `mLastTraced`.
    return value >= 1 && value < Snapshot::kUsageCount ? value - 1 : Snapshot::kUsageCount - 1;
}

KXGPUTextureUsage KXGPUMemoryMgr::textureUsageForSnapshotIndex(size_t index)
{
    // Reverses the shift: index 0 is the usage with value 1. The last index, and any beyond it,
    // gives Unknown.
    return index < Snapshot::kUsageCount - 1 ? static_cast<KXGPUTextureUsage>(index + 1) : KXGPUTextureUsage::Unknown;
}

Snapshot KXGPUMemoryMgr::captureMemoryUsageSnapshot(uint64_t requestBytes, float scale)
{
    Locker locker(&mMutex);
    // Asks the device again, so that the snapshot shows its current budget. The underscored
    // variant skips this and uses the budget read last.
    _refreshBudgetBytes();
    return _captureMemoryUsageSnapshot(requestBytes, scale);
}

Snapshot KXGPUMemoryMgr::_captureMemoryUsageSnapshot(uint64_t requestBytes, float scale) const
{
    // `budgetBytes` is the limit after both factors: a device budget of 1000 bytes with a hint of
    // 0.8 and a scale of 0.5 gives 400. A scale of 0 or less is recorded as 1 and, like one of 1
    // or more, leaves the limit unscaled.
    Snapshot snapshot {.requestBytes = requestBytes,
                       .scale = scale > 0 ? scale : 1,
                       .budgetBytes = _purgeThresholdBytes(scale),
                       .allocatedBytes = _vramAllocatedBytes(),
                       .inUseBytes = _vramInUseBytes()};
    // The live totals are summed from the same rows that are stored, so the listed usages add up
    // to them.
    for (size_t index = 0; index < Snapshot::kUsageCount; ++index) {
        const Totals totals = _textureUsageTotals(textureUsageForSnapshotIndex(index));
        snapshot.usageBytes[index] = totals.bytes;
        snapshot.usageCounts[index] = totals.count;
        snapshot.liveBytes += totals.bytes;
        snapshot.liveCount += totals.count;
    }
    for (size_t index = 0; index < Snapshot::kMemoryClassCount; ++index) {
        const Totals totals = _bufferTotals(static_cast<KXGPUMemoryClass>(index));
        snapshot.bufferBytes[index] = totals.bytes;
        snapshot.bufferCounts[index] = totals.count;
    }
    return snapshot;
}

std::string KXGPUMemoryMgr::formatMemoryUsageSnapshot(const Snapshot& snapshot)
{
    const auto item = [](const char* name, uint64_t bytes, uint64_t count) {
        // The count is cast because %d reads an int, while the snapshot holds 64-bit counts. An
        // entry looks like "name 12.000MB(3)".
        return KXUtilsFormat("%s %.3fMB(%d)", name, KXGPUMegabytes(bytes), int(count));
    };
    const auto usage = [&](size_t index) {
        return item(usageNameAt(index), snapshot.usageBytes[index], snapshot.usageCounts[index]);
    };
    const auto buffers = [&](size_t index) {
        return item(memoryClassNameAt(index), snapshot.bufferBytes[index], snapshot.bufferCounts[index]);
    };

    return KXUtilsFormat("req:%.3fMB budget:%.3fMB scale:%.2f alloc:%.3fMB inUse:%.3fMB live:%.3fMB(%d) usage: ",
                         KXGPUMegabytes(snapshot.requestBytes), KXGPUMegabytes(snapshot.budgetBytes), snapshot.scale,
                         KXGPUMegabytes(snapshot.allocatedBytes), KXGPUMegabytes(snapshot.inUseBytes),
                         KXGPUMegabytes(snapshot.liveBytes), int(snapshot.liveCount))
         + joined(Snapshot::kUsageCount, ", ", usage)
         + " buffers: " + joined(Snapshot::kMemoryClassCount, ", ", buffers);
}

std::string KXGPUMemoryMgr::formatMemoryUsageDelta(const Snapshot& before, const Snapshot& after)
{
    // `bytes` and `counts` are pointers to members, which lets one lambda read the usage arrays as
    // well as the buffer arrays from both snapshots. Counts that fall wrap and come back negative
    // through the cast: 3 to 1 prints as -2. The + flag shows a sign on increases too.
    const auto item = [&](const char* name, auto bytes, auto counts, size_t index) {
        return KXUtilsFormat("%s %+.3fMB(%+d)", name, megabytesBetween((before.*bytes)[index], (after.*bytes)[index]),
                             int((after.*counts)[index] - (before.*counts)[index]));
    };
    const auto usage
        = [&](size_t index) { return item(usageNameAt(index), &Snapshot::usageBytes, &Snapshot::usageCounts, index); };
    const auto buffers = [&](size_t index) {
        return item(memoryClassNameAt(index), &Snapshot::bufferBytes, &Snapshot::bufferCounts, index);
    };

    return KXUtilsFormat("alloc:%+.3fMB inUse:%+.3fMB live:%+.3fMB(%+d) usage: ",
                         megabytesBetween(before.allocatedBytes, after.allocatedBytes),
                         megabytesBetween(before.inUseBytes, after.inUseBytes),
                         megabytesBetween(before.liveBytes, after.liveBytes), int(after.liveCount - before.liveCount))
         + joined(Snapshot::kUsageCount, ", ", usage)
         + " buffers: " + joined(Snapshot::kMemoryClassCount, ", ", buffers);
}

void KXGPUMemoryMgr::traceMemoryPressureSnapshot(const char* label, uint64_t bytes, float scale)
{
    // Tested first to spare the walk over all lists when nothing would be logged. The capture
    // takes the mutex, so the caller must not hold it.
    if (memoryManagerTracing()) {
        KXLogUTF8("KXGPUMemoryMgr::pressure %s %s\n", orElse(label, ""),
                  formatMemoryUsageSnapshot(captureMemoryUsageSnapshot(bytes, scale)).c_str());
    }
}

// Works on the two snapshots alone and takes no lock, which is why `_runTracedRelief` can call it
// with the mutex held.
void KXGPUMemoryMgr::traceMemoryPressureDelta(const char* label, const Snapshot& before, const Snapshot& after)
{
    if (memoryManagerTracing()) {
        KXLogUTF8("KXGPUMemoryMgr::pressure %s before:%s after:%s delta:%s\n", orElse(label, ""),
                  formatMemoryUsageSnapshot(before).c_str(), formatMemoryUsageSnapshot(after).c_str(),
                  formatMemoryUsageDelta(before, after).c_str());
    }
}

void KXGPUMemoryMgr::runTracedRelief(const char* label, uint64_t bytes, float scale, const std::function<void()>& step)
{
    // Tracing decides only what is logged; the step runs either way.
    if (!memoryManagerTracing())
        return step();
    // The mutex is free while the step runs, since steps such as `purgeFreePool` lock it
    // themselves. Changes that other threads make in the meantime therefore show up in the
    // difference too.
    const Snapshot before = captureMemoryUsageSnapshot(bytes, scale);
    step();
    traceMemoryPressureDelta(label, before, captureMemoryUsageSnapshot(bytes, scale));
}

/// Traces only a step that starts out over budget.
void KXGPUMemoryMgr::_runTracedRelief(const char* label, uint64_t bytes, const std::function<void()>& step)
{
    // The caller holds the mutex, hence the underscored calls. A step may let go of it for a
    // while, as the dispatcher step does, but must hold it again on return, because the second
    // snapshot reads the lists.
    if (!memoryManagerTracing() || !_overBudgetForRequest(bytes))
        return step();
    const Snapshot before = _captureMemoryUsageSnapshot(bytes, 1);
    step();
    traceMemoryPressureDelta(label, before, _captureMemoryUsageSnapshot(bytes, 1));
}

void KXGPUMemoryMgr::traceTextureUsageDeltaEvent(KXGPUTextureUsage usage, const char* event, const char* owner,
                                                 const char* detail)
{
    // Returning here leaves `mLastTraced` as it was, so the first event after tracing is turned on
    // again covers everything that changed in between.
    if (!memoryManagerTracing())
        return;

    Locker locker(&mMutex);
    const Totals now = _textureUsageTotals(usage);
    // Reading the old totals and storing the new ones under one lock keeps two threads from
    // reporting the same change twice.
    const std::optional<Totals> traced = std::exchange(mLastTraced[snapshotIndexForTextureUsage(usage)], now);
    // What follows uses only local copies, so the mutex needn't be held while logging.
    locker.unlock();
    // An empty optional equals no totals, so the first event of a usage is logged even when the
    // totals are zero.
    if (traced == now)
        return;

    // A first event counts from zero. Going from 3 textures with 30 MB to 2 with 20 MB prints
    // "-10.000MB -1 -> 20.000MB(2)".
    const Totals before = traced.value_or(Totals {});
    KXLogUTF8("KXGPUMemoryMgr::usage %s owner:%s detail:%s %s %+.3fMB %+lld -> %.3fMB(%d)\n", orElse(event, "<event>"),
              orElse(owner, "<owner>"), orElse(detail, ""), KXGPUTextureUsageName(usage),
              megabytesBetween(before.bytes, now.bytes), qlonglong(now.count - before.count), KXGPUMegabytes(now.bytes),
              int(now.count));
}

std::string KXGPUMemoryMgr::dumpExternal() const
{
    Locker locker(&mMutex);
    return dump();
}

std::string KXGPUMemoryMgr::dumpExternalDetailed() const
{
    // One lock spans both parts, so no texture or image is added or removed between the totals and
    // the details.
    Locker locker(&mMutex);
    return dump() + "\n\n" + dumpIndividualTextures();
}

// Takes no lock because `checkoutTexture` and `checkinTexture` call it while holding the mutex.
std::string KXGPUMemoryMgr::dump() const
{
    const auto line = [](const char* name, Totals totals) {
        return KXUtilsFormat("\t%s %.3f(%d)\n", name, KXGPUMegabytes(totals.bytes), int(totals.count));
    };
    const auto resident = [&](size_t index) {
        return line(usageNameAt(index), _textureUsageTotals(textureUsageForSnapshotIndex(index)));
    };
    const auto pooled = [&](size_t index) {
        return line(usageNameAt(index), _freePoolLastUsageTotals(textureUsageForSnapshotIndex(index)));
    };
    const auto buffers
        = [&](size_t index) { return line(memoryClassNameAt(index), _bufferTotals(KXGPUMemoryClass(index))); };
    // A checkout counts as a miss before its allocation is tried, so failed ones are included.
    const uint64_t checkouts = mHits + mMisses;

    // "Max" is the device's whole budget in mebibytes, not the share that the purge threshold
    // allows.
    std::string text = KXUtilsFormat("\nVRAM InUse/Allocated (MB):%.3f/%.3f (Peak:%.3f, Max:%d)\n",
                                     KXGPUMegabytes(_vramInUseBytes()), KXGPUMegabytes(_vramAllocatedBytes()),
                                     KXGPUMegabytes(mPeakAllocatedBytes.load()), int(mDeviceBudgetMB));
    text += "\nResident usage MB(count):\n" + joined(Snapshot::kUsageCount, "", resident);
    text += "\nFree pool last usage MB(count):\n" + joined(Snapshot::kUsageCount, "", pooled);
    text += "\nLive buffers MB(count):\n" + joined(Snapshot::kMemoryClassCount, "", buffers);
    // 30 hits and 10 misses give 75.000. The test avoids dividing by zero before the first
    // checkout.
    text += KXUtilsFormat("Hit rate:%.3f%%%% (Hits:%d Misses:%d)\n",
                          checkouts == 0 ? 0 : 100 * double(mHits) / double(checkouts), int(mHits), int(mMisses));
    return text;
}

std::string KXGPUMemoryMgr::dumpIndividualTextures() const
{
    constexpr uint64_t kSourcePixelsLimit = 32;
    constexpr uint64_t kUnknownLimit = 64;
    const auto liveSection = [this](const char* title, KXGPUTextureUsage usage, uint64_t limit, bool largestFirst) {
        // A usage without live textures leaves out its title as well.
        if (_textureUsageCount(usage) == 0)
            return std::string();
        uint64_t omittedCount = 0;
        uint64_t omittedBytes = 0;
        std::string text
            = title + _formatLiveTextureUsageDetails(usage, limit, largestFirst, &omittedCount, &omittedBytes);
        if (omittedCount > 0)
            text += KXUtilsFormat("      omitted:%d %.3fMB\n", int(omittedCount), KXGPUMegabytes(omittedBytes));
        return text;
    };

    // The limit of 0 lists all of these, whereas the next two sections are capped. Those are
    // sorted by size, so what they omit is the smallest.
    std::string text = liveSection("ViewLayerOutput live textures:\n", KXGPUTextureUsage::ViewLayerOutput, 0, false);
    text += liveSection("SourcePixels live textures, largest first:\n", KXGPUTextureUsage::SourcePixels,
                        kSourcePixelsLimit, true);
    text += liveSection("Unknown live textures, largest first:\n", KXGPUTextureUsage::Unknown, kUnknownLimit, true);
    if (_freePoolLastUsageCount(KXGPUTextureUsage::ViewLayerOutput) != 0) {
        text += "ViewLayerOutput free pool textures:\n"
              + _formatFreePoolTextureUsageDetails(KXGPUTextureUsage::ViewLayerOutput);
    }
    return text;
}

std::string KXGPUMemoryMgr::_formatLiveTextureUsageDetails(KXGPUTextureUsage usage, uint64_t limit, bool largestFirst,
                                                           uint64_t* omittedCount, uint64_t* omittedBytes) const
{
    // The sizes are read once, since another thread may configure a texture anew during the sort.
    std::vector<std::pair<uint64_t, const KXGPUTexture*>> textures;
    for (const KXGPUTexture* texture : _liveTextures(usage))
        textures.emplace_back(texture->vramInBytes(), texture);
    // Pairs compare by size first and by address among equals. Unsorted textures stay in address
    // order.
    if (largestFirst)
        std::ranges::sort(textures, std::greater());

    std::string text;
    Totals omitted;
    // Goes on past the limit to add up what is left out: 40 textures with a limit of 32 give 32
    // lines and an omitted count of 8.
    for (size_t index = 0; index < textures.size(); ++index) {
        if (limit == 0 || index < limit)
            text += _formatLiveTexture(*textures[index].second);
        else
            omitted.add(textures[index].first);
    }
    if (omittedCount)
        *omittedCount = omitted.count;
    if (omittedBytes)
        *omittedBytes = omitted.bytes;
    return text;
}

std::string KXGPUMemoryMgr::_formatLiveTexture(const KXGPUTexture& texture) const
{
    // These addresses are only compared and printed here, not followed.
    const auto [image, info] = texture.imageAddressesForDebug();
    // The pool is keyed by volume, so finding an image by address takes a linear search.
    const bool isPooled = std::ranges::find(mFreePool, info, &FreePool::value_type::second) != mFreePool.end();
    // "untracked" means the manager has the image neither lent out nor pooled; a texture without
    // an image info ends up here too.
    const char* state = mInUse.contains(info) ? "inUse" : isPooled ? "free" : "untracked";
    const _KXRectF extent = texture.extentF();
    // One copy serves the size, the formats and the megabytes, so these agree with each other even
    // if the texture is configured anew meanwhile.
    const KXGPUTextureDesc desc = texture.texDescCopy();
    const _KXVec3 size = desc.dataSize();

    // The text from `qUtf8Printable` lives only until the end of the statement, so it must be used
    // within this call. Just the last of the four pieces ends the line.
    std::string line = KXUtilsFormat("      tex:%p gpuImage:%p info:%p state:%s name:\"%s\"",
                                     static_cast<const void*>(&texture), static_cast<const void*>(image),
                                     static_cast<const void*>(info), state, qUtf8Printable(texture.name()));
    line += KXUtilsFormat(" extent:(%.1f %.1f %.1f %.1f) size:(%d %d %d) %.3fMB", extent.x, extent.y, extent.width,
                          extent.height, size.x, size.y, size.z, desc.vramInMB());
    line += KXUtilsFormat(" temp:%d job:%d pixel:%s storage:%s mip:%d ageMS:%.1f", texture.temporary(), texture.jobID(),
                          KXGPUFormatName(desc.pixelFormat()), KXGPUFormatName(desc.storageFormat()), desc.mipmap(),
                          texture.ageMS());
    line += KXUtilsFormat(" create:%s rt:%d storageBind:%d defer:%d cpu:%d raw:%d\n",
                          KXGPUTexture::createModeName(texture.createModeForDebug()),
                          texture.createParamsRenderTargetForDebug(), texture.createParamsStorageBindingForDebug(),
                          texture.createParamsDeferAllocationForDebug(), texture.createParamsHasCPUPixelsForDebug(),
                          texture.createParamsHasRawDataForDebug());
    return line;
}

std::string KXGPUMemoryMgr::_formatFreePoolTextureUsageDetails(KXGPUTextureUsage usage) const
{
    std::string text;
    // Follows the pool's order, smallest volume first. The age counts from the time that
    // `_takeBack` sets when it pools an image.
    for (const auto& [volume, info] : mFreePool) {
        if (info->lastUsage() != usage)
            continue;
        const _KXVec3 size = info->extent();
        text += KXUtilsFormat("      info:%p name:\"%s\" size:(%d %d %d) %.3fMB ageMS:%.1f\n", static_cast<void*>(info),
                              qUtf8Printable(info->name()), size.x, size.y, size.z, info->sizeMB(),
                              KXStopwatch::ClockMilliseconds() - info->lastUseTime());
    }
    return text;
}

std::string KXGPUMemoryMgr::dumpHistogram() const
{
    std::string text = "\nGPU Memory Manager State\n";
    text += "   Allocated: " + std::string(mAllocations.size(), '|') + "\n";
    // Has as many marks as the row above while each image is either lent or pooled: three images,
    // two of them lent, give "|||" and "uuf". A difference in length reveals an image that is
    // neither.
    text += "  InUse/Free: " + std::string(mInUse.size(), 'u') + std::string(mFreePool.size(), 'f');
    if (!memoryManagerTracing())
        return text;

    const auto bar = [this](char mark, const auto& counts) {
        return std::string(std::ranges::count_if(mAllocations, counts), mark);
    };

    // Each row counts the images with more pixels than a square of its side, short of those in the rows above.
    constexpr std::pair<const char*, uint64_t> kSizeRows[] = {
        {"\n            >4096: ", 4096}, {"\n      2049 - 4096: ", 2048}, {"\n      1025 - 2048: ", 1024},
        {"\n       513 - 1024: ", 512},  {"\n        257 - 512: ", 256},  {"\n          0 - 256: ", 0},
    };
    text += "\n   Allocated tex size histogram (pixels per side)";
    // The largest row has no upper bound.
    uint64_t mostPixels = UINT64_MAX;
    for (const auto& [title, side] : kSizeRows) {
        // Compares areas, not sides: 1000 x 1000 is 1,000,000 pixels, above 512 squared (262,144)
        // and within 1024 squared (1,048,576), so it lands in "513 - 1024". So does 4096 x 256,
        // which has exactly 1,048,576.
        const uint64_t square = side * side;
        text += title + bar('|', [&](const auto& info) {
                    return info->pixelCount() > square && info->pixelCount() <= mostPixels;
                });
        // This row's lower bound becomes the next row's upper bound, so the rows must run from
        // large to small for an image to be counted once.
        mostPixels = square;
    }

    text += "\n   Allocated tex target histogram";
    text += "\n      GL_TEXTURE_1D: ";
    text += "\n      GL_TEXTURE_2D: "
          + bar('*', [](const auto& info) { return info->depth() == 0 && info->height() > 0; });
    // Any depth above 0 counts as 3D, even a depth of 1; 2D images are those with depth 0.
    text += "\n      GL_TEXTURE_3D: " + bar('*', [](const auto& info) { return info->depth() > 0; });
    return text;
}
