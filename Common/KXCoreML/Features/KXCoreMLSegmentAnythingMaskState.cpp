/*
 * Holds the prompts of a selection, saves and loads them, and caches the decoder masks that belong
 * to them. Mask k is the result of prompts 0 to k, so it is valid only while those prompts, the
 * model version and the paint-out flag stay the same; the setters drop masks that no longer fit.
 * The decoder asks for the longest cached prefix, evaluates the remaining prompts and stores the
 * new mask under the last index. Archives carry the prompts and settings, and the masks are built
 * again after loading.
 */
#include "Common/KXCoreML/Features/KXCoreMLSegmentAnythingMaskState.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreStackArchiveDelegates.h"
#include "Common/KXCoreML/Features/KXCoreMLImageMatting.h"
#include "Common/Utilities/KXMatrixUtils.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Foundation/CFArray.h"
#include "Platform/Foundation/CFDictionary.h"

namespace {

// These strings are the archive format: saving and loading share them, so changing one makes that
// value unreadable in existing archives.
const CFStringRef kKeyType = CFSTR("type");
const CFStringRef kKeyNegative = CFSTR("negative_sample");
const CFStringRef kKeyPoint = CFSTR("point");
const CFStringRef kKeyRect = CFSTR("rect");
const CFStringRef kKeyPrompts = CFSTR("prompts");
const CFStringRef kKeyVersion = CFSTR("version");
const CFStringRef kKeyPaintOut = CFSTR("paint_out");
const CFStringRef kKeyMattingVersion = CFSTR("matting_version");
/// Prompts within this distance are the same.
constexpr float kTolerance = 1.0f;

} // namespace

// A prompt.

bool KXCoreMLSegmentAnythingPrompt::operator==(const KXCoreMLSegmentAnythingPrompt& other) const
{
    // Equality also decides whether cached masks survive in setPrompts and copyMaskPixelsFrom, so
    // a prompt moved by less than the tolerance keeps its mask. The sign and type must match
    // exactly.
    if (negative != other.negative || type != other.type)
        return false;
    if (type == kPoint)
        return KXPointFEqual2(point, other.point, kTolerance);
    if (type == kRect)
        return KXRectFEqual2(rect, other.rect, kTolerance);
    return true;
}

KXCoreMLSegmentAnythingPrompt KXCoreMLSegmentAnythingPrompt::scaled(float scale) const
{
    // Starting from a copy carries the type and sign over, so only the geometry in use changes.
    KXCoreMLSegmentAnythingPrompt copy = *this;
    if (type == kPoint)
        copy.point = KXPointFScale(point, scale);
    else if (type == kRect)
        copy.rect = KXRectFScale(rect, scale);
    return copy;
}

KXCoreMLSegmentAnythingPrompt KXCoreMLSegmentAnythingPrompt::transformed(const QMatrix4x4& matrix) const
{
    KXCoreMLSegmentAnythingPrompt copy = *this;
    if (type == kPoint)
        copy.point = KXMatrixMap(matrix, point);
    else if (type == kRect)
        copy.rect = KXMatrixMapRect(matrix, rect);
    return copy;
}

KXCoreMLSegmentAnythingPrompt KXCoreMLSegmentAnythingPrompt::containerRectChanged(_KXRectF& from, _KXRectF& to) const
{
    KXCoreMLSegmentAnythingPrompt copy = *this;
    if (type == kPoint)
        copy.point = KXPointFCreateMappedPoint(point, from, to);
    else if (type == kRect)
        copy.rect = KXRectFCreateMappedRectF(rect, from, to);
    return copy;
}

int KXCoreMLSegmentAnythingPrompt::createInfo(CFMutableDictionaryPtr& info) const
{
    // Checked before the dictionary is made, so a prompt of another type is never archived;
    // loadInfo applies the same limit.
    KX_REQUIRE(type == kPoint || type == kRect, kKXErrBadParam);
    info = __CFDictionary::make();
    info->set(kKeyType, int(type));
    info->set(kKeyNegative, negative);
    if (type == kPoint)
        info->set(kKeyPoint, point);
    else
        info->set(kKeyRect, rect);
    return kKXNoError;
}

