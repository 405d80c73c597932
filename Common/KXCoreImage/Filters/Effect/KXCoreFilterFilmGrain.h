#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXString.h"

class KXCoreFilterBlend;
class KXCoreFilterSpotColor;

inline constexpr CFStringRef kKXFilmGrainAmount = CFSTR("FilmGrainAmount");
inline constexpr CFStringRef kKXFilmGrainSize = CFSTR("FilmGrainSize");
inline constexpr CFStringRef kKXFilmGrainColor = CFSTR("FilmGrainColor");
inline constexpr CFStringRef kKXFilmGrainColorOpacity = CFSTR("FilmGrainColorOpacity");
inline constexpr CFStringRef kKXFilmGrainName = CFSTR("FilmGrainName");

/// Adds the grain of a film stock: a small grey tile, one per stock, repeated over the photo from the corner of its
/// extent at a size that follows the grain size and the render scale, and overlaid at the grain amount. A flat colour
/// can then be laid over the result. The tile comes from the film grain folder, by name.
///
/// Copies share the tile. The colour filters are the filter's own, made on first use.
class KXCoreFilterFilmGrain final : public KXCoreFilterOf<KXCoreFilterFilmGrain> {
public:
    static const KXFilterDefinition kDefinition;

    /// `cpuScale` multiplies the grain's size on the CPU.
    explicit KXCoreFilterFilmGrain(float cpuScale = 1);
    ~KXCoreFilterFilmGrain() override;

    float grainAmount() const { return paramFloat(kKXFilmGrainAmount); }
    void setGrainAmount(float amount) { setParamFloat(kKXFilmGrainAmount, amount); }
    float grainSize() const { return paramFloat(kKXFilmGrainSize); }
    void setGrainSize(float size) { setParamFloat(kKXFilmGrainSize, size); }
    CFStringRef grainName() const { return paramCFString(kKXFilmGrainName); }
    void setGrainName(CFStringRef name) { setParamCFString(kKXFilmGrainName, name); }
    _KXVec4F color() const { return paramKXVec4F(kKXFilmGrainColor); }
    void setColor(_KXVec4F color) { setParamKXVec4F(kKXFilmGrainColor, color); }
    float colorOpacity() const { return paramFloat(kKXFilmGrainColorOpacity); }
    void setColorOpacity(float opacity) { setParamFloat(kKXFilmGrainColorOpacity, opacity); }

    /// Holds a tile of one's own, such as one that a caller has decoded.
    void setGrainTile(KXCoreImage* tile);
    /// The folder of the grain tiles.
    static KXString getFilmGrainPath();
    /// Where the tile of that name is looked for; it is installed when a file is there.
    static KXQtPath tilePath(CFStringRef name);

    KXSharedPtrCpp<KXCoreFilter> makeCopy() const override;
    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    std::string description() const override;
    KXCoreImageDesc outputImageDesc() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    float cpuScale() const override { return mCPUScale; }
    int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    void requiredAssets(std::vector<t_KXCoreStackAsset>& assets) const override;

protected:
    /// Finds the tile of that name, unless it is the one held. A missing file leaves none, but the name is kept.
    void setGrainTile(CFStringRef name);

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;

    KXSharedPtrCpp<KXCoreImage> mTile;
    CFStringPtr mLoadedName;
    KXSharedPtrCpp<KXCoreFilterSpotColor> mColorSource;
    KXSharedPtrCpp<KXCoreFilterBlend> mColorBlend;
    float mCPUScale;
};

/// The grain of a look that holds its film grain filter for its life, made at 1.0 on first use: `image` with grain of
/// `amount` and `size` at `scale`. Without a grain filter it logs -1 and gives `image` as it is.
KXSharedPtrCpp<KXCoreImage> KXCoreFilterFilmGrainOver(KXSharedPtrCpp<KXCoreFilterFilmGrain>& grain,
                                                      const KXSharedPtrCpp<KXCoreImage>& image, float scale,
                                                      float amount, float size);
