/*
 * Draws two kinds of grid over a canvas image: evenly spaced rules inside a rectangle, and the
 * frames of overlapping tiles. Both filters work alike: a private method gathers the parameters
 * and line widths into one plain struct, replacing a spacing or count that can't be drawn, and
 * both the GPU path (setUniforms) and the CPU path (applyToCPUImage) read that struct. A new
 * drawing value has to go through the struct as well, or the two paths would differ.
 */
#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterGridOverlay.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Effects/KXEffectsToolOverlays.h"

#include <algorithm>
#include <cmath>

// The spacing starts at 0, for which drawnRules rules nothing, so a new filter shows lines only
// after setGridSpacing gets a positive share.
const KXFilterDefinition KXCoreFilterGridOverlay::kDefinition {
    .className = "KXCoreFilterGridOverlay",
    .displayName = "Grid",
    .name = "GridOverlayFilter",
    .title = "GRID OVERLAY",
    .params = {
        overlayRectParam(kKXGridOverlayRect, "Grid Rect"),
        hiddenParam(kKXGridOverlaySpacing, 0.0f),
        hiddenParam(kKXGridOverlayColor, _KXVec4F {1, 1, 1, 1}),
        hiddenParam(kKXGridOverlayShadowColor, _KXVec4F {0, 0, 0, 0.5f}),
    },
    .vertex = KX_KERNEL(OneInputAndPosition_vert),
    .fragment = KX_KERNEL(GridOverlay_frag),
};

KX_REGISTER_FILTER(KXCoreFilterGridOverlay);

KXCoreFilterGridOverlay::KXCoreFilterGridOverlay()
{
    setGridRect({0, 0, 1, 1});
}

// Line widths are plain members outside the parameter list, so they are carried over by hand. The
// cast gives null when the source is another kind of filter, and then only the base class's part
// is copied and the widths here stay as they were.
void KXCoreFilterGridOverlay::copy(const KXCoreFilter* from)
{
    KXCoreOverlayFilter::copy(from);
    if (const auto* source = dynamic_cast<const KXCoreFilterGridOverlay*>(from)) {
        mLineWidth = source->mLineWidth;
        mShadowLineWidth = source->mShadowLineWidth;
    }
}

std::string KXCoreFilterGridOverlay::description() const
{
    const _KXRectF r = gridRect();
    return describeOverlay("GRID OVERLAY",
                           KXUtilsFormat("rect:(l:%.2f t:%.2f w:%.2f h:%.2f)", r.x, r.y, r.width, r.height));
}

KXEffectsGridRules KXCoreFilterGridOverlay::drawnRules() const
{
    const _KXRectF r = gridRect();
    // A spacing that isn't positive and finite rules nothing, rather than dividing by it.
    const float spacing = gridSpacing();
    // Both tests are needed: NaN and negative values fail the first, while infinity passes it and
    // is stopped by the second.
    const bool rules = spacing > 0 && std::isfinite(spacing);
    // The one share is scaled by width and height separately, so cells keep the rectangle's
    // proportions: 0.25 over a 400 by 200 rectangle gives {100, 50}, four columns and four rows.
    // The fields must stay in the struct's declaration order, as designated initializers require.
    return {.rect = r,
            .spacing = rules ? _KXVec2F {spacing * r.width, spacing * r.height} : _KXVec2F {0, 0},
            .lineWidth = mLineWidth,
            .shadowLineWidth = mShadowLineWidth,
            .lineColor = gridColor(),
            .shadowColor = shadowColor()};
}

void KXCoreFilterGridOverlay::setUniforms(KXFilterUniforms& uniforms) const
{
    const KXEffectsGridRules grid = drawnRules();
    uniforms.set("uGridRectPixels", grid.rect);
    uniforms.set("uGridSpacingPixels", grid.spacing);
    uniforms.set("uGridLineWidth", grid.lineWidth);
    uniforms.set("uShadowLineWidth", grid.shadowLineWidth);
    uniforms.set("uGridColor", grid.lineColor);
    uniforms.set("uShadowColor", grid.shadowColor);
}

int KXCoreFilterGridOverlay::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    // The effect takes the integer rectangle by pointer, so it is held in a local that lives
    // through the call.
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsGridOverlay(inputPixels(), destination, &integerRect, progress, drawnRules()));
}