int KXCoreMLSegmentAnythingPrompt::loadInfo(CFDictionaryRef info)
{
    KX_REQUIRE(info, kKXErrBadParam);
    // A missing type reads as 0, which is kPoint. The value is checked before a field is assigned,
    // so a refused entry leaves the prompt unchanged.
    const int read = info->get(kKeyType, 0);
    KX_REQUIRE(read == kPoint || read == kRect, kKXErrBadParam);
    type = read;
    negative = info->get(kKeyNegative, false);
    if (type == kPoint)
        point = info->get(kKeyPoint, _KXPointF {});
    else
        rect = info->get(kKeyRect, _KXRectF {});
    return kKXNoError;
}

// The prompts.

void KXCoreMLSegmentAnythingPrompts::addPoint(const _KXPointF& point, bool negative)
{
    KXCoreMLSegmentAnythingPrompt prompt;
    prompt.type = KXCoreMLSegmentAnythingPrompt::kPoint;
    prompt.negative = negative;
    prompt.point = point;
    mPrompts.push_back(prompt);
}

void KXCoreMLSegmentAnythingPrompts::addRect(const _KXRectF& rect, bool negative)
{
    KXCoreMLSegmentAnythingPrompt prompt;
    prompt.type = KXCoreMLSegmentAnythingPrompt::kRect;
    prompt.negative = negative;
    prompt.rect = rect;
    mPrompts.push_back(prompt);
}

void KXCoreMLSegmentAnythingPrompts::addPrompts(const KXCoreMLSegmentAnythingPrompts& prompts)
{
    mPrompts.insert(mPrompts.end(), prompts.mPrompts.begin(), prompts.mPrompts.end());
}

bool KXCoreMLSegmentAnythingPrompts::operator==(const KXCoreMLSegmentAnythingPrompts& other) const
{
    if (mPrompts.size() != other.mPrompts.size())
        return false;
    for (size_t i = 0; i < mPrompts.size(); ++i)
        if (mPrompts[i] != other.mPrompts[i])
            return false;
    return true;
}

KXCoreMLSegmentAnythingPrompts KXCoreMLSegmentAnythingPrompts::scaled(float scale) const
{
    KXCoreMLSegmentAnythingPrompts copy;
    for (const KXCoreMLSegmentAnythingPrompt& prompt : mPrompts)
        copy.addPrompt(prompt.scaled(scale));
    return copy;
}

KXCoreMLSegmentAnythingPrompts KXCoreMLSegmentAnythingPrompts::transformed(const QMatrix4x4& matrix) const
{
    KXCoreMLSegmentAnythingPrompts copy;
    for (const KXCoreMLSegmentAnythingPrompt& prompt : mPrompts)
        copy.addPrompt(prompt.transformed(matrix));
    return copy;
}

KXCoreMLSegmentAnythingPrompts KXCoreMLSegmentAnythingPrompts::containerRectChanged(_KXRectF& from, _KXRectF& to) const
{
    KXCoreMLSegmentAnythingPrompts copy;
    for (const KXCoreMLSegmentAnythingPrompt& prompt : mPrompts)
        copy.addPrompt(prompt.containerRectChanged(from, to));
    return copy;
}

int KXCoreMLSegmentAnythingPrompts::createInfo(CFMutableDictionaryPtr& info) const
{
    // Cleared first and set again only after all the entries are built, so a failure leaves `info`
    // null instead of half filled.
    info.reset();
    CFMutableArrayPtr prompts = __CFArray::make();
    for (const KXCoreMLSegmentAnythingPrompt& prompt : mPrompts) {
        CFMutableDictionaryPtr entry;
        KX_TRY(prompt.createInfo(entry));
        prompts->append(entry.get());
    }
    info = __CFDictionary::make();
    info->set(kKeyPrompts, prompts.get());
    return kKXNoError;
}

