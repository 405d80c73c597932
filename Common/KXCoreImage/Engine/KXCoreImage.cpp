/*
 * Builds the nodes of a lazy image graph and answers questions about them. A factory records what
 * backs a node; where that is a filter, the filter's inputs are the next nodes down. The geometry
 * methods share one route: findImagePath() searches for the target, hopsDownTo() turns the path
 * into pairs of filter and input index, and the value is carried through them hop by hop. The
 * filter, description and extent are set while the image is being made and then read without a
 * lock, whereas the texture, CPU pixels and name can be replaced later and are guarded by mMutex.
 */
#include "Common/KXCoreImage/Engine/KXCoreImage.h"

#include "Common/KXCoreImage/Engine/KXCoreCensus.h"
#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/GPU/KXGPUTexture.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXImage.h"

#include <algorithm>
#include <array>
#include <unordered_set>

namespace {

constexpr int kIndentStep = 3;
constexpr size_t kMaxImagesInReport = 150;
constexpr double kMegabyte = 1024 * 1024;

KXCoreCensus<KXCoreImage>& census()
{
    // Allocated once and never deleted, so that images destroyed while the program's statics are
    // being torn down can still sign off.
    static auto& images = *new KXCoreCensus<KXCoreImage>("KXCoreImage");
    return images;
}

const char* colorSpaceName(int type)
{
    static constexpr std::array kNames {
        "kKXColorSpaceTypeUnknown",      "kKXColorSpaceTypeGray",    "kKXColorSpaceTypeRGB",
        "kKXColorSpaceTypeCMYK",         "kKXColorSpaceTypeBitmap",  "kKXColorSpaceTypeIndexed",
        "kKXColorSpaceTypeMultichannel", "kKXColorSpaceTypeDuotone", "kKXColorSpaceTypeLab"};
    return size_t(type) < kNames.size() ? kNames[type] : "???";
}

// Returning nullptr_t lets a factory log the error and return an empty pointer in one statement.
std::nullptr_t noImage()
{
    KX_LOGGED(kKXErrUnexpected);
    return nullptr;
}

} // namespace

KXCoreImage::KXCoreImage()
{
    census().add(this);
}

KXCoreImage::~KXCoreImage()
{
    // Leave the census while the members still exist, as createReport() reads the texture and
    // pixels of the images listed there.
    census().remove(this);
    if (mPixels && !mIsStandIn && KXImageGetImageAdapter(mPixels))
        KXImageSetImageAdapter(mPixels, nullptr);
}

KXSharedPtrCpp<KXCoreImage> KXCoreImage::imageFromKXCoreFilter(const KXCoreFilter* filter, _KXRectF extent)
{
    if (!filter)
        return noImage();
    auto image = KXMakeShared<KXCoreImage>();
    image->mFilter = filter->makeCopy();
    // The description is worked out once, here, and so stays as it was even if the caller changes
    // its filter afterwards.
    image->mDesc = KXMakeShared<KXCoreImageDesc>(filter->outputImageDesc());
    image->mExtent = extent;
    return image;
}

KXSharedPtrCpp<KXCoreImage> KXCoreImage::imageFromKXGPUTexture(KXGPUTexture* texture, _KXRectF extent)
{
    if (!texture)
        return noImage();
    auto image = KXMakeShared<KXCoreImage>();
    image->setRootTexture(texture);
    image->mDesc = KXMakeShared<KXCoreImageDesc>(texture->texDescCopy());
    image->mExtent = extent;
    return image;
}

