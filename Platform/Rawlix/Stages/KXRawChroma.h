#pragma once

#include "Platform/Rawlix/Stages/KXRawMosaicFilter.h"

/// From the green plane and the mosaic to 16-bit RGB: red and blue follow green by their local differences from it.
class KXRawChroma final : public KXRawMosaicFilter {
public:
    /// The whole demosaic of a mosaic, with the repair of hot pixels if the proxy builder asks for it.
    static KXSharedPtrCpp<KXRawChroma> createChain(KXRawFilter* mosaic, const KXRawProxyBuilder& proxy,
                                                   const std::atomic<bool>* cancelFlag);

    void setRawSource(KXRawFilter* mosaic) { mRawSource = KXRetain(mosaic); }
    void* rect(int x, int y, int width, int height) override;

private:
    KXSharedPtrCpp<KXRawFilter> mRawSource;
};
