#pragma once

#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/Utilities/IKXPreferences.h"
#include "Platform/Core/KXSharedPtr.h"

#include <QList>
#include <QUndoCommand>

#include <map>
#include <string>
#include <vector>

class QWidget;

/// Deletes a stored preset and its file. Can't be undone: it marks itself obsolete once it ran.
class KXNDUndoCmdDeletePreset final : public QUndoCommand {
public:
    explicit KXNDUndoCmdDeletePreset(const std::string& uuid);
    void redo() override;
    void undo() override {}

private:
    std::string mUuid;
};

/// Asks for a file and writes a copy of the preset there; remembers the folder in the host's preferences. The GUI
/// thread only: it shows a file dialog.
class KXNDUndoCmdExportPreset final : public QUndoCommand {
public:
    /// Retains the preferences, which may be null; the parent is borrowed.
    KXNDUndoCmdExportPreset(const std::string& uuid, IKXPreferences* preferences, QWidget* parent);
    void redo() override;
    void undo() override {}
    int result() const { return mResult; }
    /// Where the export goes; by default the user is asked. An empty answer is a cancel.
    std::function<QString(QWidget*, const QString& proposed, const QString& filter)> askForFile;

protected:
    int doExport();

private:
    std::string mUuid;
    KXSharedPtrCpp<IKXPreferences> mPreferences;
    QWidget* mParent;
    QString mFilter;
    int mResult = 0;
};

/// Hides or shows preset categories. Hiding takes the hidden categories' presets out of the favourites, and its undo
/// puts them back.
class KXNDUndoCmdHideUnhidePresetCategory final : public QUndoCommand {
public:
    /// An unhide command of no categories shows every category that the user hid.
    KXNDUndoCmdHideUnhidePresetCategory(QList<std::string> categories, bool hide);
    void redo() override;
    void undo() override;
    void doIt() { redo(); }
    int result() const { return mResult; }

protected:
    bool weAreAnUnHideCommand() const { return !mHide; }
    int hideUnhideAPresetCategory(std::string uuid, bool hide);
    int hideUnhideAllPresetCategory(const QList<std::string>& categories, bool hide);
    void findCategoriesToUnhide();
    void getFavoriteCategoryInfo(QString& name, std::string& uuid);
    void saveHiddenFavorites();
    void restoreHiddenFavorites();

private:
    QList<std::string> mCategories;
    bool mHide;
    int mResult = 0;
    QString mFavoritesName;
    std::string mFavoritesUuid;
    std::map<std::string, QList<std::string>> mHiddenFavorites;
};

/// Renames a preset. Marks itself obsolete once it ran.
class KXNDUndoCmdRenamePreset final : public QUndoCommand {
public:
    KXNDUndoCmdRenamePreset(const std::string& uuid, const QString& name);
    void redo() override;
    void undo() override;
    int result() const { return mResult; }

    static int getPresetNameAndUsage(const std::string& uuid, QString& name, KXNDUsage& usage);
    static int setPresetName(const std::string& uuid, const QString& name);

private:
    std::string mUuid;
    QString mNewName;
    QString mOldName;
    int mResult = 0;
};

/// Renames a preset category; undo and redo swap the two names.
class KXNDUndoCmdRenamePresetCategory final : public QUndoCommand {
public:
    KXNDUndoCmdRenamePresetCategory(std::string uuid, const QString& name);
    void redo() override;
    void undo() override;
    int result() const { return mResult; }

    static int getCategoryName(std::string uuid, QString& name);

protected:
    int renameCategory(const QString& apply, QString& previous);

private:
    std::string mUuid;
    int mResult = 0;
    QString mApply;
    QString mOther;
};

/// Saves the current settings as a new preset of a category. Marks itself obsolete once it ran.
class KXNDUndoCmdSaveSettings final : public QUndoCommand {
public:
    /// Retains the data; an empty uuid lets the record make its own.
    KXNDUndoCmdSaveSettings(const QString& name, const std::vector<std::string>& types, const std::string& categoryUuid,
                            CFDataRef data, const std::string& presetUuid);
    void redo() override;
    void undo() override {}
    static QString tr(const char* text);

private:
    QString mName;
    std::vector<std::string> mTypes;
    std::string mCategoryUuid;
    CFDataPtr mData;
    std::string mPresetUuid;
};
