#pragma once

#include "Platform/Foundation/CFBase.h"

#include <QString>

#include <string>

class KXNDPresetWrapper;
class QMenu;
class QWidget;

/// What a client of the host's style store says of itself when it registers. The flags are the host's to read.
struct KXStyleMgrSetupInfo {
    QString name;
    QString displayName;
    std::string identifier; ///< Reverse-domain form.
    bool flag1 = true;
    bool flag2 = true;
    bool flag3 = true;
};

/// A client of the host's style store, which the store asks for its current state.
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

/// The host's store of named styles, each kept as a settings record whose blob is the client's state and whose name
/// is the style's title. The library has no implementation.
class IKXStylesMgr {
public:
    virtual ~IKXStylesMgr() = default;
    virtual void registerDelegate(IKXStyleMgrDelegate* delegate, const KXStyleMgrSetupInfo& info) = 0;
    virtual int buildStylesMenu(QMenu* menu) = 0;
    virtual void setParentWidget(QWidget* parent) = 0;
    virtual bool isSaveStyleAction(const QString& actionID) = 0;
    virtual bool isSecondStyleAction(const QString& actionID) = 0;
    virtual bool isThirdStyleAction(const QString& actionID) = 0;
    virtual void saveStyle() = 0;
    virtual void runSecondStyleAction() = 0;
    virtual void runThirdStyleAction() = 0;
    virtual void updateStyle(KXNDPresetWrapper* style, bool flag) = 0;
    virtual void stylesChanged() = 0;
    /// The style's record, which the caller releases; null when there is no such style.
    virtual KXNDPresetWrapper* getStyleCopy(const QString& styleID) = 0;
};
