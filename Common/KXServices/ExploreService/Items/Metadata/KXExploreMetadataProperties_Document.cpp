#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Document/KXMetaData.h"

// The conversions to and from the document library's metadata. Its bodies are not part of this build yet, so each of
// these answers as when that library is missing.

QString KXExploreMetadataProperties::describeCameraSetting(Field /*field*/, int /*code*/)
{
    KX_NOT_BUILT("document metadata: camera setting names");
    return {};
}

KXMetaDataColor KXExploreMetadataProperties::color() const
{
    KX_NOT_BUILT("document metadata: label colours");
    return {};
}

bool KXExploreMetadataProperties::setColor(const KXMetaDataColor& /*color*/)
{
    KX_NOT_BUILT("document metadata: label colours");
    return false;
}

int KXExploreMetadataProperties::fromKXMetadata(__KXMetaData* /*metadata*/)
{
    return KX_NOT_BUILT("document metadata import");
}

int KXExploreMetadataProperties::makeKXMetadataCopy(__KXMetaData*& metadata, bool /*keepUTCCaptureDate*/) const
{
    metadata = nullptr;
    return KX_NOT_BUILT("document metadata export");
}

int KXExploreMetadataProperties::createLensCorrectionData(void*& data) const
{
    data = nullptr;
    return KX_NOT_BUILT("document metadata: lens correction data");
}
