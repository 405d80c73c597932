#pragma once

#include "Common/Utilities/KXSecretStore.h"

/// The sync keeps its secrets in the library's one secret store.
using KXCloudConnectSecretStore = KXSecretStore;
