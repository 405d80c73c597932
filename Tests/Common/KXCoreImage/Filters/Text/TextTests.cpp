/*
 * Tests the text side of the image engine, from unit conversions and stored letter-spacing runs up
 * to pixels composited over a canvas. Small builders supply the inputs: paragraph() writes HTML,
 * element() wraps it in a box placed by fractions of the canvas, spacing() makes the runs, and
 * renderBox() turns HTML straight into pixels. Rendering tests compare those pixels at chosen
 * points or with maxDifference(), on the GPU, the CPU or both. Paragraphs name DejaVu Sans, so
 * that face has to be installed. TextTagsInCatalog also needs a running catalog with one photo,
 * which its SetUp() makes before each test.
 */
#include "Common/KXCoreImage/Engine/KXCoreImageBuilder.h"
#include "Common/KXCoreImage/Filters/Base/KXCoreFilterMgr.h"
#include "Common/KXCoreImage/Filters/Text/KXCoreFilterText.h"
#include "Common/KXCoreImage/Filters/Text/KXCoreFilterTextDecal.h"
#include "Common/KXCoreImage/Filters/Text/KXCoreFilterTextDocument.h"
#include "Common/KXCoreImage/Filters/Text/KXTextToolHelper.h"
#include "Common/KXCoreImage/Filters/Text/KXTextToolMetadataFilterHelper.h"
#include "Common/KXCoreImage/Filters/Text/KXTextToolSettingsBuilder.h"
#include "Common/KXServices/ExploreService/Items/KXExplorePhoto.h"
#include "Common/KXServices/ExploreService/Items/Metadata/KXExploreMetadataProperties.h"
#include "Platform/Core/KXImageAccess.h"
#include "Tests/Common/KXServices/ExploreService/Service/ExploreServiceFixture.h"
#include "Tests/Support/FilterTest.h"

#include <QFontInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <functional>
#include <limits>

namespace {

/// HTML of one paragraph in DejaVu Sans, the face that the tests pin.
QString paragraph(const QString& body, int points = 14, const QString& color = "#ff2000")
{
    // The size fills %1 first, then colour and body fill %2 and %3 in a single pass, so a percent
    // sequence inside the body is left as it is instead of being taken for a placeholder.
    return QString("<p style=\"font-family:'DejaVu Sans'; font-size:%1pt; color:%2\">%3</p>")
        .arg(points)
        .arg(color, body);
}

// The rectangle is in fractions of the canvas, not in pixels: {0.25, 0.5, 0.5, 0.25} on a canvas
// of {100, 0, 400, 200} covers {200, 100, 200, 50}.
KXSharedPtrCpp<KXCoreStackTextElement> element(const QString& id, const QString& html,
                                               QRectF rect = {0.1, 0.2, 0.8, 0.6})
{
    return KXMakeShared<KXCoreStackTextElement>(id, html, rect);
}

/// A box of the given HTML rendered on its own, opaque text on a transparent ground.
KXImagePtr renderBox(const QString& html, int width = 200, int height = 40,
                     KxTextToolExtraDataCollection* extraData = nullptr)
{
    KXImagePtr pixels;
    // The leading 1 is the scale, so the type is drawn at its nominal size. The check is EXPECT
    // because ASSERT can't leave a function that returns a value; the callers that read the pixels
    // test the pointer themselves.
    EXPECT_OK(KXTextToolHelper::imageForTextElement(html, {1, float(width), float(height), extraData}, pixels));
    return pixels;
}

/// The number of pixels that anything was drawn on.
int inkedPixels(const __KXImage* image)
{
    int count = 0;
    const _KXRect b = KXImageGetBounds(image);
    // Alpha alone decides, so the colour of the type doesn't matter and boxes of different colours
    // can be compared. The threshold of 0.2 leaves out the faintest antialiased edges. This works
    // only on a transparent ground, where alpha is the coverage of the text.
    for (int y = b.y; y < b.bottom(); ++y)
        for (int x = b.x; x < b.right(); ++x)
            count += KXImageGetPixel(image, x, y).w > 0.2f;
    return count;
}

// Each item reads start, length, type, value, with start and length counted in characters of the
// plain text and the value in the tool's own spacing units. Where a caller passes the result's
// get() directly, the collection lives at least until that full expression ends.
KXSharedPtrCpp<KxTextToolExtraDataCollection> spacing(std::initializer_list<KxTextToolExtraDataItem> items)
{
    auto collection = KXMakeShared<KxTextToolExtraDataCollection>();
    for (const auto& item : items)
        collection->addItem(item);
    return collection;
}

void prepareText(KXCoreFilterText& filter)
{
    // The canvas starts off the origin, at a negative y, so a mix-up of canvas and image
    // coordinates shows. With element()'s default rectangle the box lies at 37 + 0.1 * 96 = 46.6
    // and -21 + 0.2 * 72 = -6.6, and is 76.8 by 43.2 large.
    filter.setCanvasRectAt100({37, -21, 96, 72});
    auto box = element("box", paragraph("Hello", 10));
    box->setIsBackgroundFillChecked(true);
    box->setBackgroundColor(QColor(20, 40, 200));
    // The two opacities differ, so applying one of them to the wrong layer changes the result.
    box->setBackgroundOpacity(60);
    box->setTextOpacity(80);
    filter.setTextElement(box.get());
}

} // namespace

// The rendered boxes are CPU pixels, so both paths composite the same text. The document's box lies away from the
// origin, so that each tile, whose rectangle is not the box's, draws its own part of the text.
INSTANTIATE_FILTER_TESTS(Text, filterCase<KXCoreFilterText>("Text", {}, {}, prepareText),
                         filterCase<KXCoreFilterTextDecal>("Decal", {{kKXTextDecalText, "KX 1.0 {ok}?"},
                                                                     {kKXTextDecalTopLeft, _KXPointF {40, -15}},
                                                                     {kKXTextDecalCharacterSize, _KXPointF {6, 14}}}),
                         filterCase<KXCoreFilterTextDocument>("Document", {}, {.inputs = 0, .tolerance = 0.004f},
                                                              [](KXCoreFilterTextDocument& document) {
                                                                  // The case declares no inputs, so this step supplies
                                                                  // everything that is drawn: the text, where it goes
                                                                  // and the ground under it.
                                                                  document.setHTML(
                                                                      paragraph("Some <b>text</b> here", 9));
                                                                  document.setExtent({37, -21, 96, 72});
                                                                  document.setTextOpacity(0.75f);
                                                                  document.setFillBackground(true);
                                                                  // A half-transparent ground under text at 0.75 makes
                                                                  // both blends count in the comparison between the
                                                                  // two paths.
                                                                  document.setBackgroundColor({0.1f, 0.5f, 0.2f, 0.5f});
                                                              }));

