/*
 * Holds shared references to a photo's metadata record and faces and hands them out as bare
 * pointers, good only while something still holds the objects.
 */
#include "Common/KXServices/NDService/KXNDPhotoData.h"

#include "Common/KXServices/ExploreService/Items/KXExploreFace.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"

KXNDPhotoData::KXNDPhotoData() = default;

KXNDPhotoData::~KXNDPhotoData() = default;

void KXNDPhotoData::setMetadata(KXExploreMetadataProperties* metadata)
{
    mMetadata = KXRetain(metadata);
}

std::vector<KXExploreFace*> KXNDPhotoData::faces() const
{
    std::vector<KXExploreFace*> faces;
    for (const auto& face : mFaces)
        faces.push_back(face.get());
    return faces;
}

void KXNDPhotoData::setFaces(const std::vector<KXExploreFace*>& faces)
{
    // The new faces are retained before the old list goes, so a face found in both stays alive.
    std::vector<KXSharedPtrCpp<KXExploreFace>> held;
    for (KXExploreFace* face : faces)
        held.push_back(KXRetain(face));
    mFaces = std::move(held);
}
