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
    const auto fitsSmall = [&](float side) { return kind.smallAtLimit ? side <= kSmallLimit : side < kSmallLimit; };
    const bool small = !KXRectFEmpty(inputExtent) && fitsSmall(inputExtent.width) && fitsSmall(inputExtent.height);
    const KXProductSupportType type = small ? kind.small : kind.large;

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
        KXAssetCache::sharedInstance()->setAsset(type, path, pixels.get(), profile.get());
    }
    if (average)
        KXEffectsGetAvgColor(pixels.get(), KXImageGetBounds(pixels.get()), *average);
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
    const float enlargement = 1 + (std::isfinite(zoom) ? std::max(zoom, 0.0f) : 0);
    const KXAffineTransform fill = KXEffectsFillTextureCreateTransformF(
        e, moved, flipHorizontal, flipVertical, quarterTurns * 90, enlargement, enlargement, true, autoRotate);
    return KXAffineTransformInvert(fill);
}

void KXCoreEffectTexture::appendAssets(const KXCoreEffectTextureKind& kind, CFStringRef category, bool user,
                                       CFStringRef name, std::vector<t_KXCoreStackAsset>& assets)
{
    if (!name)
        return;
    const QString folder = category ? category->toQString() : QString();
    const QString file = name->toQString();
    assets.push_back({uint8_t(!user), kind.large, QStringLiteral("%1/%2").arg(folder, file)});
    assets.push_back({uint8_t(!user), kind.small, QStringLiteral("%1/Small/%2").arg(folder, file)});
}

_KXRectF KXCoreEffectTexture::regionForRect(const KXAffineTransform& toTexture, _KXRectF rect, _KXRectF extent)
{
    const _KXRectF needed = KXAffineTransformTransformRectF(toTexture, rect);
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

void KXCoreEffectTexture::setTexturizeUniforms(KXFilterUniforms& uniforms, const KXEffectsTexturizeParams& p,
                                               const KXCoreImage* texture)
{
    _KXRectF texels = texture ? texture->textureExtent() : _KXRectF {};
    if (KXRectFEmpty(texels))
        texels = {0, 0, 1, 1};
    uniforms.set("uToTexture", _KXVec4F {p.toTexture.a, p.toTexture.b, p.toTexture.c, p.toTexture.d});
    uniforms.set("uToTextureShift", _KXVec2F {p.toTexture.tx, p.toTexture.ty});
    uniforms.set("uTextureTexels", _KXVec4F {texels.x, texels.y, texels.width, texels.height});
    uniforms.set("uHSB", p.hsb);
    uniforms.set("uColorizeColor", p.colorizeColor);
    uniforms.set("uColorizeAmount", p.colorizeAmount);
    uniforms.set("uInvert", p.invert ? 1.0f : 0.0f);
    uniforms.set("uOpacity", p.opacity);
    uniforms.set("uFill", p.fill ? 1.0f : 0.0f);
}
