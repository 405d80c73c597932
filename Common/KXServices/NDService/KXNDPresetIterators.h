#pragma once

#include "Common/KXServices/NDService/IKXNDServiceIterators.h"
#include "Common/KXServices/NDService/KXNDPresetCategory.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QList>

#include <vector>

/// A fixed list of records. Its constructor adopts the references of the list; `next` nulls its out-parameter at the
/// end.
class KXNDPreloadedPresetIterator final : public IKXNDServicePresetIterator {
public:
    explicit KXNDPreloadedPresetIterator(const QList<KXNDPresetWrapper*>& presets);

    bool next(KXNDPresetWrapper** preset) override;
    int count() const override { return int(mPresets.size()); }

private:
    std::vector<KXSharedPtrCpp<KXNDPresetWrapper>> mPresets;
    int mPosition = 0;
};

/// The records of another iterator, for display: a record at the default sort order whose name another record with a
/// sort order of its own carries is dropped, and the rest are sorted by sort order, then naturally by name. Takes
/// references of its own; `next` leaves its out-parameter alone at the end.
class KXNDSortedPresetIterator final : public IKXNDServicePresetIterator {
public:
    /// Reads `source` to its end; the caller keeps its reference to it.
    explicit KXNDSortedPresetIterator(IKXNDServicePresetIterator* source);

    bool next(KXNDPresetWrapper** preset) override;
    int count() const override { return int(mPresets.size()); }

private:
    std::vector<KXSharedPtrCpp<KXNDPresetWrapper>> mPresets;
    int mPosition = 0;
};

/// A fixed list of categories that the caller can sort. Adopts the references of the list.
class KXNDCategoryIterator final : public IKXNDServiceCategoryIterator {
public:
    explicit KXNDCategoryIterator(const QList<KXNDPresetCategory*>& categories);

    bool next(KXNDPresetCategory** category) override;
    void sort(const std::function<bool(KXNDPresetCategory*, KXNDPresetCategory*)>& before) override;
    int count() const override { return int(mCategories.size()); }

private:
    std::vector<KXSharedPtrCpp<KXNDPresetCategory>> mCategories;
    int mPosition = 0;
};
