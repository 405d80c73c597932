/*
 * Checks bundle definitions, the registry that holds them, and a small list of document view
 * entries. JSON text is loaded into a definition, whose fields show how wrong types, missing keys
 * and repeated loads are handled. The registry tests pass definitions in singly, as JSON documents
 * or from another registry, then look them up by class ID or list them by name. Reference counts
 * and pointer comparisons show that definitions are shared between registries and released when
 * replaced.
 */
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfo.h"
#include "Common/KXCoreEdit/Bundles/KXCoreStackBundleInfoMgr.h"
#include "Common/KXCoreEdit/Bundles/PCDocViewInfos.h"
#include "Platform/Core/KXErrors.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

QJsonObject object(const char* json)
{
    // Text that does not parse, or that is not an object at the top level, gives an empty object
    // here. A mistake in a test's JSON therefore shows up as missing keys in load, not as a parse
    // error.
    return QJsonDocument::fromJson(json).object();
}

KXSharedPtrCpp<KXCoreStackBundleInfo> loaded(const char* json, int expected = kKXNoError)
{
    auto info = KXMakeShared<KXCoreStackBundleInfo>();
    // The definition is returned even when load fails as expected, so that a caller can look at
    // what was read before the failure.
    EXPECT_EQ(info->load(object(json)), expected) << json;
    return info;
}

QStringList classIDs(const std::vector<KXCoreStackBundleInfo*>& infos)
{
    QStringList ids;
    for (const KXCoreStackBundleInfo* info : infos)
        ids << info->bundleClassID();
    return ids;
}

} // namespace

TEST(BundleInfo, NewAndMinimalDefinitionsHoldTheDefaults)
{
    // A definition that was never loaded and one loaded with just the two required keys must look
    // the same.
    for (const auto& info :
         {KXMakeShared<KXCoreStackBundleInfo>(), loaded(R"({"filters": [], "bundle_class_id": "bundle_x"})")}) {
        EXPECT_TRUE(info->bundleName().isEmpty());
        EXPECT_TRUE(info->filterNames().isEmpty());
        EXPECT_TRUE(info->bundleKeywords().isEmpty());
        EXPECT_EQ(info->renderWeight(), 0);
        EXPECT_EQ(info->displayWeight(), 0);
        EXPECT_FALSE(info->permanent() || info->singleUse() || info->blendingOptions() || info->editableName()
                     || info->empty());
        EXPECT_EQ(info->filterClass(), KXCoreStackBundleInfo::kUnknown);
    }
}

TEST(BundleInfo, LoadConvertsValuesAsTheFormatSays)
{
    const auto info = loaded(R"({"filters": ["A", 3, "B"], "bundle_class_id": "bundle_x", "bundle_name": "X",
        "bundle_keywords": ["k"], "render_weight": 3.0, "display_weight": 2.5, "permanent": true,
        "single_use": 1, "blending_options": "true", "empty": true, "category_type": 7, "thumbnail_copyright": "c"})");
    // An entry of the wrong type becomes an empty string and keeps its place, so the list still
    // has three names.
    EXPECT_EQ(info->filterNames(), QList<QString>({"A", "", "B"}));
    EXPECT_EQ(info->bundleName(), "X");
    EXPECT_EQ(info->bundleKeywords(), QList<QString>({"k"}));
    // A number is accepted when it is whole: 3.0 gives 3, while 2.5 is not rounded or cut but
    // gives the default 0.
    EXPECT_EQ(info->renderWeight(), 3);
    EXPECT_EQ(info->displayWeight(), 0);
    EXPECT_TRUE(info->permanent());
    // Only a real JSON boolean counts. The number 1 and the string "true" both read as false, and
    // in the same way the number 7 gives an empty category type.
    EXPECT_FALSE(info->singleUse());
    EXPECT_FALSE(info->blendingOptions());
    EXPECT_TRUE(info->empty());
    EXPECT_EQ(info->categoryType(), "");
    EXPECT_EQ(info->thumbnailCopyright(), "c");
    // 4294967296 is 2 to the power of 32, too large for a 32-bit int, and reads as 0.
    EXPECT_EQ(loaded(R"({"filters": [], "bundle_class_id": "b", "render_weight": 4294967296})")->renderWeight(), 0);
}

