/*
 * Tests the configuration from single bundles up to the whole object that is loaded at a start and
 * saved to a user file. Small helpers build JSON text from the inside out, item into bundle into
 * document, which is then loaded directly or written where the next start() reads it. The fixture
 * names the product after the running test, which keeps the user files apart. Tests of callbacks
 * share gCalls, so each clears it before its first save.
 */
#include "Common/Config/KXConfig.h"
#include "Common/Config/KXConfigBundle.h"
#include "Common/Config/KXConfigItemInferenceDevice.h"
#include "Common/Config/KXConfigModel.h"
#include "Common/Config/KXConfigSearchUtils.h"
#include "Common/Utilities/KXQtPathUtils.h"
#include "Tests/Support/TestSupport.h"

#include <QJsonDocument>

namespace {

QString gCalls;

// Each character makes a separate function, so registering one callback twice can be told from
// registering two.
template <char Name>
void record(KXConfig*)
{
    gCalls += Name;
}

QByteArray document(int version, const QByteArray& bundles)
{
    return R"({"class_id": "KXConfigModel", "version": )" + QByteArray::number(version) + R"(, "children": [)" + bundles
         + "]}";
}

QByteArray bundle(const QByteArray& name, const QByteArray& items)
{
    return R"({"class_id": ")" + name + R"(", "items": [)" + items + "]}";
}

// Writes an empty display_name because an item without that key is refused. The fields are spliced
// in as raw JSON and must bring the value and whatever else the type needs.
QByteArray item(const QByteArray& name, int type, const QByteArray& fields)
{
    return R"({"name": ")" + name + R"(", "display_name": "", "value_type": )" + QByteArray::number(type) + ", "
         + fields + "}";
}

// The bundle's name, tiles, matters to the search tests, whose queries use it as a word.
int load(KXConfigBundle& target, const QByteArray& items)
{
    return target.loadInfo(nullptr, QJsonDocument::fromJson(bundle("tiles", items)).object());
}

/// Each test has a product, and so a user file, of its own.
class Config : public testing::Test {
protected:
    KXSharedPtrCpp<KXConfig> start() const
    {
        auto config = KXMakeShared<KXConfig>();
        EXPECT_OK(config->initialize(CFString::make(mProduct).get()));
        return config;
    }

    static KXConfigItemInferenceDevice& devicesOf(const KXConfig* config)
    {
        return dynamic_cast<KXConfigItemInferenceDevice&>(*config->configItem("inference_service", "devices"));
    }

    // Must stay above mUserFile, which is initialized from it, since members are initialized in
    // the order of their declaration.
    const QString mProduct = testing::UnitTest::GetInstance()->current_test_info()->name();
    const QString mUserFile = KXQtPathUtils::getUserAppDataPathForProduct(mProduct) + "/KXConfig.json";
};

} // namespace

TEST_F(Config, ReadsDefaultsAndTellsAMissingBundleFromAMissingItem)
{
    const auto config = start();
    int value = 7;
    // A missing bundle is an error and leaves value at 7. A missing item in a bundle that exists
    // succeeds and overwrites value with 0, so the status alone doesn't tell a caller that the
    // item is unknown.
    EXPECT_EQ(config->valueInt("nothing", "x", value), kKXErrNotFound);
    EXPECT_EQ(value, 7);
    EXPECT_OK(config->valueInt("core_view", "heartbeat_frames_per_second", value));
    EXPECT_EQ(value, -1);
    EXPECT_OK(config->valueInt("core_view", "nothing", value));
    EXPECT_EQ(value, 0);
    EXPECT_EQ(config->bundleAtIndex(config->bundleCount()), nullptr);
}

