#pragma once

#include "Platform/Core/CBaseCore.h"

#include <functional>

class KXNDPresetWrapper;
class KXNDPresetCategory;

/// A list of settings records that the service hands out. Elements returned by `next` are borrowed: take a reference
/// to keep one beyond the iterator. One thread at a time.
class IKXNDServicePresetIterator : public CBaseCore {
public:
    /// False at the end.
    virtual bool next(KXNDPresetWrapper** preset) = 0;
    /// All the elements, wherever the iterator stands.
    virtual int count() const = 0;
};

/// A list of preset categories that the service hands out; as `IKXNDServicePresetIterator`.
class IKXNDServiceCategoryIterator : public CBaseCore {
public:
    virtual bool next(KXNDPresetCategory** category) = 0;
    /// Sorts the whole list; the position stays.
    virtual void sort(const std::function<bool(KXNDPresetCategory*, KXNDPresetCategory*)>& before) = 0;
    virtual int count() const = 0;
};
