#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

#include "Platform/Core/KXString.h"
#include "Platform/Core/KXUtils.h"

#include <QDir>

#include <algorithm>

namespace {

const KXFilterDefinition& noDefinition()
{
    static const KXFilterDefinition definition {.className = "", .displayName = ""};
    return definition;
}

} // namespace

KXCoreFilter::KXCoreFilter()
    : mDefinition(&noDefinition())
{
}

KXCoreFilter::KXCoreFilter(const KXCoreFilter* other)
    : KXCoreFilter()
{
    KXCoreFilter::copy(other);
}

KXCoreFilter::~KXCoreFilter() = default;

void KXCoreFilter::adoptDefinition(const KXFilterDefinition& definition)
{
    mDefinition = &definition;
    mName = definition.name ? definition.name : definition.displayName;
    for (const KXFilterParam& param : definition.params) {
        if (param.initial)
            mParameters->set(param.key, param.initial);
    }
}

void KXCoreFilter::copy(const KXCoreFilter* from)
{
    mInputs = from->mInputs;
    mName = from->mName;
    mParameters = from->mParameters->copy();
    mSettings = from->mSettings;
    mOutputImageDesc = from->mOutputImageDesc;
}

KXSharedPtrCpp<KXCoreFilter>
KXCoreFilter::copyForPass(const std::map<const KXCoreImage*, KXSharedPtrCpp<KXCoreImage>>& standIns) const
{
    KXSharedPtrCpp<KXCoreFilter> duplicate = makeCopy();
    for (KXSharedPtrCpp<KXCoreImage>& input : duplicate->mInputs) {
        if (const auto standIn = standIns.find(input.get()); standIn != standIns.end())
            input = standIn->second;
    }
    return duplicate;
}

KXSharedPtrCpp<KXCoreImage> KXCoreFilter::outputImage()
{
    if (mDefinition->inputAtIdentity && inputImage() && isIdentity())
        return inputImageAtIndexShared(0);
    return KXCoreImage::imageFromKXCoreFilter(this, outputExtent());
}

KXCoreImageDesc KXCoreFilter::inputRootDesc() const
{
    const KXCoreImage* input = inputImage();
    const KXCoreImageDesc* desc = input ? input->rootDesc() : nullptr;
    return desc ? *desc : KXCoreFilter::outputImageDesc();
}

KXCoreImageDesc KXCoreFilter::outputImageDesc() const
{
    if (!mOutputImageDesc.isEmpty())
        return mOutputImageDesc;

    KXCoreImageDesc desc;
    for (int index = 0; index < inputImageCount(); ++index) {
        const KXCoreImage* input = inputImageAtIndex(index);
        const KXCoreImageDesc* offered = input ? input->rootDesc() : nullptr;
        if (!offered)
            continue;
        if (formatWeight(offered->pixelFormat()) > formatWeight(desc.pixelFormat()))
            desc.setPixelFormat(offered->pixelFormat());
        if (formatWeight(offered->storageFormat()) > formatWeight(desc.storageFormat()))
            desc.setStorageFormat(offered->storageFormat());
    }
    if (desc.isEmpty())
        desc.setToRGBA16();
    return desc;
}

int KXCoreFilter::formatWeight(KXGPUFormat format)
{
    const int components = int(KXGPUFormatComponentCount(format));
    if (components == 0)
        return -1;

    int rank = 0;
    switch (KXGPUFormatComponentType(format)) {
    case kKXImageDataTypeUnsigned: rank = 1; break;
    case kKXImageDataTypeSigned: rank = 2; break;
    case kKXImageDataTypeFloat: rank = 3; break;
    default: break;
    }
    return (components * 1000 + int(KXGPUFormatBitsPerComponent(format))) * 10 + rank;
}

CFMutableDictionaryPtr KXCoreFilter::attributes() const
{
    return mDefinition->createAttributes();
}

std::string KXCoreFilter::description() const
{
    return mDefinition->title ? describe() : "<<<UNKNOWN!>>>";
}