TEST_F(Config, EveryKindOfValueSurvivesASaveAndALoad)
{
    const auto saved = start();
    saved->setValueBool("ai_quick_mask", "refine_segments", false);
    saved->setValueInt("core_context", "context_tile_size", 384);
    saved->setValueFloat("image_matting", "range_sigma", 0.123f);
    QString runtime = "/opt/é";
    saved->setValueString("inference_service", "ort_runtime_path", runtime);
    devicesOf(saved).setDeviceForModel(CFSTR("sky"), {int64_t(1) << 40, 2, 3});
    devicesOf(saved).setDeviceForModel(CFSTR("unplugged"), {9, 9, 9});
    ASSERT_OK(saved->save());

    // The check is static, so it is replaced just for the load and put back at once. It rejects
    // vendor 9, which makes the load drop the unplugged entry and keep one of the two devices.
    const auto previous
        = KXConfigItemInferenceDevice::setDeviceCheck([](const KXCoreMLDeviceID& id) { return id.vendorID != 9; });
    const auto loaded = start();
    KXConfigItemInferenceDevice::setDeviceCheck(previous);
    EXPECT_EQ(devicesOf(loaded).value().size(), 1u);
    EXPECT_EQ(devicesOf(loaded).deviceForModel(CFSTR("sky")), (KXCoreMLDeviceID {int64_t(1) << 40, 2, 3}));

    QByteArray before;
    QByteArray after;
    // Setting a default ID takes the entry out of what saved writes. The archives can then be
    // compared whole, which covers the bool, int and string values too.
    devicesOf(saved).setDeviceForModel(CFSTR("unplugged"), {});
    saved->createArchive(nullptr, before);
    loaded->createArchive(nullptr, after);
    EXPECT_EQ(after, before);
    float sigma = 0;
    loaded->valueFloat("image_matting", "range_sigma", sigma);
    EXPECT_EQ(sigma, 0.123f);
}

TEST_F(Config, AnArchiveThatFailsHalfWayIsKeptAsFarAsItGot)
{
    struct Unwritable final : KXNode {
        int createInfo(IKXNodeCreateDelegate*, QJsonObject&) override { return kKXErrFailed; }
    };
    const auto config = start();
    KXNode* const model = config->bundleAtIndex(0)->parent();
    ASSERT_TRUE(model);
    ASSERT_OK(model->insertNodeAtIndex(KXMakeShared<Unwritable>().get(), model->childCount()));

    QByteArray archive;
    LogCapture log;
    EXPECT_OK(config->createArchive(nullptr, archive));
    EXPECT_THAT(log.text(), testing::HasSubstr("1003"));
    const QJsonObject written = QJsonDocument::fromJson(archive).object();
    EXPECT_EQ(written["class_id"].toString(), "KXConfigModel");
    // One failing child costs the whole children key, including the bundles that stand before it,
    // while the class_id remains.
    EXPECT_FALSE(written.contains("children"));
}

TEST_F(Config, OnlyASoundUserFileOfTheSameVersionCounts)
{
    const QByteArray tracing = item("trace_frame_rate", 1, R"("value": true)");
    // In turn: an unknown bundle is passed over; another version is refused; a value of another
    // type than the item's leaves the default; an unreadable bundle doesn't undo the good one
    // before it; and text without its closing brace doesn't count at all.
    const std::pair<QByteArray, bool> cases[] = {
        {document(1, bundle("core_view", tracing) + ',' + bundle("unknown", tracing)), true},
        {document(2, bundle("core_view", tracing)), false},
        {document(1, bundle("core_view", item("trace_frame_rate", 2, R"("value": 1, "values": [])"))), false},
        {document(1, bundle("core_view", tracing) + ',' + bundle("cman", item("x", 7, R"("value": 1)"))), true},
        {document(1, bundle("core_view", tracing)).chopped(1), false},
    };
    const unsigned bundleCount = start()->bundleCount();
    for (const auto& [json, expected] : cases) {
        writeFile(mUserFile, json);
        const auto config = start();
        // Starts as the opposite of what is expected, so a call that leaves value untouched fails
        // the check.
        bool value = !expected;
        config->valueBool("core_view", "trace_frame_rate", value);
        EXPECT_EQ(value, expected) << json.toStdString();
        EXPECT_EQ(config->bundleCount(), bundleCount);
    }
}

// A model file with a bundle that can't be read keeps the bundles before it, and says what went wrong in the log.
TEST_F(Config, AHalfLoadedModelKeepsWhatLoaded)
{
    KXConfigModel model;
    EXPECT_EQ(model.loadPath(mUserFile), QFileDevice::OpenError);
    writeFile(mUserFile, document(3, bundle("good", "") + ',' + bundle("bad", item("x", 7, R"("value": 1)"))));
    const LogCapture log;
    EXPECT_OK(model.loadPath(mUserFile));
    EXPECT_THAT(log.text(), testing::HasSubstr("1029"));
    EXPECT_EQ(model.childCount(), 1);
    EXPECT_EQ(model.version(), 3);
}

