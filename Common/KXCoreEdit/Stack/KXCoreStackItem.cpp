/*
 * Wraps one image filter as a stack node, so that its parameters can be read, changed, compared,
 * archived and randomized by key. The filter arrives through initialize, loadInfo or setFilter;
 * loadAttrs then takes its attributes and parameter list, which the default, range and random
 * methods consult. Getters forward to the filter and give a neutral value without one. The
 * setParam methods write only on a change and then tell the parent, whereas applyInfo and reset go
 * to the filter without that notice.
 */
#include "Common/KXCoreEdit/Stack/KXCoreStackItem.h"

#include "Common/KXCoreEdit/Stack/KXCoreStackFallbackNodes.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Base/KXFilterDefinition.h"
#include "Common/Utilities/KXQtStringUtils.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXErrors.h"

#include <QRandomGenerator>

#include <atomic>
#include <cmath>
#include <mutex>
#include <random>
#include <set>

namespace {

// The factory makes an item without a filter; loadInfo can create the filter afterwards from the
// archived class and parameters.
const KXCoreStackFallbackNode sFallback(kKXCoreStackNodeTypeItem,
                                        []() -> KXCoreStackNode* { return new KXCoreStackItem; });

// Atomic because constructors and destructors read it before they take the mutex.
std::atomic<bool> sLogObjectUse = false;
std::mutex sLiveMutex;
std::set<const KXCoreStackItem*> sLive; // Guarded by `sLiveMutex`.

// Two nulls are the same and one null differs from any string, so CFEqual only ever gets two real
// strings.
bool sameString(CFStringRef a, CFStringRef b)
{
    if (!a || !b)
        return a == b;
    return CFEqual(a, b);
}

bool isType(CFDictionaryRef entry, const char* type)
{
    return KXQtStringUtils::createQStringFromCFStringRef(
               KXUtilsCFDictionaryGetValueCFStringRef(entry, kKXFilterParameterType))
        == QLatin1String(type);
}

// The optional lets callers tell a missing bound from a stored 0 and choose their own fallback.
std::optional<double> number(CFDictionaryRef entry, CFStringRef key)
{
    return CFRead<double>(CFDictionaryGetValue(entry, key));
}

} // namespace

KXCoreStackItem::KXCoreStackItem()
    : KXCoreStackNode(kKXCoreStackNodeTypeItem)
{
    if (sLogObjectUse) {
        std::lock_guard lock(sLiveMutex);
        sLive.insert(this);
        KXLogUTF8("KXCoreStackItem count is: %d", int(sLive.size()));
    }
}

KXCoreStackItem::~KXCoreStackItem()
{
    if (sLogObjectUse) {
        std::lock_guard lock(sLiveMutex);
        sLive.erase(this);
        KXLogUTF8("KXCoreStackItem count is: %d\n", int(sLive.size()));
    }
}

void KXCoreStackItem::setLogObjectUse(bool enabled)
{
    sLogObjectUse = enabled;
}

// Counts only items that registered themselves, which the constructor does while logging is on.
int KXCoreStackItem::liveObjectCount()
{
    std::lock_guard lock(sLiveMutex);
    return int(sLive.size());
}

int KXCoreStackItem::reset()
{
    return mFilter ? mFilter->resetParameters() : kKXNoError;
}

int KXCoreStackItem::createInfo(IKXCoreStackCreateArchiveDelegate* delegate, CFMutableDictionaryPtr& info)
{
    if (const int status = KXCoreStackNode::createInfo(delegate, info); status != kKXNoError)
        return KX_LOGGED(status);
    // An item without a filter cannot be archived. The check comes after the base class has
    // written its part, so info may be partly filled on failure.
    KX_REQUIRE(mFilter, kKXErrNoObject);
    CFMutableDictionaryPtr params;
    if (const int status = mFilter->createInfo(params); status != kKXNoError)
        return KX_LOGGED(status);
    info->set(kKXCoreStackKeyFilterClass, CFDictionaryGetValue(mAttributes, kKXFilterClass));
    info->set(kKXCoreStackKeyFilterParams, params.get());
    return kKXNoError;
}

