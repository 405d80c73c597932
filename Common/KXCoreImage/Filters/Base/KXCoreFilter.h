#pragma once

#include "Common/KXCoreImage/Engine/KXCoreImage.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreStackCropInfo.h"
#include "Common/KXCoreImage/Filters/Base/KXFilterDefinition.h"
#include "Common/KXCoreImage/GPU/KXGPUSamplerDesc.h"
#include "Common/KXCoreImage/GPU/KXGPUTypes.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXOrientation.h"

#include <QMatrix4x4>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

class KXGPUBlend;
class KXGPUSpirvCode;
class KXGPUVertexData;
class KXString;
class QPainter;
struct __KXProgress;
struct t_KXCoreStackAsset;

/// Which rectangle of an input is drawn onto a rectangle of the output.
enum KXCoreFilterType : int {
    kKXCoreFilterTypePixel = 0,  ///< The same one.
    kKXCoreFilterTypeMapped = 1, ///< That of `mapRectBackward`.
    kKXCoreFilterTypeRegion = 2, ///< That of `roiForRect`, snapped to whole pixels.
};

/// The base of all filters: a dictionary of parameters, a list of input images, and the operations that render them on
/// the GPU and the CPU. Derive through `KXCoreFilterOf`; docs/filters.md shows how.
///
/// A filter has no lock. It is set up on one thread and then copied into a lazy image by `outputImage`. Many threads
/// call the const operations of that copy at once, so they must not change anything. Each pass draws a further copy.
class KXCoreFilter : public CBaseCore {
public:
    ~KXCoreFilter() override;
    KXCoreFilter(const KXCoreFilter&) = delete;
    KXCoreFilter& operator=(const KXCoreFilter&) = delete;

    virtual KXSharedPtrCpp<KXCoreFilter> makeCopy() const = 0;
    /// Takes over the inputs, parameters and settings. A class with members of its own adds them.
    virtual void copy(const KXCoreFilter* from);

    /// A lazy image over a copy of the filter; input 0 itself when the class's definition asks for it at identity
    /// (`KXFilterDefinition::inputAtIdentity`) and `isIdentity` holds. A filter that chains other filters overrides
    /// this.
    virtual KXSharedPtrCpp<KXCoreImage> outputImage();
    KXSharedPtrCpp<KXCoreImage> outputImageShared() { return outputImage(); }
    /// The explicit description if there is one, and otherwise the richest formats among the inputs.
    virtual KXCoreImageDesc outputImageDesc() const;
    /// The description of the input's root, for a filter whose output is of its input's kind; without an input, the
    /// base's `outputImageDesc`.
    KXCoreImageDesc inputRootDesc() const;
    void setOutputImageDesc(const KXCoreImageDesc& desc) { mOutputImageDesc = desc; }
    /// Orders formats by components, then bits, then component type; -1 for an unknown one.
    static int formatWeight(KXGPUFormat format);

    /// The class name, display name and parameter descriptions, under the keys of KXFilterDefinition.h.
    virtual CFMutableDictionaryPtr attributes() const;
    virtual std::string name() const { return mName; }
    void setNameUTF8(const char* name) { mName = name; }
    virtual std::string description() const;
    virtual std::string graphvizInfo() const { return {}; }
    /// Appends the downloadable assets that the filter needs.
    virtual void requiredAssets(std::vector<t_KXCoreStackAsset>&) const {}

    // Inputs. The list grows with empty slots as needed, and a null image is refused.

