#pragma once

#include "Common/KXCoreImage/Filters/Mask/TelarBugModel.h"

#include <list>

/// An ordered list of gradient mask models, one of which may be selected; applied together they give the product of
/// their masks. Hosts reach it through the C interface of KXPreviewBugModel.h.
///
/// `mMutex` (recursive) guards the list and the selection; operations on the models take each model's lock inside it,
/// the selector's first. Iterators read the list without the lock.
class TelarBugModelSelector final : public CBaseCore {
public:
    using Models = std::list<KXSharedPtrCpp<TelarBugModel>>;

    uint32_t size() const;
    /// Borrowed; null past the end.
    TelarBugModel* modelAt(uint32_t index) const;
    /// kKXBugModelNoIndex when the model isn't in the list.
    uint32_t indexOf(const TelarBugModel* model) const;
    TelarBugModel* selected() const;
    uint32_t selectedIndex() const;

    /// Before the model at `index`, or at the end; a model can be in the list once only.
    int insert(TelarBugModel* model, uint32_t index);
    /// Removing the selected model selects the first one left.
    int remove(const TelarBugModel* model);
    int removeAt(uint32_t index);
    int removeAll();
    /// A model that isn't in the list clears the selection.
    int select(const TelarBugModel* model);
    /// From kKXBugModelNoIndex, which clears the selection, to the last index.
    int selectIndex(uint32_t index);

    /// New models with the source's parameters, and the source's selected index.
    int copyDeep(const TelarBugModelSelector& source);
    /// The source's models themselves, and its selection.
    int copyShallow(const TelarBugModelSelector& source);
    /// The same number of models, pairwise equal; the selection plays no part.
    bool equals(const TelarBugModelSelector& other) const;

    CFMutableDictionaryPtr createDictionary() const;
    int initWithDictionary(CFDictionaryRef dictionary);
    void dump() const;
    /// The first model fills the image and each later one multiplies it; without models the image becomes white.
    int apply(__KXImage* image) const;

    Models::const_iterator beginIterator() const { return mModels.begin(); }
    Models::const_iterator endIterator() const { return mModels.end(); }

private:
    int removeNode(Models::iterator node);

    mutable std::recursive_mutex mMutex;
    Models mModels;
    TelarBugModel* mSelected = nullptr; ///< One of `mModels`, or null.
};