std::string KXCoreFilter::describe(const std::string& details) const
{
    const _KXRectF extent = inputExtent();
    // Details that already end in the separator get no second one.
    const bool separated = details.empty() || details.ends_with(", ");
    return KXUtilsFormat("%s filter<%p, %s%sinputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>",
                         mDefinition->title ? mDefinition->title : mName.c_str(), this, details.c_str(),
                         separated ? "" : ", ", inputImage(), extent.x, extent.y, extent.width, extent.height);
}

void KXCoreFilter::setInputImageAtIndex(int index, KXCoreImage* image)
{
    if (!image || index < 0) {
        KX_LOGGED(image ? kKXErrBadParam : kKXErrNoObject);
        return;
    }
    if (index >= inputImageCount())
        mInputs.resize(index + 1);
    mInputs[index] = KXRetain(image);
}

KXCoreImage* KXCoreFilter::inputImageAtIndex(int index) const
{
    return index >= 0 && index < inputImageCount() ? mInputs[index].get() : nullptr;
}

int KXCoreFilter::indexOfInputImage(const KXCoreImage* image) const
{
    const auto found = std::ranges::find(mInputs, image, &KXSharedPtrCpp<KXCoreImage>::get);
    return found == mInputs.end() ? -1 : int(found - mInputs.begin());
}

const char* KXCoreFilter::inputName(int index) const
{
    const std::vector<const char*>& names = mDefinition->inputs;
    return index >= 0 && size_t(index) < names.size() ? names[size_t(index)] : nullptr;
}

_KXRectF KXCoreFilter::inputExtent(int index) const
{
    const KXCoreImage* input = inputImageAtIndex(index);
    return input ? input->extent() : _KXRectF {};
}

__KXImage* KXCoreFilter::inputPixels(int index) const
{
    const KXCoreImage* input = inputImageAtIndex(index);
    return input ? input->rootImage() : nullptr;
}

void KXCoreFilter::setParameters(CFDictionaryRef parameters)
{
    mParameters = parameters ? parameters->copy() : CFDictionary::make();
}

float KXCoreFilter::paramIndexedFloat(CFStringRef key, int index, CFStringRef subKey) const
{
    return CFDictionaryGet<float>(CFCast<CFDictionary>(CFArrayGetValueAtIndex(paramArray(key), index)), subKey);
}

void KXCoreFilter::setParamIndexedFloat(CFStringRef key, int index, CFStringRef subKey, float value)
{
    const CFArrayRef array = paramArray(key);
    const CFDictionaryRef element = CFCast<CFDictionary>(CFArrayGetValueAtIndex(array, index));
    if (!element) {
        KX_LOGGED(kKXErrNotFound);
        return;
    }
    const CFMutableDictionaryPtr newElement = element->copy();
    newElement->set(subKey, value);
    const CFMutableArrayPtr newArray = array->copy();
    newArray->set(index, newElement);
    setParam(key, newArray);
}

int KXCoreFilter::createInfo(CFMutableDictionaryPtr& info) const
{
    info = mParameters->copy();
    return kKXNoError;
}

int KXCoreFilter::loadInfo(CFDictionaryRef info)
{
    setParameters(info);
    return kKXNoError;
}

CFTypeRef KXCoreFilter::defaultValueForKey(CFStringRef, CFDictionaryRef entry) const
{
    return CFDictionaryGetValue(entry, kKXFilterParameterDefault);
}

void KXCoreFilter::forEachDefault(const std::function<void(CFStringRef, CFTypeRef)>& visit) const
{
    const CFMutableDictionaryPtr description = attributes();
    for (const CFDictionaryRef entry : description->get<std::vector<CFDictionaryRef>>(kKXFilterParams)) {
        // Some classes list entries that name no parameter.
        const CFStringRef key = entry->get<CFStringRef>(kKXFilterParameterName);
        if (!key)
            continue;
        if (const CFTypeRef value = defaultValueForKey(key, entry))
            visit(key, value);
    }
}

