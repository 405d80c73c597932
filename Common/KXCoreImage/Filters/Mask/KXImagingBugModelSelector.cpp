/*
 * Puts a flat, handle-based interface over TelarBugModelSelector. The functions mostly check their
 * handles, log a missing one, answer with a fallback that fits the return type, and otherwise pass
 * the selector's own result through. Walking the list takes a heap-allocated cell: create it at
 * the beginning, test for the end, fetch the model, advance, and release the cell when done.
 */
#include "Common/KXCoreImage/Filters/Mask/KXPreviewBugModel.h"

#include "Common/KXCoreImage/Filters/Mask/TelarBugModelSelector.h"
#include "Platform/Core/KXLog.h"
#include "Platform/Foundation/CFDictionary.h"

// The selector's half of the gradient mask interface; it logs a missing handle as its own.

/// Logs a missing handle as a bad parameter and answers with `result`.
#define KX_REQUIRE_HANDLE(handle, result)                                                                              \
    do {                                                                                                               \
        if (!(handle)) [[unlikely]] {                                                                                  \
            KX_LOGGED(kKXErrBadParam);                                                                                 \
            return result;                                                                                             \
        }                                                                                                              \
    } while (false)

/// An iterator cell: one position in a selector's list.
struct __KXImagingBugModelIterator {
    // Only meaningful with the selector it came from, since it is compared with that selector's
    // end. The cell holds no reference, so the selector must outlive it.
    TelarBugModelSelector::Models::const_iterator position;
};

__KXImagingBugModelSelector* KXImagingBugModelSelectorCreate()
{
    // The nothrow form turns a failed allocation into a null handle, which the caller must check.
    auto* selector = new (std::nothrow) TelarBugModelSelector();
    if (!selector)
        KX_LOGGED(kKXErrBadParam);
    return selector;
}

int KXImagingBugModelSelectorRetain(__KXImagingBugModelSelector* selector)
{
    KX_REQUIRE_HANDLE(selector, kKXErrBadParam);
    selector->AddRef();
    return kKXNoError;
}

// Balances a retain. By the usual AddRef and Release convention, the handle must not be used once
// the last reference is gone.
int KXImagingBugModelSelectorRelease(__KXImagingBugModelSelector* selector)
{
    KX_REQUIRE_HANDLE(selector, kKXErrBadParam);
    selector->Release();
    return kKXNoError;
}

// The destination comes first, as in the shallow copy; swapping the two would overwrite the
// original.
int KXImagingBugModelSelectorCopyDeep(__KXImagingBugModelSelector* destination,
                                      const __KXImagingBugModelSelector* source)
{
    KX_REQUIRE_HANDLE(destination && source, kKXErrBadParam);
    return destination->copyDeep(*source);
}

int KXImagingBugModelSelectorCopyShallow(__KXImagingBugModelSelector* destination,
                                         const __KXImagingBugModelSelector* source)
{
    KX_REQUIRE_HANDLE(destination && source, kKXErrBadParam);
    return destination->copyShallow(*source);
}

// Null is an ordinary value here and isn't logged: two nulls are equal, and a null never equals a
// selector.
bool KXImagingBugModelSelectorEqual(const __KXImagingBugModelSelector* selector,
                                    const __KXImagingBugModelSelector* other)
{
    if (!selector || !other)
        return !selector && !other;
    return selector->equals(*other);
}

CFDictionaryRef KXImagingBugModelSelectorCreateDictionary(const __KXImagingBugModelSelector* selector)
{
    KX_REQUIRE_HANDLE(selector, nullptr);
    // Detaching hands the reference to the caller, who must release the dictionary, as the Core
    // Foundation naming rule for Create says.
    return selector->createDictionary().detach();
}

// Only the selector is checked here; the dictionary, null included, goes on to the selector's own
// method.
int KXImagingBugModelSelectorInitWithDictionary(__KXImagingBugModelSelector* selector, CFDictionaryRef dictionary)
{
    KX_REQUIRE_HANDLE(selector, kKXErrBadParam);
    return selector->initWithDictionary(dictionary);
}

int KXImagingBugModelSelectorDumpToLog(const __KXImagingBugModelSelector* selector)
{
    KX_REQUIRE_HANDLE(selector, kKXErrBadParam);
    selector->dump();
    return kKXNoError;
}

// A missing handle gives kKXBugModelNoIndex, not 0, so compare with that before using the result
// as a loop bound.
uint32_t KXImagingBugModelSelectorSize(const __KXImagingBugModelSelector* selector)
{
    KX_REQUIRE_HANDLE(selector, kKXBugModelNoIndex);
    return selector->size();
}

// The index is passed on as it is; null is this function's own answer only for a missing selector.
__KXPreviewBugModel* KXImagingBugModelSelectorBugModelAtIndex(const __KXImagingBugModelSelector* selector,
                                                              uint32_t index)
{
    KX_REQUIRE_HANDLE(selector, nullptr);
    return selector->modelAt(index);
}

