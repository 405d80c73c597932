/*
 * Finds, loads and places the textures that effects lay over a photo. `resolve` picks the small or
 * the large file by the input's size, takes the pixels from the shared cache or from disk, and
 * holds them as an image. The other functions keep no state: they work out how a texture covers a
 * rectangle, once as an affine transform and once as a matrix with uniforms for vertex kernels,
 * which part of it a tile needs, and which files a stack refers to.
 */
#include "Common/KXCoreImage/Filters/Effect/KXCoreEffectTexture.h"

#include "Common/Components/KXAssetCache.h"
#include "Common/Components/KXComponentAssetPath.h"
#include "Common/Components/KXCoreStackAsset.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Filters/Base/KXFilterUniforms.h"
#include "Common/KXCoreImage/GPU/KXGPUSamplerDesc.h"
#include "Platform/Core/KXColorProfile.h"
#include "Platform/Effects/KXEffectsSky.h"
#include "Platform/Effects/KXEffectsTexturize.h"

#include <algorithm>
#include <cmath>

namespace {

bool isEmpty(CFStringRef text)
{
    return !text || CFStringGetLength(text) == 0;
}

} // namespace

void KXCoreEffectTexture::resolve(const KXCoreEffectTextureKind& kind, _KXRectF inputExtent, CFStringRef category,
                                  bool user, CFStringRef name, _KXVec3F* average)
{
    // At a side of exactly 1024 the kind decides: with `smallAtLimit` the small file still serves,
    // without it the large one is taken.
    const auto fitsSmall = [&](float side) { return kind.smallAtLimit ? side <= kSmallLimit : side < kSmallLimit; };
    // Both sides must fit, so an input of 1000 by 2000 takes the large file, and so does an empty
    // extent.
    const bool small = !KXRectFEmpty(inputExtent) && fitsSmall(inputExtent.width) && fitsSmall(inputExtent.height);
    const KXProductSupportType type = small ? kind.small : kind.large;

    // A held texture is kept unless it is small and the input now needs the large one; a large
    // texture goes on serving a small input. Its size is judged by its own width. This return
    // leaves `average` untouched, so a caller must keep the colour it got earlier.
    if (mImage && category && mCategory && mName && name) {
        const bool heldIsSmall = fitsSmall(mImage->extent().width);
        if (!(heldIsSmall && !small) && user == mUser && CFEqual(category, mCategory.get())
            && CFEqual(name, mName.get()))
            return;
    }
    if (isEmpty(category) || isEmpty(name)) {
        mImage = nullptr;
        return;
    }

    KXQtPath path;
    KX_LOGGED(KXComponentAssetFilePath(KXProductGetProduct(kKXProductPriskEffects), user, type, category, name, path));
    __KXImage* cachedImage = nullptr;
    __KXColorProfile* cachedProfile = nullptr;
    KXSharedPtrC<__KXImage> pixels;
    KXSharedPtrC<__KXColorProfile> profile;
    if (KXAssetCache::sharedInstance()->getAssetCopy(type, path, cachedImage, cachedProfile)) {
        // The cache hands back raw pointers with a reference each, which `adopt` takes over
        // without adding another.
        pixels = KXSharedPtrC<__KXImage>::adopt(cachedImage);
        profile = KXSharedPtrC<__KXColorProfile>::adopt(cachedProfile);
    } else {
        if (KX_LOGGED(KXCoreImageUtils::createImageFromFile(path, false, kind.addTransparency, pixels, profile))
            != kKXNoError)
            return;
        if (KXColorProfileGetStandard(profile.get()) != kKXColorProfileProPhoto22) {
            const KXColorProfilePtr working = KXColorProfileCreateStandard(kKXColorProfileProPhoto22);
            if (KX_LOGGED(KXColorProfileConvertProfile(profile.get(), working.get(), pixels.get(), pixels.get(),
                                                       KXImageGetBounds(pixels.get())))
                != kKXNoError)
                return;
        }
        // The pixels are cached after the conversion, so a later hit skips both the reading and
        // the converting.
        KXAssetCache::sharedInstance()->setAsset(type, path, pixels.get(), profile.get());
    }
    // Reached for cached pixels as well as for those just read from the file.
    if (average)
        KXEffectsGetAvgColor(pixels.get(), KXImageGetBounds(pixels.get()), *average);
    // The members change only here, after the returns for a failed read or conversion, so such a
    // failure leaves the old image together with the names it was loaded under.
    mImage = KXCoreImage::imageFromKXImage(pixels.get());
    mCategory = CFStringPtr::retain(category);
    mName = CFStringPtr::retain(name);
    mUser = user;
}

KXAffineTransform KXCoreEffectTexture::coverTransform(_KXRectF r, _KXRectF e, int quarterTurns, bool autoRotate,
                                                      float zoom, bool flipHorizontal, bool flipVertical,
                                                      _KXPointF center)
{
    // The rectangle moved by the centre, so that the texture's centre lands on the given point.
    const _KXRectF moved {r.x + (center.x - 0.5f) * r.width, r.y + (center.y - 0.5f) * r.height, r.width, r.height};
    // With a centre of 0.5 the rectangle stays where it is; with 0.75 across a width of 400 it has
    // moved right by 0.25 * 400 = 100.
    const KXAffineTransform fill = KXEffectsFillTextureCreateTransformF(
        e, moved, flipHorizontal, flipVertical, quarterTurns * 90, 1 + zoom, 1 + zoom, true, autoRotate);
    // The fill runs from the texture to the rectangle, while callers need the texture position for
    // a point of the photo, hence the inverse.
    return KXAffineTransformInvert(fill);
}