int KXCoreFilter::resetParameters()
{
    forEachDefault([this](CFStringRef key, CFTypeRef value) { setParameter(key, value); });
    return kKXNoError;
}

bool KXCoreFilter::isDefault() const
{
    bool allEqual = true;
    forEachDefault([&](CFStringRef key, CFTypeRef value) {
        if (hasParam(key) && !CFEqual(mParameters->value(key), value))
            allEqual = false;
    });
    return allEqual;
}

bool KXCoreFilter::operator==(const KXCoreFilter& other) const
{
    return mParameters->count() == other.mParameters->count()
        && std::all_of(mParameters->begin(), mParameters->end(), [&](const CFDictionary::Entry& entry) {
               return ignoreOnCompare(entry.key) || CFEqual(entry.value, other.mParameters->value(entry.key));
           });
}

_KXRectF KXCoreFilter::roiForRect(int index, _KXRectF rect) const
{
    return KXRectFIntersect(inputExtent(index), mapRectBackward(index, rect));
}

int KXCoreFilter::mapPointsForward(int index, int count, _KXPointF* points) const
{
    for (int i = 0; i < count; ++i)
        points[i] = mapPointForward(index, points[i]);
    return kKXNoError;
}

int KXCoreFilter::mapPointsBackward(int index, int count, _KXPointF* points) const
{
    for (int i = 0; i < count; ++i)
        points[i] = mapPointBackward(index, points[i]);
    return kKXNoError;
}

void KXCoreFilter::setScaleFactorForMip(int level)
{
    setScaleFactor(KXUtilsLevelToMag(level));
}

void KXCoreFilter::calcCropTransform(_KXRectF& rect, _KXPointF& center, KXAffineTransform& transform,
                                     bool cropped) const
{
    rect = filteredImageRect();
    transform = KXAffineTransformIdentity();
    if (cropped) {
        const float scale = scaleFactor();
        const KXCoreStackCropInfo& crop = cropInfo();
        const KXOrientation& layer = layerTransform();
        const _KXPointF pivot = KXRectFCenter(canvasRectAt100()) * scale;
        const KXAffineTransform straightening = KXAffineTransformMake(-crop.angle, 1, 1, pivot.x, pivot.y, 0, 0);
        const KXAffineTransform placement
            = KXAffineTransformMake(layer.angle, layer.scale.x, layer.scale.y, layer.center.x * scale,
                                    layer.center.y * scale, layer.origin.x * scale, layer.origin.y * scale);
        rect = KXRectFScale(crop.enabled ? crop.rect : canvasRectAt100(), scale);
        transform = KXAffineTransformConcat(KXAffineTransformInvert(placement), straightening);
    }
    center = KXAffineTransformTransformPointF(transform, KXRectFCenter(rect));
}

_KXPointF KXCoreFilter::uncroppedCenterToCroppedCenter(_KXPointF point, bool cropped) const
{
    _KXRectF rect;
    _KXPointF center;
    KXAffineTransform transform;
    calcCropTransform(rect, center, transform, cropped);
    const _KXPointF absolute = KXPointFFromResIndependent(inputExtent(), point);
    return KXPointFCreateResIndependent(rect,
                                        KXAffineTransformTransformPointF(KXAffineTransformInvert(transform), absolute));
}

void KXCoreFilter::loadFiles(const KXString& folder, std::deque<KXString>& names, KXString& extension)
{
    const QDir directory(folder.toQString());
    if (!directory.exists())
        return;

    QString firstExtension;
    for (const QString& entry : directory.entryList({"*.tif", "*.jpg", "*.png", "*.psd"}, QDir::Files, QDir::Name)) {
        names.emplace_back(entry.section('.', 0, 0));
        if (firstExtension.isEmpty())
            firstExtension = '.' + entry.section('.', 1, 1);
    }
    extension = KXString(firstExtension);
}