KXSharedPtrCpp<KXCoreImage> KXCoreImage::imageFromKXImage(__KXImage* pixels)
{
    const int planes = KXImageGetNumPlanes(pixels);
    auto image = KXMakeShared<KXCoreImage>();
    image->setRootImage(pixels);
    // The description follows from the depth and plane count, with samples taken as unsigned. It
    // gets no data of its own, as the pixels stay in the CPU image.
    image->mDesc = KXMakeShared<KXCoreImageDesc>();
    image->mDesc->setPixelFormat(
        KXGPUTextureDesc::pixelFormatFromLayout(KXImageGetDepth(pixels), planes, kKXImageDataTypeUnsigned));
    image->mDesc->setStorageFormat(KXGPUTextureDesc::defaultStorageFormat(planes));
    image->mExtent = KXRectToKXRectF(KXImageGetBounds(pixels));
    return image;
}

KXSharedPtrCpp<KXCoreImage> KXCoreImage::imageFromKXImage(__KXImage* pixels, _KXRectF)
{
    return imageFromKXImage(pixels);
}

KXSharedPtrCpp<KXCoreImage> KXCoreImage::imageFromDesc(const KXCoreImageDesc* desc)
{
    if (!desc)
        return noImage();
    auto image = KXMakeShared<KXCoreImage>();
    image->mDesc = desc->createCopy();
    return image;
}

KXSharedPtrCpp<KXCoreImage> KXCoreImage::createStandIn(KXGPUTexture* texture, __KXImage* pixels) const
{
    auto standIn = KXMakeShared<KXCoreImage>();
    standIn->mIsStandIn = true;
    // The filter and description are shared, not copied, which works because neither changes once
    // an image is made. The name, cache hint and dump flag aren't passed on and start at their
    // defaults.
    standIn->mFilter = mFilter;
    standIn->mDesc = mDesc;
    standIn->mExtent = mExtent;
    standIn->setRootTexture(texture);
    standIn->setRootImage(pixels);
    return standIn;
}

KXSharedPtrCpp<KXCoreImageDesc> KXCoreImage::rootDescCopy() const
{
    return mDesc ? mDesc->createCopy() : nullptr;
}

KXSharedPtrCpp<KXCoreFilter> KXCoreImage::rootFilterCopy() const
{
    return mFilter ? mFilter->makeCopy() : nullptr;
}

bool KXCoreImage::rootFilterHasGPUPath() const
{
    // An image without a filter has nothing to run, so it counts as fit for the GPU.
    return !mFilter || mFilter->hasGPUPath();
}

bool KXCoreImage::rootFilterNeedsImages() const
{
    return mFilter && mFilter->needsInputImage();
}

float KXCoreImage::cpuScale() const
{
    return mFilter ? mFilter->cpuScale() : 1.0f;
}

__KXImage* KXCoreImage::rootImage() const
{
    const std::lock_guard lock(mMutex);
    return mPixels;
}

KXGPUTexture* KXCoreImage::rootTexture() const
{
    const std::lock_guard lock(mMutex);
    return mTexture;
}

KXSharedPtrC<__KXImage> KXCoreImage::rootImageShared() const
{
    // The reference is taken under the lock; otherwise setRootImage() on another thread could
    // release the pixels between reading the pointer and retaining it.
    const std::lock_guard lock(mMutex);
    return mPixels;
}

KXSharedPtrCpp<KXGPUTexture> KXCoreImage::rootTextureShared() const
{
    const std::lock_guard lock(mMutex);
    return mTexture;
}

// In both setters, what the image held before is released after the lock.
void KXCoreImage::setRootImage(__KXImage* pixels)
{
    // Declared before the lock, so destroyed after it: the swap leaves the old pixels in here, and
    // their release runs with the mutex free. Swapping the two declarations would undo that.
    auto held = KXRetainC(pixels);
    const std::lock_guard lock(mMutex);
    std::swap(mPixels, held);
}

void KXCoreImage::setRootTexture(KXGPUTexture* texture)
{
    auto held = KXRetain(texture);
    const std::lock_guard lock(mMutex);
    std::swap(mTexture, held);
}

_KXRectF KXCoreImage::textureExtent() const
{
    // The shared form keeps the texture alive during the call below, even if another thread
    // replaces it meanwhile.
    const auto texture = rootTextureShared();
    return texture ? texture->extent() : _KXRectF {};
}

