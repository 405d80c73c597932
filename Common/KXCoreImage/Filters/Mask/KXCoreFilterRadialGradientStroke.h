#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Mask/KXCoreStrokeElement.h"

#include <array>
#include <deque>
#include <optional>

inline constexpr CFStringRef kKXRadialGradientStrokeInnerColor = CFSTR("RadialGradientStrokeInnerColor");
inline constexpr CFStringRef kKXRadialGradientStrokeOuterColor = CFSTR("RadialGradientStrokeOuterColor");
inline constexpr CFStringRef kKXRadialGradientStrokeMode = CFSTR("RadialGradientStrokeMode");
inline constexpr CFStringRef kKXRadialGradientStrokeOpacity = CFSTR("RadialGradientStrokeOpacity");
inline constexpr CFStringRef kKXRadialGradientStrokeFlow = CFSTR("RadialGradientStrokeFlow");
inline constexpr CFStringRef kKXRadialGradientStrokeAngle = CFSTR("RadialGradientStrokeAngle");
inline constexpr CFStringRef kKXRadialGradientStrokeSpacing = CFSTR("RadialGradientStrokeSpacing");
inline constexpr CFStringRef kKXRadialGradientStrokeBrushIsUser = CFSTR("RadialGradientStrokeBrushIsUser");
inline constexpr CFStringRef kKXRadialGradientStrokeBrushCategory = CFSTR("RadialGradientStrokeBrushCategory");
inline constexpr CFStringRef kKXRadialGradientStrokeBrushName = CFSTR("RadialGradientStrokeBrushName");
inline constexpr CFStringRef kKXRadialGradientStrokeSize = CFSTR("RadialGradientStrokeSize");
/// Archived, but not listed in the attributes; the stroke's own rendering doesn't read it.
inline constexpr CFStringRef kKXRadialGradientStrokeInvert = CFSTR("RadialGradientStrokeInvert");
/// The element blob of an archive.
inline constexpr CFStringRef kKXRadialGradientStrokeElementData = CFSTR("RadialGradientStrokeElementData");
/// The keys of the old archive form: an array of one dictionary for each element.
inline constexpr CFStringRef kKXRadialGradientStrokeElementArray = CFSTR("RadialGradientStrokeElementArray");
inline constexpr CFStringRef kKXRadialGradientStrokeElementCenter = CFSTR("RadialGradientStrokeElementCenter");
inline constexpr CFStringRef kKXRadialGradientStrokeElementInnerRadius
    = CFSTR("RadialGradientStrokeElementInnerRadius");
inline constexpr CFStringRef kKXRadialGradientStrokeElementOuterRadius
    = CFSTR("RadialGradientStrokeElementOuterRadius");
inline constexpr CFStringRef kKXRadialGradientStrokeModifiers = CFSTR("RadialGradientStrokeModifiers");

/// A brush stroke: round dabs laid evenly along the elements that the host adds, drawn as a single-channel mask in
/// one indexed draw. Each dab has full strength within its inner radius and falls off smoothly to nothing at its outer
/// radius, or is a custom brush image scaled into its square. A paint stroke rises from black towards its opacity, an
/// erase stroke falls from white towards 1 − opacity; overlapping dabs approach that target and never pass it.
///
/// Elements are at 100 %; they are scaled by the scale factor when drawn. The stroke is built on one thread; its
/// copies, which hold their own elements and dabs, render on any.
class KXCoreFilterRadialGradientStroke : public KXCoreFilterOf<KXCoreFilterRadialGradientStroke> {
public:
    static const KXFilterDefinition kDefinition;
    /// The parameters of every stroke class, made anew for each definition that lists them.
    static std::vector<KXFilterParam> strokeParams();

    /// The vertex record of a dab: four vertices of 18 floats (position, texture coordinate, centre, inner and outer
    /// radius, inner and outer colour, and a pair that no attribute reads).
    static constexpr int kFloatsPerVertex = 18;
    using _StrokeElementInternal = std::array<float, 4 * kFloatsPerVertex>;
    /// What 16-bit indices can address; a longer stroke is drawn without indices.
    static constexpr int kMaxIndexedDabs = 16384;