const KXFilterDefinition KXCoreFilterTileGridOverlay::kDefinition {
    .className = "KXCoreFilterTileGridOverlay",
    .displayName = "Grid",
    .name = "TileGridOverlayFilter",
    .title = "TILE GRID OVERLAY",
    .params = {
        overlayRectParam(kKXTileGridOverlayImageRect, "Grid Rect"),
        hiddenParam(kKXTileGridOverlayTileWidth, 0.0f),
        hiddenParam(kKXTileGridOverlayTileHeight, 0.0f),
        hiddenParam(kKXTileGridOverlayTileOverlap, 0.0f),
        hiddenParam(kKXTileGridOverlayLineColor, _KXVec4F {0, 1, 1, 1}),
        hiddenParam(kKXTileGridOverlayLineShadowColor, _KXVec4F {0, 0, 0, 1}),
    },
    .vertex = KX_KERNEL(OneInputAndPosition_vert),
    .fragment = KX_KERNEL(TileGridOverlay_frag),
};

KX_REGISTER_FILTER(KXCoreFilterTileGridOverlay);

// Only the rectangle is set here. Tile width, height and overlap start at 0 from the definition,
// and callers supply the real layout.
KXCoreFilterTileGridOverlay::KXCoreFilterTileGridOverlay()
{
    setImageRect({0, 0, 1, 1});
}

void KXCoreFilterTileGridOverlay::copy(const KXCoreFilter* from)
{
    KXCoreOverlayFilter::copy(from);
    if (const auto* source = dynamic_cast<const KXCoreFilterTileGridOverlay*>(from)) {
        mLineWidth = source->mLineWidth;
        mShadowLineWidth = source->mShadowLineWidth;
    }
}

std::string KXCoreFilterTileGridOverlay::description() const
{
    const _KXRectF r = imageRect();
    return describeOverlay("TILE GRID OVERLAY",
                           KXUtilsFormat("rect:(l:%.2f t:%.2f w:%.2f h:%.2f)", r.x, r.y, r.width, r.height));
}

// Only the counts are limited here; rectangle, sizes and overlap pass through as stored. A count
// of 100 becomes 64 and -3 becomes 0, while NaN and infinity both become 0, infinity not being cut
// to 64. The finite test comes first because std::clamp would hand NaN back unchanged. Fractions
// are kept, so 2.5 stays 2.5.
KXEffectsTileFrames KXCoreFilterTileGridOverlay::drawnTiles() const
{
    // Counts come from archives: they are kept within what a kernel can loop over.
    const auto count
        = [](float value) { return std::isfinite(value) ? std::clamp(value, 0.0f, float(kMaxTiles)) : 0.0f; };
    return {.rect = imageRect(),
            .tileWidth = tileWidthPixels(),
            .tileHeight = tileHeightPixels(),
            .tileOverlap = tileOverlapPixels(),
            .rows = count(numRows()),
            .columns = count(numColumns()),
            .lineWidth = mLineWidth,
            .shadowLineWidth = mShadowLineWidth,
            .lineColor = lineColor(),
            .shadowColor = shadowLineColor()};
}

void KXCoreFilterTileGridOverlay::setUniforms(KXFilterUniforms& uniforms) const
{
    // The counts are read from the struct and not from numRows() or numColumns(), whose values are
    // unlimited and could make the kernel loop far too long.
    const KXEffectsTileFrames tiles = drawnTiles();
    uniforms.set("uImageRectPixels", tiles.rect);
    uniforms.set("uTileWidthPixels", tiles.tileWidth);
    uniforms.set("uTileHeightPixels", tiles.tileHeight);
    uniforms.set("uTileOverlapPixels", tiles.tileOverlap);
    uniforms.set("uNumRows", tiles.rows);
    uniforms.set("uNumColumns", tiles.columns);
    uniforms.set("uLineWidth", tiles.lineWidth);
    uniforms.set("uShadowLineWidth", tiles.shadowLineWidth);
    uniforms.set("uLineColor", tiles.lineColor);
    uniforms.set("uLineShadowColor", tiles.shadowColor);
}

int KXCoreFilterTileGridOverlay::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const
{
    const _KXRect integerRect = KXRectFToKXRectISQ(rect);
    return KX_LOGGED(KXEffectsTileGridOverlay(inputPixels(), destination, &integerRect, progress, drawnTiles()));
}
