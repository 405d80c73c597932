/*
 * Turns an image into an embedding by running the encoder model through the inference service,
 * with the feature store as a cache in front. A lookup resolves the item's key to a guid, reads
 * the store by that guid, and computes and stores the vector only if none came back.
 */
#include "Common/KXServices/ExploreService/Database/KXFeatureVectorUtils.h"

#include "Common/KXCoreML/Features/KXCoreMLImageEncoder.h"
#include "Common/KXCoreML/Inference/KXCoreMLInferenceService.h"
#include "Common/KXServices/ExploreService/Database/KXFeatureVectorDB.h"
#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreItemLookup.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFString.h"

CFStringRef KXFeatureVectorUtils::clipImageEncoderID()
{
    return CFSTR("OpenClipImageEncoder");
}

int KXFeatureVectorUtils::createFeatureVector(__KXImage* image, __KXColorProfile* profile, int priority,
                                              KXCoreMLTensor& vector)
{
    // The job gets a bare pointer to the encoder. This local owner keeps it alive through the
    // synchronous run and until the result has been read from it.
    const auto encoder = KXMakeShared<KXCoreMLImageEncoder>();
    KX_TRY(encoder->initializeWithColorProfile(image, profile));
    KXCoreMLInferenceJob job;
    job.setModelID(clipImageEncoderID());
    job.setProvider(encoder.get());
    job.setCancellable(false);
    // A negative priority wraps round: -1 becomes 2^64 - 1.
    job.setPriority(uint64_t(int64_t(priority)));
    // Before the inference worker has been started the job would wait for ever; any other job call answers its own
    // status.
    if (!KXCoreMLInferenceService::sharedInstance().answersJobs())
        return KX_LOGGED(kKXErrNotImplemented);
    KX_TRY(KXCoreMLInferenceService::sharedInstance().scheduleJobSync(job));
    vector = encoder->latents();
    return kKXNoError;
}

int KXFeatureVectorUtils::lookupFeatureVector(const KXExploreKey& key, __KXImage* image, __KXColorProfile* profile,
                                              int priority, KXCoreMLTensor& vector)
{
    const std::shared_ptr<IKXExploreItemLookup> service = IKXExploreItemLookup::running();
    if (!service)
        return kKXErrNotReady;
    KXFeatureVectorDB* store = KXFeatureVectorDB::sharedInstance();
    // The status is that of the last read or write of the store; a computation that fails only leaves `vector` empty.
    int status = kKXNoError;
    // The guid stays empty for an invalid key or one that can't be resolved; the vector is then
    // computed but not stored.
    QString guid;
    if (key.isValid() && KX_LOGGED(service->guidForKey(key, guid)) == kKXNoError && !guid.isEmpty())
        status = KX_LOGGED(store->get(guid, vector));
    // `vector` has to come in empty, since a missing record leaves it untouched and old contents
    // would pass for a hit. After a failed read the vector is computed again, and the status of
    // `put` replaces that of the read.
    if (vector.empty() && KX_LOGGED(createFeatureVector(image, profile, priority, vector)) == kKXNoError
        && !guid.isEmpty() && !vector.empty())
        status = KX_LOGGED(store->put(guid, vector));
    return status;
}