int KXCoreStackItem::loadInfo(IKXCoreStackLoadArchiveDelete* delegate, CFDictionaryRef info)
{
    const CFStringRef filterClass = CFCast<CFString>(CFDictionaryGetValue(info, kKXCoreStackKeyFilterClass));
    const CFDictionaryRef params = CFCast<CFDictionary>(CFDictionaryGetValue(info, kKXCoreStackKeyFilterParams));
    if (const int status = KXCoreStackNode::loadInfo(delegate, info); status != kKXNoError)
        return KX_LOGGED(status);
    // Both entries are required even when a filter exists. That filter then takes the parameters
    // alone, and the archived class is not compared with its own.
    KX_REQUIRE(filterClass && params, kKXErrNotFound);
    if (mFilter) {
        if (const int status = mFilter->loadInfo(params); status != kKXNoError)
            return KX_LOGGED(status);
        return kKXNoError;
    }
    // Created into a local, so a failure leaves the item without a half-made filter.
    KXSharedPtrCpp<KXCoreFilter> filter;
    if (const int status = KXCoreFilterMgr::sharedInstance()->createFilterWithParams(filterClass, params, filter);
        status != kKXNoError)
        return KX_LOGGED(status);
    mFilter = std::move(filter);
    loadAttrs();
    return kKXNoError;
}

void KXCoreStackItem::requiredAssets(std::vector<t_KXCoreStackAsset>& assets) const
{
    KXCoreStackNode::requiredAssets(assets);
    if (mFilter)
        mFilter->requiredAssets(assets);
}

// The delegate is called before the children and again after them, so it can keep a stack of open
// nodes.
void KXCoreStackItem::visit(IKXCoreStackTraversalDelegate* delegate)
{
    delegate->willVisitItem(this);
    for (KXCoreStackNode* child : children())
        child->visit(delegate);
    delegate->didVisitItem(this);
}

// Compares the filters only, not the node's own state. If either filter is missing, the items are
// equal only when both are.
bool KXCoreStackItem::operator==(const KXCoreStackItem& other) const
{
    if (!mFilter || !other.mFilter)
        return mFilter == other.mFilter;
    return *mFilter == *other.mFilter;
}

int KXCoreStackItem::initialize(CFStringRef filterClass, CFDictionaryRef params)
{
    KXSharedPtrCpp<KXCoreFilter> filter;
    if (const int status = KXCoreFilterMgr::sharedInstance()->createFilterWithParams(filterClass, params, filter);
        status != kKXNoError)
        return KX_LOGGED(status);
    mFilter = std::move(filter);
    setClassID(KXQtStringUtils::createQStringFromCFStringRef(filterClass));
    loadAttrs();
    return kKXNoError;
}

void KXCoreStackItem::setFilter(KXCoreFilter* filter)
{
    mFilter = KXRetain(filter);
    loadAttrs();
}

// Does its work once: with attributes present it returns at once, so each path that installs a
// filter can call it.
void KXCoreStackItem::loadAttrs()
{
    if (!mFilter || mAttributes)
        return;
    mAttributes = mFilter->attributes();
    mParamList = CFCast<CFArray>(CFDictionaryGetValue(mAttributes, kKXFilterParams));
}

QString KXCoreStackItem::displayName() const
{
    return KXQtStringUtils::createQStringFromCFStringRef(
        KXUtilsCFDictionaryGetValueCFStringRef(mAttributes, kKXFilterDisplayName));
}

CFTypeRef KXCoreStackItem::parameter(CFStringRef key) const
{
    return mFilter ? mFilter->parameter(key) : nullptr;
}

bool KXCoreStackItem::paramBool(CFStringRef key) const
{
    return mFilter && mFilter->paramBool(key);
}

// Asks hasParam first, so a stored false is returned as false and the fallback serves only a
// missing key.
bool KXCoreStackItem::paramBool(CFStringRef key, bool fallback) const
{
    if (!mFilter || !mFilter->hasParam(key))
        return fallback;
    return mFilter->paramBool(key);
}

