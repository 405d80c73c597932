/*
 * Keeps an ordered collection of mask models, at most one of them selected, and draws them all
 * into an image as one combined mask. mModels holds the references, while mSelected is a bare
 * pointer to one of its entries, so code that removes entries has to update it too. The recursive
 * mutex guards both, and methods call one another while holding it. Copies and comparisons lock
 * only this selector, so the other one must not change meanwhile.
 */
#include "Common/KXCoreImage/Filters/Mask/TelarBugModelSelector.h"

#include "Platform/Core/KXImage.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Foundation/CFDictionary.h"

namespace {

using Lock = std::scoped_lock<std::recursive_mutex>;

} // namespace

uint32_t TelarBugModelSelector::size() const
{
    const Lock lock(mMutex);
    return uint32_t(mModels.size());
}

TelarBugModel* TelarBugModelSelector::modelAt(uint32_t index) const
{
    const Lock lock(mMutex);
    if (index >= mModels.size())
        return nullptr;
    // The pointer is borrowed: the caller gets no reference of its own, so it must not outlive the
    // model's entry unless it retains the model.
    return std::next(mModels.begin(), index)->get();
}

uint32_t TelarBugModelSelector::indexOf(const TelarBugModel* model) const
{
    const Lock lock(mMutex);
    uint32_t index = 0;
    for (const auto& entry : mModels) {
        // Compares addresses, not parameters, so two models with equal values remain distinct
        // entries.
        if (entry.get() == model)
            return index;
        ++index;
    }
    return kKXBugModelNoIndex;
}

TelarBugModel* TelarBugModelSelector::selected() const
{
    const Lock lock(mMutex);
    return mSelected;
}

uint32_t TelarBugModelSelector::selectedIndex() const
{
    const Lock lock(mMutex);
    // The index is looked up on each call instead of being stored, so inserting or removing
    // entries ahead of the selected one needs no adjustment.
    return mSelected ? indexOf(mSelected) : kKXBugModelNoIndex;
}

int TelarBugModelSelector::insert(TelarBugModel* model, uint32_t index)
{
    KX_REQUIRE(model, kKXErrBadParam);
    const Lock lock(mMutex);
    // A model may be listed only once, since lookups and removals by pointer stop at the first
    // match.
    KX_REQUIRE(indexOf(model) == kKXBugModelNoIndex, kKXErrBadParam);
    auto position = mModels.begin();
    // An index past the end appends: with three models, index 10 stops after three steps.
    for (uint32_t step = 0; step < index && position != mModels.end(); ++step)
        ++position;
    // The list takes its own reference, so the caller keeps the one it has. The selection doesn't
    // change, even for the first model.
    mModels.insert(position, KXRetain(model));
    return kKXNoError;
}

// The caller must hold mMutex and pass an iterator to an existing entry.
int TelarBugModelSelector::removeNode(Models::iterator node)
{
    // Determined before the erase, which invalidates the node and may release the model.
    const bool wasSelected = node->get() == mSelected;
    if (wasSelected)
        mSelected = nullptr;
    mModels.erase(node);
    // When the selected model goes, the first remaining one takes its place; otherwise the
    // selection stays.
    if (wasSelected && !mModels.empty())
        mSelected = mModels.front().get();
    return kKXNoError;
}

int TelarBugModelSelector::remove(const TelarBugModel* model)
{
    const Lock lock(mMutex);
    const auto node
        = std::find_if(mModels.begin(), mModels.end(), [&](const auto& entry) { return entry.get() == model; });
    // Removing a model that isn't listed counts as success.
    return node == mModels.end() ? kKXNoError : removeNode(node);
}

int TelarBugModelSelector::removeAt(uint32_t index)
{
    const Lock lock(mMutex);
    if (index >= mModels.size())
        return kKXNoError;
    return removeNode(std::next(mModels.begin(), index));
}

int TelarBugModelSelector::removeAll()
{
    const Lock lock(mMutex);
    mModels.clear();
    mSelected = nullptr;
    return kKXNoError;
}

int TelarBugModelSelector::select(const TelarBugModel* model)
{
    const Lock lock(mMutex);
    // The lock spans both steps, so the index still belongs to the same model when it is used.
    return selectIndex(indexOf(model));
}

int TelarBugModelSelector::selectIndex(uint32_t index)
{
    const Lock lock(mMutex);
    // Read as signed, 0xFFFFFFFF becomes -1, which clears the selection. The 64-bit type lets -1
    // be compared with the size without turning into a huge unsigned number. A refused index
    // leaves the selection as it was.
    const int64_t signedIndex = int32_t(index);
    KX_REQUIRE(signedIndex >= -1 && signedIndex < int64_t(mModels.size()), kKXErrBadParam);
    mSelected = signedIndex < 0 ? nullptr : std::next(mModels.begin(), signedIndex)->get();
    return kKXNoError;
}

