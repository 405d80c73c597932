#pragma once

#include "Common/KXServices/ExploreService/Items/KXExploreKey.h"
#include "Common/KXServices/ExploreService/Vocabulary/IKXExploreToolsForFilter.h"
#include "Platform/Core/KXSharedPtr.h"

#include <functional>
#include <vector>

class IKXExploreToolsForUpgrade;
class KXExploreLevelDB;
class KXExploreService;
struct __KXProgress;

/// The steps that bring an older catalog's store up to the current schema, in the order in which they run.
namespace KXExploreUpgradeSteps {

struct Context {
    KXExploreLevelDB* database = nullptr;
    KXExploreService* service = nullptr;
    IKXExploreToolsForUpgrade* tools = nullptr;
    std::vector<KXExploreKey>* changedKeys = nullptr; ///< Receives the keys of the items that a step changed.
    __KXProgress* progress = nullptr;
};

struct Step {
    /// The step runs on stores whose schema is older than this.
    int runsBelow = 0;
    /// The schema that the store has once the step is done. Two steps share the last version before 8, so the first of
    /// them records one less, and runs again if the second fails.
    int reaches = 0;
    std::function<int(const Context&)> run;
};

const std::vector<Step>& steps();

} // namespace KXExploreUpgradeSteps

/// What every step shares: the store that it upgrades, and the progress that it reports, which it holds.
class KXExploreUpgradeStep {
public:
    explicit KXExploreUpgradeStep(KXExploreLevelDB* database)
        : mDatabase(database)
    {
    }
    void setProgress(__KXProgress* progress);

    /// What a step's searches ask of the catalog service, for a store that the service hasn't opened yet: every volume
    /// is online and every guid local, the items found belong to the caller, and nothing is looked up. A step makes
    /// one on its stack for the length of its searches.
    class SearchTools : public IKXExploreToolsForFilter {
    public:
        bool isVolumeOnline(const KXQtPath&) override { return true; }
        int registerItem(KXExploreBaseItem*&, bool& added) override
        {
            added = true;
            return kKXNoError;
        }
        void makePath(const KXExploreKey&, KXQtPath&) override {}
        bool isLocal(const QString&) override { return true; }
        int keyForGuid(const QString&, KXExploreKey&) override { return kKXErrNotImplemented; }
        int getNDESettings(const QString&, int&) override { return kKXErrNotImplemented; }
        KXExploreObjectCache* getCache() override { return nullptr; }
    };

protected:
    KXExploreUpgradeSteps::Context context(KXExploreService* service = nullptr,
                                           IKXExploreToolsForUpgrade* tools = nullptr,
                                           std::vector<KXExploreKey>* keys = nullptr) const;

private:
    KXExploreLevelDB* mDatabase;
    KXSharedPtrC<__KXProgress> mProgress;
};

/// Fills the index of guids.
class KXExplore121Upgrade : public KXExploreUpgradeStep {
public:
    class ToolsForFilter final : public SearchTools {};
    using KXExploreUpgradeStep::KXExploreUpgradeStep;
    int upgrade();
};

/// Moves the flat keywords into the keyword paths.
class KXExplore135Upgrade : public KXExploreUpgradeStep {
public:
    using KXExploreUpgradeStep::KXExploreUpgradeStep;
    int upgrade();
};

/// Makes the keywords of photos, versions and videos name the catalog's paths.
class KXExplore1351Upgrade : public KXExploreUpgradeStep {
public:
    class ToolsForFilter final : public SearchTools {};
    using KXExploreUpgradeStep::KXExploreUpgradeStep;
    int upgrade();
};

/// Keys from paths, one object for each file, and every link moved to the new keys.
class KXExplore1501Upgrade : public KXExploreUpgradeStep {
public:
    class ToolsForFilter final : public SearchTools {};
    using KXExploreUpgradeStep::KXExploreUpgradeStep;
    int upgrade(KXExploreService* service, IKXExploreToolsForUpgrade* tools, std::vector<KXExploreKey>& keys);
};

/// Versions into their originals' folders.
class KXExplore151Upgrade : public KXExploreUpgradeStep {
public:
    class ToolsForFilter final : public SearchTools {};
    using KXExploreUpgradeStep::KXExploreUpgradeStep;
    int upgrade(KXExploreService* service, IKXExploreToolsForUpgrade* tools, std::vector<KXExploreKey>& keys);
};

/// The make and tier of some RAW photos, read again from their files.
class KXExplore1601PatchUpgrade : public KXExploreUpgradeStep {
public:
    class ToolsForFilter final : public SearchTools {};
    using KXExploreUpgradeStep::KXExploreUpgradeStep;
    int upgrade(KXExploreService* service, IKXExploreToolsForUpgrade* tools, std::vector<KXExploreKey>& keys);
};

/// Numbers for the classifiers' labels that were stored by name.
class KXExplore175Upgrade : public KXExploreUpgradeStep {
public:
    class ToolsForFilter final : public SearchTools {};
    using KXExploreUpgradeStep::KXExploreUpgradeStep;
    int upgrade(KXExploreService* service, IKXExploreToolsForUpgrade* tools, std::vector<KXExploreKey>& keys);
};