    virtual void setInputImageAtIndex(int index, KXCoreImage* image);
    virtual void setInputImage(KXCoreImage* image) { setInputImageAtIndex(0, image); }
    virtual void clearInputImages() { mInputs.clear(); }
    virtual KXCoreImage* inputImageAtIndex(int index) const;
    KXSharedPtrCpp<KXCoreImage> inputImageAtIndexShared(int index) const { return KXRetain(inputImageAtIndex(index)); }
    KXCoreImage* inputImage() const { return inputImageAtIndex(0); }
    int inputImageCount() const { return int(mInputs.size()); }
    /// -1 when the image is no input.
    int indexOfInputImage(const KXCoreImage* image) const;
    /// What input `index` holds, as the definition names it ("the picture below"); null where it names none.
    const char* inputName(int index) const;
    virtual bool needsInputImage() const { return true; }
    /// What the filter lacks to draw, in a few words ("strokes", "a mask"), or null when it has what it needs. The
    /// engine refuses a filter that lacks something with kKXErrMissingData on both paths, before either draws; a filter
    /// whose `outputImage` is null says here why. The base answers what its last `outputImage` noted.
    virtual const char* missingData() const { return mMissingData; }
    /// How many pictures the filter draws from where no GPU program of its own says so (a filter drawn on the CPU
    /// only): the engine refuses it with kKXErrMissingInput while any of them is missing.
    virtual int requiredInputCount() const { return 0; }
    /// How many pictures the CPU path draws from where that is fewer than the GPU program samples (a table that only
    /// the kernel looks up), or -1 where it draws from the same ones: a CPU render is refused only for what it reads.
    virtual int cpuInputCount() const { return -1; }
    /// The images that a draw binds, in the order of the kernel's samplers.
    virtual int inputImageCountForRender(KXGPUDeviceType) const { return inputImageCount(); }
    virtual KXCoreImage* inputImageAtIndexForRender(int index, KXGPUDeviceType) const
    {
        return inputImageAtIndex(index);
    }

    /// A copy for one pass to draw, in which each input is replaced by the stand-in that holds its pixels.
    KXSharedPtrCpp<KXCoreFilter>
    copyForPass(const std::map<const KXCoreImage*, KXSharedPtrCpp<KXCoreImage>>& standIns) const;

    // Parameters. One that is absent, or of another type, reads as the type's zero. No range is checked.

    CFMutableDictionaryRef parameters() { return mParameters; }
    CFDictionaryRef parameters() const { return mParameters; }
    void setParameters(CFDictionaryRef parameters);
    bool hasParam(CFStringRef key) const { return mParameters->contains(key); }
    virtual CFTypeRef parameter(CFStringRef key) const { return mParameters->value(key); }
    virtual void setParameter(CFStringRef key, CFTypeRef value) { mParameters->set(key, value); }

    template <class T>
    T param(CFStringRef key, T fallback = {}) const
    {
        return mParameters->get(key, fallback);
    }
    void setParam(CFStringRef key, CFValue value) { mParameters->set(key, std::move(value)); }

    virtual float paramFloat(CFStringRef key) const { return param<float>(key); }
    virtual void setParamFloat(CFStringRef key, float value) { setParam(key, value); }
    CFStringRef paramCFString(CFStringRef key) const { return param<CFStringRef>(key); }
    virtual void setParamCFString(CFStringRef key, CFStringRef value) { setParam(key, value); }
    int paramInt(CFStringRef key) const { return param<int>(key); }
    void setParamInt(CFStringRef key, int value) { setParam(key, value); }
    bool paramBool(CFStringRef key) const { return param<bool>(key); }
    void setParamBool(CFStringRef key, bool value) { setParam(key, value); }
    CFDataRef paramCFData(CFStringRef key) const { return param<CFDataRef>(key); }
    void setParamCFDataRef(CFStringRef key, CFDataRef value) { setParam(key, value); }
    CFArrayRef paramArray(CFStringRef key) const { return param<CFArrayRef>(key); }
    void setParamArray(CFStringRef key, CFArrayRef value) { setParam(key, value); }
    _KXPoint paramKXPoint(CFStringRef key) const { return param<_KXPoint>(key); }
    void setParamKXPoint(CFStringRef key, _KXPoint value) { setParam(key, value); }
    _KXPointF paramKXPointF(CFStringRef key) const { return param<_KXPointF>(key); }
    void setParamKXPointF(CFStringRef key, _KXPointF value) { setParam(key, value); }
    _KXRect paramKXRect(CFStringRef key) const { return param<_KXRect>(key); }
    void setParamKXRect(CFStringRef key, _KXRect value) { setParam(key, value); }
    _KXRectF paramKXRectF(CFStringRef key) const { return param<_KXRectF>(key); }
    void setParamKXRectF(CFStringRef key, _KXRectF value) { setParam(key, value); }
    _KXVec2 paramKXVec2(CFStringRef key) const { return param<_KXVec2>(key); }
    void setParamKXVec2(CFStringRef key, _KXVec2 value) { setParam(key, value); }
    _KXVec2F paramKXVec2F(CFStringRef key) const { return param<_KXVec2F>(key); }
    void setParamKXVec2F(CFStringRef key, _KXVec2F value) { setParam(key, value); }
    _KXVec3 paramKXVec3(CFStringRef key) const { return param<_KXVec3>(key); }
    void setParamKXVec3(CFStringRef key, _KXVec3 value) { setParam(key, value); }
    _KXVec3F paramKXVec3F(CFStringRef key) const { return param<_KXVec3F>(key); }
    void setParamKXVec3F(CFStringRef key, _KXVec3F value) { setParam(key, value); }
    _KXVec4 paramKXVec4(CFStringRef key) const { return param<_KXVec4>(key); }
    void setParamKXVec4(CFStringRef key, _KXVec4 value) { setParam(key, value); }
    _KXVec4F paramKXVec4F(CFStringRef key) const { return param<_KXVec4F>(key); }
    void setParamKXVec4F(CFStringRef key, _KXVec4F value) { setParam(key, value); }
    QMatrix4x4 paramQMatrix4x4(CFStringRef key) const { return param<QMatrix4x4>(key); }
    void setParamQMatrix4x4(CFStringRef key, const QMatrix4x4& value) { setParam(key, value); }
    /// A float in a dictionary in an array. Setting it replaces both, because copies of the filter share them.
    float paramIndexedFloat(CFStringRef key, int index, CFStringRef subKey) const;
    void setParamIndexedFloat(CFStringRef key, int index, CFStringRef subKey, float value);

