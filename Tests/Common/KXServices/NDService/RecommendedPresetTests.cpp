/*
 * Checks the recommended preset database at two levels. The record tests turn a preset into bytes
 * and back, then alter single bytes or lengths to see which error each kind of damage gives. The
 * database tests use the process-wide shared instance: presets are put under a key with an
 * embedding, and a query returns those nearest to a given embedding whose plug-in the host allows.
 * Loading must come before a put, and startup with a host before a query finds anything. Because
 * the instance is shared, the test that fills it shuts it down at both ends.
 */
#include "Common/Config/IKXHostConfig.h"
#include "Common/KXCoreEdit/Controllers/PCStackDocCtrlr.h"
#include "Common/KXCoreML/Tensor/KXCoreMLTensor.h"
#include "Common/KXServices/NDService/KXCoreMLRecommendedPresetDatabase.h"
#include "Common/KXServices/NDService/KXNDPresetWrapper.h"
#include "Common/Utilities/KXQtPath.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXPluginIDs.h"
#include "Tests/Support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

const std::string kPlugin = "KXPluginRecommended";

// The CFData is released at the end of the setData statement, so the preset itself has to keep the
// bytes available for the later reads.
KXSharedPtrCpp<KXNDPresetWrapper> presetWith(const QByteArray& settings, const std::string& plugin = kPlugin)
{
    auto preset = KXMakeShared<KXNDPresetWrapper>();
    preset->setUsage(kKXNDUsagePreset);
    preset->setName(QStringLiteral("Warm"));
    preset->setPluginID({plugin});
    preset->setData(KXAdoptC(CFDataCreate(nullptr, settings.constData(), settings.size())).get(), false);
    return preset;
}

// Null data gives an empty array, so a comparison fails cleanly instead of reading through null.
QByteArray bytesOf(CFDataRef data)
{
    return data ? QByteArray(reinterpret_cast<const char*>(CFDataGetBytePtr(data)), CFDataGetLength(data))
                : QByteArray();
}

// All 640 elements are equal, which makes the order of distances plain: from embedding(0), a
// vector of 0.1 is nearer than one of 0.5 in every element.
KXCoreMLTensor embedding(float value)
{
    KXCoreMLTensor vector(KXCoreMLShape {1, 640}, kKXCoreMLTensorFloat32);
    for (int i = 0; i < 640; ++i)
        vector.data<float>()[i] = value;
    return vector;
}

// Pads the index with zeros to eight decimal digits to get a key in the form of a UUID: 2 gives
// 00000002-0000-4000-8000-000000000000.
QString keyOf(int index)
{
    return QStringLiteral("%1-0000-4000-8000-000000000000").arg(index, 8, 10, QLatin1Char('0'));
}

class PresetHost final : public IKXHostConfig {
public:
    QString productName() const override { return QStringLiteral("Recommended Test"); }
    // The two plug-ins sit in different groups, so a query for kPlugin must leave out a preset of
    // KXPluginElsewhere although the host knows both.
    void pluginGroups(std::map<std::string, std::vector<std::string>>& groups) const override
    {
        groups = {{kKXVeskPluginIDProcess, {kPlugin}}, {"KXPluginOther", {"KXPluginElsewhere"}}};
    }
// The host's yes/no queries are listed by a macro that applies its argument to each name; here
// they all answer true, so no query switches anything off.
#define KX_ANSWER(name)                                                                                                \
    bool name() const override                                                                                         \
    {                                                                                                                  \
        return true;                                                                                                   \
    }
    KX_HOST_CONFIG_QUERIES(KX_ANSWER)
#undef KX_ANSWER
};

} // namespace

