#pragma once

#include "Platform/Core/CBaseCore.h"

#include <cstddef>
#include <functional>
#include <type_traits>
#include <utility>

/// Counts references through the object's own `AddRef` and `Release`.
struct KXObjectCounting {
    template <class T>
    static T* counted(T* object)
    {
        return object;
    }
};

/// Counts references of a handle, whose type may be opaque. Every handle type has `CBaseCore` as its first base.
struct KXHandleCounting {
    static const CBaseCore* counted(const void* handle) { return static_cast<const CBaseCore*>(handle); }
};

/// Holds one reference. Use it as `KXSharedPtrCpp` or `KXSharedPtrC`.
///
/// A raw pointer doesn't say whether it brings a reference along, so there is no constructor from one: `adopt` takes
/// over the caller's reference, `retain` adds one, and `out` receives one from an out-parameter.
template <class T, class Counting>
class KXSharedPtr {
public:
    constexpr KXSharedPtr() = default;
    constexpr KXSharedPtr(std::nullptr_t) {}

    KXSharedPtr(const KXSharedPtr& other)
        : mPointer(addRef(other.mPointer))
    {
    }

    KXSharedPtr(KXSharedPtr&& other) noexcept
        : mPointer(other.detach())
    {
    }

    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    KXSharedPtr(KXSharedPtr<U, Counting> other) noexcept
        : mPointer(other.detach())
    {
    }

    ~KXSharedPtr() { reset(); }

    KXSharedPtr& operator=(KXSharedPtr other) noexcept
    {
        std::swap(mPointer, other.mPointer);
        return *this;
    }

    [[nodiscard]] static KXSharedPtr adopt(T* pointer)
    {
        KXSharedPtr holder;
        holder.mPointer = pointer;
        return holder;
    }

    [[nodiscard]] static KXSharedPtr retain(T* pointer) { return adopt(addRef(pointer)); }

    T* get() const { return mPointer; }
    T* operator->() const { return mPointer; }
    std::add_lvalue_reference_t<T> operator*() const { return *mPointer; }
    explicit operator bool() const { return mPointer != nullptr; }

    /// Lends the pointer. A temporary holder doesn't, because the pointer could outlive the object.
    operator T*() const& { return mPointer; }
    operator T*() const&& = delete;

    void reset()
    {
        if (T* pointer = detach())
            Counting::counted(pointer)->Release();
    }

    /// Hands the reference over to the caller.
    [[nodiscard]] T* detach() { return std::exchange(mPointer, nullptr); }

    /// Empties the holder and lets a call fill it, through a `T**` or a `T*&` parameter.
    T** out() { return &outRef(); }
    T*& outRef()
    {
        reset();
        return mPointer;
    }

private:
    static T* addRef(T* pointer)
    {
        if (pointer)
            Counting::counted(pointer)->AddRef();
        return pointer;
    }

    T* mPointer = nullptr;
};

/// Holds an object of a class with `AddRef` and `Release`.
template <class T>
using KXSharedPtrCpp = KXSharedPtr<T, KXObjectCounting>;

/// Holds a handle, named by its structure or its pointer type: `KXSharedPtrC<__KXImage>`, `KXSharedPtrC<CFDataRef>`.
template <class T>
using KXSharedPtrC = KXSharedPtr<std::remove_pointer_t<T>, KXHandleCounting>;

template <class T, class... Arguments>
[[nodiscard]] KXSharedPtrCpp<T> KXMakeShared(Arguments&&... arguments)
{
    return KXSharedPtrCpp<T>::adopt(new T(std::forward<Arguments>(arguments)...));
}

template <class T>
[[nodiscard]] KXSharedPtrCpp<T> KXAdopt(T* object)
{
    return KXSharedPtrCpp<T>::adopt(object);
}

template <class T>
[[nodiscard]] KXSharedPtrCpp<T> KXRetain(T* object)
{
    return KXSharedPtrCpp<T>::retain(object);
}

template <class T>
[[nodiscard]] KXSharedPtrC<T*> KXAdoptC(T* handle)
{
    return KXSharedPtrC<T*>::adopt(handle);
}

template <class T>
[[nodiscard]] KXSharedPtrC<T*> KXRetainC(T* handle)
{
    return KXSharedPtrC<T*>::retain(handle);
}

/// A new reference to the object if it is a `To`, and otherwise null.
template <class To, class From>
[[nodiscard]] KXSharedPtrCpp<To> KXDynamicCast(const KXSharedPtrCpp<From>& object)
{
    return KXRetain(dynamic_cast<To*>(object.get()));
}

template <class T, class Counting>
struct std::hash<KXSharedPtr<T, Counting>> {
    size_t operator()(const KXSharedPtr<T, Counting>& holder) const { return std::hash<T*>()(holder.get()); }
};
