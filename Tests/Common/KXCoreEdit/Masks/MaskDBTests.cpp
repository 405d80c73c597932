/*
 * Checks that a mask registry lets the first definition of a class ID or mask ID win, and that its
 * menu has the same 15 entries with a few masks registered or none.
 */
#include "Common/KXCoreEdit/Masks/KXCoreStackMaskDB.h"

#include <gtest/gtest.h>

TEST(MaskDB, FirstDefinitionAndFirstClassIDWin)
{
    KXCoreStackMaskDB db;
    db.add(KXCoreStackMaskDef("Linear Gradient", "mask_bundle_id_bug", KXCoreStackMaskDB::kMaskIDLinearGradient,
                              KXCoreStackMaskCompositeOps(7)));
    db.add(KXCoreStackMaskDef("Radial Gradient", "mask_bundle_id_bug", KXCoreStackMaskDB::kMaskIDRadialGradient,
                              KXCoreStackMaskCompositeOps(7)));
    // This definition repeats a mask ID under another class ID: the class ID can be looked up, but
    // the menu still shows the name of the first definition.
    db.add(KXCoreStackMaskDef("Other", "mask_bundle_id_other", KXCoreStackMaskDB::kMaskIDLinearGradient, {}));
    EXPECT_EQ(db.classIDToMaskID("mask_bundle_id_bug"), KXCoreStackMaskDB::kMaskIDLinearGradient);
    EXPECT_EQ(db.classIDToMaskID("mask_bundle_id_other"), KXCoreStackMaskDB::kMaskIDLinearGradient);
    // The lookup is case-sensitive, and an ID that isn't found gives the none value, as an empty
    // one does.
    EXPECT_EQ(db.classIDToMaskID("MASK_BUNDLE_ID_BUG"), kKXCoreStackMaskIDNone);
    EXPECT_EQ(db.classIDToMaskID(""), kKXCoreStackMaskIDNone);

    const std::vector<KXCoreStackMaskDef> menu = db.moreMenuDefs();
    ASSERT_EQ(menu.size(), 15u);
    EXPECT_EQ(menu[9].name, "Linear Gradient");
    EXPECT_EQ(menu[10].name, "Radial Gradient");
    EXPECT_EQ(menu[10].supportedCompositeOps, KXCoreStackMaskCompositeOps(7));
}

TEST(MaskDB, EmptyRegistryMenuHoldsOnlySeparators)
{
    KXCoreStackMaskDB db;
    const std::vector<KXCoreStackMaskDef> menu = db.moreMenuDefs();
    ASSERT_EQ(menu.size(), 15u);
    for (const KXCoreStackMaskDef& definition : menu) {
        EXPECT_EQ(definition.maskID, kKXCoreStackMaskIDNone);
        EXPECT_TRUE(definition.name.isEmpty());
        EXPECT_TRUE(definition.classID.isEmpty());
        EXPECT_FALSE(definition.supportedCompositeOps);
    }
}
