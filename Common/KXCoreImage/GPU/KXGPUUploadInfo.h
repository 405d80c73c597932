#pragma once

#include <memory>

class KXGPUBufferInfo;
class KXGPUImage;

/// A filled staging buffer and the image that it is to be copied into.
class KXGPUUploadInfo {
public:
    const std::shared_ptr<KXGPUImage>& image() const { return mImage; }
    void setImage(std::shared_ptr<KXGPUImage> image) { mImage = std::move(image); }

    const std::shared_ptr<KXGPUBufferInfo>& buffer() const { return mBuffer; }
    void setBuffer(std::shared_ptr<KXGPUBufferInfo> buffer) { mBuffer = std::move(buffer); }

    bool isValid() const { return mImage && mBuffer; }

private:
    std::shared_ptr<KXGPUImage> mImage;
    std::shared_ptr<KXGPUBufferInfo> mBuffer;
};
