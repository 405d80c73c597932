/*
 * Turns a filter's definition into the dictionary that describes it, and makes typed parameters by
 * handing `typedParam` the type text to list.
 */
#include "Common/KXCoreImage/Filters/Base/KXFilterDefinition.h"

CFMutableDictionaryPtr KXFilterDefinition::createAttributes() const
{
    const CFMutableArrayPtr descriptions = CFArray::make();
    for (const KXFilterParam& param : params) {
        // A parameter from `hiddenParam` has no display name: it is skipped here but stays in
        // `params`, so rendering still sets its uniform.
        if (!param.displayName)
            continue;
        // The default falls back to `resetValue` only where `initial` was left out: with no
        // initial and a reset value of 0.5, 0.5 is listed.
        descriptions->append(CFDictionary::make({
            {kKXFilterParameterName, param.key},
            {kKXFilterParameterDisplayName, param.displayName},
            {kKXFilterParameterType, param.type},
            {kKXFilterParameterDefault, param.initial ? param.initial : param.resetValue},
            {kKXFilterParameterIdentity, param.identity},
            {kKXFilterParameterMinimum, param.min},
            {kKXFilterParameterMaximum, param.max},
        }));
    }
    return CFDictionary::make(
        {{kKXFilterClass, className}, {kKXFilterDisplayName, displayName}, {kKXFilterParams, descriptions}});
}

KXFilterParam floatParam(CFStringRef key, const char* displayName, const KXFilterParamValues<float>& values)
{
    return typedParam(key, displayName, "float", values);
}

KXFilterParam intParam(CFStringRef key, const char* displayName, const KXFilterParamValues<int>& values)
{
    return typedParam(key, displayName, "uint32_t", values);
}

KXFilterParam boolParam(CFStringRef key, const char* displayName, const KXFilterParamValues<bool>& values)
{
    return typedParam(key, displayName, "bool", values);
}

KXFilterParam stringParam(CFStringRef key, const char* displayName, const KXFilterParamValues<QString>& values)
{
    // `typedParam` keeps `values.uniform` only for types that `KXFilterUniforms::set` accepts; for
    // others the name is dropped silently.
    return typedParam(key, displayName, "CFString", values);
}
