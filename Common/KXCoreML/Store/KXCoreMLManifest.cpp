#include "Common/KXCoreML/Store/KXCoreMLManifest.h"

#include "Common/KXCoreML/Store/KXCoreMLArchiveUtils.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLocale.h"
#include "Platform/Core/KXUtils.h"

#include <algorithm>
#include <limits>

namespace {

constexpr CFStringRef kModelsKey = CFSTR("models");
constexpr CFStringRef kTypeKey = CFSTR("type");
constexpr CFStringRef kFileKey = CFSTR("file");
constexpr CFStringRef kMinimumTargetKey = CFSTR("minimumTarget");
constexpr CFStringRef kMaximumTargetKey = CFSTR("maximumTarget");
constexpr CFStringRef kWindowsKey = CFSTR("windows");
constexpr CFStringRef kAllowListKey = CFSTR("allow_list");
constexpr CFStringRef kDenyListKey = CFSTR("deny_list");
constexpr CFStringRef kVendorKey = CFSTR("vendor");
constexpr CFStringRef kDevicesKey = CFSTR("devices");
constexpr CFStringRef kProvidersKey = CFSTR("executionProviders");
constexpr CFStringRef kProblemsKey = CFSTR("problems");
constexpr CFStringRef kVersionKey = CFSTR("version");
constexpr CFStringRef kPluginsKey = CFSTR("plugins");
constexpr CFStringRef kRequiredKey = CFSTR("required");

/// Version gates of this system compare with this fixed release.
constexpr KXCoreMLTarget kSystemVersion {10, 0, 26100};

struct DeviceKind {
    CFStringRef key;
    uint32_t bit;
};
constexpr DeviceKind kDeviceKinds[] = {
    {CFSTR("cpu"), kKXCoreMLDeviceTypeCPU},
    {CFSTR("gpu"), kKXCoreMLDeviceTypeGPU},
    {CFSTR("npu"), kKXCoreMLDeviceTypeNPU},
};

constexpr std::pair<CFStringRef, KXCoreMLModelType> kTypeNames[] = {
    {CFSTR("onnx"), kKXCoreMLModelTypeONNX},
    {CFSTR("mlmodelc"), kKXCoreMLModelTypeMLModelC},
    {CFSTR("mlmodel"), kKXCoreMLModelTypeMLModel},
    {CFSTR("mlpackage"), kKXCoreMLModelTypeMLPackage},
};

void readTargetArray(CFArrayRef array, KXCoreMLTarget& target)
{
    for (CFIndex i = 0; i < std::min<CFIndex>(array->count(), 3); ++i)
        target[size_t(i)] = KXUtilsGetIntValue(array->at(i));
}

/// The "windows" value under `key`, or null.
CFTypeRef windowsTarget(CFDictionaryRef dictionary, CFStringRef key)
{
    const auto holder = dictionary->find<CFDictionaryRef>(key);
    return holder ? (*holder)->value(kWindowsKey) : nullptr;
}

/// An exact signed 64-bit reading of a number.
std::optional<int64_t> exactInteger(CFTypeRef value)
{
    const CFNumberRef number = CFCast<CFNumber>(value);
    if (!number)
        return std::nullopt;
    const double real = number->toReal();
    const int64_t integer = number->toInteger();
    if (double(integer) != real)
        return std::nullopt;
    return integer;
}

bool isModelTypeWithoutEngine(KXCoreMLModelType type)
{
    return type == kKXCoreMLModelTypeMLPackage || type == kKXCoreMLModelTypeMLModel
        || type == kKXCoreMLModelTypeMLModelC;
}

bool componentHolds(const KXCoreMLTarget& limit, bool atLeast)
{
    for (size_t i = 0; i < limit.size(); ++i) {
        if (limit[i] < 0)
            return true;
        if (kSystemVersion[i] != limit[i])
            return atLeast ? kSystemVersion[i] > limit[i] : kSystemVersion[i] < limit[i];
    }
    return true;
}

} // namespace