    /// A filter's archive is its parameter dictionary.
    virtual int createInfo(CFMutableDictionaryPtr& info) const;
    virtual int loadInfo(CFDictionaryRef info);

    /// These concern the parameters that the attributes list; `entry` is an element of "FilterParams".
    virtual int resetParameters();
    virtual bool isDefault() const;
    virtual CFTypeRef defaultValueForKey(CFStringRef key, CFDictionaryRef entry) const;

    /// Only the parameters take part.
    virtual bool operator==(const KXCoreFilter& other) const;
    virtual bool ignoreOnCompare(CFStringRef) const { return false; }

    // Geometry. Backward is from the output to the input at `index`.

    virtual KXCoreFilterType filterType() const { return kKXCoreFilterTypePixel; }
    /// The part of an input that `rect` of the output depends on. A filter that reads neighbours must widen it.
    virtual _KXRectF roiForRect(int index, _KXRectF rect) const;
    virtual _KXPointF mapPointForward(int, _KXPointF point) const { return point; }
    virtual _KXPointF mapPointBackward(int, _KXPointF point) const { return point; }
    virtual int mapPointsForward(int index, int count, _KXPointF* points) const;
    virtual int mapPointsBackward(int index, int count, _KXPointF* points) const;
    virtual _KXRectF mapRectForward(int, _KXRectF rect) const { return rect; }
    virtual _KXRectF mapRectBackward(int, _KXRectF rect) const { return rect; }
    virtual float mapAngleForward(int, float angle) const { return angle; }
    virtual float mapAngleBackward(int, float angle) const { return angle; }
    virtual float scalingFactorForward(int) const { return 1; }
    /// Lets a filter carry its own geometry along when the picture is transformed.
    virtual int applyTransform(const QMatrix4x4&) { return kKXNoError; }

    /// The magnification at which the filter renders; sizes in pixels are multiplied by it.
    virtual float scaleFactor() const { return mSettings.scaleFactor; }
    virtual void setScaleFactor(float scaleFactor) { mSettings.scaleFactor = scaleFactor; }
    virtual void setScaleFactorForMip(int level);

    // What a layer stack tells its filters about the document.

    _KXRectF canvasRectAt100() const { return mSettings.canvasRect; }
    void setCanvasRectAt100(_KXRectF rect) { mSettings.canvasRect = rect; }
    _KXRectF origImageRectAt100() const { return mSettings.origImageRect; }
    void setOrigImageRectAt100(_KXRectF rect) { mSettings.origImageRect = rect; }
    _KXRectF filteredImageRectAt100() const { return mSettings.filteredImageRect; }
    void setFilteredImageRectAt100(_KXRectF rect) { mSettings.filteredImageRect = rect; }
    _KXRectF filteredImageRect() const { return KXRectFZoom(mSettings.filteredImageRect, 1, scaleFactor()); }
    const KXCoreStackCropInfo& cropInfo() const { return mSettings.cropInfo; }
    void setCropInfo(const KXCoreStackCropInfo& info) { mSettings.cropInfo = info; }
    const KXOrientation& layerTransform() const { return mSettings.layerTransform; }
    void setLayerTransform(const KXOrientation& transform) { mSettings.layerTransform = transform; }
    /// Turns a point given as fractions of input 0 into fractions of the cropped, or the filtered, image.
    _KXPointF uncroppedCenterToCroppedCenter(_KXPointF point, bool cropped) const;