TEST(TextConversions, LetterAndLineSpacingAlignmentAndOpacityFollowTheirScales)
{
    using H = KXTextToolHelper;
    // Below zero the expected values move one for one, -25 to 75, and stop at 60, which is -40 in
    // the tool. Above zero they grow by three quarters, 40 to 100 + 30 = 130, and stop at 400,
    // which is exactly what the tool's 400 gives.
    for (const auto& [tool, qt] : {std::pair {0.f, 100.f}, {-25.f, 75.f}, {-50.f, 60.f}, {40.f, 130.f}, {500.f, 400.f}})
        EXPECT_EQ(H::telarFontSpacingToQtFontSpacing(tool), qt) << tool;
    // The way back has the same limits: 50 would be -50 but stops at -40. A Qt spacing of 0 is
    // what a format without any spacing reports, so it reads as 0 rather than as the tightest
    // setting.
    for (const auto& [qt, tool] :
         {std::pair {100.f, 0.f}, {75.f, -25.f}, {50.f, -40.f}, {130.f, 40.f}, {400.f, 400.f}, {0.f, 0.f}})
        EXPECT_EQ(H::qtFontSpacingToTelarFontSpacing(qt), tool) << qt;
    // Wider spacings that Qt's whole percentages hold exactly.
    for (int tool = -40; tool <= 400; tool += 4)
        EXPECT_EQ(H::qtFontSpacingToTelarFontSpacing(H::telarFontSpacingToQtFontSpacing(float(tool))), float(tool));
    EXPECT_FLOAT_EQ(H::telarLineSpacingToQtLineSpacing(1.5f), 150);
    EXPECT_FLOAT_EQ(H::qtLineSpacingToTelarLineSpacing(150), 1.5f);
    // A factor this small comes back as 100, ordinary line spacing, and not as 5 per cent, which
    // would lay the lines over each other.
    EXPECT_FLOAT_EQ(H::telarLineSpacingToQtLineSpacing(0.05f), 100);
    EXPECT_FLOAT_EQ(H::qtLineSpacingToTelarLineSpacing(100), 1);
    // Qt's alignments are bits and can be combined. With right and centre both set, centre wins;
    // justified text has no counterpart among the tool's values and falls back to left.
    EXPECT_EQ(H::telarAlignmentForQtAlignment(Qt::AlignRight | Qt::AlignHCenter), kTelarTextToolAlignCenter);
    EXPECT_EQ(H::telarAlignmentForQtAlignment(Qt::AlignJustify), kTelarTextToolAlignLeft);
    // The result joins Qt's AlignAbsolute (0x10) to the side, here AlignRight (0x2), so
    // right-to-left text doesn't swap left and right. A value outside the tool's range, 7 below,
    // gives left: 0x10 | 0x1.
    EXPECT_EQ(int(H::qtAlignmentForTelarAlignment(3)), 0x12);
    EXPECT_EQ(int(H::qtAlignmentForTelarAlignment(7)), 0x11);
    // The mapping lowers the values between the ends, 50 to 42 for example, but keeps 0 and 100
    // fixed so that hidden and solid text stay so. A value above 100 passes through without being
    // clamped.
    for (const auto& [in, out] :
         {std::pair {5.f, 0.f}, {15.f, 6.f}, {50.f, 42.f}, {55.f, 49.f}, {100.f, 100.f}, {0.f, 0.f}, {150.f, 150.f}})
        EXPECT_EQ(H::getQTextEditOpacityHacked(in), out) << in;

    QString sheet;
    KXTextToolUiProperties properties;
    properties.fontPointSize = 24.7f;
    properties.bold = true;
    // Placeholders are replaced wherever they occur, not just the first time. The point size is
    // cut to a whole number, 24.7 to 24 and not 25, and bold is written as weight 700.
    H::getTextToolStylesheetFromTemplate("a{font-size:%FONT_SIZE%} b{font-size:%FONT_SIZE%; weight:%FONT_WEIGHT%}",
                                         properties, sheet);
    EXPECT_EQ(sheet, "a{font-size:24pt} b{font-size:24pt; weight:700}");
    // The output is overwritten rather than appended to, so the sheet of the call before leaves no
    // trace.
    H::getTextToolStylesheetFromTemplate("plain", properties, sheet);
    EXPECT_EQ(sheet, "plain");

    QTextCharFormat charFormat;
    QTextBlockFormat blockFormat;
    properties.fontFamily = "DejaVu Sans";
    properties.fontPointSize = 24;
    // On its way through Qt's format this is 130 per cent, and comes back as exactly 40 because
    // 130 is a whole percentage.
    properties.letterSpacing = 40;
    properties.lineSpacing = 1.5f;
    H::textToolPropertiesToQTextCharProperties(properties, charFormat, blockFormat);
    // The alignment is put on the block format directly, so the check on it below covers the way
    // from Qt to the tool only.
    blockFormat.setAlignment(Qt::AlignRight);
    KXTextToolUiProperties back;
    // The scale of 0.5 tells the two sizes apart: the point size is taken as it is, 24, while the
    // font size is divided by the scale, 24 / 0.5 = 48. The opacity isn't held in either format
    // and comes out as 100.
    H::qTextCharPropertiesToTextToolProperties(charFormat, blockFormat, 0.5f, back);
    EXPECT_EQ(back.fontPointSize, 24);
    EXPECT_EQ(back.fontSize, 48);
    EXPECT_EQ(back.letterSpacing, 40);
    EXPECT_TRUE(back.bold);
    EXPECT_EQ(back.alignment, kTelarTextToolAlignRight);
    EXPECT_FLOAT_EQ(back.lineSpacing, 1.5f);
    EXPECT_EQ(back.textOpacity, 100);
}

TEST(TextExtraData, SerializesToTheDocumentedBytesAndRefusesDamagedData)
{
    // One run is enough to pin the layout: its start, length, type and value all differ from each
    // other or from zero, so swapped or missing fields change the bytes.
    const auto one = spacing({{3, 5, kKxTextToolExtraDataLetterSpacing, 25}});
    QByteArray bytes;
    ASSERT_OK(KxTextToolExtraSerializer::serialize(one.get(), bytes));
    EXPECT_EQ(bytes.toHex(), QByteArray("dead123400000001000000000000000100000001000000030000000540390000000000"
                                        "00"));
    KxTextToolExtraDataPtr back;
    ASSERT_OK(KxTextToolExtraSerializer::deserialize(bytes, back));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->equal(*one));

    // An empty collection is no bytes, and a header with no items reads as empty too.
    ASSERT_OK(KxTextToolExtraSerializer::serialize(spacing({}).get(), bytes));
    EXPECT_TRUE(bytes.isEmpty());
    ASSERT_OK(KxTextToolExtraSerializer::deserialize(QByteArray::fromHex("dead1234000000010000000000000000"), back));
    EXPECT_TRUE(back && back->isEmpty());
    EXPECT_EQ(KxTextToolExtraSerializer::serialize(nullptr, bytes), -1);

    // A second reference to the last good result. After a refused read the output has to be this
    // same object, which shows that deserialize() hands over its result only once it has read the
    // whole of it.
    const auto keep = back;
    const QByteArray wrongMagic = QByteArray::fromHex("dead1235000000010000000000000000");
    EXPECT_EQ(KxTextToolExtraSerializer::deserialize(wrongMagic, back), -1);
    EXPECT_EQ(back, keep);
    // Two items announced, one and a half present.
    QByteArray two;
    ASSERT_OK(KxTextToolExtraSerializer::serialize(spacing({{0, 4, 1, 10}, {4, 2, 1, 0.1f}}).get(), two));
    ASSERT_OK(KxTextToolExtraSerializer::deserialize(two, back));
    // 0.1 has no exact binary form, yet it has to come back as the very same float, so storing it
    // must not round.
    EXPECT_EQ(back->items()[1]->value, 0.1f);
    // The header takes 16 bytes and an item 20, so 30 bytes after the header are one whole item
    // and half of the next. The whole item isn't returned on its own: the read fails altogether.
    EXPECT_EQ(KxTextToolExtraSerializer::deserialize(two.left(16 + 30), back), -1);
    // A count far beyond the data fails at the first missing item.
    EXPECT_EQ(KxTextToolExtraSerializer::deserialize(QByteArray::fromHex("dead12340000000100000000ffffffff"), back),
              -1);

    // Two items that differ only in their type count as equal, so equal() can't be used to tell
    // types apart.
    EXPECT_TRUE(KxTextToolExtraDataItem(0, 4, 1, 10).equal({0, 4, 2, 10}));
    // The run on the first character has type 2, and the run of type 1 starts at the second
    // character. Neither gives the first character a letter spacing, so the answer is 0.
    EXPECT_EQ(spacing({{0, 1, 2, 5}, {1, 1, 1, 7}})->getFirstCharacterSpacing(), 0);
}

