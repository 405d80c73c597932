#pragma once

#include "Platform/Core/KXGeometry.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXMatrix.h"

// The CPU twins of the canvas tools' frames and guides. Each writes `rect` of the destination from the source under
// it and returns a status. Positions are in the tool layer's local pixels: a pixel's centre in the canvas image plus
// `drawOffset`; sizes are device-independent pixels times `devicePixelRatio`.

struct KXEffectsToolSpace {
    _KXVec2F drawOffset {0, 0};
    float devicePixelRatio = 1;
};

/// The crop tool: the outside darkened, the frame, its handles, a composition guide and the straighten line.
struct KXEffectsCropFrame {
    KXEffectsToolSpace space;
    _KXRectF crop {};
    bool showStraightenTool = false;
    _KXVec2F straightenStart {0, 0};
    _KXVec2F straightenEnd {0, 0};
    /// 1 a grid, 2 diagonals, 3 triangles, 4 the golden ratio, 5 the golden spiral, 6 none, any other the thirds.
    int overlayType = 0;
    /// Mirrors the positions for the triangles and the spiral, which lie in `cropRotated`.
    _KXMatrix2x2F overlayRotation {};
    _KXRectF cropRotated {};
};

int KXEffectsCropOverlay(const __KXImage* source, __KXImage* destination, const _KXRect* rect, __KXProgress* progress,
                         const KXEffectsCropFrame& frame);

/// The free-transform frame and its eight handles, turned by `angle` (radians) about the frame's centre and by
/// `cropAngle` about the canvas's centre.
struct KXEffectsTransformFrame {
    KXEffectsToolSpace space;
    _KXRectF crop {};
    _KXRectF canvas {};
    float cropAngle = 0;
    float angle = 0;
};

int KXEffectsTransformOverlay(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                              __KXProgress* progress, const KXEffectsTransformFrame& frame);

/// The keystone tool: rings at the four corners and white edges between them with a translucent dark line inside.
/// `showEdges` picks the vertical (x) and the horizontal (y) edges.
struct KXEffectsKeystoneFrame {
    KXEffectsToolSpace space;
    bool showTool = false;
    _KXVec2F showEdges {1, 1};
    _KXVec2F topLeft {0, 0};
    _KXVec2F topRight {0, 0};
    _KXVec2F bottomLeft {0, 0};
    _KXVec2F bottomRight {0, 0};
};

int KXEffectsKeystoneOverlay(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                             __KXProgress* progress, const KXEffectsKeystoneFrame& frame);

/// The text box's two-tone frame and its twelve grip bars, turned by `angle` (radians) about its centre.
struct KXEffectsTextBoxFrame {
    KXEffectsToolSpace space;
    _KXRectF box {};
    float angle = 0;
};

int KXEffectsTextToolOverlay(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                             __KXProgress* progress, const KXEffectsTextBoxFrame& frame);

/// The level tool's straighten line and its end rings.
struct KXEffectsLevelLine {
    KXEffectsToolSpace space;
    bool show = false;
    _KXVec2F start {0, 0};
    _KXVec2F end {0, 0};
};

int KXEffectsLevelOverlay(const __KXImage* source, __KXImage* destination, const _KXRect* rect, __KXProgress* progress,
                          const KXEffectsLevelLine& line);

/// Shadow lines, then grid lines centred on them, in columns and rows every `spacing` from the rectangle's top left
/// corner, inside it. A spacing that isn't positive rules nothing.
struct KXEffectsGridRules {
    _KXVec2F drawOffset {0, 0};
    _KXRectF rect {};
    _KXVec2F spacing {0, 0};
    float lineWidth = 1;
    float shadowLineWidth = 3;
    _KXVec4F lineColor {};
    _KXVec4F shadowColor {};
};

int KXEffectsGridOverlay(const __KXImage* source, __KXImage* destination, const _KXRect* rect, __KXProgress* progress,
                         const KXEffectsGridRules& grid);

/// A shadow frame, then a line frame, round each tile: tiles start every size minus overlap from the rectangle's top
/// left corner and are cut at its right and bottom edges; at most 64 rows and columns.
struct KXEffectsTileFrames {
    _KXVec2F drawOffset {0, 0};
    _KXRectF rect {};
    float tileWidth = 0;
    float tileHeight = 0;
    float tileOverlap = 0;
    float rows = 0;
    float columns = 0;
    float lineWidth = 1;
    float shadowLineWidth = 3;
    _KXVec4F lineColor {};
    _KXVec4F shadowColor {};
};

int KXEffectsTileGridOverlay(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                             __KXProgress* progress, const KXEffectsTileFrames& tiles);

/// The folds of a gallery wrap: a shadow line, then a line, along each edge of the original picture, across the
/// wrapped rectangle and only inside it.
struct KXEffectsWrapFolds {
    _KXRectF original {};
    _KXRectF wrapped {};
    float lineWidth = 2;
    float shadowLineWidth = 3;
    _KXVec4F lineColor {};
    _KXVec4F shadowColor {};
};

int KXEffectsGalleryWrapOverlay(const __KXImage* source, __KXImage* destination, const _KXRect* rect,
                                __KXProgress* progress, const KXEffectsWrapFolds& folds);
