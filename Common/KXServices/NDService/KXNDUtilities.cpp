/*
 * Lookups over the user's preset categories and their presets, for callers that want filtered
 * lists or a quick yes or no. Each function takes its own reference to the running service, and
 * the list builders copy what they find into iterators that hold references to their items. A
 * missing service isn't reported alike everywhere: some functions return `kKXErrNotReady`, others
 * `kKXNoError` with a null result, so callers have to test the pointer as well as the status.
 */
#include "Common/KXServices/NDService/KXNDUtilities.h"

#include "Common/KXServices/NDService/KXNDModel.h"
#include "Common/KXServices/NDService/KXNDPresetIterators.h"
#include "Common/KXServices/NDService/KXNDService.h"
#include "Platform/Core/KXErrors.h"

namespace {

const QString kUserType = QStringLiteral("User");

/// The running service, or null when none is initialized.
KXSharedPtrCpp<KXNDService> runningService()
{
    const KXSharedPtrCpp<KXNDService> service = KXNDService::sharedInstanceAddRef();
    // A service without a model counts as not running, so the functions below needn't test for the
    // model themselves.
    return service && service->model() ? service : nullptr;
}

} // namespace

int KXNDUtilities::categoryIteratorCreate(KXSharedPtrCpp<IKXNDServiceCategoryIterator>& categories)
{
    categories = nullptr;
    const KXSharedPtrCpp<KXNDService> service = runningService();
    // No service is not an error here: the caller gets `kKXNoError` and a null iterator, unlike
    // the overloads that take a parent.
    if (!service)
        return kKXNoError;
    KX_TRY(service->categoriesByTypeCopy(kUserType, categories));
    return kKXNoError;
}

int KXNDUtilities::categoryIteratorCreate(const std::string& parent,
                                          KXSharedPtrCpp<IKXNDServiceCategoryIterator>& categories)
{
    // Leaves out hidden categories and keeps the favourites.
    return categoryIteratorCreate(parent, false, true, categories);
}

int KXNDUtilities::categoryIteratorCreate(const std::string& parent, bool includeHidden, bool includeFavorites,
                                          KXSharedPtrCpp<IKXNDServiceCategoryIterator>& categories)
{
    categories = nullptr;
    const KXSharedPtrCpp<KXNDService> service = runningService();
    if (!service)
        return kKXErrNotReady;
    KXSharedPtrCpp<IKXNDServiceCategoryIterator> all;
    KX_TRY(service->categoriesByTypeCopy(kUserType, all));
    QList<KXNDPresetCategory*> kept;
    KXNDPresetCategory* category = nullptr;
    while (all->next(&category)) {
        // An exact match on the direct parent: grandchildren aren't listed, and an empty `parent`
        // selects the categories that have none.
        if (category->parentUUID() != parent || category->usage() != kKXNDUsagePreset)
            continue;
        if (!includeHidden && (!category->visibleToUser() || category->userHidden()))
            continue;
        // The favourites are known by name and by being at the top level, so a nested category of
        // the same name is kept.
        if (!includeFavorites && category->topLevelCategory()
            && category->name() == KXNDPresetCategory::kFavoritesCategoryName)
            continue;
        // `detach` leaves the added reference with the raw pointer in the list, which the new
        // iterator receives. No return may come between here and its construction, or these
        // references would leak.
        kept.append(KXRetain(category).detach());
    }
    categories = KXAdopt<IKXNDServiceCategoryIterator>(new KXNDCategoryIterator(kept));
    return kKXNoError;
}

QString KXNDUtilities::getCategoryName(const std::string& uuid)
{
    if (uuid.empty()) {
        KX_LOGGED(kKXErrBadParam);
        return {};
    }
    const KXSharedPtrCpp<KXNDService> service = runningService();
    KXSharedPtrCpp<KXNDPresetCategory> category;
    const int status = service ? service->getCategoryByUUIDCopy(uuid, category) : kKXErrNotFound;
    if (status != kKXNoError || !category) {
        // A lookup that succeeds without finding a category has no error code of its own, so it is
        // logged as `kKXErrNotFound`.
        KX_LOGGED(status != kKXNoError ? status : kKXErrNotFound);
        return {};
    }
    return category->name();
}