int KXCoreMLSegmentAnythingPrompts::loadInfo(CFDictionaryRef info)
{
    std::vector<KXCoreMLSegmentAnythingPrompt> read;
    // A null dictionary or one without prompts loads as an empty list, not as an error. One bad
    // entry, however, fails the whole load.
    if (const auto prompts = info ? info->find<CFArrayRef>(kKeyPrompts) : std::nullopt; prompts && *prompts) {
        for (CFIndex i = 0; i < (*prompts)->count(); ++i) {
            KXCoreMLSegmentAnythingPrompt prompt;
            KX_TRY(prompt.loadInfo(CFCast<CFDictionary>((*prompts)->at(i))));
            read.push_back(prompt);
        }
    }
    mPrompts = std::move(read);
    return kKXNoError;
}

// The mask state.

KXCoreMLSegmentAnythingMaskState::KXCoreMLSegmentAnythingMaskState(const KXCoreMLSegmentAnythingMaskState& other)
    : CBaseCore()
{
    *this = other;
}

// The order matters: copyMaskPixelsFrom compares the version, paint-out flag and prompts of both
// states, so these are set first. The setters discard the masks of this state that no longer fit,
// and those still valid stay beside the ones taken over.
KXCoreMLSegmentAnythingMaskState&
KXCoreMLSegmentAnythingMaskState::operator=(const KXCoreMLSegmentAnythingMaskState& other)
{
    if (this == &other)
        return *this;
    setVersionID(other.mVersionID);
    setPrompts(other.mPrompts);
    setPaintOut(other.mPaintOut);
    mMattingVersion = other.mMattingVersion;
    copyMaskPixelsFrom(other);
    return *this;
}

// The new state starts with default fields, so after the swap the source has no prompts or masks,
// version 0 and matting version -1.
KXCoreMLSegmentAnythingMaskState::KXCoreMLSegmentAnythingMaskState(KXCoreMLSegmentAnythingMaskState&& other) noexcept
    : CBaseCore()
{
    swapFields(other);
}

KXCoreMLSegmentAnythingMaskState&
KXCoreMLSegmentAnythingMaskState::operator=(KXCoreMLSegmentAnythingMaskState&& other) noexcept
{
    swapFields(other);
    return *this;
}

// A field added to the class must be added here too, or a move would leave it behind; copy
// assignment and operator== list the fields by hand as well.
void KXCoreMLSegmentAnythingMaskState::swapFields(KXCoreMLSegmentAnythingMaskState& other) noexcept
{
    std::swap(mVersionID, other.mVersionID);
    std::swap(mPrompts, other.mPrompts);
    std::swap(mPaintOut, other.mPaintOut);
    std::swap(mMattingVersion, other.mMattingVersion);
    std::swap(mMaskPixels, other.mMaskPixels);
}

// The cached masks are left out: two states with the same prompts and settings are equal even if
// only one has pixels.
bool KXCoreMLSegmentAnythingMaskState::operator==(const KXCoreMLSegmentAnythingMaskState& other) const
{
    return mVersionID == other.mVersionID && mPrompts == other.mPrompts && mPaintOut == other.mPaintOut
        && mMattingVersion == other.mMattingVersion;
}

void KXCoreMLSegmentAnythingMaskState::setVersionID(int version)
{
    // The masks came from the model of the former version, so they can't serve as a starting point
    // for another one.
    if (version != mVersionID)
        mMaskPixels.clear();
    mVersionID = version;
}

void KXCoreMLSegmentAnythingMaskState::setPaintOut(bool paintOut)
{
    // Masks are stored inverted when painting out, so after a change of the flag the decoder would
    // read the cached ones the wrong way round.
    if (paintOut != mPaintOut)
        mMaskPixels.clear();
    mPaintOut = paintOut;
}

