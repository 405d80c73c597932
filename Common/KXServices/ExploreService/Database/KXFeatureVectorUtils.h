#pragma once

#include "Platform/Foundation/CFBase.h"

class KXCoreMLTensor;
class KXExploreKey;
struct __KXColorProfile;
struct __KXImage;

/// Computes image embeddings, and keeps them in the shared `KXFeatureVectorDB`.
namespace KXFeatureVectorUtils {

/// The model that computes them.
CFStringRef clipImageEncoderID();
/// Blocks until the inference service has run the model.
int createFeatureVector(__KXImage* image, __KXColorProfile* profile, int priority, KXCoreMLTensor& vector);
/// The item's stored vector, or else one that is computed from `image` and then stored. The status is the store's: a
/// computation that fails leaves `vector` empty.
int lookupFeatureVector(const KXExploreKey& key, __KXImage* image, __KXColorProfile* profile, int priority,
                        KXCoreMLTensor& vector);

} // namespace KXFeatureVectorUtils
