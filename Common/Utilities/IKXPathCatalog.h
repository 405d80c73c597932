#pragma once

#include "Platform/Foundation/CFData.h"

#include <QString>

class KXQtPath;

/// What the path utilities and the bookmarks ask of the photo catalog. The utilities lie below the catalog service,
/// so they reach it only through this; the catalog service provides the one answerer, set as the library loads.
///
/// Each member may be called on any thread. It takes the catalog service for the length of the call, and answers
/// as a stopped catalog does while the service isn't running.
class IKXPathCatalog {
public:
    virtual ~IKXPathCatalog() = default;

    /// The answerer, or null where the library has no catalog.
    static IKXPathCatalog* instance();
    /// Set once, before any caller can ask.
    static void setInstance(IKXPathCatalog* catalog);

    /// Whether the catalog service runs now.
    virtual bool isRunning() const = 0;
    /// The camera that the metadata of the photo at `path` names. A photo whose metadata names none is catalogued
    /// now. No error and empty names for a photo that the catalog lacks, or whose file has gone.
    virtual int cameraOfPhoto(const KXQtPath& path, QString& make, QString& model) = 0;
    /// The file-access token stored with the photo at `path`; null for none, for an unknown photo or a stopped
    /// catalog.
    virtual CFDataPtr securityTokenOfPhoto(const KXQtPath& path) = 0;
    /// Stores `path`'s token with its catalog item, for the next start; a catalog that can't store it forgets it.
    virtual void storeSecurityToken(const KXQtPath& path) = 0;
};
