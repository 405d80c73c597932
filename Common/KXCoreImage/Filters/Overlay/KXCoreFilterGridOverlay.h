/*
 * Declares two canvas overlays, one ruling a rectangle into cells and one framing overlapping
 * tiles, along with the keys of their parameters. Rectangles, sizes, counts and colours live in
 * the base class's parameter store, where a getter and its setter share one key; line widths are
 * plain members. The setters check nothing and derive nothing, so they can be called in any order.
 * Limits are applied only at drawing time, in drawnRules and drawnTiles.
 */
#pragma once

#include "Common/KXCoreImage/Filters/Overlay/KXCoreOverlayFilter.h"

inline constexpr CFStringRef kKXGridOverlayRect = CFSTR("GridRect");
inline constexpr CFStringRef kKXGridOverlaySpacing = CFSTR("GridSpacing");
inline constexpr CFStringRef kKXGridOverlayColor = CFSTR("GridColor");
inline constexpr CFStringRef kKXGridOverlayShadowColor = CFSTR("ShadowColor");

/// Rules a rectangle of the canvas into equal cells: the spacing is a share of the rectangle's width (columns) and
/// height (rows), each line centred on a wider shadow line. A spacing of 0 or less rules nothing.
struct KXEffectsGridRules;
// A forward declaration is enough to name these structs as return types below. Code that calls
// drawnRules or drawnTiles needs the full definitions, which the .cpp includes.
struct KXEffectsTileFrames;

class KXCoreFilterGridOverlay final : public KXCoreFilterOf<KXCoreFilterGridOverlay, KXCoreOverlayFilter> {
public:
    static const KXFilterDefinition kDefinition;

    KXCoreFilterGridOverlay();

    _KXRectF gridRect() const { return paramKXRectF(kKXGridOverlayRect); }
    void setGridRect(_KXRectF rect) { setParamKXRectF(kKXGridOverlayRect, rect); }
    // Returns the stored share as it is, even if negative or not finite; drawnRules is where such
    // values are turned into no rules. Being a share, it makes the cells grow and shrink with the
    // rectangle.
    float gridSpacing() const { return paramFloat(kKXGridOverlaySpacing); }
    void setGridSpacing(float spacing) { setParamFloat(kKXGridOverlaySpacing, spacing); }
    _KXVec4F gridColor() const { return paramKXVec4F(kKXGridOverlayColor); }
    void setGridColor(_KXVec4F color) { setParamKXVec4F(kKXGridOverlayColor, color); }
    _KXVec4F shadowColor() const { return paramKXVec4F(kKXGridOverlayShadowColor); }
    void setShadowColor(_KXVec4F color) { setParamKXVec4F(kKXGridOverlayShadowColor, color); }
    float gridLineWidth() const { return mLineWidth; }
    void setGridLineWidth(float width) { mLineWidth = width; }
    float shadowLineWidth() const { return mShadowLineWidth; }
    void setShadowLineWidth(float width) { mShadowLineWidth = width; }

    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    void copy(const KXCoreFilter* from) override;
    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    // Private here, yet still reached through the base class's virtual call.
    void setUniforms(KXFilterUniforms& uniforms) const override;
    /// What the kernel and the CPU path draw.
    KXEffectsGridRules drawnRules() const;

    // Neither width is a parameter, so copy must name both. With these defaults a line of 1
    // centred on a shadow of 3 leaves 1 of shadow showing on each side.
    float mLineWidth = 1;
    float mShadowLineWidth = 3;
};