    KXCoreFilterRadialGradientStroke();
    ~KXCoreFilterRadialGradientStroke() override;

    _KXVec4F innerColor() const { return paramKXVec4F(kKXRadialGradientStrokeInnerColor); }
    void setInnerColor(_KXVec4F color) { setParamKXVec4F(kKXRadialGradientStrokeInnerColor, color); }
    _KXVec4F outerColor() const { return paramKXVec4F(kKXRadialGradientStrokeOuterColor); }
    void setOuterColor(_KXVec4F color) { setParamKXVec4F(kKXRadialGradientStrokeOuterColor, color); }
    KXCorePaintMode strokeMode() const { return KXCorePaintMode(paramInt(kKXRadialGradientStrokeMode)); }
    void setStrokeMode(int mode) { setParamInt(kKXRadialGradientStrokeMode, mode); }
    float opacity() const { return paramFloat(kKXRadialGradientStrokeOpacity); }
    void setOpacity(float opacity) { setParamFloat(kKXRadialGradientStrokeOpacity, opacity); }
    float flow() const { return paramFloat(kKXRadialGradientStrokeFlow); }
    void setFlow(float flow) { setParamFloat(kKXRadialGradientStrokeFlow, flow); }
    float angle() const { return paramFloat(kKXRadialGradientStrokeAngle); }
    void setAngle(float degrees) { setParamFloat(kKXRadialGradientStrokeAngle, degrees); }
    float spacing() const { return paramFloat(kKXRadialGradientStrokeSpacing); }
    void setSpacing(float spacing) { setParamFloat(kKXRadialGradientStrokeSpacing, spacing); }
    bool brushIsUser() const { return paramBool(kKXRadialGradientStrokeBrushIsUser); }
    void setBrushIsUser(bool user) { setParamBool(kKXRadialGradientStrokeBrushIsUser, user); }
    QString brushCategory() const { return param<QString>(kKXRadialGradientStrokeBrushCategory); }
    void setBrushCategory(const QString& category) { setParam(kKXRadialGradientStrokeBrushCategory, category); }
    QString brushName() const { return param<QString>(kKXRadialGradientStrokeBrushName); }
    void setBrushName(const QString& name) { setParam(kKXRadialGradientStrokeBrushName, name); }
    int size() const { return paramInt(kKXRadialGradientStrokeSize); }
    void setSize(int size) { setParamInt(kKXRadialGradientStrokeSize, size); }
    bool invert() const { return paramBool(kKXRadialGradientStrokeInvert); }
    void setInvert(bool invert) { setParamBool(kKXRadialGradientStrokeInvert, invert); }

    // The elements. After a completed `addToStroke` there is one dab for each element.

    int addToStroke(const StrokeElement& element) { return addToStroke(_AddToStrokeParams {}, element); }
    /// With `infill`, lays dabs evenly from the last dab towards the element, unless it carries
    /// `StrokeElement::kPlaceExactly`; the element itself is then not laid. Otherwise lays it as it is.
    int addToStroke(_AddToStrokeParams params, const StrokeElement& element);
    bool lastElement(StrokeElement* element = nullptr) const;
    /// A default element past the end.
    StrokeElement elementAt(size_t index) const;
    void setElementAt(size_t index, const StrokeElement& element);
    int elementCount() const { return int(mDabs.size()); }
    std::optional<_StrokeElementInternal> internalElementAt(size_t index) const;
    int clearStroke();
    const std::deque<StrokeElement>& elements() const { return mElements; }

    /// Of the first element; ask only a stroke that has one.
    float feather() const;
    bool hasSameBrush(const KXCoreFilterRadialGradientStroke& other) const;
    KXCoreImage* brushImage() const { return mBrushImage.get(); }
    void setBrushImage(KXCoreImage* image) { mBrushImage = KXRetain(image); }

