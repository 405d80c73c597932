#pragma once

#include "Platform/Foundation/CFBase.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <map>

class IKXNodeCreateDelegate;
class KXConfigBundle;
class KXConfigItem;
class KXConfigModel;

/// The process's configuration: the host's defaults, overlaid with the user's "KXConfig.json".
///
/// A service reads its bundle in a static `loadConfig`, which it also registers as a callback. Any thread may read and
/// register. The host initializes, sets and saves on one thread, at times when no service is starting.
class KXConfig : public CBaseCore {
public:
    using Callback = void (*)(KXConfig*);

    /// Borrowed, and never destroyed.
    static KXConfig* sharedInstance();

    KXConfig();
    ~KXConfig() override;

    /// Loads the Qt resource ":/PriskLayers/KXConfig", which the host supplies, and then the values of the user's
    /// file, unless that is damaged or of another version.
    int initialize(CFStringRef productName);

    // A missing bundle gives `kKXErrNotFound` and leaves `value` alone. An item that is missing or of another kind is
    // no failure: it reads as false, 0 or empty, and isn't set.
    int valueBool(const QString& bundle, const QString& key, bool& value) const;
    int valueInt(const QString& bundle, const QString& key, int& value) const;
    int valueFloat(const QString& bundle, const QString& key, float& value) const;
    int valueString(const QString& bundle, const QString& key, QString& value) const;

    // Services see a new value only after `save` or `broadcastConfigChange`.
    int setValueBool(const QString& bundle, const QString& key, bool value);
    int setValueInt(const QString& bundle, const QString& key, int value);
    int setValueFloat(const QString& bundle, const QString& key, float value);
    int setValueString(const QString& bundle, const QString& key, QString& value);

    /// Items and bundles are borrowed, and null when there is none.
    KXConfigItem* configItem(const QString& bundle, const QString& key) const;
    unsigned bundleCount() const;
    KXConfigBundle* bundleAtIndex(unsigned index) const;

    /// The model as an indented JSON document. Always 0: a node that fails logs it, and the document ends where it
    /// stopped.
    int createArchive(IKXNodeCreateDelegate* delegate, QByteArray& archive) const;
    /// Replaces the user's file atomically and then tells the services. A failure is a `QFileDevice::FileError`.
    int save();

    /// Registering the same pair again changes nothing.
    int registerCallback(const QString& name, Callback callback);
    /// Calls the callbacks on this thread, by name and then in the order of registration, with no lock held.
    void broadcastConfigChange();

private:
    KXConfigBundle* findBundle(const QString& name) const;
    /// Calls `access` with the bundle, or fails.
    template <class Access>
    int withBundle(const QString& name, Access access) const;
    void overlayUserFile();

    const KXSharedPtrCpp<KXConfigModel> mModel;
    QString mUserFile;

    QMutex mCallbackLock;
    std::multimap<QString, Callback> mCallbacks; // Guarded by `mCallbackLock`.
};
