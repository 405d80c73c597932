#pragma once

class KXGPUCmdBuffer;
class KXGPUDevice;
class KXGPUImage;

/// Fills mip chains for a back end whose images can't do that with a copy.
class KXGPUMipMaps {
public:
    virtual ~KXGPUMipMaps() = default;

    virtual int initialize(KXGPUDevice* device) = 0;
    virtual int generateMipmaps(KXGPUCmdBuffer& cmdBuffer, KXGPUImage* image) = 0;
};
