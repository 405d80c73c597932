#pragma once

#include <compare>
#include <map>
#include <set>

class KXCoreImage;

/// One connection of a filter graph: the filter of `to` reads `from`. An edge holds no references.
/// `from` is `KXCoreImageUtils::kNullImage` when the filter has no inputs, and null for an empty input slot.
struct EDGE {
    KXCoreImage* from = nullptr;
    KXCoreImage* to = nullptr;

    friend auto operator<=>(const EDGE&, const EDGE&) = default;
};

/// A filter graph as the ordered set of its edges. It is valid as long as its final image lives.
using KXCoreImageGraph = std::set<EDGE>;

/// For each image, the edges that begin or end at it.
using KXCoreAdjacentEdgeMap = std::multimap<KXCoreImage*, EDGE>;

/// A set of images, ordered by address, that holds a reference on each member.
class ImageSet final {
public:
    using const_iterator = std::set<KXCoreImage*>::const_iterator;

    ImageSet() = default;
    ImageSet(const ImageSet& other);
    ImageSet(ImageSet&& other) noexcept;
    ImageSet& operator=(ImageSet other) noexcept;
    ~ImageSet();

    /// Returns false, and changes nothing, for null and for an image that is a member already.
    bool insert(KXCoreImage* image);
    void erase(KXCoreImage* image);
    void clear();

    /// Takes the members for which `predicate` is true out of the set, and returns them.
    template <class Predicate>
    ImageSet extractIf(Predicate predicate)
    {
        ImageSet extracted;
        for (auto member = mImages.begin(); member != mImages.end();) {
            const auto current = member++;
            if (predicate(*current))
                extracted.mImages.insert(mImages.extract(current));
        }
        return extracted;
    }

    const_iterator find(KXCoreImage* image) const { return mImages.find(image); }
    bool contains(KXCoreImage* image) const { return mImages.contains(image); }
    size_t size() const { return mImages.size(); }
    bool empty() const { return mImages.empty(); }
    const_iterator begin() const { return mImages.begin(); }
    const_iterator end() const { return mImages.end(); }

private:
    std::set<KXCoreImage*> mImages;
};