uint32_t KXImagingBugModelSelectorIndexOfBugModel(const __KXImagingBugModelSelector* selector,
                                                  const __KXPreviewBugModel* model)
{
    KX_REQUIRE_HANDLE(selector && model, kKXBugModelNoIndex);
    return selector->indexOf(model);
}

// Both handles are checked but the index isn't; whether it fits the list is for the selector's
// insert to decide.
int KXImagingBugModelSelectorInsertBugModel(__KXImagingBugModelSelector* selector, __KXPreviewBugModel* model,
                                            uint32_t index)
{
    KX_REQUIRE_HANDLE(selector && model, kKXErrBadParam);
    return selector->insert(model, index);
}

int KXImagingBugModelSelectorRemoveBugModel(__KXImagingBugModelSelector* selector, __KXPreviewBugModel* model)
{
    KX_REQUIRE_HANDLE(selector && model, kKXErrBadParam);
    return selector->remove(model);
}

int KXImagingBugModelSelectorRemoveBugModelAtIndex(__KXImagingBugModelSelector* selector, uint32_t index)
{
    KX_REQUIRE_HANDLE(selector, kKXErrBadParam);
    return selector->removeAt(index);
}

int KXImagingBugModelSelectorRemoveAll(__KXImagingBugModelSelector* selector)
{
    KX_REQUIRE_HANDLE(selector, kKXErrBadParam);
    return selector->removeAll();
}

__KXPreviewBugModel* KXImagingBugModelSelectorSelectedBugModel(const __KXImagingBugModelSelector* selector)
{
    KX_REQUIRE_HANDLE(selector, nullptr);
    return selector->selected();
}

// The same kKXBugModelNoIndex answers for a missing handle, so that value alone doesn't tell a
// caller that the selector exists.
uint32_t KXImagingBugModelSelectorSelectedBugModelIndex(const __KXImagingBugModelSelector* selector)
{
    KX_REQUIRE_HANDLE(selector, kKXBugModelNoIndex);
    return selector->selectedIndex();
}

// A null model is a bad parameter, so passing null is no way to clear the selection.
int KXImagingBugModelSelectorSetSelectedBugModel(__KXImagingBugModelSelector* selector, __KXPreviewBugModel* model)
{
    KX_REQUIRE_HANDLE(selector && model, kKXErrBadParam);
    return selector->select(model);
}

int KXImagingBugModelSelectorSetSelectedBugModelIndex(__KXImagingBugModelSelector* selector, uint32_t index)
{
    KX_REQUIRE_HANDLE(selector, kKXErrBadParam);
    return selector->selectIndex(index);
}

int KXImagingBugModelSelectorApplyToImage(const __KXImagingBugModelSelector* selector, __KXImage* image)
{
    KX_REQUIRE_HANDLE(selector && image, kKXErrBadParam);
    return selector->apply(image);
}

// The caller owns the new cell and frees it with KXImagingBugModelIteratorRelease. For an empty
// list the cell is at the end from the start. A missing handle leaves the caller's pointer
// untouched, while a failed allocation sets it to null.
int KXImagingBugModelSelectorCreateBeginIterator(const __KXImagingBugModelSelector* selector,
                                                 __KXImagingBugModelIterator** iterator)
{
    KX_REQUIRE_HANDLE(selector && iterator, kKXErrBadParam);
    *iterator = new (std::nothrow) __KXImagingBugModelIterator {selector->beginIterator()};
    KX_REQUIRE(*iterator, kKXErrMemory);
    return kKXNoError;
}

// A missing handle counts as the end, so a loop that tests this stops instead of running on.
bool KXImagingBugModelSelectorIsEndIterator(const __KXImagingBugModelSelector* selector,
                                            const __KXImagingBugModelIterator* iterator)
{
    KX_REQUIRE_HANDLE(selector && iterator, true);
    return iterator->position == selector->endIterator();
}

int KXImagingBugModelSelectorGetNextIterator(const __KXImagingBugModelSelector* selector,
                                             __KXImagingBugModelIterator* iterator)
{
    KX_REQUIRE_HANDLE(selector && iterator, kKXErrBadParam);
    // Stepping past the end would be undefined, so the position stays there and the call still
    // succeeds. In a list of two, the second call reaches the end and a third changes nothing;
    // only the end test tells the caller.
    if (iterator->position != selector->endIterator())
        ++iterator->position;
    return kKXNoError;
}

__KXPreviewBugModel* KXImagingBugModelSelectorGetModelFromIterator(const __KXImagingBugModelSelector* selector,
                                                                   const __KXImagingBugModelIterator* iterator)
{
    KX_REQUIRE_HANDLE(selector && iterator, nullptr);
    // The end has no element to dereference, so it answers null. Otherwise the pointer is borrowed
    // from the list's smart pointer with no reference added.
    return iterator->position == selector->endIterator() ? nullptr : iterator->position->get();
}

// Frees the cell alone; the selector and its models are untouched.
int KXImagingBugModelIteratorRelease(__KXImagingBugModelIterator* iterator)
{
    KX_REQUIRE_HANDLE(iterator, kKXErrBadParam);
    delete iterator;
    return kKXNoError;
}