// Values are looked up by the exact string. This one starts with a lower-case letter, unlike the
// tile keys below, and respelling it would leave values stored under the old spelling unread.
inline constexpr CFStringRef kKXTileGridOverlayImageRect = CFSTR("imageRect");
inline constexpr CFStringRef kKXTileGridOverlayTileWidth = CFSTR("TileWidth");
inline constexpr CFStringRef kKXTileGridOverlayTileHeight = CFSTR("TileHeight");
inline constexpr CFStringRef kKXTileGridOverlayTileOverlap = CFSTR("TileOverlap");
inline constexpr CFStringRef kKXTileGridOverlayNumRows = CFSTR("TileNumRows");
inline constexpr CFStringRef kKXTileGridOverlayNumColumns = CFSTR("TileNumColumns");
inline constexpr CFStringRef kKXTileGridOverlayLineColor = CFSTR("TileLineColor");
inline constexpr CFStringRef kKXTileGridOverlayLineShadowColor = CFSTR("TileLineShadowColor");

/// Frames the tiles of a tiled render over the canvas: rows and columns of tiles that overlap their neighbours, from
/// the rectangle's top left corner, cut at its right and bottom edges.
class KXCoreFilterTileGridOverlay final : public KXCoreFilterOf<KXCoreFilterTileGridOverlay, KXCoreOverlayFilter> {
public:
    static const KXFilterDefinition kDefinition;
    /// The most rows and columns drawn: the kernel loops over them for every pixel.
    static constexpr int kMaxTiles = 64;

    KXCoreFilterTileGridOverlay();

    // The area the tiles are laid in. Tile sizes are not derived from it, so a new rectangle
    // leaves them as they are, unlike the grid's spacing, which follows its rectangle.
    _KXRectF imageRect() const { return paramKXRectF(kKXTileGridOverlayImageRect); }
    void setImageRect(_KXRectF rect) { setParamKXRectF(kKXTileGridOverlayImageRect, rect); }
    float tileWidthPixels() const { return paramFloat(kKXTileGridOverlayTileWidth); }
    void setTileWidthPixels(float width) { setParamFloat(kKXTileGridOverlayTileWidth, width); }
    float tileHeightPixels() const { return paramFloat(kKXTileGridOverlayTileHeight); }
    void setTileHeightPixels(float height) { setParamFloat(kKXTileGridOverlayTileHeight, height); }
    float tileOverlapPixels() const { return paramFloat(kKXTileGridOverlayTileOverlap); }
    void setTileOverlapPixels(float overlap) { setParamFloat(kKXTileGridOverlayTileOverlap, overlap); }
    // Row and column counts are held as floats and come back unlimited: after setNumRows(100) this
    // returns 100, although drawnTiles draws with 64.
    float numRows() const { return paramFloat(kKXTileGridOverlayNumRows); }
    void setNumRows(float rows) { setParamFloat(kKXTileGridOverlayNumRows, rows); }
    float numColumns() const { return paramFloat(kKXTileGridOverlayNumColumns); }
    void setNumColumns(float columns) { setParamFloat(kKXTileGridOverlayNumColumns, columns); }
    _KXVec4F lineColor() const { return paramKXVec4F(kKXTileGridOverlayLineColor); }
    void setLineColor(_KXVec4F color) { setParamKXVec4F(kKXTileGridOverlayLineColor, color); }
    _KXVec4F shadowLineColor() const { return paramKXVec4F(kKXTileGridOverlayLineShadowColor); }
    void setShadowLineColor(_KXVec4F color) { setParamKXVec4F(kKXTileGridOverlayLineShadowColor, color); }
    float lineWidth() const { return mLineWidth; }
    void setLineWidth(float width) { mLineWidth = width; }
    float shadowLineWidth() const { return mShadowLineWidth; }
    void setShadowLineWidth(float width) { mShadowLineWidth = width; }

    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    void copy(const KXCoreFilter* from) override;
    std::string description() const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

private:
    void setUniforms(KXFilterUniforms& uniforms) const override;
    /// What the kernel and the CPU path draw.
    KXEffectsTileFrames drawnTiles() const;

    // Kept apart from the grid filter's widths, with a thicker line by default. A width added here
    // also needs a line in copy and a field in drawnTiles.
    float mLineWidth = 2;
    float mShadowLineWidth = 3;
};