void KXCoreMLSegmentAnythingMaskState::setPrompts(const KXCoreMLSegmentAnythingPrompts& prompts)
{
    if (prompts.empty()) {
        mMaskPixels.clear();
    } else {
        const auto oldSize = int64_t(mPrompts.size());
        const auto newSize = int64_t(prompts.size());
        // The masks of the prefix that both lists share stay.
        for (int64_t k = 0; k < std::min(oldSize, newSize); ++k) {
            // The first difference at k makes mask k and all later ones stale. Going from A B C D
            // to A B X finds k = 2 and erases masks 2 and 3, while 0 and 1 stay.
            if (mPrompts[size_t(k)] != prompts[size_t(k)]) {
                mMaskPixels.erase(mMaskPixels.lower_bound(k), mMaskPixels.lower_bound(oldSize));
                break;
            }
        }
        // Covers a shortened list with no difference in its prefix: from A B C to A B, mask 2
        // goes. When prompts are only appended, nothing is erased and the decoder evaluates just
        // the new ones.
        mMaskPixels.erase(mMaskPixels.lower_bound(newSize), mMaskPixels.end());
    }
    if (&prompts != &mPrompts)
        mPrompts = prompts;
    prune();
}

void KXCoreMLSegmentAnythingMaskState::prune()
{
    // Walks from the longest prefix down, counting the masks present, and erases those beyond
    // kKeptMasks. With five prompts and masks 0, 1, 3 and 4, it keeps 4, 3 and 1 and erases 0.
    // Gaps don't count towards the limit.
    size_t kept = 0;
    for (int64_t key = int64_t(mPrompts.size()) - 1; key >= 0; --key) {
        const auto found = mMaskPixels.find(key);
        if (found == mMaskPixels.end() || !found->second)
            continue;
        if (++kept > kKeptMasks)
            mMaskPixels.erase(found);
    }
}

// Pruning follows at once, so storing a fourth mask under the last prompt drops the one for the
// shortest prefix.
void KXCoreMLSegmentAnythingMaskState::setMaskPixels(int64_t index, __KXImage* image)
{
    if (image)
        mMaskPixels[index] = KXImagePtr::retain(image);
    else
        mMaskPixels.erase(index);
    prune();
}

// The version, paint-out flag and matting version keep their values.
void KXCoreMLSegmentAnythingMaskState::clear()
{
    mMaskPixels.clear();
    mPrompts.clear();
}

void KXCoreMLSegmentAnythingMaskState::copyMaskPixelsFrom(const KXCoreMLSegmentAnythingMaskState& other)
{
    // Masks from another model version, or stored with the other paint-out sense, would be wrong
    // here.
    if (&other == this || mVersionID != other.mVersionID || mPaintOut != other.mPaintOut)
        return;
    // Stops at the first differing prompt, because later masks include its effect. With A B C here
    // and A B X in `other`, masks 0 and 1 can be taken but not mask 2. A missing mask is skipped
    // without ending the search.
    for (size_t i = 0; i < mPrompts.size() && i < other.mPrompts.size() && mPrompts[i] == other.mPrompts[i]; ++i) {
        const auto found = other.mMaskPixels.find(int64_t(i));
        if (found != other.mMaskPixels.end() && found->second)
            mMaskPixels[int64_t(i)] = found->second;
    }
    prune();
}

bool KXCoreMLSegmentAnythingMaskState::hasLatestPixels() const
{
    if (mPrompts.empty())
        return true;
    // Only the mask under the last prompt's index counts; one for a shorter prefix means the
    // decoder still has prompts to evaluate.
    const auto found = mMaskPixels.find(int64_t(mPrompts.size()) - 1);
    return found != mMaskPixels.end() && found->second;
}

