#pragma once

#include "Platform/Core/KXOrientation.h"
#include "Platform/Rawlix/KXRawHRMap.h"

#include <functional>
#include <mutex>

/// The maps that a photo's local tone work reads, at half its size. They never change, so copies of a proxy builder
/// share them, and any thread may read them without a lock.
class KXRawMaps {
public:
    /// The luminance after the bilateral filter, and how strong an edge of it each pixel lies on, from 0 to 1.
    struct Smoothed {
        KXRawPlane16 map;
        KXRawPlane edges;
    };

    /// Fills row `y` of a half-size picture with base pixels. Called on several threads at once.
    using RowReader = std::function<void(int y, std::span<KXRawVec3> colors)>;

    /// `hrMap` may be null.
    KXRawMaps(KXRawPlane16 proxy, std::shared_ptr<const KXRawHRMap> hrMap);

    /// Measures a picture whose white balance is `multipliers`. Returns a status.
    static int create(_KXSize size, const RowReader& readRow, KXRawVec3 multipliers, bool withHRMap,
                      struct __KXProgress* progress, std::shared_ptr<const KXRawMaps>& maps);
    std::shared_ptr<const KXRawMaps> createOriented(KXMetaDataOrientation orientation) const;
    std::shared_ptr<const KXRawMaps> createScaled(_KXSize size) const;

    /// Linear luminance: the mean of the white-balanced channels, each clipped at full scale.
    const KXRawPlane16& proxy() const { return mProxy; }
    const KXRawHRMap* hrMap() const { return mHRMap.get(); }
    /// Made on first use, on all cores, since rendering on the GPU never needs them. Throws the status of a failure.
    const Smoothed& smoothed(bool oldBilateral) const;

private:
    KXRawPlane16 mProxy;
    std::shared_ptr<const KXRawHRMap> mHRMap;
    mutable std::mutex mSmoothedMutex;
    mutable std::unique_ptr<const Smoothed> mSmoothed[2]; ///< By `oldBilateral`. Guarded by mSmoothedMutex.
};
