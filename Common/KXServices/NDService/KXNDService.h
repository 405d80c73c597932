#pragma once

#include "Common/KXServices/NDService/KXMessageBus.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Foundation/CFBase.h"

#include <QString>

#include <string>
#include <vector>

/// What a preset or a category is for.
enum KXNDUsage : uint32_t {
    kKXNDUsageNone = 0,
    kKXNDUsagePhotoSettings = 1,
    kKXNDUsagePreset = 2,
    kKXNDUsageStyle = 3,
    kKXNDUsageSearch = 4,
    kKXNDUsageLensCorrectionOverride = 6,
};

/// A message of the settings bus.
struct KXNDServiceMsg {
    enum Type : int { kKXNDMsgPresetDeleted = 204 };

    int type = 0;
    std::string presetUuid;
};

/// A category of presets.
class KXNDPresetCategory : public CBaseCore {
public:
    KXNDUsage usage = kKXNDUsageNone;
    QString name;
    QString type;
    bool visibleToUser = true;
    std::vector<std::string> pluginIDs;

    const std::string& uuid() const { return mUuid; }

private:
    std::string mUuid;
};

/// A preset, a style or a photo's settings: a settings blob with what describes it.
class KXNDPresetWrapper : public CBaseCore {
public:
    void setUsage(KXNDUsage usage) { mUsage = usage; }
    void setFactory(bool factory) { mFactory = factory; }
    void setName(const QString& name) { mName = name; }
    void setVisibleToUser(bool visible) { mVisibleToUser = visible; }
    void setData(CFDataRef data, bool) { mData = CFDataPtr::retain(data); }
    void addCategoryMembership(const std::string& uuid) { mCategories.push_back(uuid); }
    void setPluginID(const std::vector<std::string>& ids) { mPluginIDs = ids; }
    void setUUID(const std::string& uuid) { mUuid = uuid; }

    CFDataRef data() const { return mData.get(); }
    const std::string& uuid() const { return mUuid; }
    const QString& name() const { return mName; }
    bool factory() const { return mFactory; }

private:
    KXNDUsage mUsage = kKXNDUsageNone;
    bool mFactory = false;
    QString mName;
    bool mVisibleToUser = true;
    CFDataPtr mData;
    std::vector<std::string> mCategories;
    std::vector<std::string> mPluginIDs;
    std::string mUuid;
};

/// The settings and presets service. It is not part of this library yet: there is no instance, and every operation
/// reports that it isn't built.
class KXNDService : public CBaseCore {
public:
    using Listener = KXMessageBus<KXNDServiceMsg>::IKXMessageBusListener<KXNDServiceMsg>;

    /// Null while the service isn't running.
    static KXSharedPtrCpp<KXNDService> sharedInstanceAddRef();

    int getCategoryCopy(KXNDUsage usage, const QString& type, const std::string& pluginID,
                        KXSharedPtrCpp<KXNDPresetCategory>& category);
    int saveCategory(KXNDPresetCategory* category, const QString& name);
    int getPresetCopy(const std::string& uuid, KXSharedPtrCpp<KXNDPresetWrapper>& preset);
    int savePreset(KXNDPresetWrapper* preset, bool flag, const QString& name);
    void addListener(Listener* listener);
    /// Tells the service that a photo's settings sidecar has gone from the disk.
    int sidecarDeleted(const KXQtPath& sidecar);
};