TEST(TextExtraData, RunsMoveBetweenADocumentAndACollectionAndStayInsideTheDocument)
{
    KXTextToolDocument document;
    document.setHtml(paragraph("Hello world"));
    // "Hello " is six characters long, so the run from 6 with length 5 covers exactly "world".
    ASSERT_OK(KxTextToolExtraSerializer::setExtraDataToDocument(&document, spacing({{6, 5, 1, 40}}).get()));
    KxTextToolExtraDataPtr runs;
    ASSERT_OK(KxTextToolExtraSerializer::createExtraDataFromDocument(&document, runs));
    // Reading back describes the whole text and not just what was spaced: the stretch before the
    // run comes out as a run of its own with value 0. Code that counts runs has to allow for
    // these.
    ASSERT_EQ(runs->items().size(), 2u);
    EXPECT_EQ(runs->items()[0]->value, 0);
    EXPECT_EQ(runs->items()[1]->start, 6);
    EXPECT_EQ(runs->items()[1]->length, 5);
    EXPECT_EQ(runs->items()[1]->value, 40);

    // Runs from stored data go to the cursor as they are: one that ends past the text is refused there and spaces
    // nothing. One that starts outside it, or whose end is past what an int holds, is passed over, leaving the run
    // before it as it was spaced.
    KXTextToolDocument other;
    other.setHtml(paragraph("Short"));
    // The HTML before and after is compared because it would show any format that one of the
    // refused runs had left on the text.
    const QString before = other.toHtml();
    // These cover the ways a run can miss a text of five characters: a start beyond it, a start
    // before it, no length, and an end beyond it. 3 + 2'000'000'000 still fits an int and gets as
    // far as the cursor, while 3 plus the largest int doesn't fit.
    ASSERT_OK(
        KxTextToolExtraSerializer::setExtraDataToDocument(&other, spacing({{1000, 5, 1, 40},
                                                                           {-3, 2, 1, 40},
                                                                           {2, 0, 1, 40},
                                                                           {0, 2'000'000'000, 2, 40},
                                                                           {3, 2'000'000'000, 1, 40},
                                                                           {3, std::numeric_limits<int>::max(), 1, 40}})
                                                                      .get()));
    EXPECT_EQ(other.toHtml(), before);
    // Both later runs end at 2, inside the text (-3 + 5 and 1000 - 998), so only their start rules
    // them out. Checking the end alone would let them change the spacing of the first two letters
    // from 40 to -25.
    ASSERT_OK(KxTextToolExtraSerializer::setExtraDataToDocument(
        &other, spacing({{0, 2, 1, 40}, {-3, 5, 1, -25}, {1000, -998, 1, -25}}).get()));
    ASSERT_OK(KxTextToolExtraSerializer::createExtraDataFromDocument(&other, runs));
    // "Sh" at 40 and the remaining "ort" at 0.
    ASSERT_EQ(runs->items().size(), 2u);
    EXPECT_EQ(runs->items()[0]->start, 0);
    EXPECT_EQ(runs->items()[0]->length, 2);
    EXPECT_EQ(runs->items()[0]->value, 40);
    EXPECT_EQ(runs->items()[1]->value, 0);
    EXPECT_EQ(KxTextToolExtraSerializer::setExtraDataToDocument(nullptr, runs.get()), kKXErrBadParam);
}

TEST(TextElements, ArchiveCompareAndNameThemselves)
{
    KXCoreStackTextElement empty;
    CFMutableDictionaryPtr info;
    // Without an id and content there is nothing to archive: the call fails and leaves the
    // dictionary pointer null, so no half-filled dictionary gets stored.
    EXPECT_EQ(empty.createInfo(info), kKXErrBadData);
    EXPECT_FALSE(info);
    // HTML alone doesn't make a valid box. The id is needed as well, since the text filter finds
    // its boxes by it.
    EXPECT_FALSE(KXCoreStackTextElement({}, "<p>x</p>", {}).valid());

    auto box = element("id-1", paragraph("Spaced text"), {0.25, 0.5, 0.5, 0.25});
    box->setBackgroundColor(QColor(255, 0, 0));
    box->setIsBackgroundFillChecked(true);
    box->setTextOpacity(37);
    box->setTextToolExtraData(spacing({{0, 6, 1, 40}}).get());
    box->setZOrder(3);
    ASSERT_OK(box->createInfo(info));
    EXPECT_EQ(info->get<float>(kKXTextImageOpacity), 37);
    KXCoreStackTextElement loaded;
    ASSERT_OK(loaded.loadInfo(info.get()));
    EXPECT_TRUE(loaded.isEqual(*box));
    ASSERT_TRUE(loaded.getTextToolExtraData());
    // Loading builds a collection of its own with the same contents, so the loaded box and the
    // saved one don't share their runs.
    EXPECT_NE(loaded.getTextToolExtraData(), box->getTextToolExtraData());
    EXPECT_EQ(loaded.getTextToolExtraData()->items()[0]->value, 40);
    EXPECT_EQ(loaded.getZOrder(), 3);
    EXPECT_EQ(loaded.backgroundColor(), QColor(255, 0, 0));
    // The archive keeps no alpha: the background's opacity carries it.
    box->setBackgroundColor(QColor(255, 0, 0, 10));
    ASSERT_OK(box->createInfo(info));
    EXPECT_EQ(info->get<QString>(kKXTextImageBackgroundColor), "#ff0000");
    // Back to full alpha, so that the comparisons further down see differences in the rectangle,
    // the angle and the runs only.
    box->setBackgroundColor(QColor(255, 0, 0));

    // A stored 99.9 loads as 99; a colour without the fill key leaves the background alone.
    const CFMutableDictionaryPtr partial
        = CFDictionary::make({{kKXTextImageOpacity, 99.9f}, {kKXTextImageBackgroundColor, "#00ff00"}});
    // This loads into a box that is filled already, so the red checked below is a value that was
    // kept and not a default.
    ASSERT_OK(loaded.loadInfo(partial.get()));
    EXPECT_EQ(loaded.textOpacity(), 99);
    EXPECT_EQ(loaded.backgroundColor(), QColor(255, 0, 0));

    bool content = false;
    bool position = false;
    KXSharedPtrCpp<KXCoreStackTextElement> moved;
    ASSERT_OK(box->createCopy(moved));
    // Unlike a box loaded from an archive, a copy holds the same collection object as its source.
    // A change made to that collection in place would show in both.
    EXPECT_EQ(moved->getTextToolExtraData(), box->getTextToolExtraData());
    // Another corner with the same size, plus an angle: the text wraps as before, so this is a
    // change of position and not of content.
    moved->setRelativeRectAt100({0.3, 0.4, 0.5, 0.25});
    moved->setRotationAngle(10);
    moved->compare(*box, content, position);
    EXPECT_FALSE(content);
    EXPECT_TRUE(position);
    // The corner is the old one again but the width goes from 0.5 to 0.6. A new width can wrap the
    // text differently, so a change of size counts as content although it comes from the same
    // rectangle.
    moved->setRelativeRectAt100({0.25, 0.5, 0.6, 0.25});
    moved->setRotationAngle(0);
    moved->compare(*box, content, position);
    EXPECT_TRUE(content);
    EXPECT_FALSE(position);
    moved->setRelativeRectAt100(box->relativeRectAt100());
    // With the rectangle restored, the missing runs are the one difference left, and they alone
    // make the content differ.
    moved->setTextToolExtraData(nullptr);
    moved->compare(*box, content, position);
    EXPECT_TRUE(content);

    const _KXRectF bounds = box->bounds({100, 0, 400, 200});
    EXPECT_EQ(bounds, (_KXRectF {200, 100, 200, 50}));
    // Leading non-breaking spaces are dropped and the rest is cut to 14 characters, a to n.
    EXPECT_EQ(element("n", "<p>&nbsp;&nbsp;abcdefghijklmnopqrstuvwxyz1234</p>")->createName(), "abcdefghijklmn");
}

// What the text classes refuse rather than read through a null: settings that are not there, a CPU stamp without
// the pixels to stamp on.
TEST(TextFilters, RefuseWhatTheyCannotTake)
{
    const struct {
        const char* what;
        std::function<int()> call;
        int code;
    } rows[] = {
        {"a text box loading no settings", [] { return KXCoreStackTextElement().loadInfo(nullptr); }, kKXErrBadParam},
        {"a text box writing its id and its text into no dictionary",
         [] {
             // The two setters return nothing, so this row checks only that they come back from a
             // null dictionary; the code it reports is its own.
             const KXCoreStackTextElement box("id", "<p>x</p>", {0, 0, 1, 1});
             box.setUniqueIDDictionary(nullptr);
             box.setTextImageContentDictionary(nullptr);
             return kKXNoError;
         },
         kKXNoError},
        {"a text layer loading no settings", [] { return KXCoreFilterText().loadInfo(nullptr); }, kKXErrBadParam},
        {"a text document loading no settings", [] { return KXCoreFilterTextDocument().loadInfo(nullptr); },
         kKXErrBadParam},
        {"a decal on the CPU without its photo's pixels",
         [] {
             // The destination is a real image, so the error can only come from the missing
             // source.
             const KXImagePtr destination = KXImageMake({0, 0, 8, 8}, 8, 4);
             return KXCoreFilterTextDecal().applyToCPUImage(destination.get(), {0, 0, 8, 8}, nullptr);
         },
         kKXErrGeneric},
    };
    for (const auto& row : rows) {
        // Puts the row's description into the message of a failure, since all rows share the one
        // EXPECT below.
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.call(), row.code);
    }
}

TEST(TextMetadataTags, AreFoundInAnyCaseAndReplacedLeftToRight)
{
    using M = KXTextToolMetadataFilterHelper;
    EXPECT_TRUE(M::needToSubstituteTextForMetadataTags("Shot on {camera}"));
    EXPECT_TRUE(M::needToSubstituteTextForMetadataTags("{CAMERA}"));
    // Braces alone don't make a tag. The name between them has to be one from the list, so text in
    // braces that the user typed stays as it is.
    EXPECT_FALSE(M::needToSubstituteTextForMetadataTags("{Lens Model}"));
    EXPECT_FALSE(M::needToSubstituteTextForMetadataTags({}));
    EXPECT_EQ(M::friendlyNameForTag("{ISO}"), "ISO");
    // With nothing between the braces there is no name to take out, and the text comes back whole.
    EXPECT_EQ(M::friendlyNameForTag("{}"), "{}");
    EXPECT_EQ(M::getMetadataTags().size(), 14u);
    // The place in the list is checked as well as the count, so adding or reordering tags has to
    // be followed here.
    EXPECT_EQ(M::getMetadataTags()[7], "{Camera}");
    EXPECT_EQ(M::getCamera(nullptr), "");

    // No catalog runs here: every tag becomes empty, the braces too.
    const M helper("some-photo");
    EXPECT_FALSE(helper.canSubstituteText());
    // Only the tag itself goes. Both spaces around {Camera} stay, hence the double space.
    EXPECT_EQ(helper.substituteTextForMetadataTags("Shot on {Camera} with {lens}."), "Shot on  with .");
    EXPECT_EQ(helper.substituteTextForMetadataTags("{Lens Model}"), "{Lens Model}");
}

TEST(TextMetadataTags, CarryLetterSpacingRunsAcrossTheSubstitution)
{
    KXTextToolDocument document;
    document.setHtml(paragraph("Hello {Name}"));
    // The tag {Name} begins after the six characters of "Hello " and is itself six long, so the
    // run covers exactly the tag.
    const auto runs = spacing({{6, 6, 1, 30}});
    QString marked;
    // A run's offsets are no longer right once a tag is replaced by text of another length.
    // Markers written into the text on both sides of the run travel with it, and the new offsets
    // are read from where they end up.
    KXTextToolMetadataFilterHelper::addFixupExtraDataMarkersToDocument(document.toHtml(), marked, runs.get());
    KXTextToolDocument check;
    check.setHtml(marked);
    EXPECT_EQ(check.toPlainText(), "Hello {01b671B}{Name}{01b671E}");

    QString substituted = marked;
    // Stands for the real substitution: six characters become twelve between the two markers.
    substituted.replace("{Name}", "twelve chars");
    KxTextToolExtraDataPtr moved;
    QString html;
    // The markers give the new start and length, 6 and 12, while the value 30 comes from the
    // original runs. The markers are taken out again, so they don't count in the new offsets and
    // don't show in the text.
    ASSERT_OK(
        KXTextToolMetadataFilterHelper::fixupExtraDataFromMarkersInDocument(substituted, runs.get(), moved, html));
    ASSERT_EQ(moved->items().size(), 1u);
    EXPECT_EQ(moved->items()[0]->start, 6);
    EXPECT_EQ(moved->items()[0]->length, 12);
    EXPECT_EQ(moved->items()[0]->value, 30);
    check.setHtml(html);
    EXPECT_EQ(check.toPlainText(), "Hello twelve chars");

    QString lost = substituted;
    lost.replace("{01b671E}", "");
    EXPECT_EQ(KXTextToolMetadataFilterHelper::fixupExtraDataFromMarkersInDocument(lost, runs.get(), moved, html),
              kKXErrMissingKey);
    // On failure the HTML comes back just as it went in, with the remaining start marker still in
    // it, so a caller can't show it as it is.
    EXPECT_EQ(html, lost);
}

// A stored run past the document's text (or before it) gets no markers: a cursor refuses such a position and would
// leave both markers where it stood, moving the spacing onto other letters. The recomputation then misses that run and
// fails, so the caller renders without the runs.
TEST(TextMetadataTags, PutNoMarkersForARunOutsideTheText)
{
    KXTextToolDocument document;
    document.setHtml(paragraph("Hello {Name}"));
    // The text has 12 characters, so 40 lies past its end. The run from -3 ends at 2, inside the
    // text, and is still left out because of its start.
    for (const int start : {40, -3}) {
        SCOPED_TRACE(start);
        const auto runs = spacing({{0, 5, 1, 10}, {start, 5, 1, 30}});
        QString marked;
        KXTextToolMetadataFilterHelper::addFixupExtraDataMarkersToDocument(document.toHtml(), marked, runs.get());
        KXTextToolDocument check;
        check.setHtml(marked);
        // The valid run beside it keeps its pair of markers: one bad run doesn't stop the others
        // from being marked.
        EXPECT_EQ(check.toPlainText(), "{01b671B}Hello{01b671E} {Name}");
        KxTextToolExtraDataPtr moved;
        QString html;
        // Two runs go in but just one pair of markers is found, so the whole recomputation fails
        // instead of returning the one run it could place.
        EXPECT_EQ(KXTextToolMetadataFilterHelper::fixupExtraDataFromMarkersInDocument(marked, runs.get(), moved, html),
                  kKXErrMissingKey);
    }
}

using TextDocument = RenderTest;

TEST_F(TextDocument, PaintsItsTextInTheFaceItNamesOverItsOwnColourWithAlphaZero)
{
    const QFont font("DejaVu Sans");
    // QFontInfo names the face that was really matched, while QFont only repeats the request.
    // Without this check a missing font would show up as puzzling pixel counts further down.
    EXPECT_EQ(QFontInfo(font).family(), "DejaVu Sans") << "fonts-dejavu-core is needed";

    const KXImagePtr box = renderBox(paragraph("Wide", 20, "#ff0000"), 120, 40);
    ASSERT_TRUE(box);
    keepTestPicture(box, "text-document");
    EXPECT_EQ(KXImageGetBounds(box), (_KXRect {0, 0, 120, 40}));
    EXPECT_GT(inkedPixels(box), 100);
    EXPECT_EQ(KXImageGetPixel(box, 119, 39).w, 0);

    // Sizes are truncated; the scale makes type larger but doesn't change the wrapping width.
    KXImagePtr truncated;
    ASSERT_OK(KXTextToolHelper::imageForTextElement(paragraph("x"), {1, 399.7f, 120.2f, nullptr}, truncated));
    EXPECT_EQ(KXImageGetBounds(truncated), (_KXRect {0, 0, 399, 120}));
    KXImagePtr doubled;
    ASSERT_OK(KXTextToolHelper::imageForTextElement(paragraph("Wide", 20), {2, 120, 40, nullptr}, doubled));
    // Type twice as large covers about four times the area. Asking for twice leaves room for edges
    // and for text that the box cuts off. The two boxes differ in colour, which doesn't matter as
    // only alpha is counted.
    EXPECT_GT(inkedPixels(doubled), inkedPixels(box) * 2);
}

TEST_F(TextDocument, LoadsNothingThatItsHTMLPointsAt)
{
    QTemporaryDir folder;
    QImage red(16, 16, QImage::Format_RGBA8888);
    red.fill(Qt::red);
    const QString path = folder.filePath("red.png");
    ASSERT_TRUE(red.save(path));
    // The same file is named once by URL and once by bare path, since the two can be resolved in
    // different ways.
    const QString html = QString("<p><img src=\"file://%1\" width=\"16\" height=\"16\"></p>"
                                 "<p><img src=\"%1\" width=\"16\" height=\"16\"></p>")
                             .arg(path);
    // Qt's own document would read the file.
    QTextDocument plain;
    plain.setHtml(html);
    // Shows that the file can be read and that the address is right. Without this the guarded
    // document could pass just because the test asked for a file that isn't there.
    EXPECT_FALSE(plain.resource(QTextDocument::ImageResource, QUrl::fromLocalFile(path)).isNull());
    KXTextToolDocument guarded;
    guarded.setHtml(html);
    // The guarded document answers with a picture of one pixel instead of the 16 by 16 file.
    EXPECT_EQ(qvariant_cast<QImage>(guarded.resource(QTextDocument::ImageResource, QUrl::fromLocalFile(path))).size(),
              QSize(1, 1));

    const KXImagePtr box = renderBox(html, 40, 60);
    ASSERT_TRUE(box);
    // The first two points lie where the first picture would be drawn and the other two where the
    // second would be, in the paragraph below. Red is multiplied by alpha, so colour left in a
    // transparent pixel doesn't count as drawn.
    for (const auto& [x, y] : {std::pair {4, 4}, {8, 8}, {4, 26}, {8, 30}})
        EXPECT_LT(KXImageGetPixel(box, x, y).x * KXImageGetPixel(box, x, y).w, 0.9f) << x << ',' << y;
}

TEST_F(TextDocument, LetterSpacingWidensTheTextAndSurvivesTheArchive)
{
    const QString html = paragraph("iiiiiiii", 14);
    // A spacing of 300 is 100 + 0.75 * 300 = 325 per cent in Qt, so each of the eight narrow
    // letters advances more than three times as far. The boxes are 300 wide to leave the wider
    // line room.
    const auto wide = spacing({{0, 8, 1, 300}});
    const KXImagePtr normal = renderBox(html, 300, 30);
    const KXImagePtr spaced = renderBox(html, 300, 30, wide.get());
    ASSERT_TRUE(normal && spaced);
    keepTestPicture(spaced, "text-spaced");
    // Gives the last column with visible ink, or -1 for an empty image. It scans the fixed 300 by
    // 30 area of the two boxes above.
    const auto rightmostInk = [](const __KXImage* image) {
        int right = -1;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 300; ++x)
                if (KXImageGetPixel(image, x, y).w > 0.2f)
                    right = std::max(right, x);
        return right;
    };
    EXPECT_GT(rightmostInk(spaced), rightmostInk(normal) + 60);

    KXCoreFilterTextDocument document;
    document.setHTML(html);
    document.setSize(300, 30);
    document.setExtraData(wide.get());
    CFMutableDictionaryPtr info;
    ASSERT_OK(document.createInfo(info));
    KXCoreFilterTextDocument loaded;
    ASSERT_OK(loaded.loadInfo(info.get()));
    EXPECT_EQ(loaded.html(), html);
    ASSERT_TRUE(loaded.extraData());
    EXPECT_TRUE(loaded.extraData()->equal(*wide));
    const KXImagePtr reloaded = renderImage(loaded.outputImage(), kOnCPU);
    ASSERT_TRUE(reloaded);
    // The document went through the archive and the filter, the other image came straight from the
    // helper. No difference at all means that neither the runs nor the size changed on the way.
    EXPECT_EQ(maxDifference(reloaded, spaced), 0);
}

