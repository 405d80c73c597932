#include "Common/KXServices/ExploreService/Service/KXExploreToolsForResultClient.h"

const QString KXExploreToolsForResultClient::kOrigin = QStringLiteral("KXExploreToolsForResultClient");

int KXExploreToolsForResultClient::search(const _tagKXExploreToolsSearchCriteria&, const KXQtPath&,
                                          std::vector<KXExploreDSPathResult>&)
{
    return kKXErrNotImplemented;
}

bool KXExploreToolsForResultClient::exists(const KXQtPath&)
{
    KX_NOT_BUILT("the catalog's tools for result clients");
    return false;
}

int KXExploreToolsForResultClient::add(const std::vector<KXExploreDSPathResult>&)
{
    return KX_NOT_BUILT("the catalog's tools for result clients");
}

int KXExploreToolsForResultClient::remove(const KXQtPath&, bool)
{
    return KX_NOT_BUILT("the catalog's tools for result clients");
}

int KXExploreToolsForResultClient::get(const std::vector<KXQtPath>&, bool, int, bool, bool,
                                       std::vector<KXExploreDSPathResult>& records)
{
    records.clear();
    return KX_NOT_BUILT("the catalog's tools for result clients");
}

int KXExploreToolsForResultClient::update(const std::vector<KXExploreDSPathResult>&, bool)
{
    return KX_NOT_BUILT("the catalog's tools for result clients");
}

bool KXExploreToolsForResultClient::needsUpdate(const KXExploreDSPathResult&)
{
    KX_NOT_BUILT("the catalog's tools for result clients");
    return false;
}

bool KXExploreToolsForResultClient::isVolumeOnline(const KXQtPath&)
{
    KX_NOT_BUILT("the catalog's tools for result clients");
    return false;
}

int KXExploreToolsForResultClient::addItemToResultList(const KXExploreKey&, bool, bool,
                                                       std::vector<KXExploreDSPathResult>&)
{
    return KX_NOT_BUILT("the catalog's tools for result clients");
}

int KXExploreToolsForResultClient::getFile(const KXQtPath&, std::vector<KXExploreDSPathResult>&)
{
    return KX_NOT_BUILT("the catalog's tools for result clients");
}

int KXExploreToolsForResultClient::getFolder(const KXQtPath&, bool, int, bool, bool,
                                             std::vector<KXExploreDSPathResult>&)
{
    return KX_NOT_BUILT("the catalog's tools for result clients");
}

int KXExploreToolsForResultClient::getNewOrExistingFolder(const KXQtPath&, KXExploreFolder*& folder)
{
    folder = nullptr;
    return KX_NOT_BUILT("the catalog's tools for result clients");
}

int KXExploreToolsForResultClient::updateExistingFolderOnAdd(const KXExploreKey&)
{
    return KX_NOT_BUILT("the catalog's tools for result clients");
}

int KXExploreToolsForResultClient::updateExplorerItem(const KXExploreDSPathResult&, bool)
{
    return KX_NOT_BUILT("the catalog's tools for result clients");
}

int KXExploreToolsForResultClient::renameExplorerItem(const KXExploreDSPathResult&)
{
    return KX_NOT_BUILT("the catalog's tools for result clients");
}