TEST(BundleInfo, LoadNeedsFiltersAndAClassID)
{
    const auto withoutClass = loaded(R"({"filters": ["A"], "bundle_name": "N"})", kKXErrNotFound);
    EXPECT_EQ(withoutClass->filterNames(), QList<QString>({"A"})); // What was read before stays.
    EXPECT_EQ(withoutClass->bundleName(), "N");
    // The other required key is missing here; the expectation is inside loaded, so the result is
    // not needed.
    loaded(R"({"bundle_class_id": "b"})", kKXErrNotFound);
    // Null counts as present.
    EXPECT_EQ(loaded(R"({"filters": null, "bundle_class_id": null})")->bundleClassID(), "");
}

TEST(BundleInfo, ListsAreAppendedToAndKeepDuplicates)
{
    auto info = KXMakeShared<KXCoreStackBundleInfo>();
    const QJsonObject json = object(R"({"filters": ["A"], "bundle_class_id": "b", "bundle_keywords": ["k"]})");
    ASSERT_EQ(info->load(json), kKXNoError);
    // Loading twice does not start afresh. The lists grow to two entries each, and addFilter then
    // adds a third "A" to the filters alone.
    ASSERT_EQ(info->load(json), kKXNoError);
    info->addFilter("A");
    EXPECT_EQ(info->filterNames(), QList<QString>({"A", "A", "A"}));
    EXPECT_EQ(info->bundleKeywords(), QList<QString>({"k", "k"}));
}

TEST(BundleInfo, FilterClassNames)
{
    EXPECT_EQ(KXCoreStackBundleInfo::filterClassName(KXCoreStackBundleInfo::kLandscape), "Landscape");
    // Values outside the named classes, above or below, must give a name and not read past a
    // table.
    EXPECT_EQ(KXCoreStackBundleInfo::filterClassName(KXCoreStackBundleInfo::KXCoreFilterClassEnum(5)), "Unknown");
    EXPECT_EQ(KXCoreStackBundleInfo::filterClassName(KXCoreStackBundleInfo::KXCoreFilterClassEnum(-1)), "Unknown");
}

TEST(BundleInfoMgr, RegistersDocumentsUntilTheFirstFailure)
{
    struct Case {
        const char* text;
        int status;
        QStringList registered;
    };
    // An empty array or an object registers nothing and is no error, while an unclosed array is a
    // bad parameter. In the fourth case "a" stays registered, the entry without a class ID stops
    // the run, and "c" is never reached. The last case shows that "a" and "A" are two separate
    // IDs.
    const Case cases[] {
        {"[]", kKXNoError, {}},
        {"{}", kKXNoError, {}},
        {"[", kKXErrBadParam, {}},
        {R"([{"filters": [], "bundle_class_id": "a"}, {"filters": []}, {"filters": [], "bundle_class_id": "c"}])",
         kKXErrNotFound,
         {"a"}},
        {R"([{"filters": [], "bundle_class_id": "a"}, {"filters": [], "bundle_class_id": "A"}])",
         kKXNoError,
         {"A", "a"}},
    };
    for (const Case& each : cases) {
        // A new registry for each case, so that nothing registered earlier can be found.
        auto mgr = KXMakeShared<KXCoreStackBundleInfoMgr>();
        EXPECT_EQ(mgr->registerBundleInfo(each.text), each.status) << each.text;
        QStringList ids;
        for (const QString& id : {"a", "A", "c"})
            if (mgr->find(id))
                ids << id;
        // The lookups run in the order a, A, c, but sorting by code unit puts "A" before "a", as
        // the expected lists are written.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, each.registered) << each.text;
    }
    // No text, no definition and no registry are nothing to read from.
    auto mgr = KXMakeShared<KXCoreStackBundleInfoMgr>();
    EXPECT_EQ(mgr->registerBundleInfo(static_cast<const char*>(nullptr)), kKXErrBadParam);
    // The casts choose the overload; a plain nullptr would fit both pointer forms of add.
    EXPECT_EQ(mgr->add(static_cast<KXCoreStackBundleInfo*>(nullptr)), kKXErrBadParam);
    EXPECT_EQ(mgr->add(static_cast<const KXCoreStackBundleInfoMgr*>(nullptr)), kKXErrBadParam);
}