using TextFilter = RenderTest;

TEST_F(TextFilter, CompositesEachBoxWithItsOpacitiesAndKeepsItsPixelsAcrossCopies)
{
    KXCoreFilterText text;
    const _KXRect bounds {0, 0, 200, 100};
    // Mid grey can go both darker and lighter, so a blend in either direction can be seen.
    const KXImagePtr grey = KXImageMake(bounds, 16, 4);
    ASSERT_OK(KXImageFillColor(grey, {0.5f, 0.5f, 0.5f, 1}, 0, 4));
    text.setInputImage(KXCoreImage::imageFromKXImage(grey).get());
    EXPECT_TRUE(text.isDefault());
    // The very same image object comes back, not an equal one: with no boxes the filter adds no
    // step of its own.
    EXPECT_EQ(text.outputImage().get(), text.inputImage());

    text.setCanvasRectAt100({0, 0, 200, 100});
    // On the canvas of 200 by 100 this box starts at (20, 10) and is 100 by 50 large; the
    // coordinates checked below follow from that.
    auto box = element("a", paragraph("Box", 16, "#ffffff"), {0.1, 0.1, 0.5, 0.5});
    box->setIsBackgroundFillChecked(true);
    box->setBackgroundColor(QColor(0, 0, 255));
    box->setBackgroundOpacity(50);
    box->setTextOpacity(50);
    text.setTextElement(box.get());
    // Setting a box whose id is known already replaces it, so there is still one entry and one set
    // of settings. A box without an id is ignored for want of anything to find it by.
    text.setTextElement(box.get());
    EXPECT_EQ(text.entries().size(), 1u);
    EXPECT_EQ(text.paramArray(kKXTextImages)->count(), 1);
    text.setTextElement(element({}, "<p>ignored</p>").get());
    EXPECT_EQ(text.entries().size(), 1u);

    const KXImagePtr drawn = renderImage(text.outputImage(), kOnGPU);
    ASSERT_TRUE(drawn);
    keepTestPicture(drawn, "text-filter");
    ASSERT_TRUE(text.renderedTextImage());
    // The rendered pixels have their origin at the box's own corner. Its place on the canvas comes
    // in only at compositing, so moving a box needs no new rendering of its text.
    EXPECT_EQ(KXImageGetBounds(text.renderedTextImage()), (_KXRect {0, 0, 100, 50}));
    // The background reaches 5 pixels beyond the box, blended at a half: (0.25, 0.25, 0.75).
    const _KXVec4F ground = KXImageGetPixel(drawn, 17, 16);
    EXPECT_NEAR(ground.x, 0.25f, 0.01f);
    EXPECT_NEAR(ground.z, 0.75f, 0.01f);
    EXPECT_NEAR(KXImageGetPixel(drawn, 14, 16).z, 0.5f, 0.01f);
    EXPECT_NEAR(KXImageGetPixel(drawn, 180, 90).x, 0.5f, 0.01f);
    // White text at a half over that ground lifts red to at most 0.625.
    float brightest = 0;
    for (int y = 10; y < 60; ++y)
        for (int x = 20; x < 120; ++x)
            brightest = std::max(brightest, KXImageGetPixel(drawn, x, y).x);
    // The ground's red is 0.25, and white at a half takes it to 0.25 + 0.5 * 0.75 = 0.625. Text at
    // full opacity would reach 1. The maximum is used because only the inside of a stroke is fully
    // covered.
    EXPECT_NEAR(brightest, 0.625f, 0.03f);

    // A copy composites the same pixels; hiding the box drops it without rendering it again.
    const KXImagePtr onCPU = renderImage(text.outputImage(), kOnCPU);
    EXPECT_LT(maxDifference(onCPU, drawn), kHalfFloatTolerance);
    const KXSharedPtrCpp<KXCoreFilter> copy = text.makeCopy();
    EXPECT_EQ(maxDifference(renderImage(copy->outputImage(), kOnCPU).get(), onCPU), 0);
    // Kept for its address only. Finding the same pointer after hiding and showing the box proves
    // that the pixels were kept.
    __KXImage* rendered = text.renderedTextImage();
    text.showTextToolArea("a", false);
    EXPECT_EQ(maxDifference(renderImage(text.outputImage(), kOnCPU).get(), grey), 0);
    text.showTextToolArea("a", true);
    EXPECT_EQ(text.renderedTextImage(), rendered);

    // Settings come back through the archive, without elements that have no id.
    CFMutableDictionaryPtr info;
    ASSERT_OK(text.createInfo(info));
    const CFMutableArrayPtr images = CFCast<CFArray>(info->value(kKXTextImages))->copy();
    // This entry has text but no id, so loading must skip it and still take the valid one before
    // it.
    images->append(CFDictionary::make({{kKXTextImageContent, CFData::make(QByteArray("<p>x</p>")).get()}}).get());
    info->set(kKXTextImages, images.get());
    KXCoreFilterText loaded;
    ASSERT_OK(loaded.loadInfo(info.get()));
    EXPECT_EQ(loaded.getTextSettings()->textElements().size(), 1u);
    loaded.setInputImage(KXCoreImage::imageFromKXImage(grey).get());
    // Boxes are stored as fractions, so the loaded filter needs the same canvas to put them on the
    // same pixels.
    loaded.setCanvasRectAt100({0, 0, 200, 100});
    EXPECT_EQ(maxDifference(renderImage(loaded.outputImage(), kOnCPU).get(), onCPU), 0);
}