bool KXCoreMLSystemMeetsTargets(const KXCoreMLTarget& minimum, const KXCoreMLTarget& maximum)
{
    if (minimum[0] >= 0 && !componentHolds(minimum, true))
        return false;
    return maximum[0] < 0 || componentHolds(maximum, false);
}

bool KXCoreMLAllowDenyEntry::matches(const KXCoreMLDevice& device) const
{
    return (mExecutionProvider.empty() || mExecutionProvider == device.executionProvider)
        && (mDeviceTypes & device.type) != 0 && (mDevice.vendorID < 0 || mDevice.vendorID == device.id.vendorID)
        && (mDevice.deviceID < 0 || mDevice.deviceID == device.id.deviceID)
        && KXCoreMLSystemMeetsTargets(mMinimumTarget, mMaximumTarget);
}

bool operator==(const KXCoreMLModelInfo& a, const KXCoreMLModelInfo& b)
{
    return a.key() == b.key();
}

std::strong_ordering operator<=>(const KXCoreMLModelInfo& a, const KXCoreMLModelInfo& b)
{
    return a.key() <=> b.key();
}

bool KXCoreMLModelInfo::initialize(CFDictionaryRef model)
{
    const auto type = model->find<CFStringRef>(kTypeKey);
    if (!type)
        return false;
    const auto known = std::ranges::find_if(kTypeNames, [&](const auto& entry) {
        return CFStringCompare(*type, entry.first, kCFCompareCaseInsensitive) == kCFCompareEqualTo;
    });
    if (known == std::end(kTypeNames))
        return false;
    mType = known->second;

    const auto file = model->find<CFStringRef>(kFileKey);
    if (!file)
        return false;
    mFile = *file;

    if (const CFTypeRef minimum = windowsTarget(model, kMinimumTargetKey)) {
        if (const CFArrayRef array = CFCast<CFArray>(minimum))
            readTargetArray(array, mMinimumTarget);
        else if (const CFBooleanRef flag = CFCast<CFBoolean>(minimum))
            mMinimumTarget = flag->value() ? kKXCoreMLNoTarget
                                           : KXCoreMLTarget {std::numeric_limits<int32_t>::max(),
                                                             std::numeric_limits<int32_t>::max(),
                                                             std::numeric_limits<int32_t>::max()};
        else
            return false;
    }
    if (const CFTypeRef maximum = windowsTarget(model, kMaximumTargetKey)) {
        const CFArrayRef array = CFCast<CFArray>(maximum);
        if (!array)
            return false;
        readTargetArray(array, mMaximumTarget);
    }

    for (const auto& [key, list] : {std::pair {kAllowListKey, &mAllowList}, std::pair {kDenyListKey, &mDenyList}}) {
        if (const auto rules = model->find<CFArrayRef>(key)) {
            for (const CFTypePtr& rule : **rules) {
                if (const CFDictionaryRef dictionary = CFCast<CFDictionary>(rule))
                    insertAllowDenyEntry(dictionary, *list);
            }
        }
    }
    return true;
}

void KXCoreMLModelInfo::insertAllowDenyEntry(CFDictionaryRef rule, std::vector<KXCoreMLAllowDenyEntry>& list)
{
    uint32_t deviceTypes = 0;
    bool kindsGiven = false;
    for (const DeviceKind& kind : kDeviceKinds) {
        const CFBooleanRef flag = CFCast<CFBoolean>(rule->value(kind.key));
        kindsGiven = kindsGiven || flag;
        if (!flag || flag->value())
            deviceTypes |= kind.bit;
    }

    std::vector<KXCoreMLDeviceID> patterns;
    if (const std::optional<int64_t> vendor = exactInteger(rule->value(kVendorKey)); vendor && *vendor >= 0) {
        if (const auto devices = rule->find<CFArrayRef>(kDevicesKey)) {
            for (const CFTypePtr& element : **devices) {
                if (const std::optional<int64_t> device = exactInteger(element); device && *device >= 0)
                    patterns.push_back({*vendor, *device, -1});
            }
        }
        if (patterns.empty())
            patterns.push_back({*vendor, -1, -1});
    }

    std::vector<std::string> providers;
    if (const auto names = rule->find<CFArrayRef>(kProvidersKey)) {
        for (const CFTypePtr& element : **names) {
            if (const CFStringRef name = CFCast<CFString>(element); name && !name->isEmpty())
                providers.push_back(name->toStdString());
        }
    }

    KXCoreMLTarget minimum = kKXCoreMLNoTarget;
    KXCoreMLTarget maximum = kKXCoreMLNoTarget;
    if (const CFArrayRef array = CFCast<CFArray>(windowsTarget(rule, kMinimumTargetKey)))
        readTargetArray(array, minimum);
    if (const CFArrayRef array = CFCast<CFArray>(windowsTarget(rule, kMaximumTargetKey)))
        readTargetArray(array, maximum);

    if (providers.empty()) {
        if (patterns.empty() && !kindsGiven)
            return;
        providers.emplace_back();
    }
    if (patterns.empty())
        patterns.push_back({-1, -1, -1});
    for (const KXCoreMLDeviceID& pattern : patterns) {
        for (const std::string& provider : providers)
            list.push_back({pattern, provider, deviceTypes, minimum, maximum});
    }
}