int KXCoreStackItem::paramInt(CFStringRef key) const
{
    return mFilter ? mFilter->paramInt(key) : 0;
}

float KXCoreStackItem::paramFloat(CFStringRef key) const
{
    return mFilter ? mFilter->paramFloat(key) : 0;
}

CFStringRef KXCoreStackItem::paramCFString(CFStringRef key) const
{
    return mFilter ? mFilter->paramCFString(key) : nullptr;
}

_KXPointF KXCoreStackItem::paramKXPointF(CFStringRef key) const
{
    return mFilter ? mFilter->paramKXPointF(key) : _KXPointF {};
}

_KXRectF KXCoreStackItem::paramKXRectF(CFStringRef key) const
{
    return mFilter ? mFilter->paramKXRectF(key) : _KXRectF {};
}

_KXPointF KXCoreStackItem::paramKXVec2F(CFStringRef key) const
{
    return mFilter ? mFilter->paramKXVec2F(key) : _KXPointF {};
}

_KXVec3F KXCoreStackItem::paramKXVec3F(CFStringRef key) const
{
    return mFilter ? mFilter->paramKXVec3F(key) : _KXVec3F {};
}

QMatrix4x4 KXCoreStackItem::paramQMatrix4x4(CFStringRef key) const
{
    // The default QMatrix4x4 is the identity, so an item without a filter yields a transform that
    // changes nothing.
    return mFilter ? mFilter->paramQMatrix4x4(key) : QMatrix4x4();
}

float KXCoreStackItem::paramIndexedFloat(CFStringRef key, int index, CFStringRef subKey) const
{
    return mFilter ? mFilter->paramIndexedFloat(key, index, subKey) : 0;
}

// Setters call this after the write, so a parent that reads the item in childChanged sees the new
// value.
void KXCoreStackItem::notifyParent(CFStringRef key)
{
    if (parent())
        parent()->childChanged(this, key);
}

// The pattern of the typed setters: false means no filter or an equal value, with nothing written
// and nobody told; true means the value was written and the parent notified. Setting true twice
// therefore notifies once if the filter keeps the value.
bool KXCoreStackItem::setParamBool(CFStringRef key, bool value)
{
    if (!mFilter || mFilter->paramBool(key) == value)
        return false;
    mFilter->setParamBool(key, value);
    notifyParent(key);
    return true;
}

bool KXCoreStackItem::setParamInt(CFStringRef key, int value)
{
    if (!mFilter || mFilter->paramInt(key) == value)
        return false;
    mFilter->setParamInt(key, value);
    notifyParent(key);
    return true;
}

bool KXCoreStackItem::setParamFloat(CFStringRef key, float value)
{
    if (!mFilter)
        return false;
    const float current = mFilter->paramFloat(key);
    // NaN on either side counts as a change, so writing NaN over NaN still stores and notifies.
    if (!std::isnan(current) && !std::isnan(value) && current == value)
        return false;
    mFilter->setParamFloat(key, value);
    notifyParent(key);
    return true;
}

bool KXCoreStackItem::setParamCFString(CFStringRef key, CFStringRef value)
{
    if (!mFilter || sameString(mFilter->paramCFString(key), value))
        return false;
    mFilter->setParamCFString(key, value);
    notifyParent(key);
    return true;
}

bool KXCoreStackItem::setParamCFString(CFStringRef key, const QString& value)
{
    const CFStringPtr string = KXQtStringUtils::createCFStringSharedFromQString(value);
    return setParamCFString(key, string.get());
}

bool KXCoreStackItem::setParamKXPointF(CFStringRef key, _KXPointF value)
{
    if (!mFilter)
        return false;
    const _KXPointF current = mFilter->paramKXPointF(key);
    if (current.x == value.x && current.y == value.y)
        return false;
    mFilter->setParamKXPointF(key, value);
    notifyParent(key);
    return true;
}

