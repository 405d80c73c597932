#pragma once

#include "Common/Utilities/KXQtPath.h"

struct __KXProduct;

/// What the host tells the component manager about the product and its folders.
struct KXComponentMgrConfig {
    /// Not owned.
    __KXProduct* product = nullptr;
    /// Identify the product to the component server, and key its manifest in the database.
    QString productName;
    QString productBranch;
    QString productVersion;
    /// Talks to the local development server instead of the production one.
    bool useLocalServer = false;
    KXQtPath databaseFolder;
    /// Where application data and lens profiles are installed.
    KXQtPath assetFolder;
    KXQtPath factoryExtrasFolder;
    KXQtPath userPresetsFolder;
    KXQtPath factoryPresetsFolder;
    /// Downloaded package files.
    KXQtPath packageCacheFolder;
    /// Where factory extras go when `factoryExtrasFolder` can't be written.
    KXQtPath alternateExtrasFolder;
    /// Above 0, some operations log more.
    int logLevel = 0;
};