// A copy made before the first render (as a bundle's copy of its filter is) has the boxes' text to render them with,
// where a copy of only the settings would draw the photo without its text.
TEST_F(TextFilter, ACopyMadeBeforeTheFirstRenderDrawsTheBoxes)
{
    const _KXRect bounds {0, 0, 200, 100};
    const KXImagePtr grey = KXImageMake(bounds, 16, 4);
    ASSERT_OK(KXImageFillColor(grey, {0.5f, 0.5f, 0.5f, 1}, 0, 4));
    KXCoreFilterText text;
    text.setInputImage(KXCoreImage::imageFromKXImage(grey).get());
    text.setCanvasRectAt100({0, 0, 200, 100});
    text.setTextElement(element("a", paragraph("Box", 16, "#ffffff"), {0.1, 0.1, 0.5, 0.5}).get());
    // The copy is taken before anything has asked for the output, so there are no rendered pixels
    // to pass on and the copy has to render the box from its text. Rendering earlier would make
    // this test prove nothing.
    const KXSharedPtrCpp<KXCoreFilter> copy = text.makeCopy();
    const KXImagePtr fromCopy = renderImage(copy->outputImage(), kOnCPU);
    ASSERT_TRUE(fromCopy);
    EXPECT_GT(maxDifference(fromCopy, grey), 0.2f) << "the copy draws the box";
    // The original renders only now, after the copy, so the two results were made independently
    // and still have to agree exactly.
    EXPECT_EQ(maxDifference(fromCopy, renderImage(text.outputImage(), kOnCPU).get()), 0);
}

