/*
 * Pins down the shortcut key enum, the texts that belong to its keys, the reserved sequences and
 * the factory key map. Keys are mostly given as raw enum values, so renumbering the enum breaks
 * these tests. The command texts are static: the first KXShortcutManager copies them from
 * KXMenuText, so the menu texts have to be initialised before it is built. The reserved sequences
 * and the factory map are read through static calls that need no manager.
 */
#include "Common/Config/IKXHostConfig.h"
#include "Common/Shortcuts/KXMenuText.h"
#include "Common/Shortcuts/KXShortcutManager.h"
#include "Tests/Support/TestSupport.h"

#include <QMetaEnum>

namespace {

class FalseHostConfig : public IKXHostConfig {
public:
    QString productName() const override { return "Test"; }
// Each query in the list gets an override that answers false, so the menu texts take the wording
// for a host with no special product.
#define KX_FALSE_QUERY(name)                                                                                           \
    bool name() const override                                                                                         \
    {                                                                                                                  \
        return false;                                                                                                  \
    }
    KX_HOST_CONFIG_QUERIES(KX_FALSE_QUERY)
#undef KX_FALSE_QUERY
};

TEST(ShortcutKeys, NamesRoundTripThroughTheMetaEnum)
{
    const QMetaEnum meta = QMetaEnum::fromType<Vyn::ShortcutKey>();
    EXPECT_STREQ(meta.name(), "ShortcutKey");
    EXPECT_FALSE(meta.isFlag());
    // UNDEFINED at -1 and the keys 0 to 312 make 314 names.
    EXPECT_EQ(meta.keyCount(), 314);
    for (int value = -1; value < Vyn::kShortcutKeyCount; ++value) {
        const char* name = meta.valueToKey(value);
        ASSERT_NE(name, nullptr) << value;
        bool ok = false;
        // keyToValue() also returns -1 when it fails, which is the value of UNDEFINED. Only the ok
        // flag tells the two apart.
        EXPECT_EQ(meta.keyToValue(name, &ok), value);
        EXPECT_TRUE(ok);
    }
    // Stored presets spell these exactly so.
    EXPECT_STREQ(meta.valueToKey(-1), "UNDEFINED");
    EXPECT_STREQ(meta.valueToKey(225), "SettingsMenuResetSkySetttings");
    EXPECT_STREQ(meta.valueToKey(226), "SettingsMenuResetFacettaSetttings");
    EXPECT_STREQ(meta.valueToKey(312), "CullToggleRejected");
}

TEST(ShortcutKeys, CommandTextsAreLoadedOnceByTheFirstManager)
{
    // The table is static and filled by the first manager, so these two checks hold only while no
    // manager has been built in the process.
    EXPECT_FALSE(KXShortcutManager::hasCommandText(Vyn::FileMenuOpen));
    EXPECT_TRUE(KXShortcutManager::commandText(Vyn::ModuleBrowse).isEmpty());

    FalseHostConfig host;
    KXMenuText::initializeStrings(&host);
    KXShortcutManager first(nullptr);
    EXPECT_EQ(KXShortcutManager::commandText(Vyn::ModuleBrowse), "Browse");
    EXPECT_EQ(KXShortcutManager::commandText(Vyn::HealOverlayToggle), "Brush Overlay Mode");
    EXPECT_EQ(KXShortcutManager::commandText(Vyn::FileMenuOpen), "Open...");
    EXPECT_EQ(KXShortcutManager::commandText(Vyn::ViewMenuAutoHideToolOptionsBar), "Auto Hide Tool Option Bar");
    EXPECT_EQ(KXShortcutManager::commandText(Vyn::CloudConnectMenuConfigureCloudConnect), "Configure Cloud Sync...");
    EXPECT_EQ(KXShortcutManager::commandText(Vyn::RatingMenuStars4), QString(4, QChar(0x2605)));
    EXPECT_EQ(KXShortcutManager::commandText(Vyn::WindowMenuMaximize), "Maximize");
    // The bindings hide the manager named first, which does no harm because commandText() is
    // static. The pairs are different keys that share one text.
    for (auto [first, second] : {std::pair {110, 111}, {117, 118}, {120, 121}, {187, 188}, {22, 23}, {41, 42}})
        EXPECT_EQ(KXShortcutManager::commandText(Vyn::ShortcutKey(first)),
                  KXShortcutManager::commandText(Vyn::ShortcutKey(second)));
    // The value -1 lies outside the table and has to be answered like a key without a text. The
    // other four are real keys that have none: 313 keys less these four give the 309 entries
    // expected below.
    for (int key : {-1, 127, 287, 288, 289}) {
        EXPECT_FALSE(KXShortcutManager::hasCommandText(Vyn::ShortcutKey(key))) << key;
        EXPECT_TRUE(KXShortcutManager::commandText(Vyn::ShortcutKey(key)).isEmpty()) << key;
    }

    // The list follows the keys in order, one entry per key with a text.
    ASSERT_EQ(KXShortcutManager::sCommandTextList.size(), 309);
    // Moves on only at keys with a text, so it falls behind the key after each gap. Keys 0 to 126
    // sit at their own positions, 127 has no text, and key 128 is therefore found at position 127.
    int position = 0;
    for (int key = 0; key < Vyn::kShortcutKeyCount; ++key) {
        if (KXShortcutManager::hasCommandText(Vyn::ShortcutKey(key)))
            EXPECT_EQ(KXShortcutManager::sCommandTextList[position++],
                      KXShortcutManager::commandText(Vyn::ShortcutKey(key)));
    }
    // Equal texts are kept and not merged, so a text alone doesn't identify a key.
    EXPECT_EQ(KXShortcutManager::sCommandTextList.count("Delete"), 3);

    // A later manager, even after the menu texts changed, leaves the table alone.
    KXMenuText::kFileMenuOpen = "changed";
    KXShortcutManager second(nullptr);
    EXPECT_EQ(KXShortcutManager::commandText(Vyn::FileMenuOpen), "Open...");
    // Puts back the static text that was overwritten above, for the tests that run later.
    KXMenuText::initializeStrings(&host);
    EXPECT_EQ(QVariant::fromValue(Vyn::ToolCrop).value<Vyn::ShortcutKey>(), Vyn::ToolCrop);
    // Lookup by name finds only registered types, so this fails if nothing has registered the enum
    // under its qualified name.
    EXPECT_EQ(QMetaType::fromName("Vyn::ShortcutKey"), QMetaType::fromType<Vyn::ShortcutKey>());
}

} // namespace

