#include "Common/KXCoreImage/Filters/Raw/Develop/KXLensMgr.h"
#include "Common/KXServices/NDService/KXNDUuid.h"
#include "Tests/Common/KXServices/NDService/NDServiceFixture.h"

namespace {

/// Opens the lens manager's table to the test.
class LensManager : public KXLensMgr {
public:
    using KXLensMgr::createStyleFromStyleID;
    using KXLensMgr::findStyleByIDCopy;
    using KXLensMgr::loadUserLensOverrides;
    using KXLensMgr::mOverrides;
    using KXLensMgr::saveUserLensOverrides;

    static LensManager& shared() { return static_cast<LensManager&>(*sharedInstance()); }
};

class LensOverrideStore : public NDServiceFixture {
protected:
    void TearDown() override
    {
        LensManager::shared().mOverrides.clear();
        NDServiceFixture::TearDown();
    }

    std::string saveStyle()
    {
        auto style
            = makeSettings(R"(<plist version="1.0"><dict><key>Distortion</key><real>0.25</real></dict></plist>)");
        style->setUsage(kKXNDUsagePreset);
        EXPECT_OK(service->savePreset(style.get(), false, {}));
        return style->uuid();
    }
};

} // namespace

TEST_F(LensOverrideStore, TheTableLivesInTheSettingsServiceAndLosesDeletedStyles)
{
    LensManager& manager = LensManager::shared();
    ASSERT_OK(manager.initialize());
    const QString kept = QString::fromStdString(saveStyle());
    const QString deleted = QString::fromStdString(saveStyle());
    const QString gone = QString::fromStdString(KXNDCreateUuid()); // a style ID that names nothing the service has
    manager.mOverrides = {{"Sigma-17-70mm", kept}, {"Tamron-28-75mm", deleted}, {"Old-lens", gone}};
    ASSERT_OK(manager.saveUserLensOverrides());
    const std::map<QString, QString> saved = manager.mOverrides;
    manager.mOverrides.clear();
    ASSERT_OK(manager.loadUserLensOverrides());
    EXPECT_EQ(manager.mOverrides, saved);

    // A style that the service doesn't have is reconciled away; one that it deletes goes as the bus tells.
    ASSERT_OK(manager.reconcileOverrides());
    EXPECT_EQ(manager.mOverrides.count("Old-lens"), 0u);
    // Only a deletion takes a style's overrides: another message naming it leaves them.
    KXNDServiceMsg other;
    other.kind = KXNDServiceMsg::kKXNDMsgPresetSaved;
    other.uuid = deleted.toStdString();
    service->sendMessage(other);
    service->flushMessages();
    EXPECT_EQ(manager.mOverrides.size(), 2u);
    ASSERT_OK(service->deletePreset(deleted.toStdString(), false, {}));
    service->flushMessages();
    EXPECT_EQ(manager.mOverrides, (std::map<QString, QString> {{"Sigma-17-70mm", kept}}));
    manager.mOverrides.clear();
    ASSERT_OK(manager.loadUserLensOverrides());
    EXPECT_EQ(manager.mOverrides.count("Old-lens"), 0u) << "the reconciled table was saved";
    EXPECT_EQ(manager.overrideStyleIDWithLens("Sigma", "17-70mm"), kept);

    // A style is looked up by its ID, and read as the settings that its data holds.
    const CFDataPtr style = manager.findStyleByIDCopy(kept);
    ASSERT_TRUE(style);
    EXPECT_TRUE(style->toQByteArray().contains("Distortion"));
    const CFDictionaryPtr settings = manager.createStyleFromStyleID(kept);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->get<float>(CFSTR("Distortion")), 0.25f);
    EXPECT_FALSE(manager.findStyleByIDCopy(gone));
    EXPECT_FALSE(manager.createStyleFromStyleID(deleted));
}