int KXNDUtilities::getFavoritesCategoryCopy(KXSharedPtrCpp<KXNDPresetCategory>& favorites)
{
    favorites = nullptr;
    // Tested first because the list call below would turn a missing service into `kKXErrNotReady`.
    // No service and no favourites category both give `kKXNoError` with a null pointer.
    if (!runningService())
        return kKXNoError;
    KXSharedPtrCpp<IKXNDServiceCategoryIterator> top;
    KX_TRY(categoryIteratorCreate({}, false, true, top));
    KXNDPresetCategory* category = nullptr;
    while (top->next(&category)) {
        if (category->name() == KXNDPresetCategory::kFavoritesCategoryName && category->topLevelCategory()
            && !category->userHidden()) {
            // Takes a reference of its own, since `top` and its items go away when the function
            // returns.
            favorites = KXRetain(category);
            break;
        }
    }
    return kKXNoError;
}

bool KXNDUtilities::hasCategories(const std::string& parent)
{
    const KXSharedPtrCpp<KXNDService> service = runningService();
    KXSharedPtrCpp<IKXNDServiceCategoryIterator> all;
    if (!service || KX_LOGGED(service->categoriesByTypeCopy(kUserType, all)) != kKXNoError)
        return false;
    KXNDPresetCategory* category = nullptr;
    while (all->next(&category)) {
        // Looks only at the parent and at the user's own hiding. Usage and `visibleToUser` don't
        // count, so a true answer doesn't promise that `categoryIteratorCreate` lists anything.
        if (category->parentUUID() == parent && !category->userHidden())
            return true;
    }
    return false;
}

bool KXNDUtilities::hasPresets(const std::string& uuid)
{
    const KXSharedPtrCpp<KXNDService> service = runningService();
    KXSharedPtrCpp<KXNDPresetCategory> category;
    if (!service || KX_LOGGED(service->getCategoryByUUIDCopy(uuid, category)) != kKXNoError || !category)
        return false;
    KXSharedPtrCpp<IKXNDServicePresetIterator> presets;
    if (KX_LOGGED(service->presetsByCategoryCopy(category.get(), false, presets)) != kKXNoError)
        return false;
    KXNDPresetWrapper* preset = nullptr;
    // The first preset settles the answer; the rest aren't walked.
    return presets->next(&preset);
}

int KXNDUtilities::presetIteratorCreate(const std::string& uuid, bool sorted,
                                        KXSharedPtrCpp<IKXNDServicePresetIterator>& presets)
{
    presets = nullptr;
    const KXSharedPtrCpp<KXNDService> service = runningService();
    if (!service)
        return kKXErrNotReady;
    KXSharedPtrCpp<KXNDPresetCategory> category;
    KX_TRY(service->getCategoryByUUIDCopy(uuid, category));
    QList<KXNDPresetWrapper*> copied;
    // A uuid that finds no category without an error gives an empty iterator, not a null one.
    if (category) {
        KXSharedPtrCpp<IKXNDServicePresetIterator> found;
        KX_TRY(service->presetsByCategoryCopy(category.get(), sorted, found));
        KXNDPresetWrapper* preset = nullptr;
        while (found->next(&preset))
            copied.append(KXRetain(preset).detach());
    }
    presets = KXAdopt<IKXNDServicePresetIterator>(new KXNDPreloadedPresetIterator(copied));
    return kKXNoError;
}

// Joins the presets of the categories in the order the iterator gives them, from its current
// position to its end. Sorting applies within each category, not across them: categories of 2 and
// 3 presets give 5 entries, the first 2 from the first category. A preset found in two categories
// is listed twice. Null `categories` give an empty iterator.
int KXNDUtilities::presetIteratorCreate(IKXNDServiceCategoryIterator* categories, bool sorted,
                                        KXSharedPtrCpp<IKXNDServicePresetIterator>& presets)
{
    presets = nullptr;
    const KXSharedPtrCpp<KXNDService> service = runningService();
    if (!service)
        return kKXErrNotReady;
    // Smart pointers hold the presets while the loop runs, because a later category can fail and
    // return early; the references gathered so far are then released.
    std::vector<KXSharedPtrCpp<KXNDPresetWrapper>> all;
    KXNDPresetCategory* category = nullptr;
    while (categories && categories->next(&category)) {
        KXSharedPtrCpp<IKXNDServicePresetIterator> found;
        KX_TRY(service->presetsByCategoryCopy(category, sorted, found));
        KXNDPresetWrapper* preset = nullptr;
        while (found->next(&preset))
            all.push_back(KXRetain(preset));
    }
    QList<KXNDPresetWrapper*> list;
    for (auto& preset : all)
        list.append(preset.detach());
    presets = KXAdopt<IKXNDServicePresetIterator>(new KXNDPreloadedPresetIterator(list));
    return kKXNoError;
}