// A document saved while a box had no text yet keeps the box's settings but no box; once the box gets its text it is
// drawn, as one box with one set of settings.
TEST_F(TextFilter, ABoxSavedBeforeItHadTextIsDrawnOnceItHasSome)
{
    const _KXRect bounds {0, 0, 200, 100};
    const KXImagePtr grey = KXImageMake(bounds, 16, 4);
    ASSERT_OK(KXImageFillColor(grey, {0.5f, 0.5f, 0.5f, 1}, 0, 4));
    const CFMutableDictionaryPtr info = CFDictionary::make();
    // An id and nothing else, as for a box whose text hasn't been entered yet.
    const auto empty = CFDictionary::make({{kKXTextImageUniqueId, QStringLiteral("b")}});
    info->set(kKXTextImages, CFArray::make({empty.get()}).get());
    KXCoreFilterText text;
    ASSERT_OK(text.loadInfo(info.get()));
    // The two lists differ here on purpose: entries() holds the boxes that can be drawn, the
    // parameter array the stored settings. Saving again therefore doesn't lose the box without
    // text.
    ASSERT_TRUE(text.entries().empty());
    ASSERT_EQ(text.paramArray(kKXTextImages)->count(), 1);
    text.setInputImage(KXCoreImage::imageFromKXImage(grey).get());
    text.setCanvasRectAt100({0, 0, 200, 100});
    // The id is the one from the loaded settings, so the box joins those. Matched by anything
    // else, the array would grow to 2 and the box would be stored twice.
    text.setTextElement(element("b", paragraph("Box", 16, "#ffffff"), {0.1, 0.1, 0.5, 0.5}).get());
    EXPECT_EQ(text.entries().size(), 1u);
    EXPECT_EQ(text.paramArray(kKXTextImages)->count(), 1);
    const KXImagePtr drawn = renderImage(text.outputImage(), kOnCPU);
    ASSERT_TRUE(drawn);
    EXPECT_GT(maxDifference(drawn, grey), 0.2f);
}

// A preset that moves the boxes into a container of no size is refused, and the boxes keep their places rather than
// becoming rectangles of no number.
TEST_F(TextFilter, AContainerOfNoSizeLeavesTheBoxesWhereTheyAre)
{
    KXCoreFilterText text;
    text.setTextElement(element("a", paragraph("Box", 16, "#ffffff"), {0.1, 0.2, 0.5, 0.4}).get());
    ASSERT_EQ(text.entries().size(), 1u);
    _KXRectF from {0, 0, 200, 100};
    // Fractions of the new container are found by dividing by its size, which a width of 0 doesn't
    // allow.
    _KXRectF to {0, 0, 0, 100};
    EXPECT_EQ(text.updateRectForPresetChanged(from, to), kKXErrBadParam);
    EXPECT_EQ(text.entries()[0]->element->relativeRectAt100(), QRectF(0.1, 0.2, 0.5, 0.4));
    // The box keeps its pixels while the container doubles in width: x is 0.1 * 200 / 400 = 0.05
    // and the width 0.5 * 200 / 400 = 0.25. The height is the same in both, so y and the height
    // stay.
    to = {0, 0, 400, 100};
    EXPECT_OK(text.updateRectForPresetChanged(from, to));
    EXPECT_EQ(text.entries()[0]->element->relativeRectAt100(), QRectF(0.05, 0.2, 0.25, 0.4));
}

