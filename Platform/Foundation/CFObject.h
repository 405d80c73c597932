#pragma once

#include "Platform/Foundation/CFValue.h"

/// Lets a container hold a reference to any CBaseCore object. Containers wrap and unwrap by themselves:
/// `array->append(part)`, `array->get<KXHttpPart*>(0)`. Equal only to a wrapper of the same object.
struct CFObject final : public CFType {
    static constexpr CFTypeID kTypeID = CFTypeID::Object;

    explicit CFObject(CBaseCore* object)
        : CFType(kTypeID)
        , mObject(KXSharedPtrCpp<CBaseCore>::retain(object))
    {
    }

    CBaseCore* object() const { return mObject.get(); }

    bool equals(const CFType& other) const override { return object() == static_cast<const CFObject&>(other).object(); }
    CFHashCode hash() const override { return CFHashCode(object()); }

private:
    const KXSharedPtrCpp<CBaseCore> mObject;
};

template <class T>
requires(std::derived_from<T, CBaseCore> && !std::derived_from<T, CFType>) struct CFValueTraits<T*> {
    static CFTypePtr make(T* value) { return CFTypePtr::adopt(value ? new CFObject(value) : nullptr); }

    static std::optional<T*> read(CFTypeRef object)
    {
        const CFObject* wrapper = CFCast<CFObject>(object);
        T* const value = wrapper ? dynamic_cast<T*>(wrapper->object()) : nullptr;
        return value ? std::optional<T*>(value) : std::nullopt;
    }
};