TEST(RecommendedPresetRecord, APresetComesBackFromItsRecord)
{
    const auto preset = presetWith("settings archive");
    CFDataRef made = nullptr;
    ASSERT_OK(KXCoreMLRecommendedPresetDatabase::createDataFromPreset(preset.get(), made));
    const CFDataPtr record = KXAdoptC(made);
    // The name and its closing NUL take bytes 0 to 22 and the sections start at 31, so a record
    // with any content is longer than that.
    ASSERT_GT(CFDataGetLength(record.get()), 31);
    EXPECT_EQ(std::memcmp(CFDataGetBytePtr(record.get()), "Vyn_RECOMMENDED_PRESET", 23), 0);
    KXNDPresetWrapper* read = nullptr;
    ASSERT_OK(KXCoreMLRecommendedPresetDatabase::createPresetFromData(record.get(), "KXPluginGiven", read));
    // Takes over the reference that the call hands out. The raw pointer keeps its old value, so
    // the null check after the next call also shows that the call clears it.
    const auto back = KXAdopt(read);
    ASSERT_TRUE(back);
    EXPECT_EQ(bytesOf(back->data()), "settings archive");
    EXPECT_EQ(back->pluginID(), std::vector<std::string> {kPlugin}) << "the record's own plug-in, not the given one";
    EXPECT_EQ(back->name(), "Warm");

    // A record of another version gives nothing, and no failure.
    QByteArray other = bytesOf(record.get());
    // The name is 22 characters plus a NUL, so byte 23 is the first one after it and belongs to
    // the version.
    other[23] = 1;
    ASSERT_OK(KXCoreMLRecommendedPresetDatabase::createPresetFromData(
        KXAdoptC(CFDataCreate(nullptr, other.constData(), other.size())).get(), kPlugin, read));
    EXPECT_EQ(read, nullptr);

    // A section longer than what is left of the record is refused before anything is read.
    QByteArray damaged = bytesOf(record.get());
    const uint64_t huge = uint64_t(1) << 40;
    // The first section's length is the 8 bytes at 33. It is copied with memcpy because that
    // offset is not aligned for a 64-bit value.
    std::memcpy(damaged.data() + 33, &huge, 8);
    EXPECT_EQ(KXCoreMLRecommendedPresetDatabase::createPresetFromData(
                  KXAdoptC(CFDataCreate(nullptr, damaged.constData(), damaged.size())).get(), kPlugin, read),
              kKXErrGeneric);
    EXPECT_EQ(read, nullptr);
    // A settings section as long is the stream's to refuse.
    QByteArray longSettings = bytesOf(record.get());
    // The first section's body starts at 41, right after its length, and the second section's
    // length lies 2 bytes past the end of that body. A first section of 100 bytes puts it at 41 +
    // 100 + 2 = 143.
    uint64_t metadataLength = 0;
    std::memcpy(&metadataLength, longSettings.constData() + 33, 8);
    std::memcpy(longSettings.data() + 41 + metadataLength + 2, &huge, 8);
    EXPECT_EQ(KXCoreMLRecommendedPresetDatabase::createPresetFromData(
                  KXAdoptC(CFDataCreate(nullptr, longSettings.constData(), longSettings.size())).get(), kPlugin, read),
              kKXErrRead);
    EXPECT_EQ(read, nullptr);

    // A record of old is a settings archive of the given plug-in.
    const QByteArray legacy = "old archive";
    // These bytes don't begin with the record name, so the whole input becomes the settings.
    // Nothing in them names a plug-in, which is why the given one is used here and ignored for a
    // full record.
    ASSERT_OK(KXCoreMLRecommendedPresetDatabase::createPresetFromData(
        KXAdoptC(CFDataCreate(nullptr, legacy.constData(), legacy.size())).get(), "KXPluginGiven", read));
    const auto old = KXAdopt(read);
    ASSERT_TRUE(old);
    EXPECT_EQ(bytesOf(old->data()), legacy);
    EXPECT_EQ(old->usage(), kKXNDUsagePreset);
    EXPECT_EQ(old->pluginID(), std::vector<std::string> {"KXPluginGiven"});
}

// What the database would read through a null with is refused.
TEST(RecommendedPresetDatabase, RefusesWhatItCannotTake)
{
    KXCoreMLRecommendedPresetDatabase* presets = KXCoreMLRecommendedPresetDatabase::sharedInstance();
    CFDataRef data = nullptr;
    KXNDPresetWrapper* preset = nullptr;
    struct Row {
        const char* what;
        std::function<int()> call;
        int expected;
    };
    // The calls run only in the loop below. They capture data and preset by reference, so the
    // checks after the loop see anything a refused call might have written.
    const Row rows[] {
        {"a start without its host", [&] { return presets->startup(nullptr); }, kKXErrBadParam},
        {"a record of no preset",
         [&] { return KXCoreMLRecommendedPresetDatabase::createDataFromPreset(nullptr, data); }, kKXErrBadParam},
        {"a preset of no record",
         [&] { return KXCoreMLRecommendedPresetDatabase::createPresetFromData(nullptr, kPlugin, preset); },
         kKXErrBadParam},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.call(), row.expected) << row.what;
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(preset, nullptr);
}

