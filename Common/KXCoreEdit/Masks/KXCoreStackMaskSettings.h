#pragma once

#include "Platform/Foundation/CFDictionary.h"

#include <span>
#include <variant>

/// One setting of a mask kind that its archive keeps: the key, the member that holds it, and the value that an
/// archive without the key gives. A kind declares its settings once, in a table, and its `createInfo` and `loadInfo`
/// walk the table after the base's keys.
template <class Kind>
struct KXCoreStackMaskSetting {
    CFStringRef key;
    std::variant<int Kind::*, float Kind::*, bool Kind::*> member;
    double missing = 0;
};

template <class Kind>
void KXCoreStackMaskWriteSettings(const Kind& kind, std::span<const KXCoreStackMaskSetting<Kind>> settings,
                                  CFMutableDictionaryRef info)
{
    for (const KXCoreStackMaskSetting<Kind>& setting : settings)
        std::visit([&](auto member) { info->set(setting.key, kind.*member); }, setting.member);
}

template <class Kind>
void KXCoreStackMaskReadSettings(Kind& kind, std::span<const KXCoreStackMaskSetting<Kind>> settings,
                                 CFDictionaryRef info)
{
    for (const KXCoreStackMaskSetting<Kind>& setting : settings) {
        std::visit(
            [&](auto member) {
                using Value = std::remove_reference_t<decltype(kind.*member)>;
                kind.*member = info->get(setting.key, Value(setting.missing));
            },
            setting.member);
    }
}