bool KXCoreStackItem::setParamKXRectF(CFStringRef key, _KXRectF value)
{
    if (!mFilter)
        return false;
    const _KXRectF current = mFilter->paramKXRectF(key);
    if (current.x == value.x && current.y == value.y && current.width == value.width && current.height == value.height)
        return false;
    mFilter->setParamKXRectF(key, value);
    notifyParent(key);
    return true;
}

bool KXCoreStackItem::setParamKXVec2F(CFStringRef key, _KXPointF value)
{
    if (!mFilter)
        return false;
    const _KXPointF current = mFilter->paramKXVec2F(key);
    if (current.x == value.x && current.y == value.y)
        return false;
    mFilter->setParamKXVec2F(key, value);
    notifyParent(key);
    return true;
}

bool KXCoreStackItem::setParamKXVec3F(CFStringRef key, _KXVec3F value)
{
    if (!mFilter)
        return false;
    const _KXVec3F current = mFilter->paramKXVec3F(key);
    if (current.x == value.x && current.y == value.y && current.z == value.z)
        return false;
    mFilter->setParamKXVec3F(key, value);
    notifyParent(key);
    return true;
}

bool KXCoreStackItem::setParamQMatrix4x4(CFStringRef key, const QMatrix4x4& value)
{
    if (!mFilter || mFilter->paramQMatrix4x4(key) == value)
        return false;
    mFilter->setParamQMatrix4x4(key, value);
    notifyParent(key);
    return true;
}

bool KXCoreStackItem::setParamIndexedFloat(CFStringRef key, int index, CFStringRef subKey, float value)
{
    if (!mFilter)
        return false;
    const float current = mFilter->paramIndexedFloat(key, index, subKey);
    if (!std::isnan(current) && !std::isnan(value) && current == value)
        return false;
    mFilter->setParamIndexedFloat(key, index, subKey, value);
    notifyParent(key);
    return true;
}

bool KXCoreStackItem::setParameter(CFStringRef key, CFTypeRef value)
{
    if (!mFilter)
        return false;
    const CFTypeRef current = mFilter->parameter(key);
    // A null on either side skips the comparison, so passing null always writes and notifies, even
    // when nothing was stored.
    if (value && current && CFEqual(value, current))
        return false;
    mFilter->setParameter(key, value);
    notifyParent(key);
    return true;
}

// Writes each entry straight to the filter, bypassing setParameter: equal values are written again
// and the parent gets no childChanged.
int KXCoreStackItem::applyInfo(CFDictionaryRef info)
{
    KX_REQUIRE(info, kKXErrBadParam);
    KX_REQUIRE(mFilter, kKXErrNoObject);
    for (const auto& [key, value] : *info)
        mFilter->setParameter(key, value);
    return kKXNoError;
}

// A subset test: parameters that info does not mention are ignored, so an empty dictionary matches
// any item, while a key the filter has no value for fails.
bool KXCoreStackItem::compareInfo(CFDictionaryRef info) const
{
    if (!info)
        return false;
    for (const auto& [key, value] : *info) {
        const CFTypeRef current = parameter(key);
        if (!current || !value || !CFEqual(current, value))
            return false;
    }
    return true;
}

bool KXCoreStackItem::isDefault() const
{
    return !mFilter || mFilter->isDefault();
}

// Anything that cannot be compared counts as default: an unknown key, an entry without a default,
// a missing filter or a missing current value.
bool KXCoreStackItem::isKeyDefault(CFStringRef key) const
{
    const CFDictionaryRef entry = CFCast<CFDictionary>(CFDictionaryGetValue(paramsKeyMap(), key));
    if (!entry || !mFilter)
        return true;
    const CFTypeRef defaultValue = mFilter->defaultValueForKey(key, entry);
    const CFTypeRef current = mFilter->parameter(key);
    if (!defaultValue || !current)
        return true;
    return CFEqual(defaultValue, current);
}

