#pragma once

#include "Common/KXCoreImage/Filters/Raw/KXCoreFilterRAW.h"
#include "Common/KXCoreImage/Filters/Raw/KXRawFilterKXImageToYCbCrFloat.h"
#include "Platform/Rawlix/KXDocRawData.h"
#include "Platform/Rawlix/KXRawProxyBuilder.h"

#include <functional>
#include <vector>

class IKXRawlixData;
class KXRaw3DLut;
class KXRawFileSupport;
class KXRawSource;

/// The first channel of a plane at sensor sites, for the CPU paths of the mosaic stages. Beyond the sensor's edges
/// a site repeats the nearest one of its place in the pattern, as the kernels' `siteAt` does; a site outside the
/// pixels held reads the nearest one held.
class KXRawSiteReader {
public:
    /// `phase` is the place in the pattern of the sensor's first site. A mosaic (`isMosaic`) begins a site above and to
    /// the left of the sensor: its pixel (0, 0) holds site (-1, -1), as the kernels' `mosaicAt` reads it; any other
    /// plane holds site p at pixel p.
    KXRawSiteReader(const __KXImage* plane, _KXRectF sensor, int period, _KXPoint phase = {}, bool isMosaic = false);
    float operator()(int x, int y) const;
    /// A site read as a texture clamped to its edges, as the kernels' `mosaicClamped` does: a site beyond the pixels
    /// held reads the nearest one held.
    float clamped(int x, int y) const;
    /// The place in the pattern of a site, as the kernels' `patternPlace` gives it.
    _KXPoint place(int x, int y) const { return {x + mPhase.x, y + mPhase.y}; }

private:
    std::vector<float> mPlane;
    _KXRect mBounds {};
    int mWidth = 0;
    int mHeight = 0;
    int mPeriod = 2;
    _KXPoint mPhase {};
    int mStart = 0;
};
/// The base of the RAW stages that work for one photo: it holds the photo's raw-data handle, and reaches through it
/// the rawlix data, the proxy builder, the mosaic and the file. Nothing reached is cached, so a new handle takes effect
/// at once.
///
/// Every stage follows one pattern: its short name (such as "RAWDebayer") is its name, display name and the title of
/// its description, its output
/// covers input 0's extent, its kernels sample the nearest texel with the edge repeated, and they get "mvpMatrix" and
/// "uPixelStep" in the vertex block. A kernel that needs a site's place in the sensor pattern computes
///     x = int(textureCoord.x * uTextureSize.x + uTextureOrigin.x)
/// and y alike. Stages with a Bayer and an X-Trans kernel choose by `isBayerLayout` whenever they are asked.
class KXCoreFilterRAWBase : public KXCoreFilterRAW {
public:
    /// Of input 0, at the filter's scale: a pixel's step in texture coordinates, and the texture's origin and size in
    /// pixels.
    struct Ratios {
        _KXPointF pixelStep;
        _KXPointF textureOrigin;
        _KXPointF textureSize;
    };

    static constexpr int mapRange() { return 4096; }
    static constexpr int scaleLutLevels() { return 8192; }
    static constexpr int vignetLutRange() { return 8192; }

    void copy(const KXCoreFilter* from) override;

    /// Borrowed.
    __KXDocRawData* rawDataRef() const { return mRawData.get(); }
    /// Retains the new handle before it releases the old one.
    void setRawDataRef(__KXDocRawData* handle) { mRawData = KXRetainC(handle); }

    /// Null without a handle.
    IKXRawlixData* rawData() const;
    /// Null without rawlix data.
    KXRawProxyBuilder* rawProxy() const;
    /// The photo's settings as they stand now, kept alive while held; null without rawlix data.
    KXRawProxyBuilder::Snapshot rawSnapshot() const;
    KXRawSource* rawSource() const;
    KXRawFileSupport* rawSupport() const;
    /// False without rawlix data.
    bool isNonRaw() const;
    bool isRawProxy() const;
    bool supportsKelvin() const;
    bool supportsCameraProfiles() const;
    /// True unless the photo's proxy builder says X-Trans.
    bool isBayerLayout() const;

    /// A 1-D table image of `channels` interleaved floats an entry. `held` is returned instead when it is such a table
    /// of these very values already: a table that a change of settings leaves as it was keeps its image, and with it
    /// the texture that the last render uploaded.
    static KXSharedPtrCpp<KXCoreImage> tableImage(const std::vector<float>& values, int channels,
                                                  KXCoreImage* held = nullptr);
    /// `held` when it is a table image of the same layout and values as `made`, else `made`.
    static KXSharedPtrCpp<KXCoreImage> keepSameTable(KXSharedPtrCpp<KXCoreImage> made, KXCoreImage* held);
    /// A 3-D RGBA float table image of a library table; null for none, or one without entries.
    static KXSharedPtrCpp<KXCoreImage> createLutFromKXRaw3DLut(const KXRaw3DLut* lut);
    /// The inverse of a rising 1-D table image from 0 to 1.
    static KXSharedPtrCpp<KXCoreImage> createReverseLut(const KXCoreImage* lut);
    /// The floats of a table image, its data size and its length in bytes; null when it has none.
    static const float* getLutPtr(const KXCoreImage* lut, _KXVec3& size, int& length);
    /// Looks each channel up backwards in a 1-D table image.
    static _KXVec3F reverseColor(const KXCoreImage* lut, _KXVec3F color);
    /// Resamples a table of `from` rows of `channels` floats to `to` rows, linearly. The two may be one array when the
    /// sizes agree.
    static void resizeLUT(int from, int to, int channels, const float* source, float* destination);