KXCoreMLModelInfo KXCoreMLModelInfo::createCompiled(KXCoreMLModelType type, CFStringRef file)
{
    KXCoreMLModelInfo info;
    info.mType = type;
    info.mFile = file;
    return info;
}

CFDictionaryPtr KXCoreMLModelInfo::createDictionaryCopy() const
{
    return CFDictionary::make({{kTypeKey, modelTypeString(mType)}, {kFileKey, mFile.toCFString()}});
}

CFStringRef KXCoreMLModelInfo::modelTypeString(KXCoreMLModelType type)
{
    switch (type) {
    case kKXCoreMLModelTypeMLPackage: return CFSTR("mlpackage");
    case kKXCoreMLModelTypeONNX: return CFSTR("onnx");
    case kKXCoreMLModelTypeMLModel: return CFSTR("mlmodel");
    case kKXCoreMLModelTypeMLModelC: return CFSTR("mlmodelc");
    default: return CFSTR("none");
    }
}

bool KXCoreMLModelInfo::supportedBySystem() const
{
    return KXCoreMLSystemMeetsTargets(mMinimumTarget, mMaximumTarget) && !isModelTypeWithoutEngine(mType);
}

bool KXCoreMLModelInfo::supportedByDevice(const std::shared_ptr<KXCoreMLDevice>& device, bool ignoreAllowDeny) const
{
    return supportedBySystem() && supportedByExecutionProvider(device, ignoreAllowDeny);
}

bool KXCoreMLModelInfo::supportedByExecutionProvider(const std::shared_ptr<KXCoreMLDevice>& device,
                                                     bool ignoreAllowDeny) const
{
    if (mType == kKXCoreMLModelTypeONNX && !device->epDevice)
        return false;
    if (isModelTypeWithoutEngine(mType) && device->epDevice)
        return false;
    if (ignoreAllowDeny)
        return true;
    const auto matches = [&](const KXCoreMLAllowDenyEntry& entry) { return entry.matches(*device); };
    if (!mAllowList.empty() && std::ranges::none_of(mAllowList, matches))
        return false;
    return std::ranges::none_of(mDenyList, matches);
}

int KXCoreMLManifest::createManifest(CFDataRef data, KXCoreMLManifest& manifest)
{
    uint64_t version = 0;
    CFDataPtr plain;
    KX_TRY(KXCoreMLArchiveCreateDecryptPrefixData(data, &version, plain.out()));
    KX_REQUIRE(plain, kKXErrGeneric);

    CFTypePtr list;
    KX_TRY(KXUtilsCreatePropertyListFromData(plain, kCFPropertyListImmutable, list.out()));
    KXCoreMLManifest fresh;
    KX_TRY(fresh.initialize(CFCast<CFDictionary>(list)));
    manifest = std::move(fresh);
    return kKXNoError;
}

