#pragma once

#include "Common/Shortcuts/IKXStylesMgr.h"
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

/// Told of every key sequence that the shortcut manager changes on a registered object.
class IKXShortcutManagerListener {
public:
    virtual void shortcutChanged(const QKeySequence& oldSequence, const QKeySequence& newSequence) = 0;

protected:
    ~IKXShortcutManagerListener() = default;
};
