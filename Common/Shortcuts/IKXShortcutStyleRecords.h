#pragma once

#include "Platform/Foundation/CFData.h"

#include <QString>

#include <functional>
#include <memory>

class IKXStylesMgr;
class KXNDPresetWrapper;

/// A style of the host's style store, as the shortcut manager reads it.
struct KXShortcutStyleRecord {
    QString name;
    CFDataPtr data;
    bool factory = false;
    /// The store's own record that these were read from, which `updateStyle` writes back. Opaque here.
    std::shared_ptr<KXNDPresetWrapper> record;
};

/// What the shortcut manager asks of the settings service about its styles, which the host's style store hands out as
/// settings records. The settings service lies above the shortcuts, so they reach it only through this; the service
/// provides the one answerer, set as the library loads.
///
/// Each member may be called on any thread that may call the store.
class IKXShortcutStyleRecords {
public:
    virtual ~IKXShortcutStyleRecords() = default;

    /// The answerer, or null where the library has no settings service.
    static IKXShortcutStyleRecords* instance();
    /// Set once, before any caller can ask.
    static void setInstance(IKXShortcutStyleRecords* records);

    /// The store's style; `kKXErrNotFound` when it has none of that identifier.
    virtual int readStyle(IKXStylesMgr& store, const QString& styleID, KXShortcutStyleRecord& style) = 0;
    /// Gives the record that `readStyle` read new data and hands it back to the store to keep.
    virtual int updateStyle(IKXStylesMgr& store, const KXShortcutStyleRecord& style, CFDataRef data) = 0;
    /// Takes the store's style once, gives it the data that `makeData` makes then, and saves it with the settings
    /// service. `kKXErrNotFound` when the store has no such style (`makeData` isn't called), `makeData`'s own failure,
    /// or `kKXErrNotReady` while the service isn't running.
    virtual int saveStyle(IKXStylesMgr& store, const QString& styleID,
                          const std::function<int(CFDataPtr& data)>& makeData)
        = 0;
};