int TelarBugModelSelector::copyDeep(const TelarBugModelSelector& source)
{
    // Without this check, removeAll() would empty the source before it is copied.
    if (&source == this)
        return kKXNoError;
    const Lock lock(mMutex);
    removeAll();
    for (const auto& model : source.mModels) {
        auto copy = KXMakeShared<TelarBugModel>();
        KX_REQUIRE(copy, kKXErrMemory);
        copy->copyFrom(*model);
        mModels.push_back(std::move(copy));
    }
    // The selection is carried over by position, because the copies have addresses of their own.
    return selectIndex(source.selectedIndex());
}

int TelarBugModelSelector::copyShallow(const TelarBugModelSelector& source)
{
    if (&source == this)
        return kKXNoError;
    const Lock lock(mMutex);
    mModels = source.mModels;
    // Both selectors now share the same models, so the pointer is valid in either and an edit
    // through one shows in the other.
    mSelected = source.mSelected;
    return kKXNoError;
}

bool TelarBugModelSelector::equals(const TelarBugModelSelector& other) const
{
    const Lock lock(mMutex);
    // Needed before std::equal, which would otherwise run past the end of a shorter second list.
    if (mModels.size() != other.mModels.size())
        return false;
    // Order counts, the selection doesn't.
    return std::equal(mModels.begin(), mModels.end(), other.mModels.begin(),
                      [](const auto& a, const auto& b) { return a->equals(*b); });
}

CFMutableDictionaryPtr TelarBugModelSelector::createDictionary() const
{
    const Lock lock(mMutex);
    const CFMutableArrayPtr models = CFArray::make();
    for (const auto& model : mModels) {
        const CFMutableDictionaryPtr entry = model->createDictionary();
        // One failed entry discards the whole archive, so a partial list is never returned.
        if (!entry) {
            KX_LOGGED(kKXErrMemory);
            return nullptr;
        }
        models->append(entry.get());
    }
    return CFDictionary::make({{kKXBugModelSelectorVersion, 1},
                               {kKXBugModelDictionaryArray, models},
                               {kKXSelectedBugModelIndex, int(int32_t(selectedIndex()))}});
}

int TelarBugModelSelector::initWithDictionary(CFDictionaryRef dictionary)
{
    KX_REQUIRE(dictionary, kKXErrMemory);
    const Lock lock(mMutex);
    // Clearing comes before the version check, so a refused dictionary leaves the selector empty;
    // only a null one leaves it untouched.
    removeAll();
    KX_REQUIRE(dictionary->get<int>(kKXBugModelSelectorVersion, 0) == 1, kKXErrBadParam);
    const CFArrayRef models = CFCast<CFArray>(dictionary->value(kKXBugModelDictionaryArray));
    KX_REQUIRE(models, kKXErrNotFound);
    // If an entry fails, those loaded before it stay in the list with none selected.
    for (CFIndex i = 0; i < models->count(); ++i) {
        auto model = KXMakeShared<TelarBugModel>();
        KX_REQUIRE(model, kKXErrMemory);
        const int status = model->initWithDictionary(CFCast<CFDictionary>(models->at(i)));
        if (status != kKXNoError)
            return status == kKXErrCancelled ? status : KX_LOGGED(status);
        // At this point the list holds i models, so this appends. The list's own reference keeps
        // the model alive once the local one ends.
        KX_TRY(insert(model.get(), uint32_t(i)));
    }
    // An index that doesn't fit the models leaves nothing selected.
    KX_LOGGED(selectIndex(uint32_t(dictionary->get<int>(kKXSelectedBugModelIndex, 0))));
    return kKXNoError;
}

void TelarBugModelSelector::dump() const
{
    const Lock lock(mMutex);
    KXLogUTF8("\nDumping %d bug models, selected model:%p\n", int(mModels.size()), static_cast<void*>(mSelected));
    for (const auto& model : mModels)
        model->dump();
}

int TelarBugModelSelector::apply(__KXImage* image) const
{
    KX_REQUIRE(image, kKXErrBadParam);
    const Lock lock(mMutex);
    const _KXRect bounds = KXImageGetBounds(image);
    if (mModels.empty()) {
        // With no models the mask is 1 everywhere, so the image is filled with white.
        const int status = KXImageFillColor(image, {1, 1, 1, 1}, 0, KXImageGetNumPlanes(image) - 1);
        return status == kKXNoError || status == kKXErrCancelled ? status : KX_LOGGED(status);
    }
    bool first = true;
    for (const auto& model : mModels) {
        // The first model overwrites the image and later ones multiply into it: values of 0.5 and
        // 0.4 at a pixel combine to 0.2.
        const int status = model->apply(image, bounds, bounds, first);
        // Stops at the first failure, leaving in the image what earlier models have drawn.
        if (status != kKXNoError)
            return status == kKXErrCancelled ? status : KX_LOGGED(status);
        first = false;
    }
    return kKXNoError;
}