TEST(BundleInfoMgr, ReplacesByClassIDAndReleasesTheOldDefinition)
{
    auto mgr = KXMakeShared<KXCoreStackBundleInfoMgr>();
    auto first = KXMakeShared<KXCoreStackBundleInfo>();
    first->setBundleClassID("bundle_x");
    auto second = KXMakeShared<KXCoreStackBundleInfo>();
    second->setBundleClassID("bundle_x");
    ASSERT_EQ(mgr->add(first.get()), kKXNoError);
    // One reference is held by the test and one by the registry. Replacing the definition gives
    // the registry's reference back, so the count falls to 1.
    EXPECT_EQ(first->RefCount(), 2);
    ASSERT_EQ(mgr->add(second.get()), kKXNoError);
    EXPECT_EQ(first->RefCount(), 1);
    EXPECT_EQ(mgr->find("bundle_x"), second.get());
    EXPECT_EQ(mgr->find("BUNDLE_X"), nullptr);

    auto other = KXMakeShared<KXCoreStackBundleInfoMgr>();
    ASSERT_EQ(other->add(mgr.get()), kKXNoError);
    // Adding a whole registry shares its definitions: the same pointer is found in both, and the
    // source keeps its one entry.
    EXPECT_EQ(other->find("bundle_x"), second.get());
    EXPECT_EQ(mgr->count(), 1);
}

TEST(BundleInfoMgr, SortsByNameWithoutCase)
{
    auto mgr = KXMakeShared<KXCoreStackBundleInfoMgr>();
    EXPECT_TRUE(mgr->sortedBundleInfos().empty());
    // The names mix cases on purpose. A comparison by code unit would give A, B, b, c as well, so
    // it is the order of the IDs x4 and x1 that pins down how "B" and "b" tie.
    for (const auto& [id, name] :
         {std::pair("x1", "b"), std::pair("x2", "A"), std::pair("x3", "c"), std::pair("x4", "B")}) {
        auto info = KXMakeShared<KXCoreStackBundleInfo>();
        info->setBundleClassID(id);
        info->setBundleName(name);
        mgr->add(info.get());
    }
    // Equal names come in the reverse of their class IDs' order.
    EXPECT_EQ(classIDs(mgr->sortedBundleInfos()), QStringList({"x2", "x4", "x1", "x3"}));
}

TEST(DocViewInfos, HandsOutEntriesInOrderAndNothingOutOfRange)
{
    auto infos = KXMakeShared<PCDocViewInfos>();
    EXPECT_EQ(infos->numInfos(), 0);
    for (const char* name : {"a", "b", "c"})
        infos->addInfo(name, {100, 50}, true);
    ASSERT_EQ(infos->numInfos(), 3);
    // Entries come back in the order they were added. The valid indices are 0 to 2, and the first
    // index past either end gives null.
    EXPECT_EQ(infos->infoAtIndex(2)->name(), "c");
    EXPECT_TRUE(infos->infoAtIndex(2)->capAtOne());
    EXPECT_EQ(infos->infoAtIndex(3), nullptr);
    EXPECT_EQ(infos->infoAtIndex(-1), nullptr);
}
