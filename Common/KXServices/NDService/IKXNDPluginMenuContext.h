#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <functional>
#include <string>

class IKXNDProgressProvider;
class IKXPreferences;
class QUndoCommand;
class QWidget;

/// What a menu item shows: enabled, and a text that replaces the item's own when it isn't empty.
struct KXNDMenuItemState {
    int enabled = 0;
    QString text;
};

/// The editor's side of the settings menu, which the host implements. The GUI thread only.
class IKXNDPluginMenuContext {
public:
    using Handler = std::function<void()>;
    using States = QMap<int, KXNDMenuItemState*>;

    virtual ~IKXNDPluginMenuContext() = default;

    virtual void selectedPhotos(QList<QString>& photos) = 0;
    virtual void currentPhoto(QString& photo) = 0;
    virtual QWidget* parentWidget() = 0;
    /// Runs the command through the editor's undo stack, which takes it over.
    virtual void executeCommand(QUndoCommand* command) = 0;
    /// Borrowed.
    virtual IKXNDProgressProvider* progressProvider() = 0;
    /// With a reference for the caller.
    virtual IKXPreferences* preferences() = 0;
    virtual std::string currentPresetUUID() = 0;
    virtual void fillMenuItemStates(States& states) = 0;
    virtual void fillMenuItemAvailability(States& states) = 0;

    // The item's own action; empty when the host has none.
    virtual Handler resetAllSettingsHandler() = 0;
    virtual Handler resetDevelopSettingsHandler() = 0;
    virtual Handler resetEffectsSettingsHandler() = 0;
    virtual Handler resetSkySettingsHandler() = 0;
    virtual Handler resetFacettaSettingsHandler() = 0;
    virtual Handler resetRetouchingHandler() = 0;
    virtual Handler resetLocalAdjustmentsHandler() = 0;
    virtual Handler resetLiquifyHandler() = 0;
    virtual Handler resetCropHandler() = 0;
    virtual Handler copySettingsHandler() = 0;
    virtual Handler pasteSettingsHandler() = 0;
    virtual Handler pasteSettingsFromPreviousEditHandler() = 0;
    virtual Handler syncSettingsHandler() = 0;
    virtual Handler syncAllSettingsHandler() = 0;
    virtual Handler createVersionHandler() = 0;
    virtual Handler saveSettingsAsPresetHandler() = 0;
    virtual Handler updatePresetHandler() = 0;
    virtual Handler deletePresetHandler() = 0;
    virtual Handler renamePresetHandler() = 0;
    virtual Handler importPresetHandler() = 0;
    virtual Handler exportPresetHandler() = 0;
};
