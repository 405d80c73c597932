#pragma once

#include <utility>

/// An attribute of a catalog item that knows whether it was ever given a value. Only then is it stored.
template <typename Value>
struct KXExploreAttribute {
    Value value {};
    bool isSet = false;

    void assign(Value newValue)
    {
        value = std::move(newValue);
        isSet = true;
    }
};