_KXRectF KXCoreImage::textureExtentF() const
{
    const auto texture = rootTextureShared();
    return texture ? texture->extentF() : _KXRectF {};
}

KXCoreImageGraph KXCoreImage::rootGraph()
{
    // Concurrent first callers wait for a single build, then each takes a copy. One build is
    // enough because the filter never changes.
    std::call_once(mGraphBuilt, [this] { KXCoreImageUtils::createGraphForImage(this, mGraph); });
    return mGraph;
}

std::list<const KXCoreImage*> KXCoreImage::findImagePath(const KXCoreImage* start, const KXCoreImage* target)
{
    if (!start)
        return {};
    if (start == target)
        return {start};

    // One level of the search: an image and the input to try when the search comes back to it. The
    // explicit stack spares the call stack on long filter chains.
    struct Visit {
        const KXCoreImage* image;
        int nextInput;
    };
    std::vector<Visit> branch {{start, 0}};
    // An image is entered once, however many filters share it. Without this, 20 levels of filters
    // that each use the image below twice would mean about a million visits (2 to the power 20).
    std::unordered_set<const KXCoreImage*> entered {start};
    while (!branch.empty() && branch.back().image != target) {
        const KXCoreFilter* filter = branch.back().image->mFilter;
        // A source image, or one whose inputs have all been tried, is a dead end: step back to its
        // consumer.
        if (!filter || branch.back().nextInput == filter->inputImageCount()) {
            branch.pop_back();
            continue;
        }
        // The counter moves on before the input is entered, so a return to this level goes on with
        // the next slot. A null input is pushed only if null is the target, and the loop then
        // stops before following it.
        const KXCoreImage* input = filter->inputImageAtIndex(branch.back().nextInput++);
        // An empty slot is where a null target is found.
        if (input == target || (input && entered.insert(input).second))
            branch.push_back({input, 0});
    }

    // What is left on the stack is the path, or nothing if the search failed. If A's filter takes
    // B and C, and C's filter takes T, a search from A to T drops B again, ends with A, C, T, and
    // returns C, T.
    std::list<const KXCoreImage*> path;
    for (size_t depth = 1; depth < branch.size(); ++depth)
        path.push_back(branch[depth].image);
    return path;
}

std::vector<KXCoreImage::Hop> KXCoreImage::hopsDownTo(const KXCoreImage* target) const
{
    std::vector<Hop> hops;
    // findImagePath() would return the image itself here, which the loop below would take for a
    // hop from the image into itself.
    if (target == this)
        return hops;
    const KXCoreImage* consumer = this;
    for (const KXCoreImage* input : findImagePath(this, target)) {
        // For the path C, T below A this gives A's filter with index 1, then C's filter with index
        // 0. A consumer has a filter, since the path went through one of its inputs.
        hops.push_back({consumer->mFilter, consumer->mFilter->indexOfInputImage(input)});
        consumer = input;
    }
    return hops;
}

std::vector<KXCoreImage::Hop> KXCoreImage::hopsUpFrom(const KXCoreImage* target) const
{
    std::vector<Hop> hops = hopsDownTo(target);
    std::ranges::reverse(hops);
    return hops;
}

_KXPointF KXCoreImage::mapPoint(const KXCoreImage* target, _KXPointF point) const
{
    // Each filter takes a point of its output to a point of one input, which is the output of the
    // next filter down, so the hops must run from the top.
    for (const Hop& hop : hopsDownTo(target))
        point = hop.filter->mapPointBackward(hop.index, point);
    return point;
}

_KXPointF KXCoreImage::mapPointForward(const KXCoreImage* target, _KXPointF point) const
{
    // The point starts in the target's coordinates, so the filter next to the target has to come
    // first.
    for (const Hop& hop : hopsUpFrom(target))
        point = hop.filter->mapPointForward(hop.index, point);
    return point;
}