// Callbacks run in the order of their keys, then of registration, and a repeated pair is kept
// once: a gives 2 and b gives 1 and 2, hence 212. The callback under c registers d while the
// callbacks run, and d first runs at the next save, which adds 2123. The failed save at the end
// adds nothing.
TEST_F(Config, CallbacksRunInOrderAndOnlyAfterASuccessfulSave)
{
    const auto config = start();
    config->registerCallback("b", record<'1'>);
    config->registerCallback("b", record<'2'>);
    config->registerCallback("b", record<'1'>);
    config->registerCallback("a", record<'2'>);
    config->registerCallback("c", [](KXConfig* self) { self->registerCallback("d", record<'3'>); });

    gCalls.clear();
    ASSERT_OK(config->save());
    EXPECT_EQ(gCalls, "212");

    // A reader of the old file keeps it whole, because saving doesn't write into it.
    QFile old(mUserFile);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    const QByteArray oldContents = readFile(mUserFile);
    config->setValueInt("cman", "cman_loglevel", 4);
    ASSERT_OK(config->save());
    EXPECT_EQ(old.readAll(), oldContents);

    // save() doesn't create the folder again, so removing it is enough to make the save fail.
    QFileInfo(mUserFile).dir().removeRecursively();
    EXPECT_EQ(config->save(), QFileDevice::OpenError);
    EXPECT_EQ(gCalls, "2122123");
}

// A null callback kept until the next save would be called by it, and end the program there.
TEST_F(Config, ANullCallbackIsRefusedAndTheOthersStillRun)
{
    const auto config = start();
    EXPECT_EQ(config->registerCallback("b", nullptr), kKXErrBadParam);
    ASSERT_OK(config->registerCallback("b", record<'1'>));
    gCalls.clear();
    ASSERT_OK(config->save());
    config->broadcastConfigChange();
    EXPECT_EQ(gCalls, "11");
}

TEST(ConfigBundle, RefusesIncompleteItems)
{
    // Each row lacks one thing: the value_type, the display_name, the value, the list of values,
    // the display_name of a listed value, and the scale.
    const QByteArray items[] = {
        R"({"name": "x", "display_name": "", "value": 1})",
        R"({"name": "x", "value_type": 1, "value": true})",
        item("x", 4, R"("other": 1)"),
        item("x", 2, R"("value": 1)"),
        item("x", 2, R"("value": 1, "values": [{"value": 1}])"),
        item("x", 3, R"("value": 1, "minimum": 0, "maximum": 1, "step": 1)"),
    };
    for (const QByteArray& json : items) {
        KXConfigBundle target;
        EXPECT_EQ(load(target, json), kKXErrNotFound) << json.toStdString();
        EXPECT_TRUE(target.items().empty());
    }
}

TEST(ConfigBundle, SortsNamedValuesAndFindsTheLaterNamesake)
{
    const QByteArray choice
        = R"("value": 2, "values": [{"display_name": "beta", "value": 2}, {"display_name": "Alpha", "value": 1}])";
    KXConfigBundle target;
    ASSERT_OK(load(target, item("x", 2, choice) + ',' + item("y", 2, choice + R"(, "sort_alphabetically": false)") + ','
                               + item("x", 1, R"("value": true)")));

    EXPECT_EQ(KXDynamicCast<KXConfigItemInt>(target.items()[0])->values().front().first, "Alpha");
    EXPECT_EQ(KXDynamicCast<KXConfigItemInt>(target.items()[1])->values().front().first, "beta");
    EXPECT_TRUE(target.valueBool("x"));
    // The lookup ends at the later x, a bool, so asking for an int gives 0 and not the 2 of the
    // earlier x.
    EXPECT_EQ(target.valueInt("x"), 0);
    EXPECT_TRUE(target.search("alpha").itemMatched(target.itemForKey("y")));
}

