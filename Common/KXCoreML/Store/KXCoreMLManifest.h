#pragma once

#include "Common/KXCoreML/Inference/KXCoreMLDevice.h"
#include "Common/KXCoreML/Store/KXCoreMLProblemID.h"
#include "Platform/Core/KXString.h"
#include "Platform/Foundation/CFDictionary.h"

#include <array>
#include <compare>
#include <memory>
#include <vector>

enum KXCoreMLModelType : int32_t {
    kKXCoreMLModelTypeNone = 0,
    kKXCoreMLModelTypeMLPackage = 1,
    kKXCoreMLModelTypeONNX = 2,
    kKXCoreMLModelTypeMLModel = 3,
    kKXCoreMLModelTypeMLModelC = 4,
};

/// An operating-system version: major, minor and build; -1 where it is not given. A component counts only when every
/// one before it is given.
using KXCoreMLTarget = std::array<int32_t, 3>;
inline constexpr KXCoreMLTarget kKXCoreMLNoTarget {-1, -1, -1};

/// Whether the running system lies within the range.
bool KXCoreMLSystemMeetsTargets(const KXCoreMLTarget& minimum, const KXCoreMLTarget& maximum);

/// The text under `key`: a string as it is, or from a dictionary by language code, falling back to "en". `text` is
/// borrowed, and null when there is none.
bool KXCoreMLExtractTranslatedString(CFStringRef languageCode, CFDictionaryRef dictionary, CFStringRef key,
                                     CFStringRef& text);

/// One expanded allow or deny rule. In the device pattern, -1 means any; the adapter index is never compared.
struct KXCoreMLAllowDenyEntry {
    KXCoreMLDeviceID mDevice {-1, -1, -1};
    /// Empty for any provider.
    std::string mExecutionProvider;
    uint32_t mDeviceTypes = 0;
    KXCoreMLTarget mMinimumTarget = kKXCoreMLNoTarget;
    KXCoreMLTarget mMaximumTarget = kKXCoreMLNoTarget;

    bool matches(const KXCoreMLDevice& device) const;
};

/// One model file of an archive, with where it may run.
class KXCoreMLModelInfo {
public:
    /// Fills this info from one element of the manifest's "models"; false drops the entry.
    bool initialize(CFDictionaryRef model);
    static KXCoreMLModelInfo createCompiled(KXCoreMLModelType type, CFStringRef file);
    /// {"type", "file"}; null when there is no file.
    CFDictionaryPtr createDictionaryCopy() const;
    static CFStringRef modelTypeString(KXCoreMLModelType type);

    KXCoreMLModelType type() const { return mType; }
    CFStringRef file() const { return mFile.toCFString(); }
    const KXCoreMLTarget& minimumTarget() const { return mMinimumTarget; }
    const KXCoreMLTarget& maximumTarget() const { return mMaximumTarget; }
    const std::vector<KXCoreMLAllowDenyEntry>& allowList() const { return mAllowList; }
    const std::vector<KXCoreMLAllowDenyEntry>& denyList() const { return mDenyList; }

    bool supportedBySystem() const;
    /// The device must not be null.
    bool supportedByDevice(const std::shared_ptr<KXCoreMLDevice>& device, bool ignoreAllowDeny) const;
    bool supportedByExecutionProvider(const std::shared_ptr<KXCoreMLDevice>& device, bool ignoreAllowDeny) const;

    /// By type, targets and file; the rules take no part.
    friend bool operator==(const KXCoreMLModelInfo& a, const KXCoreMLModelInfo& b);
    friend std::strong_ordering operator<=>(const KXCoreMLModelInfo& a, const KXCoreMLModelInfo& b);

private:
    static void insertAllowDenyEntry(CFDictionaryRef rule, std::vector<KXCoreMLAllowDenyEntry>& list);
    auto key() const { return std::tie(mType, mMinimumTarget, mMaximumTarget, mFile); }

    KXCoreMLModelType mType = kKXCoreMLModelTypeNone;
    KXCoreMLTarget mMinimumTarget = kKXCoreMLNoTarget;
    KXCoreMLTarget mMaximumTarget = kKXCoreMLNoTarget;
    KXString mFile;
    std::vector<KXCoreMLAllowDenyEntry> mAllowList;
    std::vector<KXCoreMLAllowDenyEntry> mDenyList;
};

/// The parsed "manifest" entry of an archive: the whole dictionary, which feature models read keys of their own
/// from, and its models from the most specific to the least. A value that may be read from any thread.
class KXCoreMLManifest {
public:
    /// Replaces `manifest` only on success. Takes a scrambled manifest's tag off first.
    static int createManifest(CFDataRef data, KXCoreMLManifest& manifest);

    const std::vector<KXCoreMLModelInfo>& modelInfos() const { return mModelInfos; }
    /// Borrowed; null for an empty manifest.
    CFDictionaryRef toCFDictionary() const { return mDictionary.get(); }

    uint64_t problemCount() const;
    bool problemVersion(CFStringRef problem, int& version) const;
    /// The version and, in the user's language or else English, the display name of a problem. A display name that
    /// can't be found leaves `displayName` as it was.
    bool problemInfo(CFStringRef problem, int& version, KXString& displayName) const;
    bool requiredByPlugin(CFStringRef plugin) const;
    /// One set of the problems that have a version; none without "problems".
    std::vector<std::vector<KXCoreMLProblemID>> problemSets() const;

private:
    int initialize(CFDictionaryRef dictionary);

    CFDictionaryPtr mDictionary;
    std::vector<KXCoreMLModelInfo> mModelInfos;
};
