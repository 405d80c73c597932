#pragma once

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Platform/Core/KXMatrix.h"
#include "Platform/Core/KXProduct.h"
#include "Platform/Foundation/CFBase.h"

#include <QString>

#include <vector>

class KXFilterUniforms;
struct KXGPUSamplerDesc;
struct t_KXCoreStackAsset;

/// Which files of the downloadable components an effect draws its texture from.
struct KXCoreEffectTextureKind {
    KXProductSupportType small = kKXProductSupportTexturesSmall;
    KXProductSupportType large = kKXProductSupportTextures;
    /// Whether an input of exactly 1024 pixels still takes the small file.
    bool smallAtLimit = false;
    /// Whether the pixels get a transparency plane when read.
    bool addTransparency = false;
};

/// The texture that an effect resolves from a category and a name of a component's (or the user's) files, through the
/// process-wide asset cache, with the names and the user flag it was loaded under. A value: copies of a filter share
/// the loaded image. Not thread-safe; a filter resolves it while it builds its graph.
class KXCoreEffectTexture {
public:
    static constexpr float kSmallLimit = 1024;

    /// Resolves the texture for an input of `inputExtent` (empty when there is none). Keeps what is held when the
    /// names, the user flag and the size still fit; clears it for a missing or empty category or name, or one that
    /// isn't a plain file name; otherwise reads the file, converted into the working space. A failure is logged and
    /// keeps what was held. `average`, when given, receives the mean colour of a newly read texture.
    void resolve(const KXCoreEffectTextureKind& kind, _KXRectF inputExtent, CFStringRef category, bool user,
                 CFStringRef name, _KXVec3F* average = nullptr);
    /// Holds an image of the caller's; the loaded names stay.
    void set(KXCoreImage* image) { mImage = KXRetain(image); }

    KXCoreImage* image() const { return mImage.get(); }
    const KXSharedPtrCpp<KXCoreImage>& shared() const { return mImage; }

    /// Where a texture lies to cover a rectangle without distortion, as the texture effects place it: from the
    /// rectangle's coordinates to those of the texture's extent. It is turned by quarter turns (with `autoRotate`, one
    /// more when the texture and the rectangle lie in different orientations), zoomed by 1 + `zoom` and mirrored, all
    /// about `center`, which is given as fractions of the rectangle and lands on the texture's centre.
    static KXAffineTransform coverTransform(_KXRectF rect, _KXRectF texture, int quarterTurns, bool autoRotate,
                                            float zoom, bool flipHorizontal, bool flipVertical, _KXPointF center);

    /// The part of a texture of `extent` that a filter reads to draw `rect`, where `toTexture` maps the photo's
    /// coordinates to the texture's. The texture is interpolated, so a texel of margin keeps tiles from clamping at
    /// their own edges. A rectangle that the texture doesn't reach reads none of it.
    static _KXRectF regionForRect(const KXAffineTransform& toTexture, _KXRectF rect, _KXRectF extent);
    /// How a texture effect samples its texture: interpolated, its edge repeated beyond it.
    static int setTextureSampler(KXGPUSamplerDesc* sampler);
    /// The matrix with which the texture effects' vertex kernels lay a texture of extent `texture` over `rect`, from
    /// the rectangle's fractions about a centre to the texture's: `quarterTurns` (with `autoRotate`, one more when
    /// the texture and the rectangle lie in different orientations, a square texture never), scaled to cover the
    /// rectangle without distortion and zoomed by 1 + `zoom` about the centre, then mirrored. Column by column.
    static _KXMatrix2x2F coverMatrix(_KXRectF rect, _KXRectF texture, int quarterTurns, bool autoRotate, float zoom,
                                     bool flipHorizontal, bool flipVertical);
    /// The placement of those vertex kernels: the output taken by the inverse of `crop` into the frame of `rect`, 0 to
    /// 1 across it, then by `trans` about `center` (the rectangle's centre when none is given) onto the extent of
    /// `texture`, and on to the part of it that its GPU texture holds.
    static void setPlacementUniforms(KXFilterUniforms& vertex, _KXRectF rect, const KXAffineTransform& crop,
                                     const _KXMatrix2x2F& trans, const _KXPointF* center, const KXCoreImage* texture);

    /// The two records, full size first, of a texture of that category and name.
    static void appendAssets(const KXCoreEffectTextureKind& kind, CFStringRef category, bool user, CFStringRef name,
                             std::vector<t_KXCoreStackAsset>& assets);

private:
    KXSharedPtrCpp<KXCoreImage> mImage;
    CFStringPtr mCategory;
    CFStringPtr mName;
    bool mUser = false;
};
