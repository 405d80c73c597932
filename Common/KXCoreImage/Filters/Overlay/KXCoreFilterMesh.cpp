#include "Common/KXCoreImage/Filters/Overlay/KXCoreFilterMesh.h"

#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"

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

int KXCoreFilterMesh::applyToCPUImage(__KXImage*, _KXRectF, __KXProgress*) const
{
    return kKXNoError;
}

void KXCoreFilterMesh::setUniforms(KXFilterUniforms& uniforms) const
{
    // A spacing or thickness of 0 would divide by zero in the kernel; 0 tells it to draw no lines.
    uniforms.set("uSpacing", mSpacing > 0 ? scaleFactor() * mSpacing : 0.0f);
    uniforms.set("uInvThickness", mThickness > 0 ? 1 / mThickness : 0.0f);
    uniforms.set("uColor", mColor);
}
