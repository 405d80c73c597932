#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterMesh.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Platform/Core/KXImageAccess.h"

#include <algorithm>
#include <cmath>

const KXFilterDefinition KXCoreFilterMesh::kDefinition {
    .className = "KXCoreFilterMesh",
    .displayName = "Mesh",
    .name = "Mesh",
    .title = "Mesh",
    .params = {},
    .vertex = KX_KERNEL(Position_vert),
    .fragment = KX_KERNEL(Mesh_frag),
};

KX_REGISTER_FILTER(KXCoreFilterMesh);

KXSharedPtrCpp<KXCoreImage> KXCoreFilterMesh::outputImage()
{
    return KXCoreImage::imageFromKXCoreFilter(this, mExtent);
}

void KXCoreFilterMesh::copy(const KXCoreFilter* from)
{
    if (const KXCoreFilterMesh* source = copyBase(from)) {
        mExtent = source->mExtent;
        mColor = source->mColor;
        mThickness = source->mThickness;
        mSpacing = source->mSpacing;
    }
}

std::string KXCoreFilterMesh::description() const
{
    return KXUtilsFormat("Mesh filter<%p, inputImage:<%p, extent:(l:%.2f t:%.2f w:%.2f h:%.2f)>>", this,
                         static_cast<void*>(inputImage()), mExtent.x, mExtent.y, mExtent.width, mExtent.height);
}

float KXCoreFilterMesh::drawnSpacing() const
{
    // A spacing of 0 would divide by zero; 0 tells the kernel and the CPU to draw no lines.
    return scaleFactor() * mSpacing;
}

float KXCoreFilterMesh::inverseThickness() const
{
    // A thickness of 0 would divide by zero, and one below 0 would cover every pixel as if it lay on a line: neither
    // draws lines, which 0 tells the kernel and the CPU.
    return mThickness > 0 ? 1 / mThickness : 0.0f;
}

int KXCoreFilterMesh::applyToCPUImage(__KXImage* destination, _KXRectF rect, __KXProgress*) const
{
    const float spacing = drawnSpacing();
    const float inverseThickness = this->inverseThickness();
    const _KXVec4F color = mColor;
    // The kernel's steps, at each pixel's centre in drawing-space pixels.
    const auto distance = [spacing](float p) {
        const float shifted = p + spacing * 0.5f;
        return std::abs(shifted - spacing * std::floor(shifted / spacing) - spacing * 0.5f);
    };
    return KXImageMapRows(
        nullptr, destination, KXRectFToKXRectISQ(rect), nullptr, [&](std::span<_KXVec4F> pixels, int x, int y) {
            if (spacing == 0 || inverseThickness == 0) {
                std::fill(pixels.begin(), pixels.end(), _KXVec4F {0, 0, 0, 0});
                return;
            }
            const float dy = distance(float(y) + 0.5f);
            for (size_t i = 0; i < pixels.size(); ++i) {
                const float dx = distance(float(x) + float(i) + 0.5f);
                const float coverage = std::clamp(1 - std::min(dx, dy) * inverseThickness, 0.0f, 1.0f);
                pixels[i] = {color.x, color.y, color.z, color.w * coverage};
            }
        });
}

void KXCoreFilterMesh::setUniforms(KXFilterUniforms& uniforms) const
{
    uniforms.set("uSpacing", drawnSpacing());
    uniforms.set("uInvThickness", inverseThickness());
    uniforms.set("uColor", mColor);
}