    /// What a colour was before this stage; the tone stages invert themselves, the others change nothing.
    virtual _KXVec3F reverseColor(_KXVec3F color) const { return color; }

    /// kKXErrNotImplemented: a stage draws on the CPU only through a path of its own.
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    KXGPUSpirvCode* vertexListingSpirV() const override;
    /// Nearest texel, edges repeated, transparent black border.
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;

protected:
    KXCoreFilterRAWBase() = default;

    Ratios calcRatios() const;
    /// Sets "uPixelStep" in the vertex block, and in the fragment block the values that the kernels of the stage ask
    /// for; a name that a kernel lacks is skipped.
    void setRatioUniforms(KXFilterUniforms& uniforms) const;
    /// For the stages that address sensor sites: the ratios, "uSensorSize" (input 0's extent), "uSitePhase" (the
    /// place in the pattern of the sensor's first site) and "uTextureOrigin1" (of input 1's texture).
    void setSiteUniforms(KXFilterUniforms& uniforms) const;
    /// The sites of the colour filter array after which its colours repeat.
    int sitePeriod() const { return isBayerLayout() ? 2 : 6; }
    /// The place in the pattern of the sensor's first site.
    _KXPoint sitePhase() const;
    /// The common RAW vertex kernel unless the stage has its own.
    const KXKernel* vertexKernel() const override;

    /// The front of a CPU path: `source` (borrowed; it must outlive the pulls) read as YCbCr floats, each sample
    /// standing for `sampleRange` (`kFloat16Range` for the float16 encoding, 1 for uint16), stopping once `cancel` is
    /// set.
    static KXSharedPtrCpp<KXRawFilterKXImageToYCbCrFloat> yCbCrInput(__KXImage* source, float sampleRange,
                                                                     const KXRawCancelFlag& cancel);
    /// A library stage behind `input`, set up with the photo's settings when there are any, stopping once `cancel` is
    /// set.
    template <class Stage>
    static KXSharedPtrCpp<Stage> stageAfter(KXRawFilter* input, const KXRawProxyBuilder* proxy,
                                            const KXRawCancelFlag& cancel)
    {
        auto stage = KXMakeShared<Stage>();
        if (proxy)
            stage->setupTransforms(*proxy);
        stage->setCancelPtr(cancel.pointer());
        stage->setSource(input);
        return stage;
    }
    /// What a CPU path returns once its pulls are done: the cancel, a failure when a pull gave nothing, else no error.
    /// It logs nothing, so that `KX_TRY` at the call names the stage.
    static int pullResult(bool pulled, const KXRawCancelFlag& cancel);

    /// The text of a kernel file with every "sampler2DRect" replaced by "sampler2D"; empty when it can't be read.
    static std::string shaderString(const char* path);

    /// Draws each pixel of `rect` from `site(reader, x, y)` over input 0's pixels, as the stage's kernel does; the
    /// reader reads input 0 as a mosaic when `mosaicIn`, and x, y are the site of the pixel (one less than the pixel
    /// when `mosaicOut`, the destination being a mosaic).
    int drawSitesCPU(__KXImage* destination, _KXRectF rect, __KXProgress* progress,
                     const std::function<_KXVec4F(const KXRawSiteReader&, int, int)>& site, bool mosaicIn = false,
                     bool mosaicOut = false) const;

private:
    KXDocRawDataPtr mRawData;
};

/// What the three mosaic stages (hot pixels, debayer, gradient smoothing) share: drawn alone, each has a CPU path of
/// its own; in the first decode stage's chain, the chroma stage's CPU path does their work from the mosaic itself and
/// reads nothing of them, so there they draw nothing on the CPU.
class KXCoreFilterRAWMosaicStage : public KXCoreFilterRAWBase {
public:
    void copy(const KXCoreFilter* from) override;
    /// Set by the first decode stage for the stages of its chain.
    void setDrawnByChroma(bool drawn) { mDrawnByChroma = drawn; }
    bool drawnByChroma() const { return mDrawnByChroma; }
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const final;

protected:
    KXCoreFilterRAWMosaicStage() = default;
    /// The stage's kernel at one site.
    virtual _KXVec4F siteCPU(const KXRawSiteReader& site, int x, int y) const = 0;
    /// Whether input 0 is a mosaic (its pixel (0, 0) site (-1, -1)) and whether the stage draws one.
    virtual bool readsMosaic() const { return true; }
    virtual bool drawsMosaic() const { return false; }

private:
    bool mDrawnByChroma = false;
};
