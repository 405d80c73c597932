#pragma once

#include "Common/KXCoreML/Tensor/KXCoreMLTensorStorage.h"
#include "Platform/Core/KXImage.h"
#include "Platform/Foundation/CFBase.h"

/// An n-dimensional array. A tensor is a handle: its copies and the sub-tensors cut from it share its elements, and
/// only `copy` copies them.
class KXCoreMLTensor {
public:
    KXCoreMLTensor() = default;
    KXCoreMLTensor(const KXCoreMLTensor&) = default;
    KXCoreMLTensor& operator=(const KXCoreMLTensor&) = default;
    /// Takes the other's index and storage, and leaves it empty.
    KXCoreMLTensor(KXCoreMLTensor&&) noexcept = default;
    /// Exchanges index and storage with the other, which gives the former ones back when it is destroyed.
    KXCoreMLTensor& operator=(KXCoreMLTensor&& other) noexcept
    {
        std::swap(mIndex, other.mIndex);
        std::swap(mStorage, other.mStorage);
        return *this;
    }
    /// New, uninitialised elements. When the memory can't be had, `data` is null.
    KXCoreMLTensor(const KXCoreMLShape& shape, KXCoreMLTensorDataType type);
    /// The elements of `storage` whose leading coordinates are `index`. Takes a reference of its own.
    explicit KXCoreMLTensor(KXCoreMLTensorStorage* storage, const KXCoreMLShape& index = {});

    /// Reads a tensor file into an empty tensor: "kxtensor", then little-endian the version, the rank and the
    /// dimensions (64 bits each), the data type (32 bits), and the elements.
    static int load(CFDataRef data, KXCoreMLTensor& tensor);

    bool empty() const { return !mStorage; }
    void clear() { *this = {}; }

    const KXCoreMLTensorStorage* storage() const { return mStorage; }
    const KXCoreMLShape& index() const { return mIndex; }
    KXCoreMLTensorDataType dtype() const { return mStorage ? mStorage->dtype() : kKXCoreMLTensorNone; }
    KXCoreMLShape shape() const;
    KXCoreMLStrides strides() const;
    /// The bytes of the elements, which lie in one run in a dense storage.
    size_t byteCount() const { return KXCoreMLTensorByteCount(shape(), dtype()).value_or(0); }

    /// The first element, or null.
    template <class Element = void>
    Element* data()
    {
        return static_cast<Element*>(firstElement());
    }
    template <class Element = void>
    const Element* data() const
    {
        return static_cast<const Element*>(firstElement());
    }

    /// The sub-tensor at a position of the leading dimension; empty when there is no such position.
    KXCoreMLTensor operator[](int64_t position) const;

    /// Copies the elements of a tensor of the same shape and type into this one's.
    int copy(const KXCoreMLTensor& source);
    /// Writes the bare elements to a file.
    int dump(const char* path) const;

    // Between an 8-bit or 16-bit image and a float32 tensor of [channels, rows, cols], with up to four channels.
    // An element is (sample / full scale - mean) / deviation; the way back clamps and truncates. When there are more
    // channels to fill than planes to read, or the other way round, those that are read repeat.

    int copyFromImage(__KXImage* image, const _KXVec4F& mean, const _KXVec4F& deviation);
    /// Fills the whole tensor from a rectangle of its size. Beyond the image, its edge repeats.
    int copyFromImageROI(__KXImage* image, _KXRect rect, const _KXVec4F& mean, const _KXVec4F& deviation);
    int copyFromImage(__KXImage* image, const _KXRect& imageRect, const _KXRect& tensorRect, const _KXVec4F& mean,
                      const _KXVec4F& deviation);

    int copyToImage(__KXImage* image, const _KXVec4F& mean, const _KXVec4F& deviation) const;
    /// Writes the tensor, less `overlap` elements on each side, into a rectangle of its size. Planes that have no
    /// channel keep their samples.
    int copyToImageROI(__KXImage* image, _KXRect rect, int overlap, const _KXVec4F& mean,
                       const _KXVec4F& deviation) const;
    /// Writes every plane.
    int copyToImage(const _KXRect& tensorRect, __KXImage* image, const _KXRect& imageRect, const _KXVec4F& mean,
                    const _KXVec4F& deviation) const;

private:
    void* firstElement() const { return mStorage ? mStorage->data(mIndex) : nullptr; }

    KXCoreMLShape mIndex;
    KXSharedPtrCpp<KXCoreMLTensorStorage> mStorage;
};

/// An image region into a tensor region of its size, of a float32 tensor [C, rows, cols]: channel c from plane c mod P,
/// normalised as (sample / F - mean[c]) / deviation[c], F the largest `Sample`. Answers 0, or 1005 before anything is
/// written. The copy of the tensor shares the caller's elements.
template <class Sample>
int KXCoreMLTensorBlitFromImage(__KXImage* image, const _KXRect& imageRect, KXCoreMLTensor tensor,
                                const _KXRect& tensorRect, const _KXVec4F& mean, const _KXVec4F& deviation);
/// A tensor region into an image region of its size: plane p from channel p mod C, (element x deviation[p] + mean[p])
/// x F clamped to 0...F and truncated. Answers 0, or 1005 before anything is written.
template <class Sample>
int KXCoreMLTensorBlitToImage(const KXCoreMLTensor& tensor, const _KXRect& tensorRect, __KXImage* image,
                              const _KXRect& imageRect, const _KXVec4F& mean, const _KXVec4F& deviation);
extern template int KXCoreMLTensorBlitFromImage<uint8_t>(__KXImage*, const _KXRect&, KXCoreMLTensor, const _KXRect&,
                                                         const _KXVec4F&, const _KXVec4F&);
extern template int KXCoreMLTensorBlitFromImage<uint16_t>(__KXImage*, const _KXRect&, KXCoreMLTensor, const _KXRect&,
                                                          const _KXVec4F&, const _KXVec4F&);
extern template int KXCoreMLTensorBlitToImage<uint8_t>(const KXCoreMLTensor&, const _KXRect&, __KXImage*,
                                                       const _KXRect&, const _KXVec4F&, const _KXVec4F&);
extern template int KXCoreMLTensorBlitToImage<uint16_t>(const KXCoreMLTensor&, const _KXRect&, __KXImage*,
                                                        const _KXRect&, const _KXVec4F&, const _KXVec4F&);

// As the forms of `copyToImage` and `copyFromImage` with two rectangles, but scaling when they differ in size.
int KXCoreMLTensorBlitNormalized(const KXCoreMLTensor& tensor, _KXRect tensorRect, __KXImage* image, _KXRect imageRect,
                                 KXBlitMode mode, const _KXVec4F& mean, const _KXVec4F& deviation);
int KXCoreMLTensorBlitNormalized(__KXImage* image, _KXRect imageRect, KXCoreMLTensor tensor, _KXRect tensorRect,
                                 KXBlitMode mode, const _KXVec4F& mean, const _KXVec4F& deviation);