    // The GPU path (KXCoreFilter_Render.cpp): one draw of a rectangle.

    virtual bool hasGPUPath() const { return true; }
    /// Borrowed for the life of the process; null for a filter without kernels.
    virtual KXGPUSpirvCode* vertexListingSpirV() const;
    virtual KXGPUSpirvCode* fragmentListingSpirV() const;
    bool hasSpirvCode() const { return vertexListingSpirV() && fragmentListingSpirV(); }
    static KXGPUSpirvCode* defaultVertexListingSpirV();
    static KXGPUSpirvCode* defaultFragmentListingSpirV();
    /// Programs from words that aren't embedded kernels: one, or one for each blend mode. The words must outlive them.
    static KXGPUSpirvCode createSpirvCode(const std::vector<uint32_t>& words);
    static std::map<uint32_t, KXGPUSpirvCode>
    createBlendCodeMap(const std::map<uint32_t, std::vector<uint32_t>>& words);

    /// Keeps the projection for the uniforms, and has the target cleared. A filter that blends sets that up here.
    virtual int bindGPU(QMatrix4x4& projection, KXGPUBlend& blend);
    /// The corners of `rect`, then those of the matching rectangle in each input's texture.
    virtual int vertexData(_KXRectF rect, KXGPUVertexData* data) const;
    /// Writes "mvpMatrix" and the parameters that name a uniform, then calls `setUniforms`.
    virtual int updateShaderVariables(KXGPUShaderVariables* variables) const;
    virtual int setSamplerAttributesForIndex(unsigned index, KXGPUSamplerDesc* sampler) const;
    const QMatrix4x4& mvpMatrix() const { return mMVPMatrix; }
    /// The size of a pixel of the input in texture coordinates.
    _KXPointF pixelStepForImageAtIndex(int index) const;
    void setGraphicsEngine(KXGPUDeviceType engine) { mGraphicsEngine = engine; }
    KXGPUDeviceType graphicsEngine() const { return mGraphicsEngine; }

    KXGPUSamplerDesc::AddressMode samplerAddressMode() const { return mSettings.addressMode; }
    void setSamplerAddressMode(KXGPUSamplerDesc::AddressMode mode) { mSettings.addressMode = mode; }
    KXGPUSamplerDesc::Filter samplerMagFilter() const { return mSettings.magFilter; }
    void setSamplerMagFilter(KXGPUSamplerDesc::Filter filter) { mSettings.magFilter = filter; }
    KXGPUSamplerDesc::Filter samplerMinFilter() const { return mSettings.minFilter; }
    void setSamplerMinFilter(KXGPUSamplerDesc::Filter filter) { mSettings.minFilter = filter; }
    _KXVec4F samplerBorderColor() const { return mSettings.borderColor; }
    void setSamplerBorderColor(_KXVec4F color) { mSettings.borderColor = color; }
    /// Samplers know transparent black, opaque black and opaque white. Any other colour is custom, and gives the first.
    static KXGPUSamplerDesc::BorderColor samplerBorderColorValue(_KXVec4F color);
    static bool isCustomSamplerBorderColor(_KXVec4F color);

    _KXVec4F clearColor() const { return mSettings.clearColor; }
    void setClearColor(_KXVec4F color) { mSettings.clearColor = color; }
    bool generateMipMaps() const { return mSettings.generateMipMaps; }
    bool openGLGenerateMipMaps() const { return generateMipMaps(); }
    void setGenerateMipMaps(bool generate) { mSettings.generateMipMaps = generate; }

    // The CPU path.

    /// Writes `rect` of the destination, and nothing outside it, from the inputs' `rootImage`. Several threads call it
    /// at once, each with a band of its own. The base copies input 0 as `filterType` maps it, and leaves what lies
    /// beyond the input as it was.
    virtual int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const;
    /// The most bands to cut the work into; 0 for no limit.
    virtual int maxCPUThreads() const { return 0; }
    virtual float cpuScale() const { return 1; }
    /// Whether both paths call `drawQPainter` instead.
    virtual bool useQPainter() const { return false; }
    /// The painter's origin is the top left corner of the rectangle, which is in image coordinates on both paths.
    virtual void drawQPainter(QPainter&, const QRect&) const {}

