#pragma once

#include "Platform/Rawlix/KXRawFilter.h"
#include "Platform/Rawlix/KXRawProxyBuilder.h"

/// The tone and colour stage: from 16-bit base pixels to the working space. It rebuilds clipped highlights, and applies
/// white balance, exposure, the local tone tables, vignetting and the colour matrix.
///
/// The maps and the vignetting are stretched over the stage's bounds, or without any over the photo's full size.
class KXRawColorAdv : public KXRawFilter {
public:
    static constexpr int kTableLength = 8192;

    /// Builds the tables for the builder's sliders, in a copy of it.
    void setupTransforms(const KXRawProxyBuilder& proxy);
    /// Takes a builder whose tables have been built, and for `KXRawGammaLut` its forward table.
    void setProxy(KXRawProxyBuilder::Snapshot proxy) { mProxy = std::move(proxy); }
    void setTable(std::span<const float> table) { mTable.assign(table.begin(), table.end()); }
    const KXRawProxyBuilder::Snapshot& proxy() const { return mProxy; }
    std::span<const float> table() const { return mTable; }

    /// Three floats for each pixel: YCbCr of the gamma-encoded colour, after the look table.
    void* rect(int x, int y, int width, int height) override;
    /// Four floats for each pixel: linear RGB, and the luminance that the tone tables were read with.
    Buffer<float> linearRect(_KXRect area);

private:
    KXRawProxyBuilder::Snapshot mProxy;
    std::vector<float> mTable;
};
