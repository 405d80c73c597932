#pragma once

#include <QString>

#include <set>

class KXCoreStackDocCtrlr;

/// What the photo settings cache asks of the editing model about an open document: the photos that it and its layers
/// show. The cache lies below the editing model, so it reaches the document only through this; the editing model
/// provides the one answerer, set as the library loads.
///
/// Called on the thread that edits the document.
class IKXOpenDocumentPhotos {
public:
    virtual ~IKXOpenDocumentPhotos() = default;

    /// The answerer, or null where the library has none.
    static IKXOpenDocumentPhotos* instance();
    /// Set once, before any caller can ask.
    static void setInstance(IKXOpenDocumentPhotos* photos);

    /// The model IDs of the document and of each of its layers that has one; empty ones are left out.
    virtual std::set<QString> photoIDs(KXCoreStackDocCtrlr* document) = 0;
};
