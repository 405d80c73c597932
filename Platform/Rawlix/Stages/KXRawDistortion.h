#pragma once

#include "Platform/Rawlix/KXRawFilter.h"
#include "Platform/Rawlix/Lens/KXRawDistort.h"

class KXRawProxyBuilder;

/// Resamples 16-bit RGB so that the lens's distortion is undone. The picture starts at (0, 0).
class KXRawDistortion final : public KXRawFilter {
public:
    /// For a picture of this size, which may be smaller than the photo.
    void setupTransforms(const KXRawProxyBuilder& proxy, int width, int height);
    /// The same with a model that has been built.
    void setModel(const KXRawDistort& model, _KXSize size);
    void* rect(int x, int y, int width, int height) override;

private:
    KXRawDistort mModel;
    _KXSizeF mSize;
};