int KXCoreImage::mapPoints(const KXCoreImage* target, int count, _KXPointF* points) const
{
    // The array is rewritten in place at each hop, so after an error the points may be in the
    // coordinates of some image along the way.
    for (const Hop& hop : hopsDownTo(target))
        KX_TRY(hop.filter->mapPointsBackward(hop.index, count, points));
    return kKXNoError;
}

int KXCoreImage::mapPointsForward(const KXCoreImage* target, int count, _KXPointF* points) const
{
    for (const Hop& hop : hopsUpFrom(target))
        KX_TRY(hop.filter->mapPointsForward(hop.index, count, points));
    return kKXNoError;
}

_KXRectF KXCoreImage::mapRect(const KXCoreImage* target, _KXRectF rect) const
{
    for (const Hop& hop : hopsDownTo(target))
        rect = hop.filter->mapRectBackward(hop.index, rect);
    return rect;
}

_KXRectF KXCoreImage::mapRectForward(const KXCoreImage* target, _KXRectF rect) const
{
    for (const Hop& hop : hopsUpFrom(target))
        rect = hop.filter->mapRectForward(hop.index, rect);
    return rect;
}

float KXCoreImage::mapAngleBackward(const KXCoreImage* target, float angle) const
{
    for (const Hop& hop : hopsDownTo(target))
        angle = hop.filter->mapAngleBackward(hop.index, angle);
    return angle;
}

float KXCoreImage::mapAngleForward(const KXCoreImage* target, float angle) const
{
    for (const Hop& hop : hopsUpFrom(target))
        angle = hop.filter->mapAngleForward(hop.index, angle);
    return angle;
}

float KXCoreImage::scalingFactorForward(const KXCoreImage* target) const
{
    // A product doesn't depend on the order of the hops, so the downward list serves here: factors
    // of 0.5 and 0.25 give 0.125 either way.
    float factor = 1;
    for (const Hop& hop : hopsDownTo(target))
        factor *= hop.filter->scalingFactorForward(hop.index);
    return factor;
}

std::string KXCoreImage::backingName() const
{
    if (mFilter)
        return mFilter->name();
    if (rootImage())
        return "KXImage";
    if (const auto texture = rootTextureShared())
        return texture->name().toStdString();
    if (!mDesc)
        return "?";

    // Dimensions that aren't used are 0, so the test runs from z down: (256, 0, 0) is 1D and (64,
    // 64, 0) is 2D.
    const _KXVec3 size = mDesc->dataSize();
    if (size.z != 0)
        return KXUtilsFormat("DataImage 3D (%d,%d,%d)", size.x, size.y, size.z);
    if (size.y != 0)
        return KXUtilsFormat("DataImage 2D (%d,%d)", size.x, size.y);
    if (size.x != 0)
        return KXUtilsFormat("DataImage 1D (%d)", size.x);
    return "DataImage ZERO DIMENSION!?";
}

std::string KXCoreImage::name() const
{
    // This has to come before the lock: backingName() takes the same mutex through rootImage(),
    // and a std::mutex locked twice by one thread would deadlock.
    std::string label = backingName();
    const std::lock_guard lock(mMutex);
    if (!label.empty() && !mName.empty())
        label += ' ';
    return label + mName;
}

void KXCoreImage::setName(std::string name)
{
    const std::lock_guard lock(mMutex);
    mName = std::move(name);
}

