#pragma once

#include "Platform/Foundation/CFBase.h"

#include <QByteArray>
#include <QKeySequence>
#include <QString>

class KXNDPresetWrapper;
class QMenu;
class QWidget;

/// Where the host stores the current shortcut style and the expand-all option.
class IKXShortcutSettings {
public:
    virtual ~IKXShortcutSettings() = default;
    /// Empty when none is stored.
    virtual QString shortcutStyleID() = 0;
    virtual void setShortcutStyleID(const QString& styleID) = 0;
    virtual bool shortcutExpandAll() = 0;
    virtual void setShortcutExpandAll(bool expandAll) = 0;
};

/// What the shortcut manager tells the styles manager when it registers with it.
struct KXStyleMgrSetupInfo {
    QString category;
    QString title;
    QByteArray settingsID; ///< Reverse-domain form.
    bool flag1 = true;
    bool flag2 = true;
    bool flag3 = true;
};

/// The owner of a kind of styles, which the styles manager consults.
class IKXStyleMgrDelegate {
public:
    virtual QString currentStyleID() = 0;
    virtual void setCurrentStyleID(const QString& styleID) = 0;
    /// The caller releases the data.
    virtual int createCurrentStyleData(CFDataRef& data) = 0;
    virtual bool isEqualWithCurrent(CFDataRef data) = 0;
    virtual bool isStyleVisibleToUser() = 0;
    virtual void updateStyleText(const QString& styleID, const QString& name, bool modified) = 0;
    virtual QString defaultStyleID() = 0;
};

/// The host's store of named styles, each kept as a preset record.
class IKXStylesMgr {
public:
    virtual ~IKXStylesMgr() = default;
    virtual void registerDelegate(IKXStyleMgrDelegate* delegate, KXStyleMgrSetupInfo& info) = 0;
    virtual int fillStylesMenu(QMenu* menu) = 0;
    virtual void setParentWidget(QWidget* parent) = 0;
    virtual bool isSaveStyleAction(const QString& actionID) = 0;
    virtual bool isSecondStyleAction(const QString& actionID) = 0;
    virtual bool isThirdStyleAction(const QString& actionID) = 0;
    virtual void doSaveStyle() = 0;
    virtual void doSecondStyleAction() = 0;
    virtual void doThirdStyleAction() = 0;
    virtual void storeStyle(KXNDPresetWrapper* style, bool flag) = 0;
    virtual void refreshStyles() = 0;
    /// The style's record, which the caller releases; null when there is no such style.
    virtual KXNDPresetWrapper* copyStyle(const QString& styleID) = 0;
};

/// Told of every key sequence that the shortcut manager changes on a registered object.
class IKXShortcutManagerListener {
public:
    virtual void shortcutChanged(const QKeySequence& oldSequence, const QKeySequence& newSequence) = 0;

protected:
    ~IKXShortcutManagerListener() = default;
};