bool KXCoreStackItem::isKeysDefault(const std::list<CFStringRef>& keys) const
{
    // An empty list is reported as not default, unlike the usual result of a test over nothing.
    if (keys.empty())
        return false;
    for (const CFStringRef key : keys)
        if (!isKeyDefault(key))
            return false;
    return true;
}

int KXCoreStackItem::resetKey(CFStringRef key)
{
    const CFDictionaryRef entry = paramInfoWithKey(key);
    if (!entry || !mFilter)
        return kKXNoError;
    // Goes through setParameter, so the parent is told only if the value differs. A key without a
    // default keeps its value.
    if (const CFTypeRef defaultValue = mFilter->defaultValueForKey(key, entry))
        setParameter(key, defaultValue);
    return kKXNoError;
}

int KXCoreStackItem::resetKeys(CFArrayRef keys)
{
    if (!keys)
        return kKXNoError;
    for (CFIndex i = 0; i < keys->count(); ++i)
        if (const CFStringRef key = CFCast<CFString>(keys->at(i)))
            resetKey(key);
    return kKXNoError;
}

CFDictionaryRef KXCoreStackItem::paramInfoWithKey(CFStringRef key) const
{
    if (!mParamList)
        return nullptr;
    CFDictionaryRef found = nullptr;
    for (CFIndex i = 0; i < mParamList->count(); ++i) {
        const CFDictionaryRef entry = CFCast<CFDictionary>(mParamList->at(i));
        // The scan goes on after a match, so the last of several entries with the same name is the
        // one returned.
        if (entry && sameString(KXUtilsCFDictionaryGetValueCFStringRef(entry, kKXFilterParameterName), key))
            found = entry;
    }
    return found;
}

// Built at the first call and kept. Only entries that declare a default go in, which is what
// isKeyDefault relies on; paramInfoWithKey finds the others too.
CFDictionaryRef KXCoreStackItem::paramsKeyMap() const
{
    if (mParamKeyMap)
        return mParamKeyMap;
    mParamKeyMap = CFDictionary::make();
    if (mParamList)
        for (CFIndex i = 0; i < mParamList->count(); ++i) {
            const CFDictionaryRef entry = CFCast<CFDictionary>(mParamList->at(i));
            const CFStringRef name = KXUtilsCFDictionaryGetValueCFStringRef(entry, kKXFilterParameterName);
            if (entry && name && CFDictionaryContainsKey(entry, kKXFilterParameterDefault))
                mParamKeyMap->set(name, entry);
        }
    return mParamKeyMap;
}

int KXCoreStackItem::paramMinMaxFloat(CFStringRef key, float& min, float& max) const
{
    const CFDictionaryRef entry = paramInfoWithKey(key);
    // A bound that the entry does not declare comes out as 0, so 0 to 0 can mean that no range is
    // known.
    min = float(number(entry, kKXFilterParameterMinimum).value_or(0));
    max = float(number(entry, kKXFilterParameterMaximum).value_or(0));
    return kKXNoError;
}

int KXCoreStackItem::paramMinMaxInt(CFStringRef key, int& min, int& max) const
{
    const CFDictionaryRef entry = paramInfoWithKey(key);
    min = KXUtilsCFDictionaryGetValueInt(entry, kKXFilterParameterMinimum);
    max = KXUtilsCFDictionaryGetValueInt(entry, kKXFilterParameterMaximum);
    return kKXNoError;
}

void KXCoreStackItem::addRandomKey(const QString& key)
{
    mRandomKeys.push_back(key);
}

void KXCoreStackItem::addRandomKey(CFStringRef key)
{
    addRandomKey(KXQtStringUtils::createQStringFromCFStringRef(key));
}

void KXCoreStackItem::removeRandomKey(const QString& key)
{
    mRandomKeys.remove(key);
}

void KXCoreStackItem::removeRandomKey(CFStringRef key)
{
    removeRandomKey(KXQtStringUtils::createQStringFromCFStringRef(key));
}

// Keys are drawn independently and in list order; a key that was added twice is drawn twice and
// keeps the second value.
int KXCoreStackItem::randomize()
{
    for (const QString& key : mRandomKeys) {
        const CFStringPtr string = KXQtStringUtils::createCFStringSharedFromQString(key);
        randomizeKey(string.get());
    }
    return kKXNoError;
}