    // Reworking the dabs laid.

    virtual int endStroke() { return kKXNoError; }
    /// By an offset at the render scale.
    virtual int moveStroke(_KXPointF offset);
    virtual int applySize(int size);
    virtual int applyOpacity(float opacity);
    virtual void adjustSpacing(float& minSpacing, float& maxSpacing) const;
    virtual int brushImageIndex() const { return 0; }
    virtual float brushRadiusFromRadiuses(float inner, float outer) const
    {
        return inner + (outer - inner) * 0.6666667f;
    }
    virtual float brushFeatherFromRadiuses(float inner, float outer) const { return (outer - inner) / outer; }
    void adjustFeather(float feather);
    int containerRectChanged(_KXRectF oldRect, _KXRectF newRect);
    int applyTransform(const QMatrix4x4& matrix) override;

    /// The quintic smooth step ((6t − 15)t + 10)t³ of the dabs' fall-off.
    static float BrushProfile(float t) { return ((6 * t - 15) * t + 10) * t * t * t; }
    static float resizeAsFeather(float size, float feather) { return size * (1 + feather / 2); }
    /// The half-side of the box around a unit square turned by the angle.
    float calcRotatedSize() const;
    static float calcScaleFactor(_KXRectF first, _KXRectF second);

    /// The union of the dabs' boxes at the render scale.
    _KXRectF extent() const;

    void copy(const KXCoreFilter* from) override;
    KXSharedPtrCpp<KXCoreImage> outputImage() override;
    /// A stroke draws nothing over a rectangle of its own, but without dabs there is no rectangle.
    const char* missingData() const override { return KXRectFEmpty(extent()) ? "brush strokes" : nullptr; }
    std::string name() const override;
    std::string description() const override;
    std::string graphvizInfo() const override;
    bool needsInputImage() const override { return false; }
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    KXCoreImageDesc outputImageDesc() const override;
    int createInfo(CFMutableDictionaryPtr& info) const override;
    int loadInfo(CFDictionaryRef info) override;

    int bindGPU(QMatrix4x4& projection, KXGPUBlend& blend) override;
    int vertexData(_KXRectF rect, KXGPUVertexData* data) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;
    /// The dabs are laid over each other in stroke order, so the CPU draws a stroke in one band.
    int maxCPUThreads() const override { return 1; }

protected:
    /// Appends a dab for the element, its square turned by the angle.
    void _addToInternalStroke(const StrokeElement& element);
    /// Rewrites dab `index` with the element's upright square; the record's last pair stays.
    void setInternalElementAt(size_t index, const StrokeElement& element);
    int infillStroke(const StrokeElement& last, const StrokeElement& next);
    /// The inner colour of a dab of the element, and the outer.
    std::pair<_KXVec4F, _KXVec4F> dabColors(const StrokeElement& element) const;
    const KXKernel* vertexKernel() const override;
    const KXKernel* fragmentKernel() const override;
    void setUniforms(KXFilterUniforms& uniforms) const override;

private:
    void writeRecord(_StrokeElementInternal& record, const StrokeElement& element, float radians) const;
    int loadElementData(CFDictionaryRef info, CFDataRef data);
    int loadElementArray(CFDictionaryRef info);
    bool hasBrushInput() const;

    std::deque<StrokeElement> mElements;
    std::vector<_StrokeElementInternal> mDabs;
    KXSharedPtrCpp<KXCoreImage> mBrushImage;
};

/// How custom brush images are cached: by where they come from.
struct CustomBrushRec {
    bool isUser = false;
    QString category;
    QString name;
    KXSharedPtrCpp<KXCoreImage> brush;

    bool compare(bool user, const QString& otherCategory, const QString& otherName) const
    {
        return isUser == user && category == otherCategory && name == otherName;
    }
    KXCoreImage* image() const { return brush.get(); }
};