TEST(ConfigModel, TakesOverTheValuesBothHaveAndRefusesANullModel)
{
    const auto model = [](const QByteArray& bundles) {
        auto read = KXMakeShared<KXConfigModel>();
        EXPECT_OK(read->loadInfo(nullptr, QJsonDocument::fromJson(document(1, bundles)).object()));
        return read;
    };
    const auto target = model(bundle("core_view", item("trace_frame_rate", 1, R"("value": false)") + ','
                                                      + item("rate", 1, R"("value": false)")));
    // Shares just trace_frame_rate with target. The update takes over that value, leaves rate as
    // it was, and adds neither extra nor other_view.
    const auto other = model(bundle("core_view", item("trace_frame_rate", 1, R"("value": true)") + ','
                                                     + item("extra", 1, R"("value": true)"))
                             + ',' + bundle("other_view", item("x", 1, R"("value": true)")));
    ASSERT_OK(target->updateModel(other));
    auto* view = dynamic_cast<KXConfigBundle*>(target->nodeWithClassID("core_view"));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->valueBool("trace_frame_rate"));
    EXPECT_FALSE(view->valueBool("rate"));
    EXPECT_EQ(view->itemForKey("extra"), nullptr);
    EXPECT_EQ(target->childCount(), 1);

    // Each row would dereference null in the written form.
    EXPECT_EQ(target->updateModel(nullptr), kKXErrBadParam);
    view->update(nullptr);
    EXPECT_TRUE(view->valueBool("trace_frame_rate"));
}

TEST(ConfigSearch, NormalizesAndMatchesWords)
{
    // A capital after a small letter or a digit starts a new word, while GPU2 stays together.
    // Spaces and underscores vanish at the ends.
    EXPECT_EQ(KXConfigSearchUtils::normalize("sTraceFrameStateMachine"), "s trace frame state machine");
    EXPECT_EQ(KXConfigSearchUtils::normalize("GPU2Device"), "gpu2 device");
    EXPECT_EQ(KXConfigSearchUtils::normalize("  __x__ "), "x");
    // Only letters and decimal digits make words: superscripts, fractions and Roman numerals part them.
    EXPECT_EQ(KXConfigSearchUtils::normalize(QStringLiteral("area\u00b2size \u00bd\u2163tile")), "area size tile");
    // Each word of the query must fit inside one word of the text, with its letters in order but
    // not necessarily adjacent: ctx fits context, xtc doesn't, and tilesize spans two words. The
    // words themselves may come in another order, and an empty query matches.
    for (const char* query : {"", "tile size", "ctx tile", "SIZE text"})
        EXPECT_TRUE(KXConfigSearchUtils::matches(query, "context_tile_size")) << query;
    for (const char* query : {"xtc", "tilesize", "tile moon"})
        EXPECT_FALSE(KXConfigSearchUtils::matches(query, "context_tile_size")) << query;
}

TEST(ConfigSearch, WordsMayComeFromTheBundleTheItemOrASubItem)
{
    struct Item : KXConfigItemBool {
        std::map<QString, QString> searchSubItems() const override { return {{"a", "sky"}, {"b", "water"}}; }
    };
    struct Bundle : KXConfigBundle {
        using KXConfigBundle::addItem;
    } target;
    ASSERT_OK(load(target, item("zoom", 3, R"("value": 1, "minimum": 0, "maximum": 1, "step": 1, "scale": 1)")));
    const auto mask = KXMakeShared<Item>();
    mask->setName("mask");
    target.addItem(mask);

    // Neither the bundle's name nor the item's JSON holds the word slider, so it comes from the
    // type of the item.
    KXConfigBundleSearchResult result = target.search("tiles slider");
    EXPECT_FALSE(result.bundleMatched());
    EXPECT_TRUE(result.itemMatched(target.itemForKey("zoom")));
    EXPECT_FALSE(result.itemMatched(mask));

    // The three words come from three levels: tiles from the bundle, mask from the item and sky
    // from sub-item a. Sub-item b holds water and so stays unmatched.
    result = target.search("tiles mask sky");
    EXPECT_TRUE(result.itemMatched(mask) && result.subItemMatched(mask, "a") && result.subItemTextMatched(mask, "a"));
    EXPECT_FALSE(result.subItemMatched(mask, "b"));

    result = target.search("");
    EXPECT_TRUE(result.bundleMatched() && result.subItemMatched(mask, "b"));
    EXPECT_FALSE(result.subItemTextMatched(mask, "b"));
    // The two words belong to different items, and siblings don't complete each other's match.
    EXPECT_FALSE(target.search("zoom sky").matched());
}
