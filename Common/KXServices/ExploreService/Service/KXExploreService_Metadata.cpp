#include "Common/KXServices/ExploreService/Service/KXExploreService.h"

#include "Platform/Core/KXErrors.h"

int KXExploreService::extractFileMetadata(const KXExploreKey&, const __CFURL*, int,
                                          KXExploreMetadataProperties*& metadata, KXExplorePhotoData&, __KXProgress*)
{
    metadata = nullptr;
    return KX_NOT_BUILT("metadata extraction");
}

int KXExploreService::extractFileMetadata(const KXExploreKey&, const __CFURL*, int, __KXProgress*)
{
    return KX_NOT_BUILT("metadata extraction");
}

int KXExploreService::normalizeMetadata(KXExploreMetadataProperties*)
{
    KX_NOT_BUILT("metadata extraction");
    return kKXNoError;
}

QList<QString> KXExploreService::normalizeKeywordsToMKL(const QList<QString>& keywords)
{
    KX_NOT_BUILT("keyword normalisation");
    return keywords;
}

int KXExploreService::addKeyword(const QString&, bool)
{
    return KX_NOT_BUILT("master keywords");
}

int KXExploreService::removeKeyword(const QString&, bool)
{
    return KX_NOT_BUILT("master keywords");
}

int KXExploreService::addAIKeywordsToMetadata(const KXExploreKey&, __KXMetaData*)
{
    return KX_NOT_BUILT("AI keywords");
}

int KXExploreService::extractMetadataImpl(const KXExploreKey&, int, __KXProgress*)
{
    return KX_NOT_BUILT("metadata extraction");
}

int KXExploreService::updateMetadata(KXExploreBaseItem*, int)
{
    return KX_NOT_BUILT("metadata extraction");
}

int KXExploreService::addAIKeywordsToPhoto(const KXExploreKey&)
{
    return KX_NOT_BUILT("AI keywords");
}
