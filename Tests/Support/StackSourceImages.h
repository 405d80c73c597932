#pragma once

#include "Common/KXCoreEdit/Stack/KXCoreStackPixels.h"
#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Platform/Rawlix/IKXRawlixData.h"

#include <gtest/gtest.h>

/// What the first stage of a photo's development is fed, made as the stack's pixel builder makes it: the photo's
/// mosaic (without a margin) and its proxy builder's luminance map. Each is null where the photo has none.
class StackSourceImages final : public KXCoreStackPixels {
public:
    using KXCoreStackPixels::createProxyImage;
    using KXCoreStackPixels::createRawImage;

    static KXSharedPtrCpp<KXCoreImage> rawImage(IKXRawlixData* data)
    {
        KXSharedPtrCpp<KXCoreImage> image;
        if (data && data->rawSource())
            EXPECT_EQ(KXMakeShared<StackSourceImages>()->createRawImage(data, 0, nullptr, image.outRef()), kKXNoError);
        return image;
    }
    static KXSharedPtrCpp<KXCoreImage> proxyImage(IKXRawlixData* data)
    {
        KXSharedPtrCpp<KXCoreImage> image;
        if (data && data->rawProxy() && data->rawProxy()->maps())
            EXPECT_EQ(KXMakeShared<StackSourceImages>()->createProxyImage(data->rawProxy(), image.outRef()),
                      kKXNoError);
        return image;
    }
};
