#pragma once

#include "Common/KXServices/NDService/IKXNDServiceIterators.h"
#include "Common/KXServices/NDService/KXNDPresetCategory.h"
#include "Platform/Core/KXSharedPtr.h"

#include <string>

/// Browsing the user's preset tree through the settings service. Stateless; any thread. Iterators and categories
/// handed out carry a reference for the caller.
class KXNDUtilities {
public:
    KXNDUtilities() = delete;

    /// Every category of type "User".
    static int categoryIteratorCreate(KXSharedPtrCpp<IKXNDServiceCategoryIterator>& categories);
    /// The visible preset categories under the parent, the favourites included.
    static int categoryIteratorCreate(const std::string& parent,
                                      KXSharedPtrCpp<IKXNDServiceCategoryIterator>& categories);
    static int categoryIteratorCreate(const std::string& parent, bool includeHidden, bool includeFavorites,
                                      KXSharedPtrCpp<IKXNDServiceCategoryIterator>& categories);
    /// Empty on any failure.
    static QString getCategoryName(const std::string& uuid);
    static int getFavoritesCategoryCopy(KXSharedPtrCpp<KXNDPresetCategory>& category);
    static bool hasCategories(const std::string& parent);
    static bool hasPresets(const std::string& category);
    static int presetIteratorCreate(const std::string& category, bool sorted,
                                    KXSharedPtrCpp<IKXNDServicePresetIterator>& presets);
    /// The presets of every category that `categories` still yields, one after another.
    static int presetIteratorCreate(IKXNDServiceCategoryIterator* categories, bool sorted,
                                    KXSharedPtrCpp<IKXNDServicePresetIterator>& presets);
};
