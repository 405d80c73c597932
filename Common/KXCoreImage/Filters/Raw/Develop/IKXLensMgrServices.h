#pragma once

#include "Platform/Foundation/CFDictionary.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <string>

class KXExploreKey;
struct __KXMetaData;

/// What the lens manager asks of the services above it: the settings service keeps the override table as one hidden
/// preset and the lens-correction styles, and the catalog knows each photo's metadata. The lens manager lies below
/// both, so it reaches them only through this; the layer above the services provides the one implementation, set as
/// the library loads. While a service isn't running its calls answer `kKXErrNotReady`.
///
/// Any thread may call; `watchDeletions` calls back on the settings bus's thread.
class IKXLensMgrServices {
public:
    /// Hears the settings bus in this room's terms: for each batch of the bus's messages, the IDs of the presets that
    /// its deletion messages (kind 204) carry, in their order, and an empty list for a batch that deletes none.
    class DeletionListener {
    public:
        virtual ~DeletionListener() = default;
        virtual void message(const QList<QString>& deletedPresetIDs) = 0;
    };

    virtual ~IKXLensMgrServices() = default;

    /// The implementation, or null where the library has none.
    static IKXLensMgrServices* instance();
    /// Set once, before any caller can ask.
    static void setInstance(IKXLensMgrServices* services);

    /// Makes the table's hidden category of the plug-in's presets unless it exists.
    virtual int prepareTableStore(const std::string& pluginID) = 0;
    /// The stored table's document; empty when none is stored. A store that can't be read is an error.
    virtual int readTable(QByteArray& document) = 0;
    /// Replaces the stored table, a hidden preset of the category.
    virtual int writeTable(const std::string& pluginID, const QByteArray& document) = 0;
    /// The data of the style preset with this ID, which stands for the preset here; null for none, or on any failure.
    virtual CFDataPtr findStyleByIDCopy(const QString& styleID) = 0;
    /// Whether the settings service looked for the style and found none; false also when it couldn't look.
    virtual bool styleIsGone(const QString& styleID) = 0;
    /// Adds `listener`, which must outlive the services, as a listener of the settings service's bus.
    virtual void watchDeletions(DeletionListener* listener) = 0;
    /// The metadata of a catalog photo in the document library's form, for the caller to release.
    virtual int photoMetadataCopy(const KXExploreKey& key, __KXMetaData*& metadata) = 0;
};