int KXCoreMLManifest::initialize(CFDictionaryRef dictionary)
{
    KX_REQUIRE(dictionary, kKXErrBadParam);
    std::vector<KXCoreMLModelInfo> infos;
    if (const auto models = dictionary->find<CFArrayRef>(kModelsKey)) {
        for (const CFTypePtr& element : **models) {
            KXCoreMLModelInfo info;
            if (const CFDictionaryRef model = CFCast<CFDictionary>(element); model && info.initialize(model))
                infos.push_back(std::move(info));
        }
    }
    std::ranges::sort(infos, std::greater<>());
    mModelInfos = std::move(infos);
    mDictionary = KXRetainC(dictionary);
    return kKXNoError;
}

uint64_t KXCoreMLManifest::problemCount() const
{
    const auto problems = mDictionary ? mDictionary->find<CFDictionaryRef>(kProblemsKey) : std::nullopt;
    return problems ? uint64_t((*problems)->count()) : 0;
}

bool KXCoreMLManifest::problemVersion(CFStringRef problem, int& version) const
{
    const auto problems = mDictionary ? mDictionary->find<CFDictionaryRef>(kProblemsKey) : std::nullopt;
    const auto entry = problems ? (*problems)->find<CFDictionaryRef>(problem) : std::nullopt;
    const CFNumberRef number = entry ? CFCast<CFNumber>((*entry)->value(kVersionKey)) : nullptr;
    if (!number)
        return false;
    // The version is converted whatever it holds; only an exact conversion counts.
    const double real = number->toReal();
    version = int(number->toInteger());
    return double(version) == real;
}

bool KXCoreMLExtractTranslatedString(CFStringRef languageCode, CFDictionaryRef dictionary, CFStringRef key,
                                     CFStringRef& text)
{
    text = nullptr;
    const CFTypeRef value = dictionary ? dictionary->value(key) : nullptr;
    if (const CFStringRef string = CFCast<CFString>(value)) {
        text = string;
        return true;
    }
    const CFDictionaryRef translations = CFCast<CFDictionary>(value);
    if (!translations)
        return false;
    if (languageCode)
        text = CFCast<CFString>(translations->value(languageCode));
    if (!text)
        text = CFCast<CFString>(translations->value(CFSTR("en")));
    return text != nullptr;
}

bool KXCoreMLManifest::problemInfo(CFStringRef problem, int& version, KXString& displayName) const
{
    const auto problems = mDictionary ? mDictionary->find<CFDictionaryRef>(kProblemsKey) : std::nullopt;
    const auto entry = problems ? (*problems)->find<CFDictionaryRef>(problem) : std::nullopt;
    if (!entry)
        return false;
    const QString language = KXLocaleGetDefaultLanguageCode();
    const CFStringPtr code = language.isEmpty() ? CFStringPtr() : CFString::make(language);
    if (CFStringRef text = nullptr; KXCoreMLExtractTranslatedString(code.get(), *entry, CFSTR("display_name"), text))
        displayName = KXString(text);
    return problemVersion(problem, version);
}

bool KXCoreMLManifest::requiredByPlugin(CFStringRef plugin) const
{
    const auto plugins = mDictionary ? mDictionary->find<CFDictionaryRef>(kPluginsKey) : std::nullopt;
    const auto entry = plugins ? (*plugins)->find<CFDictionaryRef>(plugin) : std::nullopt;
    const CFBooleanRef required = entry ? CFCast<CFBoolean>((*entry)->value(kRequiredKey)) : nullptr;
    return required && required->value();
}

std::vector<std::vector<KXCoreMLProblemID>> KXCoreMLManifest::problemSets() const
{
    const auto problems = mDictionary ? mDictionary->find<CFDictionaryRef>(kProblemsKey) : std::nullopt;
    if (!problems)
        return {};
    std::vector<KXCoreMLProblemID> set;
    for (const auto& [name, value] : **problems) {
        const CFDictionaryRef problem = CFCast<CFDictionary>(value);
        const CFNumberRef version = problem ? CFCast<CFNumber>(problem->value(kVersionKey)) : nullptr;
        if (version)
            set.emplace_back(name, int(version->toInteger()));
    }
    return {set};
}