    /// Appends the base names of the picture files in a folder, and gives the first one's extension with its dot.
    static void loadFiles(const KXString& folder, std::deque<KXString>& names, KXString& extension);

protected:
    /// For an `outputImage` that gives no picture: what the filter lacks. It isn't copied: a copy draws only once a
    /// picture was given.
    void noteMissing(const char* what) { mMissingData = what; }

    KXCoreFilter();
    explicit KXCoreFilter(const KXCoreFilter* other);

    /// Takes the name and the initial parameters from a definition, which must outlive the filter.
    void adoptDefinition(const KXFilterDefinition& definition);

    /// Whether the parameters leave input 0 as it is, so that no node is needed where the definition says so.
    virtual bool isIdentity() const { return false; }
    virtual _KXRectF outputExtent() const { return inputExtent(0); }
    /// Those of the definition, unless the filter chooses among several.
    virtual const KXKernel* vertexKernel() const;
    virtual const KXKernel* fragmentKernel() const;
    /// Writes the uniforms that aren't plain parameters.
    virtual void setUniforms(KXFilterUniforms&) const {}
    /// The rectangle of an input that is drawn onto `rect` of the output, as `filterType` says.
    virtual _KXRectF inputRectForOutput(int index, _KXRectF rect) const;

    /// Empty, or null, when there is no such input.
    _KXRectF inputExtent(int index = 0) const;
    __KXImage* inputPixels(int index = 0) const;

    /// "TITLE filter<address, details, inputImage:<address, extent:(...)>>", with the definition's title.
    std::string describe(const std::string& details = {}) const;
    /// The rectangle that a crop-aware effect fills, its centre, and the transform from it to the layer.
    void calcCropTransform(_KXRectF& rect, _KXPointF& center, KXAffineTransform& transform, bool cropped) const;
    void setMVPMatrix(const QMatrix4x4& matrix) { mMVPMatrix = matrix; }

private:
    struct Settings {
        float scaleFactor = 1;
        _KXRectF filteredImageRect;
        _KXRectF canvasRect;
        _KXRectF origImageRect;
        KXCoreStackCropInfo cropInfo;
        KXOrientation layerTransform;
        KXGPUSamplerDesc::AddressMode addressMode = KXGPUSamplerDesc::AddressMode::ClampToBorder;
        KXGPUSamplerDesc::Filter magFilter = KXGPUSamplerDesc::Filter::Linear;
        KXGPUSamplerDesc::Filter minFilter = KXGPUSamplerDesc::Filter::Linear;
        _KXVec4F borderColor;
        _KXVec4F clearColor {0, 0, 0, 1};
        bool generateMipMaps = false;
    };

    /// Calls `visit` with the key and the default of each listed parameter that has one.
    void forEachDefault(const std::function<void(CFStringRef key, CFTypeRef value)>& visit) const;

    const KXFilterDefinition* mDefinition;
    std::vector<KXSharedPtrCpp<KXCoreImage>> mInputs;
    std::string mName;
    const char* mMissingData = nullptr;
    CFMutableDictionaryPtr mParameters = CFDictionary::make();
    Settings mSettings;
    KXCoreImageDesc mOutputImageDesc;
    QMatrix4x4 mMVPMatrix;                                        // Not copied.
    KXGPUDeviceType mGraphicsEngine = KXGPUDeviceType::NotChosen; // Not copied.
};

/// The base of a filter class `Derived`, which declares `static const KXFilterDefinition kDefinition` (or inherits it
/// from `Base`) and can be constructed without arguments.
template <class Derived, class Base = KXCoreFilter>
class KXCoreFilterOf : public Base {
public:
    KXSharedPtrCpp<KXCoreFilter> makeCopy() const override
    {
        KXSharedPtrCpp<KXCoreFilter> duplicate = KXMakeShared<Derived>();
        duplicate->copy(this);
        return duplicate;
    }

protected:
    template <class... Arguments>
    explicit KXCoreFilterOf(Arguments&&... arguments)
        : Base(std::forward<Arguments>(arguments)...)
    {
        this->adoptDefinition(Derived::kDefinition);
    }

    /// For `copy`: copies the base's part, and returns the source as a `Derived`. Logs and returns null if it is none.
    const Derived* copyBase(const KXCoreFilter* from)
    {
        Base::copy(from);
        const auto* source = dynamic_cast<const Derived*>(from);
        if (!source)
            KX_LOGGED(kKXErrBadParam);
        return source;
    }
};
