#pragma once

#include <memory>

/// A value of an item that most items never touch, kept on the heap from the first time it is written, so that an item
/// without one pays a pointer rather than the value's size. Reading an untouched value gives the value's default.
/// Copies copy the value; it has no locking of its own, as the item's holder keeps it.
template <typename Value>
class KXExploreHeldValue {
public:
    KXExploreHeldValue() = default;
    KXExploreHeldValue(const KXExploreHeldValue& other)
        : mValue(other.mValue ? std::make_unique<Value>(*other.mValue) : nullptr)
    {
    }
    KXExploreHeldValue(KXExploreHeldValue&&) noexcept = default;
    KXExploreHeldValue& operator=(const KXExploreHeldValue& other)
    {
        if (this != &other)
            mValue = other.mValue ? std::make_unique<Value>(*other.mValue) : nullptr;
        return *this;
    }
    KXExploreHeldValue& operator=(KXExploreHeldValue&&) noexcept = default;
    KXExploreHeldValue& operator=(const Value& value)
    {
        edit() = value;
        return *this;
    }

    bool held() const { return bool(mValue); }
    const Value& get() const { return mValue ? *mValue : empty(); }
    /// The value to write into, made with its default on first use.
    Value& edit()
    {
        if (!mValue)
            mValue = std::make_unique<Value>();
        return *mValue;
    }

    bool operator==(const KXExploreHeldValue& other) const { return get() == other.get(); }

private:
    static const Value& empty()
    {
        static const Value value {};
        return value;
    }

    std::unique_ptr<Value> mValue;
};
