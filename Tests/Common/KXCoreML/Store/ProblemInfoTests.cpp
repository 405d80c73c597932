/*
 * Reads a manifest from an XML property list and asks it for the version and display name of its
 * problems under different default locales. The lookup takes the language from the default locale,
 * so the test sets that for each case and puts it back at the end.
 */
#include "Common/KXCoreML/Store/KXCoreMLManifest.h"
#include "Tests/Support/TestSupport.h"

#include <QLocale>

namespace {

TEST(ProblemInfo, DisplayNamesInTheUsersLanguageThenEnglish)
{
    const QByteArray text = R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>
<key>models</key><array/>
<key>problems</key><dict>
  <key>denoise</key><dict><key>version</key><integer>100003</integer>
    <key>display_name</key><dict><key>en</key><string>Denoise</string><key>de</key><string>Entrauschen</string></dict></dict>
  <key>upscale</key><dict><key>version</key><integer>2</integer><key>display_name</key><string>Upscale</string></dict>
  <key>french</key><dict><key>version</key><integer>5</integer>
    <key>display_name</key><dict><key>fr</key><string>Agrandir</string></dict></dict>
  <key>unversioned</key><dict><key>display_name</key><string>Loose</string></dict>
</dict></dict></plist>)";
    KXCoreMLManifest manifest;
    ASSERT_OK(KXCoreMLManifest::createManifest(CFData::make(text).get(), manifest));

    // Holds the default locale from before the loop, since later tests in the same process would
    // otherwise run in the last case's language.
    const QLocale previous;
    struct Case {
        QLocale::Language language;
        const char* problem;
        bool found;
        int version;
        const char* name;
    };
    for (const Case& test :
         {Case {QLocale::German, "denoise", true, 100003, "Entrauschen"},
          Case {QLocale::Italian, "denoise", true, 100003, "Denoise"},
          Case {QLocale::German, "upscale", true, 2, "Upscale"}, Case {QLocale::German, "french", true, 5, "unchanged"},
          Case {QLocale::German, "unversioned", false, -1, "Loose"},
          Case {QLocale::German, "absent", false, -1, "unchanged"}}) {
        SCOPED_TRACE(test.problem);
        QLocale::setDefault(QLocale(test.language));
        // Start values that the manifest doesn't contain, so an output left alone can be told from
        // one that was written.
        int version = -1;
        KXString name("unchanged");
        // The result follows the version, not the name: "french" is found with version 5 although
        // it has neither German nor English text, while "unversioned" isn't found and still hands
        // out "Loose".
        EXPECT_EQ(manifest.problemInfo(CFString::fromUTF8(test.problem).get(), version, name), test.found);
        EXPECT_EQ(version, test.version);
        EXPECT_EQ(name.toQString(), test.name);
    }
    QLocale::setDefault(previous);

    // Starts non-null to show that a failed lookup clears it.
    CFStringRef found = CFSTR("x");
    EXPECT_FALSE(KXCoreMLExtractTranslatedString(CFSTR("de"), nullptr, CFSTR("display_name"), found));
    EXPECT_EQ(found, nullptr);
}

} // namespace
