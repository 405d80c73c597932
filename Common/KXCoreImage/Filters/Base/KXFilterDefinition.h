#pragma once

#include "Common/KXCoreImage/Engine/KXCoreImageUtils.h"
#include "Common/KXCoreImage/Filters/Base/KXFilterUniforms.h"
#include "Platform/Core/KXDictionary.h"
#include "Platform/Core/KXKernel.h"

#include <optional>
#include <vector>

// The keys of a filter's attributes, and of each element of its "FilterParams".
inline constexpr CFStringRef kKXFilterClass = CFSTR("FilterClass");
inline constexpr CFStringRef kKXFilterDisplayName = CFSTR("FilterDisplayName");
inline constexpr CFStringRef kKXFilterParams = CFSTR("FilterParams");
inline constexpr CFStringRef kKXFilterParameterName = CFSTR("FilterParameterName");
inline constexpr CFStringRef kKXFilterParameterDisplayName = CFSTR("FilterParameterDisplayName");
inline constexpr CFStringRef kKXFilterParameterType = CFSTR("FilterParameterType");
inline constexpr CFStringRef kKXFilterParameterDefault = CFSTR("FilterParameterDefault");
inline constexpr CFStringRef kKXFilterParameterMinimum = CFSTR("FilterParameterMinimum");
inline constexpr CFStringRef kKXFilterParameterMaximum = CFSTR("FilterParameterMaximum");
inline constexpr CFStringRef kKXFilterParameterIdentity = CFSTR("FilterParameterIdentity");

/// One parameter of a filter class. Make it with `floatParam` or one of its siblings below.
struct KXFilterParam {
    CFStringRef key = nullptr;
    const char* displayName = nullptr; ///< Null for a parameter that the attributes don't list.
    const char* type = nullptr;
    CFTypePtr initial;
    CFTypePtr resetValue; ///< The listed default where a new filter is left without the parameter.
    CFTypePtr identity;
    CFTypePtr min;
    CFTypePtr max;
    const char* uniform = nullptr;
    void (*setUniform)(KXFilterUniforms& uniforms, const char* name, CFTypeRef value) = nullptr;
};

/// What every filter of a class has in common. The attributes, a new filter's name and parameters, the programs and
/// the plain uniforms all come from here.
struct KXFilterDefinition {
    const char* className = nullptr;
    const char* displayName = nullptr;
    const char* name = nullptr;  ///< Of a new filter; the display name when null.
    const char* title = nullptr; ///< Begins the filter's description, as in "BLIT filter<...>".
    std::vector<KXFilterParam> params;
    /// What each input holds, by index, in a few words ("the picture below"), for a draw that lacks one to say which.
    std::vector<const char*> inputs;
    const KXKernel* vertex = nullptr;   ///< OneInput.vert when null.
    const KXKernel* fragment = nullptr; ///< Null for a filter that only chains other filters.
    /// Whether `outputImage` hands back input 0 itself, building no node, while the filter's `isIdentity` holds.
    /// Without it every filter gets a lazy image of its own, whatever its settings.
    bool inputAtIdentity = false;

    CFMutableDictionaryPtr createAttributes() const;
};

/// The values that describe a parameter; each may be left out.
template <class T>
struct KXFilterParamValues {
    std::optional<T> initial;
    /// Listed as the default, and so set by `resetParameters`, where `initial` is left out.
    std::optional<T> resetValue;
    std::optional<T> identity; ///< The value at which the parameter has no effect.
    std::optional<T> min;
    std::optional<T> max;
    const char* uniform = nullptr; ///< The fragment uniform that receives the parameter as it is.
};

/// A parameter of any type that a dictionary can hold; `type` is the text that the attributes give for it.
template <class T>
KXFilterParam typedParam(CFStringRef key, const char* displayName, const char* type,
                         const KXFilterParamValues<T>& values)
{
    const auto make = [](const std::optional<T>& value) { return value ? CFMake(*value) : CFTypePtr(); };
    KXFilterParam param {key,
                         displayName,
                         type,
                         make(values.initial),
                         make(values.resetValue),
                         make(values.identity),
                         make(values.min),
                         make(values.max)};
    if constexpr (requires(KXFilterUniforms uniforms) { uniforms.set("", T()); }) {
        param.uniform = values.uniform;
        param.setUniform = [](KXFilterUniforms& uniforms, const char* name, CFTypeRef value) {
            uniforms.set(name, CFRead<T>(value).value_or(T()));
        };
    }
    return param;
}

KXFilterParam floatParam(CFStringRef key, const char* displayName, const KXFilterParamValues<float>& values);
/// Its type reads "uint32_t".
KXFilterParam intParam(CFStringRef key, const char* displayName, const KXFilterParamValues<int>& values);
KXFilterParam boolParam(CFStringRef key, const char* displayName, const KXFilterParamValues<bool>& values);
KXFilterParam stringParam(CFStringRef key, const char* displayName, const KXFilterParamValues<QString>& values);

/// A parameter that is archived and compared like any other, but isn't listed in the attributes and so is never reset.
template <class T>
KXFilterParam hiddenParam(CFStringRef key, const T& initial, const char* uniform = nullptr)
{
    return typedParam<T>(key, nullptr, nullptr, {.initial = initial, .uniform = uniform});
}