TEST_F(TextFilter, TurnsBoxesAgainstTheCropRotationAndRerendersOnlyForALargerScaleChange)
{
    KXCoreFilterText text;
    const KXImagePtr black = KXImageMake({0, 0, 100, 100}, 16, 4);
    ASSERT_OK(KXImageFillColor(black, {0, 0, 0, 1}, 0, 4));
    text.setInputImage(KXCoreImage::imageFromKXImage(black).get());
    text.setCanvasRectAt100({0, 0, 100, 100});
    // The character is a full block, one solid area of ink, which makes it easy to tell which half
    // of the canvas it covers.
    auto box = element("bar", "<p style=\"font-family:'DejaVu Sans'; font-size:40pt; color:#ffffff\">&#9608;</p>",
                       {0.3, 0, 0.4, 0.5});
    text.setTextElement(box.get());
    // Has to be rendered before the crop angle is set, as it is the picture that the turned one is
    // measured against.
    const KXImagePtr upright = renderImage(text.outputImage(), kOnCPU);
    KXCoreStackCropInfo crop;
    crop.angle = 90;
    text.setCropInfo(crop);
    const KXImagePtr turned = renderImage(text.outputImage(), kOnCPU);
    ASSERT_TRUE(upright && turned);
    keepTestPicture(turned, "text-turned");
    // A quarter turn about the centre takes the upper half's ink to the left half.
    int upper = 0;
    int left = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) {
            // Ink in the expected half adds one and ink in the other half takes one away. Each
            // total is thus a surplus, and a box lying evenly across the centre gives about 0.
            upper += (KXImageGetPixel(upright, x, y).x > 0.5f) * (y < 50 ? 1 : -1);
            left += (KXImageGetPixel(turned, x, y).x > 0.5f) * (x < 50 ? 1 : -1);
        }
    EXPECT_GT(upper, 100);
    EXPECT_GT(left, 100);

    // In this mode a small change of scale reuses the pixels. Calling outputImage() after each
    // change is what makes the filter decide whether to render again, which is why its result is
    // thrown away.
    text.setIsRenderClientPreviewer(true);
    text.setScaleFactor(0.5f);
    (void)text.outputImage();
    __KXImage* first = text.renderedTextImage();
    // From 0.5 to 0.505 is a change of 1 per cent and keeps the pixels; 0.52 is 4 per cent away
    // and renders new ones. Only the addresses of the pixels are compared.
    text.setScaleFactor(0.505f);
    (void)text.outputImage();
    EXPECT_EQ(text.renderedTextImage(), first);
    text.setScaleFactor(0.52f);
    (void)text.outputImage();
    EXPECT_NE(text.renderedTextImage(), first);
}

using TextDecal = RenderTest;

TEST_F(TextDecal, StampsCapitalGlyphsOneColumnApartOnBothPaths)
{
    const KXImagePtr black = KXImageMake({0, 0, 40, 20}, 16, 4);
    // The ground is half transparent, so the alpha of 1 checked at (30, 15), away from the text,
    // shows that the filter makes the whole output opaque.
    ASSERT_OK(KXImageFillColor(black, {0, 0, 0, 0.5f}, 0, 4));
    KXCoreImageBuilder builder(KXCoreImage::imageFromKXImage(black).get());
    // Glyphs are 3 wide with one blank column between them, so each character advances by 4: A at
    // 2, B at 6, the space at 10 and the ! at 14. The lower-case b is drawn as a capital.
    ASSERT_TRUE(builder.setText({2, 3}, {3, 7}, "Ab !", {1, 0, 0, 1}));
    // Retains the image that the builder returns, as it is rendered twice below.
    const KXSharedPtrCpp<KXCoreImage> stamped = KXRetain(builder.latestImage());
    for (const auto mode : {kOnGPU, kOnCPU}) {
        const KXImagePtr pixels = renderImage(stamped, mode);
        ASSERT_TRUE(pixels);
        const auto lit = [&](int x, int y) { return KXImageGetPixel(pixels, x, y).x > 0.5f; };
        // A: .#. / #.# / #.# / ### ... from (2, 3); B 4 pixels on: ##. / #.#.
        EXPECT_FALSE(lit(2, 3));
        EXPECT_TRUE(lit(3, 3));
        EXPECT_TRUE(lit(2, 4));
        EXPECT_TRUE(lit(4, 6));
        EXPECT_TRUE(lit(6, 3));
        EXPECT_TRUE(lit(7, 3));
        EXPECT_FALSE(lit(8, 3));
        // The space leaves its cell blank and the ! lands 12 pixels on.
        EXPECT_FALSE(lit(11, 3));
        EXPECT_TRUE(lit(15, 3));
        EXPECT_EQ(KXImageGetPixel(pixels, 30, 15).w, 1);
    }
    // The small o is treated as a capital, which shares its glyph with the digit 0. A character
    // without a glyph, such as ~, is encoded as 0.
    EXPECT_EQ(KXCoreFilterTextDecal::encodeCharacter('o'), KXCoreFilterTextDecal::encodeCharacter('0'));
    EXPECT_EQ(KXCoreFilterTextDecal::encodeCharacter('}'), 1647254);
    EXPECT_EQ(KXCoreFilterTextDecal::encodeCharacter('~'), 0);
    KXCoreFilterTextDecal decal;
    decal.setText(std::string(150, 'x'));
    // Text longer than 100 characters is cut there and not refused.
    EXPECT_EQ(decal.glyphCodes().size(), 100u);
}

/// A catalog with one photo whose metadata the text tags read.
class TextTagsInCatalog : public ExploreServiceFixture {
protected:
    void SetUp() override
    {
        ExploreServiceFixture::SetUp();
        ASSERT_OK(startEngine());
        const KXQtPath path(photosFolder().toString() + "/harbour.jpg", false);
        // The contents are no picture: what the tags read is the metadata set by hand below.
        writeFile(path.toString(), "not really a photo");
        KXSharedPtrCpp<KXExploreBaseItem> item;
        bool created = false;
        ASSERT_OK(service()->makePhoto(path, item.outRef(), created));
        auto metadata = KXSharedPtrCpp<KXExploreMetadataProperties>::adopt(new KXExploreMetadataProperties);
        metadata->setModel("Kestrel X100");
        // Holds markup and an ampersand, so the tests can tell a value shown literally from one
        // read as HTML.
        metadata->setDescription("<b>bold</b> & more");
        // An afternoon hour, so that the twelve-hour form shows: 15:04:05 becomes 03:04:05:PM.
        metadata->setCaptureDate(QDateTime(QDate(2024, 5, 6), QTime(15, 4, 5), Qt::UTC));
        metadata->setArtists({"Ann", "Bo"});
        ASSERT_OK(item->setMetadata(metadata.get()));
        // The metadata is set on the item first and the item then updated through the service,
        // since the text helpers are given just the guid and have to look the photo up.
        ASSERT_OK(service()->update(item.get(), 0, QStringLiteral("test")));
        mGuid = item->guid();
        ASSERT_FALSE(mGuid.isEmpty());
    }

    /// The text layer over a white canvas, with the tags filled from the photo when `withPhoto`.
    KXImagePtr renderLayer(const QString& body, bool withPhoto)
    {
        const KXImagePtr white = KXImageMake({0, 0, 240, 40}, 16, 4);
        EXPECT_OK(KXImageFillColor(white, {1, 1, 1, 1}, 0, 4));
        KXCoreFilterText text;
        text.setInputImage(KXCoreImage::imageFromKXImage(white).get());
        text.setCanvasRectAt100({0, 0, 240, 40});
        if (withPhoto)
            text.setDocID(mGuid);
        text.setTextElement(element("t", paragraph(body, 14, "#000000"), {0, 0, 1, 1}).get());
        return renderImage(text.outputImage(), kOnGPU);
    }

