#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Platform/Effects/KXEffectsPrimitive.h"

inline constexpr CFStringRef kKXShapeStrokeEnabled = CFSTR("StrokeEnabled");
inline constexpr CFStringRef kKXShapeStrokeWidth = CFSTR("StrokeWidth");
inline constexpr CFStringRef kKXShapeStrokeColor = CFSTR("StrokeColor");
inline constexpr CFStringRef kKXShapeFillEnabled = CFSTR("FillEnabled");
inline constexpr CFStringRef kKXShapeFillColor = CFSTR("FillColor");

/// What the ellipse and the rectangle share: a fill and an outline of their own colours, over input 0, in a
/// rectangle of the rendered image's coordinates under the key `Shape::kBoundsKey`.
template <class Shape>
class KXCoreFilterShape : public KXCoreFilterOf<Shape> {
public:
    bool strokeEnabled() const { return this->paramBool(kKXShapeStrokeEnabled); }
    void setStrokeEnabled(bool enabled) { this->setParamBool(kKXShapeStrokeEnabled, enabled); }
    float strokeWidth() const { return this->paramFloat(kKXShapeStrokeWidth); }
    void setStrokeWidth(float width) { this->setParamFloat(kKXShapeStrokeWidth, width); }
    _KXVec4F strokeColor() const { return this->paramKXVec4F(kKXShapeStrokeColor); }
    void setStrokeColor(_KXVec4F color) { this->setParamKXVec4F(kKXShapeStrokeColor, color); }
    bool fillEnabled() const { return this->paramBool(kKXShapeFillEnabled); }
    void setFillEnabled(bool enabled) { this->setParamBool(kKXShapeFillEnabled, enabled); }
    _KXVec4F fillColor() const { return this->paramKXVec4F(kKXShapeFillColor); }
    void setFillColor(_KXVec4F color) { this->setParamKXVec4F(kKXShapeFillColor, color); }
    _KXRectF drawRect() const { return this->paramKXRectF(Shape::kBoundsKey); }
    void setDrawRect(_KXRectF rect) { this->setParamKXRectF(Shape::kBoundsKey, rect); }

    void copy(const KXCoreFilter* from) override { this->copyBase(from); }

protected:
    // The attributes give no defaults, so resetting leaves the shape as it is.
    KXCoreFilterShape()
    {
        setDrawRect({});
        setStrokeEnabled(true);
        setStrokeWidth(1);
        setStrokeColor({1, 1, 1, 1});
        setFillEnabled(true);
        setFillColor({1, 1, 1, 1});
    }

    /// The parameters, with the bounds first.
    static std::vector<KXFilterParam> shapeParams(const char* boundsName)
    {
        return {
            typedParam<_KXRectF>(Shape::kBoundsKey, boundsName, "KXRectF", {}),
            boolParam(kKXShapeStrokeEnabled, "Stroke Enabled", {}),
            typedParam<_KXVec4F>(kKXShapeStrokeColor, "Stroke Color", "KXVec4F", {}),
            floatParam(kKXShapeStrokeWidth, "Stroke Width", {.uniform = "uStrokeWidth"}),
            boolParam(kKXShapeFillEnabled, "Fill Enabled", {}),
            typedParam<_KXVec4F>(kKXShapeFillColor, "Fill Color", "KXVec4F", {}),
        };
    }

    KXEffectsShapeStyle style() const
    {
        return {fillEnabled(), fillColor(), strokeEnabled(), strokeWidth(), strokeColor()};
    }

    _KXRectF outputExtent() const override
    {
        return this->inputImage() ? KXRectFSupersect(drawRect(), this->inputExtent()) : drawRect();
    }

    void setUniforms(KXFilterUniforms& uniforms) const override
    {
        uniforms.set("uFillEnabled", fillEnabled() ? 1.0f : 0.0f);
        uniforms.set("uFillColor", fillColor());
        uniforms.set("uStrokeEnabled", strokeEnabled() ? 1.0f : 0.0f);
        uniforms.set("uStrokeColor", strokeColor());
        uniforms.set(Shape::kBoundsUniform, drawRect());
    }
};

inline constexpr CFStringRef kKXEllipseBounds = CFSTR("EllipseBounds");

/// Fills and outlines an ellipse over input 0. The outline lies inside the ellipse, its width along the axes. With the
/// fill or the outline on, the whole output is opaque.
class KXCoreFilterEllipse final : public KXCoreFilterShape<KXCoreFilterEllipse> {
public:
    static constexpr CFStringRef kBoundsKey = kKXEllipseBounds;
    static constexpr const char* kBoundsUniform = "uBoundsRect";
    static const KXFilterDefinition kDefinition;

    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
};

inline constexpr CFStringRef kKXRectangleRect = CFSTR("Rectangle");

/// Fills and outlines a rectangle over input 0, each laid over by its colour's alpha. The outline is centred on the
/// edges, and each edge stops at its corners, so a wide outline has notched outer corners.
class KXCoreFilterRectangle final : public KXCoreFilterShape<KXCoreFilterRectangle> {
public:
    static constexpr CFStringRef kBoundsKey = kKXRectangleRect;
    static constexpr const char* kBoundsUniform = "uDrawRect";
    static const KXFilterDefinition kDefinition;

    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
};
