#pragma once

#include <QLatin1StringView>

#include <cstddef>
#include <utility>

/// The name of an item's attribute, which is also its key in the item's JSON form. It is given where the attribute is
/// declared and lives in the attribute's type: every item of a class has the same names, so no item keeps a copy.
struct KXExploreAttributeName {
    static constexpr std::size_t kCapacity = 32;

    template <std::size_t Length>
    consteval KXExploreAttributeName(const char (&name)[Length])
        : size(Length - 1)
    {
        static_assert(Length <= kCapacity, "an attribute name is at most 31 characters long");
        for (std::size_t i = 0; i < size; ++i)
            text[i] = name[i];
    }

    char text[kCapacity] {};
    std::size_t size = 0;
};

/// An attribute of a catalog item that knows whether it was ever given a value. Only then is it stored. A named one
/// (`KXExploreAttribute<int, "Corrupt">`) gives its name with `name()`.
template <typename Value, KXExploreAttributeName Name = "">
struct KXExploreAttribute {
    Value value {};
    bool isSet = false;

    static constexpr QLatin1StringView name() requires(Name.size > 0)
    {
        return QLatin1StringView(Name.text, qsizetype(Name.size));
    }

    void assign(Value newValue)
    {
        value = std::move(newValue);
        isSet = true;
    }
};

/// A named attribute without a present flag: it is stored whenever it holds something worth storing, which its item
/// decides.
template <typename Value, KXExploreAttributeName Name>
struct KXExploreNamedAttribute {
    Value value {};

    static constexpr QLatin1StringView name() { return QLatin1StringView(Name.text, qsizetype(Name.size)); }
};
