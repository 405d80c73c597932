#pragma once

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Platform/Core/KXSharedPtr.h"

#include <cstdint>

class IKXCoreStackCtrlr;
class KXCorePixelPair;
class KXCoreStackBundle;
class KXCoreStackCreateImageParams;
class KXCoreStackMips;
struct KXCoreRotateParams;
struct __KXProgress;

/// The depth of the controller's photo at full resolution: estimated by the depth-estimation model of `version` (the
/// newest when it is negative, whose version is then written into it) on the photo at 518 pixels on its shorter side,
/// and brought to full size by a joint bilateral upsampling guided by the photo. `depth` gets the upsampled CPU pixels.
/// Blocks on two renders and the inference; `progress` may cancel.
int KXCoreStackEstimateDepth(IKXCoreStackCtrlr* ctrlr, int32_t& version, __KXProgress* progress,
                             KXSharedPtrCpp<KXCorePixelPair>& depth);

/// The depth map of a bundle's photo, as the depth bundles keep it: estimated once by the depth-estimation model on
/// the photo at 518 pixels on its shorter side, brought to full resolution by a joint bilateral upsampling guided by
/// the photo, kept in the bundle's cached item under the controller's model ID (so that a reopened document finds it)
/// and as a mip pyramid for renders at any zoom. The model version that made it is the bundle's to archive; a map
/// made again uses that version, and a new one the newest. Lives inside its bundle, and runs on its thread.
class KXCoreStackDepthMap {
public:
    explicit KXCoreStackDepthMap(KXCoreStackBundle& owner);
    ~KXCoreStackDepthMap();

    /// -1 until a model was chosen.
    int32_t version() const { return mVersion; }
    void setVersion(int32_t version) { mVersion = version; }
    KXCoreStackMips* mips() const { return mMips.get(); }
    void setMips(KXCoreStackMips* mips);
    /// Null drops the pyramid.
    void setPixels(KXCorePixelPair* pair);

    /// Whether the bundle's cached item lacks the map.
    bool needGeneration() const;
    /// Estimates, upsamples and stores the map. Blocks on two renders and the inference; `progress` may cancel.
    int generate(__KXProgress* progress);
    /// The map at the render's scale, brought into the layer's frame when the render transforms images. Made first
    /// when neither the cache nor the pyramid has it: a map that the cache could not keep is not made at every render.
    int image(KXCoreStackCreateImageParams& params, KXSharedPtrCpp<KXCoreImage>& image);
    /// After the bundle has turned: turns the cached map and drops the pyramid, or turns the pyramid without one.
    int rotate(const KXCoreRotateParams& params);
    /// Takes a copy of the other's pyramid, if it has one.
    int copyFrom(const KXCoreStackDepthMap& other);

private:
    KXCoreStackBundle& mOwner;
    int32_t mVersion = -1;
    KXSharedPtrCpp<KXCoreStackMips> mMips;
};