KXImagePtr KXCoreMLSegmentAnythingMaskState::latestMaskPixelsCopy(int64_t& index) const
{
    index = -1;
    KXImagePtr latest;
    // The map is ordered by key, so the last match is the longest prefix. With four prompts and
    // masks 0 and 2, the result is mask 2 and `index` is 2. The returned pointer refers to the
    // image the state holds, so callers must copy it before changing pixels.
    for (const auto& [key, image] : mMaskPixels) {
        if (image && key < int64_t(mPrompts.size())) {
            latest = image;
            index = key;
        }
    }
    return latest;
}

KXImagePtr KXCoreMLSegmentAnythingMaskState::latestMaskPixelsCopy() const
{
    int64_t index = -1;
    return latestMaskPixelsCopy(index);
}

KXSharedPtrCpp<KXCoreMLSegmentAnythingMaskState>
KXCoreMLSegmentAnythingMaskState::transformed(const QMatrix4x4& matrix) const
{
    auto copy = KXMakeShared<KXCoreMLSegmentAnythingMaskState>(*this);
    // Set directly rather than through setPrompts, which could keep masks if the prompts moved by
    // less than the tolerance. The masks copied from this state show the old geometry, so they are
    // all dropped.
    copy->mPrompts = mPrompts.transformed(matrix);
    copy->mMaskPixels.clear();
    return copy;
}

KXSharedPtrCpp<KXCoreMLSegmentAnythingMaskState>
KXCoreMLSegmentAnythingMaskState::containerRectChanged(_KXRectF& from, _KXRectF& to) const
{
    auto copy = KXMakeShared<KXCoreMLSegmentAnythingMaskState>(*this);
    // As in transformed, the masks belong to the former geometry and can't follow the prompts into
    // the new container.
    copy->mPrompts = mPrompts.containerRectChanged(from, to);
    copy->mMaskPixels.clear();
    return copy;
}

int KXCoreMLSegmentAnythingMaskState::createInfo(IKXCoreStackCreateArchiveDelegate* delegate,
                                                 CFMutableDictionaryPtr& info) const
{
    // Must come first, since it creates the dictionary that the other values are added to.
    KX_TRY(mPrompts.createInfo(info));
    info->set(kKeyVersion, mVersionID);
    info->set(kKeyPaintOut, mPaintOut);
    // A preset leaves the matting version out, so loading it takes the latest version available at
    // that time.
    if (!delegate || delegate->context() != kKXCoreStackArchiveContextPreset)
        info->set(kKeyMattingVersion, mMattingVersion);
    return kKXNoError;
}

int KXCoreMLSegmentAnythingMaskState::loadInfo(IKXCoreStackLoadArchiveDelete*, CFDictionaryRef info)
{
    // Read into a local list first, so that a bad prompt fails the load before this state is
    // changed.
    KXCoreMLSegmentAnythingPrompts prompts;
    KX_TRY(prompts.loadInfo(info));
    // Going through the setters drops the masks that don't match the loaded values. If the loaded
    // values equal the present ones, the masks stay.
    setPrompts(prompts);
    setVersionID(CFDictionaryGet(info, kKeyVersion, kArchiveDefaultVersion));
    setPaintOut(CFDictionaryGet(info, kKeyPaintOut, false));
    if (info && info->contains(kKeyMattingVersion)) {
        mMattingVersion = info->get(kKeyMattingVersion, mMattingVersion);
    } else {
        // Without a matting model here the version keeps its value, and the latest one is taken when the mask is
        // built: the edit still opens. Any other failure of the lookup is the load's.
        int latest = mMattingVersion;
        const int status = KX_LOGGED(KXCoreMLImageMatting::latestVersion(latest));
        // By now the prompts, version and paint-out flag are set, and they remain so when an error
        // is returned from here.
        if (status != kKXNoError)
            return status == kKXErrNotFound ? kKXNoError : status;
        mMattingVersion = latest;
    }
    return kKXNoError;
}
