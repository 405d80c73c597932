/*
 * Lends loaded models to jobs and takes them back. A checkout asks the archive manager for the
 * usable pairs of device and source, looks for an idle model under the key of each, and otherwise
 * walks the pairs through installing, compiling where needed, and loading until one works.
 * Check-ins, idle hits and loads all prune, which unloads idle models by age and by each device's
 * memory budget. Three tables work together: the idle models by key, the latest check-in by key,
 * and the archive of each loaded model by its address, which has to be erased whenever the cache
 * lets a model go.
 */
#include "Common/KXCoreML/Store/KXCoreMLModelCache.h"

#include "Common/KXCoreML/Inference/KXCoreMLDevice.h"
#include "Common/KXCoreML/Inference/KXCoreMLDeviceManager.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveManager.h"
#include "Common/KXCoreML/Store/KXCoreMLArchiveUtils.h"
#include "Common/KXCoreML/Store/KXCoreMLModel.h"
#include "Common/KXCoreML/Store/KXCoreMLModelCacheStore.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXFileMgr.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Core/KXProgress.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <map>

namespace {

/// Idle models older than this are unloaded even when memory is plentiful.
constexpr int64_t kMaxIdleSeconds = 120;

// FNV-1a over the bytes in order, with the multiplication wrapping at 64 bits. With a size of 0
// the loop doesn't run and the starting value comes back, so an empty provider name still hashes
// to something fixed.
uint64_t fnv1a(const void* bytes, size_t size)
{
    uint64_t hash = 0xcbf29ce484222325;
    for (size_t i = 0; i < size; ++i) {
        hash ^= static_cast<const unsigned char*>(bytes)[i];
        hash *= 0x100000001b3;
    }
    return hash;
}

// Hashes the value's bytes as they lie in memory, so it suits only types without padding: two
// equal structs with different padding bytes would get different hashes and miss each other in the
// table.
template <class T>
uint64_t fnv1a(const T& value)
{
    return fnv1a(&value, sizeof(value));
}

// The seed is shifted into itself, which makes the result depend on order: vendor 1 with device 2
// normally lands elsewhere than vendor 2 with device 1.
void combine(size_t& seed, uint64_t hash)
{
    seed ^= size_t(hash) + 0x9e3779b9 + (seed << 6) + (seed >> 2);
}

// The steady clock never goes back, so a change of the system time can't make idle models look
// older or newer. Its epoch is arbitrary: only differences and order mean anything.
uint64_t steadyNanoseconds()
{
    return uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// Cuts off fractions: 1.9 ms is logged as 1.
int elapsedMilliseconds(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return int(std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count());
}

// Names and engines may be null, for instance on a model without an engine; the empty string keeps
// the log's %s arguments valid.
std::string stdString(CFStringRef string)
{
    return string ? CFStringToStdString(string) : std::string();
}

} // namespace

// Checkout builds the key from a candidate device, check-in from the device that the model
// reports. A model is found again only if both give the same IDs and provider and the caller
// passes equal parameters and the same model ID each time.
KXCoreMLModelCacheKey::KXCoreMLModelCacheKey(CFStringRef modelID, const KXCoreMLConfigureParams& params,
                                             const KXCoreMLDevice& device)
    : modelID(modelID)
    , params(params)
    , deviceID(device.id)
    , provider(device.executionProvider)
{
}

size_t std::hash<KXCoreMLModelCacheKey>::operator()(const KXCoreMLModelCacheKey& key) const
{
    // Only what takes part in equality: the requested device and profiling switch of the parameters.
    size_t seed = std::hash<KXString>()(key.modelID);
    for (const int64_t word :
         {key.params.deviceID().vendorID, key.params.deviceID().deviceID, key.params.deviceID().adapterIndex})
        combine(seed, fnv1a(word));
    combine(seed, fnv1a(key.params.profile()));
    // The device loaded on goes in beside the one asked for, so jobs that asked for different
    // devices but ended up on the same one keep separate copies.
    for (const int64_t word : {key.deviceID.vendorID, key.deviceID.deviceID, key.deviceID.adapterIndex})
        combine(seed, fnv1a(word));
    combine(seed, fnv1a(key.provider.data(), key.provider.size()));
    return seed;
}

KXCoreMLModelCache::~KXCoreMLModelCache()
{
    clear();
}

int KXCoreMLModelCache::checkoutModelCopy(KXCoreMLArchiveManager& archives, CFStringRef modelID,
                                          const KXCoreMLConfigureParams& params,
                                          const std::vector<std::shared_ptr<KXCoreMLDevice>>& devices,
                                          __KXProgress* jobProgress, __KXProgress* serviceProgress,
                                          std::shared_ptr<KXCoreMLModel>& model)
{
    model.reset();
    // Pairs in the order in which they are to be tried, both for idle copies and for loading.
    std::vector<KXCoreMLArchiveDeviceSource> sources;
    KX_REQUIRE(archives.archiveDeviceSources(modelID, params, devices, sources), kKXErrNotFound);

    // An idle copy on any device wins over loading on an earlier one, unless its archive was replaced since.
    for (const KXCoreMLArchiveDeviceSource& pair : sources) {
        const KXCoreMLModelCacheKey key(modelID, params, *pair.device);
        auto idle = mIdleModels.find(key);
        // Stale copies go one at a time, with a fresh lookup after each, since unloading
        // invalidates the iterator. With two stale copies and a current one behind them, two are
        // unloaded and the third is handed out.
        while (idle != mIdleModels.end() && !fromCurrentArchive(*idle->second, sources)) {
            KXLog("Inference: Unloading model=%s engine=%s provider=%s name=%s, whose archive was replaced",
                  stdString(idle->second->name()).c_str(), stdString(idle->second->engine()).c_str(),
                  key.provider.c_str(), pair.device->name.c_str());
            unload(idle);
            idle = mIdleModels.find(key);
        }
        if (idle == mIdleModels.end())
            continue;
        // A load would have run "Installing AI" and "Preparing AI".
        if (jobProgress)
            KXProgressSetStage(jobProgress, KXProgressGetStage(jobProgress) + 2);
        // The entry is erased before the prune, which would otherwise meet a null model in the
        // table. The archive identity stays in mArchiveIDs, because the model is only out and has
        // to be checked again once it is back.
        model = std::move(idle->second);
        mIdleModels.erase(idle);
        prune(0);
        return kKXNoError;
    }
    return KX_LOGGED(loadModelCopy(archives, modelID, params, sources, jobProgress, serviceProgress, model));
}

int KXCoreMLModelCache::loadModelCopy(KXCoreMLArchiveManager& archives, CFStringRef modelID,
                                      const KXCoreMLConfigureParams& params,
                                      const std::vector<KXCoreMLArchiveDeviceSource>& sources,
                                      __KXProgress* jobProgress, __KXProgress* serviceProgress,
                                      std::shared_ptr<KXCoreMLModel>& model)
{
    model.reset();
    KX_REQUIRE(!sources.empty(), kKXErrNotFound);
    int status = kKXErrNotFound;
    for (const KXCoreMLArchiveDeviceSource& pair : sources) {
        status
            = loadModelCopy(archives, modelID, params, pair.device, pair.source, jobProgress, serviceProgress, model);
        // A cancel ends the search, since going on to the next device would continue work that was
        // called off. After any other error the next pair is tried, and if all fail the caller
        // gets the error of the last.
        if (status == kKXNoError || status == kKXErrCancelled)
            return status;
        KXLog("Inference: Failed to load model=%s for device=%s with provider=%s, trying next device if available",
              stdString(modelID).c_str(), pair.device->name.c_str(), pair.device->executionProvider.c_str());
    }
    return status;
}

int KXCoreMLModelCache::loadModelCopy(KXCoreMLArchiveManager& archives, CFStringRef modelID,
                                      const KXCoreMLConfigureParams& params,
                                      const std::shared_ptr<KXCoreMLDevice>& device,
                                      const KXCoreMLArchiveSource& source, __KXProgress* jobProgress,
                                      __KXProgress* serviceProgress, std::shared_ptr<KXCoreMLModel>& model)
{
    // The archive's locations go into a copy; the caller's parameters stay as they were for the
    // pairs still to be tried.
    KXCoreMLConfigureParams resolved = params;
    model.reset();
    KX_TRY(prepareArchive(archives, modelID, params, source, device, jobProgress, resolved));
    // Compiles only if nothing exists at the compiled URL yet, so a compiled archive from an
    // earlier load is used again. It has to come before the load, which prefers that archive to
    // the source.
    if (device->usesCompiledArchive() && resolved.compiledURL() && !KXFileMgrPathExists(resolved.compiledURL()))
        KX_TRY(compileArchive(archives, modelID, resolved, device, jobProgress, serviceProgress));
    KX_TRY(loadModelCopy(archives, modelID, resolved, device, jobProgress, model));
    // Noted only once the load has succeeded. It overwrites, because a new model may be given the
    // address of one that was freed.
    mArchiveIDs.insert_or_assign(model.get(), archiveIdentity(source));
    return kKXNoError;
}

bool KXCoreMLModelCache::fromCurrentArchive(const KXCoreMLModel& model,
                                            const std::vector<KXCoreMLArchiveDeviceSource>& sources) const
{
    const auto loaded = mArchiveIDs.find(&model);
    // A model that this cache didn't load is taken as it comes.
    if (loaded == mArchiveIDs.end())
        return true;
    // The same ID is enough by itself. Otherwise path, size and modification time must all agree:
    // a file registered as 7 and again as 8 without a change keeps its idle models, while one
    // rewritten with another size loses them. The metadata must be valid, or two failed readings
    // of one path would pass as the same file.
    return std::ranges::any_of(sources, [&](const KXCoreMLArchiveDeviceSource& pair) {
        return pair.source.uniqueArchiveID() == loaded->second.uniqueID
            || (loaded->second.file.valid && archiveIdentity(pair.source) == loaded->second);
    });
}

KXCoreMLModelCache::ArchiveIdentity KXCoreMLModelCache::archiveIdentity(const KXCoreMLArchiveSource& source)
{
    ArchiveIdentity identity {.uniqueID = source.uniqueArchiveID()};
    if (source.url()) {
        identity.path = source.url()->path();
        KXCoreMLModelCacheStore::sourceMetadata(source.url(), identity.file);
    }
    return identity;
}

void KXCoreMLModelCache::unload(
    std::unordered_multimap<KXCoreMLModelCacheKey, std::shared_ptr<KXCoreMLModel>>::iterator idle)
{
    // This order matters: the model's address is read through the iterator, which the second erase
    // invalidates. The key's check-in time stays, since other copies may share the key.
    mArchiveIDs.erase(idle->second.get());
    mIdleModels.erase(idle);
}

int KXCoreMLModelCache::prepareArchive(KXCoreMLArchiveManager& archives, CFStringRef modelID,
                                       const KXCoreMLConfigureParams& params, const KXCoreMLArchiveSource& source,
                                       const std::shared_ptr<KXCoreMLDevice>& device, __KXProgress* progress,
                                       KXCoreMLConfigureParams& resolved)
{
    KX_TRY(KXProgressDoProgressBeginNextStage(progress,
                                              QCoreApplication::translate("KXCoreMLModelCache", "Installing AI"), 0));
    // The status is held back until the stage has been closed, so that a failed install doesn't
    // leave it open for the next device's attempt.
    const int status = archives.archiveURLCopy(modelID, params, source, device, progress, resolved);
    KXProgressDoProgressEndStage(progress);
    return KX_LOGGED(status);
}

int KXCoreMLModelCache::compileArchive(KXCoreMLArchiveManager& archives, CFStringRef modelID,
                                       const KXCoreMLConfigureParams& params,
                                       const std::shared_ptr<KXCoreMLDevice>& device, __KXProgress* progress,
                                       __KXProgress* cancelProgress)
{
    const auto start = std::chrono::steady_clock::now();
    KXSharedPtrCpp<KXCoreMLArchiveReader> reader;
    KXSharedPtrCpp<KXCoreMLArchiveWriter> writer;
    // An early return leaves only the lambda, so the log, the recorded status and the end of the
    // stage below are reached from every failure inside it.
    const int status = [&]() -> int {
        KX_TRY(KXProgressDoProgressBeginNextStage(
            progress, QCoreApplication::translate("KXCoreMLModelCache", "Optimizing AI"), 0));
        KX_REQUIRE(modelID && device && params.sourceURL() && params.compiledURL(), kKXErrNoObject);
        KX_TRY(KXProgressCheckCancel(progress));
        KX_TRY(KXProgressCheckCancel(cancelProgress));
        KX_TRY(KXCoreMLArchiveCreateReaderForURL(params.sourceURL(), reader.out()));
        const auto opened = std::chrono::steady_clock::now();
        KXCoreMLModel compiler;
        KX_TRY(compiler.compileWithArchive(params, device, reader, writer.out()));
        // Compiling is given no progress object, so a cancel that comes meanwhile is noticed only
        // here. The compile then counts as cancelled, and checkout tries no other device.
        KX_TRY(KXProgressCheckCancel(progress));
        KX_TRY(KXProgressCheckCancel(cancelProgress));
        const auto done = std::chrono::steady_clock::now();
        // The log counts adapters from 1: index 0 shows as device=1, and an index of -1 as
        // device=0.
        KXLog("Inference: Compiled model=%s provider=%s name=%s vendor_id=%d device_id=%d device=%d type=%s "
              "archive=%dms compile=%dms total=%dms",
              stdString(modelID).c_str(), device->executionProvider.c_str(), device->name.c_str(),
              int(device->id.vendorID), int(device->id.deviceID), int(device->id.adapterIndex + 1),
              stdString(reader->type()).c_str(), elapsedMilliseconds(start, opened), elapsedMilliseconds(opened, done),
              elapsedMilliseconds(start, done));
        return kKXNoError;
    }();
    if (status != kKXNoError && status != kKXErrCancelled)
        KXLog("Inference: Failed to compile model=%s provider=%s name=%s", stdString(modelID).c_str(),
              device ? device->executionProvider.c_str() : "", device ? device->name.c_str() : "");
    // The archive manager hears of every outcome, success and cancel included, under the source
    // URL rather than the compiled one.
    archives.recordArchiveCompileStatus(modelID, params.sourceURL(), device, status);
    KXProgressDoProgressEndStage(progress);
    return status;
}

int KXCoreMLModelCache::loadModelCopy(KXCoreMLArchiveManager& archives, CFStringRef modelID,
                                      const KXCoreMLConfigureParams& params,
                                      const std::shared_ptr<KXCoreMLDevice>& device, __KXProgress* progress,
                                      std::shared_ptr<KXCoreMLModel>& model)
{
    // Handed to the caller only after it is configured; on a failure this pointer drops the
    // half-built model and `model` stays empty.
    auto loaded = std::make_shared<KXCoreMLModel>();
    const auto start = std::chrono::steady_clock::now();
    model.reset();
    KXSharedPtrCpp<KXCoreMLArchiveReader> reader;
    const int status = [&]() -> int {
        KX_TRY(KXProgressDoProgressBeginNextStage(
            progress, QCoreApplication::translate("KXCoreMLModelCache", "Preparing AI"), 0));
        KX_REQUIRE(params.loadURL(), kKXErrNoObject);
        // The archive is opened before pruning because its size on disk says how much room to
        // make, and the pruning comes before configuring so that the room is there when the engine
        // loads.
        KX_TRY(KXCoreMLArchiveCreateReaderForURL(params.loadURL(), reader.out()));
        const auto opened = std::chrono::steady_clock::now();
        // Room on the devices for a model as large as its archive.
        prune(reader->sizeOnDisk());
        KX_TRY(loaded->configureWithArchive(params, device, reader));
        model = loaded;
        const auto done = std::chrono::steady_clock::now();
        KXLog("Inference: Loaded model=%s engine=%s provider=%s name=%s vendor_id=%d device_id=%d device=%d type=%s "
              "archive=%dms configure=%dms total=%dms",
              stdString(modelID).c_str(), stdString(model->engine()).c_str(), device->executionProvider.c_str(),
              device->name.c_str(), int(device->id.vendorID), int(device->id.deviceID),
              int(device->id.adapterIndex + 1), stdString(reader->type()).c_str(), elapsedMilliseconds(start, opened),
              elapsedMilliseconds(opened, done), elapsedMilliseconds(start, done));
        return kKXNoError;
    }();
    // Recorded under the source URL even when the compiled archive was the one read.
    archives.recordArchiveLoadStatus(modelID, params.sourceURL(), device, status);
    KXProgressDoProgressEndStage(progress);
    return status;
}

void KXCoreMLModelCache::checkinModel(CFStringRef modelID, const KXCoreMLConfigureParams& params,
                                      std::shared_ptr<KXCoreMLModel> model)
{
    // A null model, a cache switched off or a model without a device isn't kept. Its identity is
    // erased too, as the address may soon belong to another model.
    if (!model || !mCacheModels || !model->device()) {
        if (model)
            mArchiveIDs.erase(model.get());
        return;
    }
    const KXCoreMLModelCacheKey key(modelID, params, *model->device());
    // A copy waits after those of its key that wait already, so that the one checked in first is handed out first: a
    // plain insertion would put it before them. The hint is the last of them, after which the table inserts.
    const auto [first, end] = mIdleModels.equal_range(key);
    // With copies A and B waiting, the loop leaves `last` at B; with none, `first` equals `end`
    // and there is no element to hint at.
    auto last = first;
    for (auto copy = first; copy != end; ++copy)
        last = copy;
    if (first == end)
        mIdleModels.emplace(key, std::move(model));
    else
        mIdleModels.emplace_hint(last, key, std::move(model));
    // One time per key, not per copy: if A came in at 0 s and B of the same key at 100 s, both
    // count as 30 s idle at 130 s. It is set before the prune, which thus sees the new copy as
    // fresh, though a device over its budget may still lose it at once.
    mLastCheckin.insert_or_assign(key, steadyNanoseconds());
    prune(0);
}

void KXCoreMLModelCache::prune(uint64_t bytesNeeded)
{
    if (!mCacheModels)
        return clear();
    const uint64_t now = steadyNanoseconds();

    // Holds a copy of the key, so that unloading models doesn't leave the list pointing into
    // erased table nodes.
    struct Entry {
        KXCoreMLModelCacheKey key;
        uint64_t checkin;
    };
    std::map<std::tuple<int64_t, int64_t, int64_t>, std::vector<Entry>> devices;
    for (const auto& [key, model] : mIdleModels) {
        const auto checkin = mLastCheckin.find(key);
        // One entry per idle copy, so a key with two copies is listed twice. A key without a
        // check-in time counts as checked in just now.
        devices[{key.deviceID.vendorID, key.deviceID.deviceID, key.deviceID.adapterIndex}].push_back(
            {key, checkin != mLastCheckin.end() ? checkin->second : now});
    }

    for (auto& [id, entries] : devices) {
        uint64_t budget = 0;
        uint64_t used = 0;
        const KXCoreMLDeviceID deviceID {std::get<0>(id), std::get<1>(id), std::get<2>(id)};
        // Without memory figures for a device its idle models are left alone, the old ones too.
        if (KXCoreMLDeviceManager::sharedInstance().memoryInfoByID(deviceID, budget, used) != kKXNoError)
            continue;
        std::ranges::stable_sort(entries, {}, &Entry::checkin);
        // A prune doesn't know which device the next model goes to, so every device makes the room.
        used += bytesNeeded;
        for (const Entry& entry : entries) {
            // Looked up anew for each entry: two entries of one key unload its two copies in turn.
            const auto idle = mIdleModels.find(entry.key);
            if (idle == mIdleModels.end())
                continue;
            // Whole seconds: 120.9 s counts as 120 and stays, 121 s goes.
            const int64_t age = (int64_t(now) - int64_t(entry.checkin)) / 1000000000;
            const KXCoreMLModel& model = *idle->second;
            const std::shared_ptr<KXCoreMLDevice> device = model.device();
            const std::string name = stdString(model.name());
            const std::string engine = stdString(model.engine());
            const char* deviceName = device ? device->name.c_str() : "";
            // Reaching the budget exactly already counts as too much. Say the budget is 8 GB, 7 GB
            // are used and 2 GB are needed: 9 is over, so the oldest model goes whatever its age.
            // If it frees 2 GB, 7 is left, and from there on only models past the idle limit go.
            if (used < budget) {
                if (age <= kMaxIdleSeconds)
                    continue;
                KXLog("Inference: Unloading model=%s engine=%s provider=%s name=%s vendor_id=%d device_id=%d "
                      "device=%d age=%ds",
                      name.c_str(), engine.c_str(), entry.key.provider.c_str(), deviceName,
                      int(entry.key.deviceID.vendorID), int(entry.key.deviceID.deviceID),
                      int(entry.key.deviceID.adapterIndex + 1), int(age));
            } else {
                KXLog("Inference: Unloading model=%s engine=%s provider=%s name=%s vendor_id=%d device_id=%d "
                      "device=%d current=%.3fGB budget=%.3fGB",
                      name.c_str(), engine.c_str(), entry.key.provider.c_str(), deviceName,
                      int(entry.key.deviceID.vendorID), int(entry.key.deviceID.deviceID),
                      int(entry.key.deviceID.adapterIndex + 1), double(used) / 1e9, double(budget) / 1e9);
            }
            // The total is carried on by estimate, not measured again. The minimum keeps the
            // unsigned value from wrapping when an estimate exceeds it. This must come before the
            // unload, as `model` refers to the object that the table holds.
            used -= std::min(used, model.estimatedMemoryRequirements());
            unload(idle);
        }
    }
}

void KXCoreMLModelCache::clear()
{
    // Only idle models lose their identity; those out with a job keep theirs, to be compared after
    // they return.
    for (const auto& [key, model] : mIdleModels)
        mArchiveIDs.erase(model.get());
    mIdleModels.clear();
}

void KXCoreMLModelCache::setCacheModels(bool cache)
{
    // Models that are out are not touched: checkinModel sees the switch when they come back and
    // lets them go.
    mCacheModels = cache;
    if (!cache)
        clear();
}
