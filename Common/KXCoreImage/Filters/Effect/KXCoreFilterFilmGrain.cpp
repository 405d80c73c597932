/*
 * Lays a repeating grain tile over a photo and can then blend a flat colour on top. `outputImage`
 * looks the tile up by name, makes it input 1 for the grain drawing, and chains a colour source
 * and a blend behind it when the colour has any opacity. The held tile and its name act as a small
 * cache in front of the process-wide one, so repeated outputs don't read the file again. The GPU
 * scales the grain by `scaleFactor()`, the CPU by the scale given at construction.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreFilterFilmGrain.h"

#include "Common/Components/KXAssetCache.h"
#include "Common/Components/KXComponentAssetPath.h"
#include "Common/Components/KXCoreStackAsset.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlend.h"
#include "Common/KXCoreImage/Filters/Tone/KXCoreFilterSpotColor.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Platform/Effects/KXEffectsCopy.h"
#include "Platform/Effects/KXEffectsEffect.h"

const KXFilterDefinition KXCoreFilterFilmGrain::kDefinition {
    .className = "KXCoreFilterFilmGrain",
    .displayName = "Film Grain",
    .name = "KXCoreFilterFilmGrain",
    .title = "FILM GRAIN",
    .params = {
        floatParam(kKXFilmGrainAmount, "Amount", {.initial = 0.7f, .identity = 0, .min = 0, .max = 1}),
        floatParam(kKXFilmGrainSize, "Size", {.initial = 1, .identity = 0, .min = 0.5f, .max = 2}),
        typedParam<_KXVec4F>(kKXFilmGrainColor, "Haze Color", "KXVec4F",
                             {.initial = _KXVec4F {}, .min = _KXVec4F {}, .max = _KXVec4F {1, 1, 1, 1}}),
        floatParam(kKXFilmGrainColorOpacity, "Haze Color Opacity", {.initial = 0, .identity = 0, .min = 0, .max = 1}),
        stringParam(kKXFilmGrainName, "File Name",
                    {.initial = QStringLiteral("Kodak® T-Max 100.tif"), .identity = QStringLiteral("Kodak® T-Max 100.tif")}),
    },
    .fragment = KX_KERNEL(FilmGrain_frag),
};

KX_REGISTER_FILTER(KXCoreFilterFilmGrain);

KXCoreFilterFilmGrain::KXCoreFilterFilmGrain(float cpuScale)
    : mCPUScale(cpuScale)
{
}

KXCoreFilterFilmGrain::~KXCoreFilterFilmGrain() = default;

// The CPU scale goes through the constructor because `copy` doesn't carry it over.
KXSharedPtrCpp<KXCoreFilter> KXCoreFilterFilmGrain::makeCopy() const
{
    KXSharedPtrCpp<KXCoreFilter> duplicate = KXMakeShared<KXCoreFilterFilmGrain>(mCPUScale);
    duplicate->copy(this);
    return duplicate;
}

void KXCoreFilterFilmGrain::copy(const KXCoreFilter* from)
{
    if (const auto* source = copyBase(from)) {
        // Tile and name are taken as a pair, so the copy needs no lookup of its own for the same
        // grain. The colour source and blend aren't copied; a copy makes its own when it first
        // needs them.
        mTile = source->mTile;
        mLoadedName = source->mLoadedName;
    }
}

KXString KXCoreFilterFilmGrain::getFilmGrainPath()
{
    return KXQtPathUtils::getFilmGrainPath();
}

// A failed lookup is only logged, so the caller has to check that the path exists, as
// `setGrainTile` does.
KXQtPath KXCoreFilterFilmGrain::tilePath(CFStringRef name)
{
    KXQtPath path;
    KX_LOGGED(KXComponentAssetFilePath(KXProductGetProduct(kKXProductPriskLayers), false, kKXProductSupportFilmGrain,
                                       nullptr, name, path));
    return path;
}

// Leaves the remembered name alone. `outputImage` keeps this tile only if that name equals
// `grainName()`; otherwise it looks the tile up again and replaces it.
void KXCoreFilterFilmGrain::setGrainTile(KXCoreImage* tile)
{
    mTile = KXRetain(tile);
}

void KXCoreFilterFilmGrain::setGrainTile(CFStringRef name)
{
    if (!name) {
        mTile = nullptr;
        mLoadedName = nullptr;
        return;
    }
    // This runs on each output, so the unchanged case ends before touching the disk. It also asks
    // for a tile: a name remembered without one is looked up each time, and grain installed later
    // is then found.
    if (mTile && mLoadedName && CFEqual(name, mLoadedName.get()))
        return;
    const KXQtPath path = CFStringGetLength(name) != 0 ? tilePath(name) : KXQtPath();
    if (CFStringGetLength(name) == 0 || !path.exists()) {
        // No tile, but the name is remembered, for the assets that the document needs.
        mTile = nullptr;
        mLoadedName = CFStringPtr::retain(name);
        return;
    }
    KXSharedPtrC<__KXImage> pixels;
    KXSharedPtrC<__KXColorProfile> profile;
    // The process-wide cache holds a tile that another filter has read already; the tile is used as it was read.
    __KXImage* cachedImage = nullptr;
    __KXColorProfile* cachedProfile = nullptr;
    if (KXAssetCache::sharedInstance()->getAssetCopy(kKXProductSupportFilmGrain, path, cachedImage, cachedProfile)) {
        // The cache's copies come with a reference that belongs to the caller; adopting takes it
        // over without adding another, which would leak.
        pixels = KXSharedPtrC<__KXImage>::adopt(cachedImage);
        profile = KXSharedPtrC<__KXColorProfile>::adopt(cachedProfile);
    } else {
        // A file that can't be read leaves what was held, so that the next call tries again.
        if (KX_LOGGED(KXCoreImageUtils::createImageFromFile(path, false, false, pixels, profile)) != kKXNoError)
            return;
        KXAssetCache::sharedInstance()->setAsset(kKXProductSupportFilmGrain, path, pixels.get(), profile.get());
    }
    // Tile and name change only after the pixels are in hand, so the shortcut above doesn't match
    // a new name to the previous tile.
    mTile = KXCoreImage::imageFromKXImage(pixels.get());
    mLoadedName = CFStringPtr::retain(name);
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilterFilmGrain::outputImage()
{
    // Has to come first, since the missing note and the grain step below both depend on `mTile`.
    setGrainTile(grainName());
    KXSharedPtrCpp<KXCoreImage> current = inputImageAtIndexShared(0);
    if (!current)
        return nullptr;
    // Without its grain tile the photo has no grain, and the filter says why.
    noteMissing(grainAmount() > 0 && !mTile ? "its grain tile, which isn't installed" : nullptr);
    if (grainAmount() > 0 && mTile) {
        setInputImageAtIndex(1, mTile.get());
        current = KXCoreFilter::outputImage();
    }
    // The colour doesn't depend on the grain: with an amount of 0 and a colour opacity of 0.3, the
    // plain photo is still tinted.
    if (!(colorOpacity() > 0))
        return current;

    // Made on first use and then kept, so a filter without colour never pays for the two extra
    // stages.
    if (!mColorSource)
        mColorSource = KXMakeShared<KXCoreFilterSpotColor>();
    if (!mColorBlend)
        mColorBlend = KXMakeShared<KXCoreFilterBlend>();
    if (!mColorSource || !mColorBlend) {
        KX_LOGGED(kKXErrMemory);
        return nullptr;
    }
    mColorSource->setColor(color());
    // The flat colour gets the extent of the image below it, so that the blend covers the whole
    // picture, grain included.
    mColorSource->setExtent(current->extent());
    mColorBlend->setAmount(colorOpacity());
    mColorBlend->setInputAboveImage(mColorSource->outputImage().get());
    mColorBlend->setInputBelowImage(current.get());
    return mColorBlend->outputImage();
}

std::string KXCoreFilterFilmGrain::description() const
{
    return describe(KXUtilsFormat("amount:%.2f, size:%.2f", grainAmount(), grainSize()));
}

// Takes the description from the photo's root, so the tile's format has no say in the output's;
// the base class answers when there is no photo or no root description.
KXCoreImageDesc KXCoreFilterFilmGrain::outputImageDesc() const
{
    const KXCoreImage* input = inputImage();
    const KXSharedPtrCpp<KXCoreImageDesc> desc = input ? input->rootDescCopy() : nullptr;
    return desc ? *desc : KXCoreFilter::outputImageDesc();
}

_KXRectF KXCoreFilterFilmGrain::roiForRect(int index, _KXRectF rect) const
{
    // The tile repeats, so even a small rectangle can read from any part of it, and the whole tile
    // is needed.
    if (index == 1)
        return inputExtent(1);
    return index == 0 ? KXCoreFilter::roiForRect(index, rect) : rect;
}

int KXCoreFilterFilmGrain::setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const
{
    if (index > 1)
        return kKXNoError;
    // The tile is resized by the grain size and so needs smoothing, and repeats past its edges.
    // The photo is read pixel for pixel and clamped at its border.
    const bool tile = index == 1;
    sampler->magFilter = sampler->minFilter
        = tile ? KXGPUSamplerDesc::Filter::Linear : KXGPUSamplerDesc::Filter::Nearest;
    sampler->addressModeU = sampler->addressModeV
        = tile ? KXGPUSamplerDesc::AddressMode::Repeat : KXGPUSamplerDesc::AddressMode::ClampToEdge;
    sampler->borderColor = KXGPUSamplerDesc::BorderColor::TransparentBlack;
    return kKXNoError;
}

void KXCoreFilterFilmGrain::setUniforms(KXFilterUniforms& uniforms) const
{
    const float k = grainSize() * scaleFactor();
    const KXCoreImage* input = inputImage();
    const KXCoreImage* tile = inputImageAtIndex(1);
    if (!input || !tile)
        return;
    const _KXRectF texture = input->textureExtent();
    const _KXRectF grain = tile->extent();
    // Counts how often the tile fits across the texture: 1000 pixels over a 500 pixel tile give 2
    // when k is 1, and 1 when k is 2, where the grain is twice as coarse.
    uniforms.set("grainScale", _KXVec2F {texture.width / (k * grain.width), texture.height / (k * grain.height)});
    const _KXRectF e = inputExtent(0);
    // Shifts the pattern by where the texture starts within the photo, so parts drawn separately
    // join without a seam. A texture starting 250 pixels in, with a 500 pixel tile and k of 1, is
    // offset by 0.5.
    uniforms.set("grainOffset",
                 _KXVec2F {(texture.x - e.x) / (k * grain.width), (texture.y - e.y) / (k * grain.height)});
    uniforms.set("grainAmount", grainAmount());
}

int KXCoreFilterFilmGrain::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    if (!inputPixels())
        return kKXErrGeneric;
    // The tile is looked up again here, as in outputImage: the name held keeps the tile held, so a render's bands
    // only read it.
    const_cast<KXCoreFilterFilmGrain*>(this)->setGrainTile(grainName());
    const _KXRect area = KXRectFToKXRectISQ(rect);
    const __KXImage* tile = mTile ? mTile->rootImage() : nullptr;
    // The haze colour is a blend stage of the graph that `outputImage` makes, on both paths; laying it on here too
    // would tint the CPU's picture twice.
    if (grainAmount() > 0 && tile) {
        return KX_LOGGED(KXEffectsApplyFilmGrainTileWithScale(inputPixels(), destination, &area, tile, grainAmount(),
                                                              grainSize(), mCPUScale));
    }
    // Without grain the pixels still have to be copied, or the destination would be left unfilled.
    return KX_LOGGED(KXEffectsCopyImage(inputPixels(), destination, &area));
}

void KXCoreFilterFilmGrain::requiredAssets(std::vector<t_KXCoreStackAsset>& assets) const
{
    // Uses the name that `setGrainTile` remembered, so nothing is listed until a lookup has taken
    // place, while a tile that isn't installed is still listed.
    if (mLoadedName)
        assets.push_back({1, kKXProductSupportFilmGrain, mLoadedName->toQString()});
}

// The caller owns the filter slot: the first call fills it, and later calls reuse the filter along
// with its tile. Only scale, amount, size and input are set, so a grain name or colour chosen
// earlier stays. If no filter can be made, the image comes back unchanged.
KXSharedPtrCpp<KXCoreImage> KXCoreFilterFilmGrainOver(KXSharedPtrCpp<KXCoreFilterFilmGrain>& grain,
                                                      const KXSharedPtrCpp<KXCoreImage>& image, float scale,
                                                      float amount, float size)
{
    if (!grain)
        grain = KXMakeShared<KXCoreFilterFilmGrain>(1.0f);
    if (!grain) {
        KX_LOGGED(kKXErrUnexpected);
        return image;
    }
    grain->setScaleFactor(scale);
    grain->setGrainAmount(amount);
    grain->setGrainSize(size);
    grain->setInputImage(image.get());
    return grain->outputImage();
}
