#pragma once

#include "Common/KXCoreImage/Filters/Base/KXCoreFilter.h"

#include <array>

/// What the perspective and the keystone filters share: a plane homography H, solved from four source and four
/// destination corners, that carries input positions to output positions. Each output position p shows the input at
/// H⁻¹·p, with the perspective divide, on the GPU and the CPU alike. A subclass says only where the corners come from
/// and what the output extent is. Not thread-safe: one filter object serves one draw at a time.
class KXCoreFilterHomography : public KXCoreFilter {
public:
    /// Corners in the order top left, top right, bottom left, bottom right.
    using Corners = std::array<_KXPointF, 4>;

    /// The homography taking `from` onto `to`, as a 4 x 4 matrix that leaves z alone. A system that can't be solved,
    /// or whose solution can't be inverted (corners that collapse onto a line), gives the identity.
    static QMatrix4x4 solve(const Corners& from, const Corners& to);
    /// The corners divided by (`width`, `height`), the origin not subtracted.
    static Corners normalised(Corners corners, float width, float height);

    /// H over input 0's current extent, in image coordinates or divided by the extent's size. Computed afresh on
    /// every call.
    virtual QMatrix4x4 transformMatrix(bool normalised) const = 0;

    KXCoreFilterType filterType() const override { return kKXCoreFilterTypeRegion; }
    /// With an alpha plane, for what it leaves uncovered.
    KXCoreImageDesc outputImageDesc() const override;
    _KXRectF roiForRect(int index, _KXRectF rect) const override;
    _KXPointF mapPointForward(int index, _KXPointF point) const override;
    _KXPointF mapPointBackward(int index, _KXPointF point) const override;
    int mapPointsForward(int index, int count, _KXPointF* points) const override;
    int mapPointsBackward(int index, int count, _KXPointF* points) const override;
    _KXRectF mapRectForward(int index, _KXRectF rect) const override;
    _KXRectF mapRectBackward(int index, _KXRectF rect) const override;

    KXGPUSpirvCode* vertexListingSpirV() const override { return defaultVertexListingSpirV(); }
    KXGPUSpirvCode* fragmentListingSpirV() const override;
    int vertexData(_KXRectF rect, KXGPUVertexData* data) const override;
    int updateShaderVariables(KXGPUShaderVariables* variables) const override;
    int applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress* progress) const override;

protected:
    /// The input's extent mapped by H, as the output extent of a filter that doesn't keep its input's frame.
    _KXRectF mappedExtent() const;
    /// "title filter<address, details inputImage:<address, extent:(l:.. t:.. w:.. h:..)>>".
    std::string describeHomography(const char* title, const std::string& details) const;

private:
    // Set by `vertexData` for the pass that draws this copy, and read by `updateShaderVariables`; not copied.
    mutable QMatrix4x4 mVertexToImage;
    mutable QMatrix4x4 mImageToTexture;
};