    // The id of the photo made in SetUp(), by which the tests and renderLayer() refer to it.
    QString mGuid;
};

TEST_F(TextTagsInCatalog, ATextLayerShowsThePhotosCameraAndMarkupInAValueLiterally)
{
    const KXTextToolMetadataFilterHelper helper(mGuid);
    ASSERT_TRUE(helper.canSubstituteText());
    // Tags are matched in any case, {name} is the file name without its extension, and two authors
    // are joined by a space.
    EXPECT_EQ(helper.substituteTextForMetadataTags("{Camera}|{name}|{FileName}|{Date}|{Time}|{Author}"),
              "Kestrel X100|harbour|harbour.jpg|2024-05-06|03:04:05:PM|Ann Bo");
    // Values are escaped for HTML as they are put in, since the result becomes part of the box's
    // markup.
    EXPECT_EQ(helper.substituteTextForMetadataTags("{Description}"), "&lt;b&gt;bold&lt;/b&gt; &amp; more");

    const KXImagePtr camera = renderLayer("Shot on {Camera}", true);
    const KXImagePtr literal = renderLayer("Shot on Kestrel X100", false);
    const KXImagePtr untagged = renderLayer("Shot on {Camera}", false);
    ASSERT_TRUE(camera && literal && untagged);
    keepTestPicture(camera, "text-camera");
    // The same words along the same path have to give identical pixels. The comparison with the
    // unfilled tag then shows that the substitution really took place.
    EXPECT_EQ(maxDifference(camera, literal), 0);
    EXPECT_GT(maxDifference(camera, untagged), 0.5f);

    const KXImagePtr described = renderLayer("{Description}", true);
    const KXImagePtr escaped = renderLayer("&lt;b&gt;bold&lt;/b&gt; &amp; more", false);
    const KXImagePtr markup = renderLayer("<b>bold</b> &amp; more", false);
    ASSERT_TRUE(described && escaped && markup);
    keepTestPicture(described, "text-description");
    EXPECT_EQ(maxDifference(described, escaped), 0);
    // Guards against a value being read as markup: with the tags taken as HTML, the word would be
    // bold and the angle brackets gone.
    EXPECT_GT(maxDifference(described, markup), 0.5f);

    // Letter spacing over a tag moves with the value.
    auto spaced = element("s", paragraph("On {Camera}", 14, "#000000"), {0, 0, 1, 1});
    // "On " is three characters and {Camera} eight, so the run covers the tag alone. Its value
    // "Kestrel X100" has twelve, and the run has to grow to that length from the same start.
    spaced->setTextToolExtraData(spacing({{3, 8, 1, 60}}).get());
    QString html;
    KxTextToolExtraDataPtr runs;
    ASSERT_OK(spaced->createParamerizedHTML(mGuid, html, runs));
    ASSERT_TRUE(runs);
    ASSERT_EQ(runs->items().size(), 1u);
    EXPECT_EQ(runs->items()[0]->start, 3);
    EXPECT_EQ(runs->items()[0]->length, 12);
}

TEST(TextToolSettingsBuilder, CentresANewBoxHalfTheShorterSideWideAndAtMostFiveLinesHigh)
{
    KXTextToolUiProperties properties;
    properties.fontFamily = "DejaVu Sans";
    properties.fontSize = 12;
    properties.fontPointSize = 12;
    properties.textOpacity = 80;
    properties.backgroundFill = true;
    KXTextToolSettingsBuilder builder;
    builder.setDefaultTextToolProperties(properties);
    builder.setStyleSheet("p { font-family: %FONT_FAMILY%; font-size: %FONT_SIZE%; }");

    // The width is half the shorter side and the box is centred: for 4000 by 3000 it is 1500 wide
    // at (4000 - 1500) / 2 = 1250, for 3000 by 1000 it is 500 wide at (3000 - 500) / 2 = 1250.
    for (const auto& [width, height, x] : {std::tuple {4000.0f, 3000.0f, 1250.0f}, {3000.0f, 1000.0f, 1250.0f}}) {
        builder.setCanvasRect({0, 0, width, height});
        const auto element = builder.createSettingsForTextElement();
        ASSERT_TRUE(element && element->valid());
        const _KXRectF box = element->bounds({0, 0, width, height});
        EXPECT_NEAR(box.width, std::min(width, height) / 2, 0.01f);
        EXPECT_NEAR(box.x, x, 0.01f);
        EXPECT_NEAR(box.y, (height - box.height) / 2, 0.01f);
        EXPECT_GT(box.height, 0);
        EXPECT_EQ(element->textOpacity(), 80);
        EXPECT_TRUE(element->isBackgroundFillChecked());
        EXPECT_TRUE(element->createName().startsWith("Lorem ipsum"));
    }
    // A narrow box wraps the placeholder into more than five lines: five line heights high.
    builder.setCanvasRect({0, 0, 300, 300});
    const auto narrow = builder.createSettingsForTextElement();
    KXTextToolDocument document;
    document.setHtml(narrow->html());
    // The line height is measured on a document made from the box's own HTML, so the check holds
    // whatever the font's metrics are.
    const int lineHeight = KXTextToolSettingsBuilder::calculateLineHeight(document.lastBlock());
    EXPECT_NEAR(narrow->bounds({0, 0, 300, 300}).height, 5 * lineHeight, 0.01f);

    builder.setCanvasRect({0, 0, 2000, 1000});
    // The size for this canvas can be asked for before the flag is set. The flag then makes new
    // boxes use it, 40, in place of the 12 points in the properties.
    EXPECT_EQ(builder.calcPointSize(), 40);
    builder.setUseDPIToCalculateFontSize(true);
    const auto scaled = builder.createSettingsForTextElement();
    EXPECT_TRUE(scaled->html().contains("40pt")) << scaled->html().toStdString();
}

// The tool's spacing is a percentage of the normal advance: a run whose stored HTML spaced its letters in pixels takes
// it as one, rather than as that many pixels.
TEST(TextExtraData, ARunSpacedInPixelsTakesTheToolsSpacingAsAPercentage)
{
    KXTextToolDocument document;
    document.setHtml(R"(<p><span style="letter-spacing:2px">Hello</span> world</p>)");
    QTextCursor cursor(&document);
    // A cursor reports the format of the character before it, so position 3 reads a letter inside
    // "Hello".
    cursor.setPosition(3);
    // Makes sure that Qt took the stored spacing as pixels; otherwise the test wouldn't reach the
    // case it is about.
    ASSERT_EQ(cursor.charFormat().fontLetterSpacingType(), QFont::AbsoluteSpacing);
    ASSERT_OK(KxTextToolExtraSerializer::setExtraDataToDocument(&document, spacing({{0, 5, 1, 40}}).get()));
    cursor.setPosition(3);
    EXPECT_EQ(cursor.charFormat().fontLetterSpacingType(), QFont::PercentageSpacing);
    // 40 in the tool is 100 + 0.75 * 40 = 130 per cent. The type is checked along with the number,
    // as 130 under the old type would mean 130 pixels between letters.
    EXPECT_EQ(cursor.charFormat().fontLetterSpacing(), 130);
    KxTextToolExtraDataPtr runs;
    ASSERT_OK(KxTextToolExtraSerializer::createExtraDataFromDocument(&document, runs));
    ASSERT_FALSE(runs->items().empty());
    EXPECT_EQ(runs->items()[0]->value, 40);
}