std::string KXCoreImage::describeBacking(int indent) const
{
    if (mFilter) {
        // The width given to "%*s" pads a single space, so an indent of 3 prints three spaces and
        // puts the filter's own text at 6.
        return KXUtilsFormat("%*simage<%p, backed by KXCoreFilter(%p), extent:%s>\n%*s%s\n", indent, " ", this,
                             mFilter.get(), KXCoreImageUtils::extentStringFromRect(mExtent).c_str(),
                             indent + kIndentStep, " ", mFilter->description().c_str());
    }
    if (const auto pixels = rootImageShared()) {
        return KXUtilsFormat("%*simage<%p, backed by KXImageRef:%p, colorspace:%s, depth:%d, alpha:%s, "
                             "extent:(%.2f %.2f %.2f %.2f)>\n",
                             indent, " ", this, pixels.get(), colorSpaceName(KXImageGetColorSpaceType(pixels)),
                             KXImageGetDepth(pixels), KXImageGetTransparency(pixels) ? "YES" : "NO", mExtent.x,
                             mExtent.y, mExtent.width, mExtent.height);
    }
    if (const auto texture = rootTextureShared()) {
        return KXUtilsFormat("%*simage<%p, backed by KXCoreTexture:%p, extent:(%.2f %.2f %.2f %.2f)>\n", indent, " ",
                             this, texture.get(), mExtent.x, mExtent.y, mExtent.width, mExtent.height);
    }
    // An image with only a description adds no line to the text.
    return {};
}

std::string KXCoreImage::description() const
{
    std::string text;
    std::unordered_set<const KXCoreImage*> expanded;
    std::vector<std::pair<const KXCoreImage*, int>> waiting {{this, kIndentStep}};
    while (!waiting.empty()) {
        // Copied out, because pop_back() destroys the entry.
        const auto [image, indent] = waiting.back();
        waiting.pop_back();
        text += image->describeBacking(indent);
        // The image's own line is already written, so a repeated image shows up each time, but its
        // inputs follow only the first.
        if (!image->mFilter || !expanded.insert(image).second)
            continue;
        // Pushed last to first, so that input 0 is popped first and its whole branch is listed
        // before input 1. Levels are indented by 3, 9, 15 and so on, which leaves room for the
        // filter's text between them.
        for (int index = image->mFilter->inputImageCount() - 1; index >= 0; --index) {
            if (const KXCoreImage* input = image->mFilter->inputImageAtIndex(index))
                waiting.emplace_back(input, indent + 2 * kIndentStep);
        }
    }
    return text;
}

void KXCoreImage::setLogObjectUse(bool enabled)
{
    census().setEnabled(enabled);
}

int KXCoreImage::allocatedImageCount()
{
    return census().visit([](const auto& images) { return int(images.size()); });
}

void KXCoreImage::resetImageTracking()
{
    // Forgets the listed images without destroying them. Those still alive aren't listed again,
    // since only the constructor adds an image.
    census().visit([](auto& images) { images.clear(); });
}

QString KXCoreImage::createReport()
{
    return census().visit([](const auto& images) {
        constexpr std::string_view kMarks = "*tc|"; // Both kinds of pixels, a texture, a CPU image, neither.
        std::array<size_t, kMarks.size()> counts {};
        double textureBytes = 0;
        double pixelBytes = 0;
        for (const KXCoreImage* image : images) {
            const std::lock_guard lock(image->mMutex);
            // The index into kMarks: both gives 0, a texture alone 1, a CPU image alone 2, neither
            // 3. The members are read directly because the accessors would lock the mutex again.
            ++counts[(image->mTexture ? 0 : 2) + (image->mPixels ? 0 : 1)];
            textureBytes += image->mTexture ? double(image->mTexture->texDescCopy().vramInBytes()) : 0;
            pixelBytes += image->mPixels ? double(KXImageGetSize(image->mPixels)) : 0;
        }

        std::string marks;
        for (size_t kind = 0; kind < kMarks.size(); ++kind)
            marks.append(counts[kind], kMarks[kind]);
        // Marks are grouped by kind, as in "**ttt|". The cut shortens only this row; the count
        // printed at the end still covers all the listed images.
        if (marks.size() > kMaxImagesInReport)
            marks = marks.substr(0, kMaxImagesInReport) + "...";
        return QString::asprintf("KXCoreImage: (vram:%0.2fMB, mem:%0.2fMB) %s (%d)\n", textureBytes / kMegabyte,
                                 pixelBytes / kMegabyte, marks.c_str(), int(images.size()));
    });
}
