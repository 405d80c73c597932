/*
 * Checks that KXMenuText::initializeStrings() fills the static menu texts from the translators
 * installed at the time of the call, with the host's answers choosing between wordings. The test
 * runs it three times: without a translator, with one that brackets its texts, and once more after
 * that translator is gone. Each run overwrites what the one before left in the statics.
 */
#include "Common/Config/IKXHostConfig.h"
#include "Common/Shortcuts/KXMenuText.h"
#include "Tests/Support/TestSupport.h"

#include <QTranslator>

namespace {

/// A host whose answers a test sets; every query not set answers false.
class TestHostConfig : public IKXHostConfig {
public:
    QString productName() const override { return "Test"; }
// Expands to one override per name in KX_HOST_CONFIG_QUERIES. The stringized name is the key in
// both hashes, which is why the test can write answers["isHushletProduct"].
#define KX_TEST_QUERY(name)                                                                                            \
    bool name() const override                                                                                         \
    {                                                                                                                  \
        ++calls[#name];                                                                                                \
        return answers.value(#name);                                                                                   \
    }
    KX_HOST_CONFIG_QUERIES(KX_TEST_QUERY)
#undef KX_TEST_QUERY

    QHash<QString, bool> answers;
    // Mutable because the queries that count themselves here are const.
    mutable QHash<QString, int> calls;
};

/// Translates every text of one context by wrapping it in brackets.
class Brackets : public QTranslator {
public:
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        // A null string makes Qt ask the next translator and in the end use the source text, so
        // other contexts stay untouched.
        return QString(context) == "KXMenuText" ? "[" + QString::fromUtf8(source) + "]" : QString();
    }
    // The base class has no file loaded and would call itself empty, so the override tells Qt that
    // there are texts to be had.
    bool isEmpty() const override { return false; }
};

TEST(MenuText, TextsComeFromTheTranslatorsOfTheTime)
{
    // This text has its value before initializeStrings() has run.
    EXPECT_EQ(KXMenuText::kCloudConnectMenu, "Cloud Sync");
    TestHostConfig host;
    KXMenuText::initializeStrings(&host);
    EXPECT_EQ(host.calls.value("isHushletProduct"), 1);
    EXPECT_EQ(KXMenuText::kFileMenuOpen, "Open...");
    EXPECT_EQ(KXMenuText::kPhotoMenuRotate90DegreesCW, "Rotate 90° CW");
    EXPECT_EQ(KXMenuText::kRatingMenuStars3, QString(3, QChar(0x2605)));
    EXPECT_EQ(KXMenuText::kFilterByRatingMenuStars1, QString(QChar(0x2605)));
    EXPECT_EQ(KXMenuText::kSettingsMenuResetDevelopSettings, "Reset Develop Settings");
    EXPECT_EQ(KXMenuText::kCloudConnectMenuConfigureCloudConnect, "Configure Cloud Sync...");
    EXPECT_EQ(KXMenuText::kLayersMenuAutoCollapse, "Auto Collapse");

    Brackets translator;
    QCoreApplication::installTranslator(&translator);
    host.answers["isHushletProduct"] = true;
    KXMenuText::initializeStrings(&host);
    // The bracketed texts outlast the translator, since they are stored and not looked up on use.
    // A change of language needs another initializeStrings().
    QCoreApplication::removeTranslator(&translator);
    EXPECT_EQ(KXMenuText::kFileMenuOpen, "[Open...]");
    EXPECT_EQ(KXMenuText::kEditMenuDuplicate, "[Duplicate]");
    EXPECT_EQ(KXMenuText::kLayerMenuDuplicate, "[Duplicate]");
    EXPECT_EQ(KXMenuText::kSettingsMenuResetDevelopSettings, "[Reset Hushlet AI Settings]");
    EXPECT_EQ(KXMenuText::kCloudConnectMenuConfigureCloudConnect, "[Configure Cloud Sync...]");
    // Names and star runs are never translated.
    EXPECT_EQ(KXMenuText::kCloudConnectMenu, "Cloud Sync");
    EXPECT_EQ(KXMenuText::kRatingMenuStars5, QString(5, QChar(0x2605)));
    KXMenuText::initializeStrings(&host);
    EXPECT_EQ(KXMenuText::kFileMenuOpen, "Open...");
}

} // namespace