TEST(RecommendedPresetDatabase, TheUsersPhotosRecommendTheirPresetsNearestFirst)
{
    QTemporaryDir folder;
    KXCoreMLRecommendedPresetDatabase* presets = KXCoreMLRecommendedPresetDatabase::sharedInstance();
    // Drops whatever an earlier test in the same process left in the shared instance.
    presets->shutdown();
    const QString user = KXCoreMLRecommendedPresetDatabase::userDatabase();
    // Before its database is loaded, a put is an error, but asking for a key is not: contains
    // succeeds and answers false. Starting found at true proves that the answer is written.
    EXPECT_EQ(presets->put(user, keyOf(0), embedding(0), presetWith("a").get()), kKXErrBadParam);
    bool found = true;
    ASSERT_OK(presets->contains(user, keyOf(0), found));
    EXPECT_FALSE(found);
    ASSERT_OK(presets->loadDatabase(KXQtPath(folder.filePath(user)), false));
    EXPECT_EQ(presets->availableDatabases(), std::vector<QString> {user});
    ASSERT_OK(presets->put(user, keyOf(1), embedding(0.1f), presetWith("near").get()));
    ASSERT_OK(presets->put(user, keyOf(2), embedding(0.5f), presetWith("far").get()));
    ASSERT_OK(presets->put(user, keyOf(3), embedding(0.2f), presetWith("elsewhere", "KXPluginElsewhere").get()));
    // A second put of a key keeps its embedding and takes the new preset.
    ASSERT_OK(presets->put(user, keyOf(2), embedding(0), presetWith("far, again").get()));
    // Four puts but three keys: the repeated key 2 replaces its entry and adds none.
    EXPECT_EQ(presets->size(user), 3u);
    ASSERT_OK(presets->contains(user, keyOf(2), found));
    EXPECT_TRUE(found);

    std::vector<KXNDPresetWrapper*> found3;
    ASSERT_OK(presets->recommendedPresetsCopy(user, embedding(0), 3, kPlugin, found3));
    EXPECT_TRUE(found3.empty()) << "before startup no plug-in is allowed";

    PresetHost host;
    ASSERT_OK(presets->startup(&host));
    EXPECT_EQ(presets->availableDatabases(), std::vector<QString> {user}) << "the loaded user database stays";
    // The limit of 3 would admit all the stored presets, so only the plug-in filter can bring the
    // result down to two.
    ASSERT_OK(presets->recommendedPresetsCopy(user, embedding(0), 3, kPlugin, found3));
    ASSERT_EQ(found3.size(), 2u) << "the other plug-in's preset is left out";
    EXPECT_EQ(bytesOf(found3[0]->data()), "near");
    EXPECT_EQ(bytesOf(found3[1]->data()), "far, again");
    // The presets were stored as "Warm"; one recommended from the user's database is named "My
    // Style" instead.
    EXPECT_EQ(found3[0]->name(), "My Style");
    // The query hands out a reference for each preset, and the caller has to release them.
    for (KXNDPresetWrapper* preset : found3)
        preset->Release();
    // The vector still holds the two released pointers, so a limit of 0 must empty it and not just
    // add nothing.
    ASSERT_OK(presets->recommendedPresetsCopy(user, embedding(0), 0, kPlugin, found3));
    EXPECT_TRUE(found3.empty());
    EXPECT_TRUE(presets->categoryImage(user).isNull());
    // The shared instance outlives this test, so it is emptied while the host and the folder still
    // exist.
    presets->shutdown();
    EXPECT_TRUE(presets->availableDatabases().empty());
    EXPECT_EQ(presets->size(user), 0u);
}

TEST(RecommendedPresetRecord, PhotoSettingsWithoutEffectsMakeNoPreset)
{
    // A value that is neither null nor a real object, and is never followed: the check for null
    // passes only if the call writes its result.
    KXNDPresetWrapper* preset = reinterpret_cast<KXNDPresetWrapper*>(1);
    ASSERT_OK(KXCoreMLRecommendedPresetDatabase::createPresetFromPhotoSettings(nullptr, preset));
    EXPECT_EQ(preset, nullptr);
    const auto doc = KXMakeShared<PCStackDocCtrlr>();
    const __CFData* made = nullptr;
    // An archive of a new document is valid settings data without effects. Like null settings, it
    // gives success and no preset, so callers must test the pointer as well as the error code.
    ASSERT_OK(doc->createArchive(nullptr, made));
    const CFDataPtr archive = KXAdoptC(made);
    const auto settings = KXMakeShared<KXNDPresetWrapper>();
    settings->setUsage(kKXNDUsagePhotoSettings);
    settings->setData(archive.get(), false);
    ASSERT_OK(KXCoreMLRecommendedPresetDatabase::createPresetFromPhotoSettings(settings.get(), preset));
    EXPECT_EQ(preset, nullptr);
}