// Draws from a density that peaks at the default and falls to 0 at most a quarter of the range
// away. For 0 to 100 with default 50 the points are 25, 40, 45, 50, 55, 60, 75 with weights 0,
// 0.2, 0.9, 1, 0.9, 0.2, 0, so results stay between 25 and 75.
double KXCoreStackItem::drawNearDefault(double lo, double hi, double def)
{
    // With no width the points below would coincide, and the distribution needs increasing ones.
    if (lo == hi)
        return lo;
    if (lo > hi)
        std::swap(lo, hi);
    // A default outside the range gives way to the middle: 20 in 0 to 10 becomes 5.
    if (def < lo || def > hi)
        def = (lo + hi) * 0.5;
    const double r = hi - lo;
    std::vector<double> points;
    std::vector<double> weights;
    const auto add = [&](double point, double weight) {
        points.push_back(point);
        weights.push_back(weight);
    };
    // The full slope needs 0.15 of the range below the default, which keeps its inner points above
    // the clamped end. Closer in, a single end point serves: for 0 to 1 with default 0.1 the left
    // side runs straight from 0 to 0.1. A default at lo gets no left side.
    if (def >= lo + 0.15 * r) {
        add(std::max(def - 0.25 * r, lo), 0);
        add(def - 0.1 * r, 0.2);
        add(def - 0.05 * r, 0.9);
    } else if (def > lo) {
        add(std::max(def - 0.15 * r, lo), 0);
    }
    add(def, 1.0);
    // Mirrors the lower side, so a default near one end has a short slope there and the full one
    // opposite.
    if (hi - 0.15 * r >= def) {
        add(def + 0.05 * r, 0.9);
        add(def + 0.1 * r, 0.2);
        add(std::min(def + 0.25 * r, hi), 0);
    } else if (hi > def) {
        add(std::min(def + 0.15 * r, hi), 0);
    }
    std::random_device device;
    std::mt19937 engine(device());
    std::piecewise_linear_distribution<double> distribution(points.begin(), points.end(), weights.begin());
    return distribution(engine);
}

// Picks the draw by the declared type name. Unknown keys and other types are left alone and still
// count as success. The typed setters do the writing, so the parent hears only of real changes.
int KXCoreStackItem::randomizeKey(CFStringRef key)
{
    const CFDictionaryRef entry = paramInfoWithKey(key);
    if (!entry || !mFilter)
        return kKXNoError;
    const CFTypeRef defaultValue = mFilter->defaultValueForKey(key, entry);
    if (isType(entry, "bool")) {
        // The top bit of a 32-bit draw gives both values an equal chance.
        setParamBool(key, (QRandomGenerator::global()->generate() & 0x80000000u) != 0);
    } else if (isType(entry, "uint32_t")) {
        const int lo = int(number(entry, kKXFilterParameterMinimum).value_or(0));
        // Without a maximum the range spans 100 from the minimum, and without a default the middle
        // is used: no entries at all give 0 to 100 around 50.
        const int hi = int(number(entry, kKXFilterParameterMaximum).value_or(lo + 100));
        const int def = CFRead<int>(defaultValue).value_or((lo + hi) / 2);
        // The added half makes the cast round non-negative draws to the nearest integer: 7.6
        // becomes 8.1 and then 8.
        setParamInt(key, int(drawNearDefault(lo, hi, def) + 0.5));
    } else if (isType(entry, "float")) {
        const double lo = number(entry, kKXFilterParameterMinimum).value_or(0.0);
        // Floats without a maximum get a span of 1, not 100.
        const double hi = number(entry, kKXFilterParameterMaximum).value_or(lo + 1.0);
        const double def = CFRead<double>(defaultValue).value_or((lo + hi) * 0.5);
        setParamFloat(key, float(drawNearDefault(lo, hi, def)));
    }
    return kKXNoError;
}