void KXCoreEffectTexture::appendAssets(const KXCoreEffectTextureKind& kind, CFStringRef category, bool user,
                                       CFStringRef name, std::vector<t_KXCoreStackAsset>& assets)
{
    if (!name)
        return;
    const QString folder = category ? category->toQString() : QString();
    const QString file = name->toQString();
    // Both sizes are listed, since the choice between them depends on an input size that isn't
    // known here. Category "Paper" and name "a" give "Paper/a" and "Paper/Small/a". The first
    // field is 1 for a component's file and 0 for the user's.
    assets.push_back({uint8_t(!user), kind.large, QStringLiteral("%1/%2").arg(folder, file)});
    assets.push_back({uint8_t(!user), kind.small, QStringLiteral("%1/Small/%2").arg(folder, file)});
}

_KXRectF KXCoreEffectTexture::regionForRect(const KXAffineTransform& toTexture, _KXRectF rect, _KXRectF extent)
{
    const _KXRectF needed = KXAffineTransformTransformRectF(toTexture, rect);
    // The margin is added before the cut, so it never reaches past the texture's own extent.
    return KXRectFIntersect(KXRectFOutset(needed, 1), extent);
}

int KXCoreEffectTexture::setTextureSampler(KXGPUSamplerDesc* sampler)
{
    KX_REQUIRE(sampler, kKXErrBadParam);
    sampler->magFilter = sampler->minFilter = KXGPUSamplerDesc::Filter::Linear;
    sampler->addressModeU = sampler->addressModeV = KXGPUSamplerDesc::AddressMode::ClampToEdge;
    sampler->borderColor = KXGPUSamplerDesc::BorderColor::TransparentBlack;
    return kKXNoError;
}

_KXMatrix2x2F KXCoreEffectTexture::coverMatrix(_KXRectF rect, _KXRectF texture, int quarterTurns, bool autoRotate,
                                               float zoom, bool flipHorizontal, bool flipVertical)
{
    // A zoom of 1 gives 0.5: half as much of the texture spans the rectangle, so it looks twice as
    // large.
    const float s = 1 / (1 + zoom);
    const float rectAspect = rect.height / rect.width;
    float textureAspect = texture.height / texture.width;
    int q = quarterTurns;
    // A texture wider than tall turns on an upright or square rectangle, one taller than wide on a
    // lying or square one. At most one test holds, and neither does for a square texture. The
    // extra turn adds to the caller's turns.
    if (autoRotate) {
        if (textureAspect < 1 && rectAspect >= 1)
            ++q;
        if (textureAspect > 1 && rectAspect <= 1)
            ++q;
    }
    // The two lowest bits: -1 is three quarter turns, -2 two.
    q &= 3;
    // An odd number of quarter turns swaps the texture's sides, so the aspect must be inverted
    // before the scales are worked out.
    if (q & 1)
        textureAspect = 1 / textureAspect;
    // `sx` and `sy` are the fractions of the turned texture that the rectangle shows. For a
    // rectangle of 400 by 200 (aspect 0.5), a square texture and no zoom, they are 1 and 0.5: the
    // full width and half the height, so nothing is stretched. `makeResize` takes their
    // reciprocals, here 1 and 2.
    const float sx = textureAspect > rectAspect ? s : s * textureAspect / rectAspect;
    const float sy = textureAspect > rectAspect ? s * rectAspect / textureAspect : s;
    const QGenericMatrix<2, 2, float> resize
        = KXCoreImageUtils::makeResize(flipHorizontal, flipVertical, float(q * 90), {1 / sx, 1 / sy});
    _KXMatrix2x2F trans;
    // Qt stores the matrix column by column, the order that `trans` uses too, so the four floats
    // are copied as they lie.
    std::copy_n(resize.constData(), 4, trans.m);
    return trans;
}

void KXCoreEffectTexture::setPlacementUniforms(KXFilterUniforms& vertex, _KXRectF rect, const KXAffineTransform& crop,
                                               const _KXMatrix2x2F& trans, const _KXPointF* center,
                                               const KXCoreImage* texture)
{
    const _KXRectF e = texture ? texture->extent() : _KXRectF {};
    const _KXRectF t = texture ? texture->textureExtent() : _KXRectF {};
    const KXAffineTransform r = KXAffineTransformInvert(crop);
    vertex.set("uImageScale", _KXVec2F {1 / rect.width, 1 / rect.height});
    vertex.set("uImageOffset", _KXVec2F {rect.x / rect.width, rect.y / rect.height});
    vertex.set("uTrans", trans);
    if (center)
        vertex.set("uCenter", _KXVec2F {center->x, center->y});
    // These lead from fractions of the whole extent to fractions of the part held. If the extent
    // is 1000 wide and the texture holds 500 from 250 on, the origin is 0.25 and the scale 2, so
    // 0.5 goes to (0.5 - 0.25) * 2 = 0.5.
    vertex.set("uTextureOrigin", _KXVec2F {(t.x - e.x) / e.width, (t.y - e.y) / e.height});
    vertex.set("uTextureScale", _KXVec2F {e.width / t.width, e.height / t.height});
    // The linear part row by row, as (a, b) and (c, d): its columns are (a, c) and (b, d).
    vertex.set("uRotation", _KXMatrix2x2F {{r.a, r.c, r.b, r.d}});
    vertex.set("uRotationOffset", _KXVec2F {r.tx, r.ty});
}
