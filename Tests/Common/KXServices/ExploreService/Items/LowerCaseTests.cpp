/*
 * Compares the lower-casing helper with Qt's own toLower for empty, plain ASCII and non-ASCII
 * texts, and checks that its argument stays unchanged.
 */
#include "Common/KXServices/ExploreService/Items/KXExploreLowerCase.h"

#include <gtest/gtest.h>

TEST(LowerCase, GivesWhatTheFullCaseTablesGive)
{
    const QString cases[] = {
        QString(),
        QStringLiteral("already lower 123 /photos/img_1.jpg"),
        QStringLiteral("/Photos/2024/IMG_0001.JPG Camera 3 TRIP"),
        QStringLiteral("@[`{ AZ az"), // the neighbours of both letter ranges
        QStringLiteral("Ärger in ÖSTERREICH"),
        QStringLiteral("ΑΘΗΝΑ Straße İstanbul"),
        QStringLiteral("ASCII first, then É"),
    };
    for (const QString& text : cases) {
        // Copies of a QString share one buffer, so lowering in place would show here.
        QString copy = text;
        EXPECT_EQ(KXExploreLowerCase(text), text.toLower()) << qPrintable(text);
        EXPECT_EQ(copy, text) << "the caller's copy stays";
    }
}