namespace {

TEST(ShortcutKeys, OnlyWholeReservedSequencesAreReserved)
{
    // A sequence is matched with all its chords. "Shift+D, Ctrl+F12" is reserved while "Shift+D"
    // alone is not, and "G" is reserved while "G, G" is not.
    for (const char* text : {"G", "Ctrl+C", "Esc", "Space", "Shift+D, Ctrl+F12", "Ctrl+9", "Tab", "Backspace"})
        EXPECT_TRUE(KXShortcutManager::isReserved(QKeySequence(text, QKeySequence::PortableText))) << text;
    for (const char* text : {"Shift+D", "Ctrl+M", "Ctrl+Shift+C", "G, G", "Ctrl+C, X", ""})
        EXPECT_FALSE(KXShortcutManager::isReserved(QKeySequence(text, QKeySequence::PortableText))) << text;
}

TEST(ShortcutKeys, TheFactoryMapDiffersByPlatformInFourKeys)
{
    // Each entry holds the macOS sequence first and the Windows one second. In Qt's portable
    // spelling, Ctrl stands for the Command key on macOS and Meta for the Control key.
    const auto map = KXShortcutManager::defaultKeyMap();
    EXPECT_EQ(map.size(), 156u);
    const auto sequence = [](const char* text) { return QKeySequence(text, QKeySequence::PortableText); };
    using Pair = std::pair<QKeySequence, QKeySequence>;
    EXPECT_EQ(map.at(Vyn::FileMenuFireCamera), Pair(sequence("Meta+Space"), sequence("Ctrl+Space")));
    EXPECT_EQ(map.at(Vyn::WindowMenuMinimize), Pair(sequence("Ctrl+M"), QKeySequence()));
    EXPECT_EQ(map.at(Vyn::WindowMenuFullScreen), Pair(sequence("Ctrl+Meta+F"), sequence("F11")));
    EXPECT_EQ(map.at(Vyn::MaskMenuShowMask), Pair(sequence("Meta+M"), sequence("Ctrl+M")));
    int different = 0;
    // Each unequal pair adds 1, so a total of 4 shows that the entries checked above are the only
    // ones that differ.
    for (const auto& [key, pair] : map)
        different += pair.first != pair.second;
    EXPECT_EQ(different, 4);
    EXPECT_EQ(map.at(Vyn::ModuleBrowse).second, sequence("G"));
    // Two keys may share a sequence in this map, so a lookup from sequence to key has to settle on
    // one of them.
    EXPECT_EQ(map.at(Vyn::WindowMenuShowControlPanel).second, map.at(Vyn::WindowMenuShowPhotoPanel).second);
    // These keys have no entry at all, so at() would throw for them. The next group does have
    // entries, but with an empty Windows sequence.
    for (int key : {7, 8, 22, 41, 68, 111, 310})
        EXPECT_FALSE(map.count(Vyn::ShortcutKey(key))) << key;
    for (int key : {84, 116, 134, 139, 195, 291})
        EXPECT_TRUE(map.at(Vyn::ShortcutKey(key)).second.isEmpty()) << key;
}

} // namespace
