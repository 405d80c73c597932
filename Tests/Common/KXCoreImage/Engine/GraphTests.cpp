/*
 * Checks the image graph from its edges up to the instructions compiled from it, along with the
 * geometry and bookkeeping around it. Filters make images that point back to their inputs, and
 * from these come the set of edges, the region needed of each image, and at last a list of compute
 * and release steps. The compiler tests turn that list into short strings and reuse one compiler,
 * so each expected string depends on the compiles before it. Two filters with static inputs build
 * graphs that ordinary filters can't, and those statics must be cleared before their images go.
 */
#include "Common/KXCoreImage/Engine/KXCoreImageCompiler.h"
#include "Common/KXCoreImage/Engine/KXCoreResourceInfo.h"
#include "Common/KXCoreImage/Filters/Primitive/KXCoreFilterBlit.h"
#include "Tests/Common/KXCoreImage/Engine/TestFilters.h"

#include "Platform/Core/KXUtils.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <unordered_map>

using testing::ElementsAre;
using testing::HasSubstr;
using testing::UnorderedElementsAre;
using Utils = KXCoreImageUtils;

namespace {

constexpr _KXRectF kWhole {0, 0, 64, 48};

// Each call makes a new image with the same content, so source() can also stand for an image that
// no graph contains.
Image source()
{
    return makeTestImage(KXRectFToKXRectISQ(kWhole));
}

// The name is set on the shared image itself, so it also holds for other handles to that image.
// Returning the handle lets calls be nested.
Image named(Image image, const char* name)
{
    image->setName(name);
    return image;
}

Image blitOf(const Image& input, _KXRectF destination)
{
    KXCoreFilterBlit blit;
    blit.setInputImage(input);
    // The whole input is stretched to this rectangle, which lets a test choose both a shift and a
    // scale.
    blit.setDstR(destination);
    return blit.outputImage();
}

/// The instructions as text: "+A" computes the image named A, and "-A" releases it.
std::string compile(KXCoreImageCompiler& compiler, const Image& root, _KXRectF rect = kWhole)
{
    KXCoreImageInstructionList list;
    EXPECT_OK(compiler.compileImage(root, rect, &list));
    std::string text;
    for (const auto& instruction : list) {
        text += instruction->instructionOp() == kImageInstructionFilter ? '+' : '-';
        // An image's name can have a description in front of the given one, so only its last
        // character is taken. Names in the compiler tests must therefore differ in their last
        // letter.
        text += instruction->image()->name().back();
    }
    return text;
}

std::vector<KXCoreImage*> members(const ImageSet& images)
{
    return {images.begin(), images.end()};
}

/// Can be made its own input, which no real filter can.
class Loop final : public KXCoreFilterOf<Loop> {
public:
    static inline const KXFilterDefinition kDefinition {.className = "Loop", .displayName = "Loop"};
    // Static because an image keeps its filter as it was when the image was made, so setting an
    // input on the filter afterwards wouldn't reach it. While this is null the normal input is
    // used.
    static inline KXCoreImage* sInput = nullptr;

    KXCoreImage* inputImageAtIndex(int index) const override
    {
        return sInput ? sInput : KXCoreFilter::inputImageAtIndex(index);
    }
};

/// Takes its two inputs from the test, once its image exists.
class Pair final : public KXCoreFilterOf<Pair> {
public:
    static inline const KXFilterDefinition kDefinition {.className = "Pair", .displayName = "Pair"};
    static inline std::array<KXCoreImage*, 2> sInputs {};

    KXCoreImage* inputImageAtIndex(int index) const override
    {
        // The array has two places, so only the indices 0 and 1 may be asked for.
        return sInputs[size_t(index)] ? sInputs[size_t(index)] : KXCoreFilter::inputImageAtIndex(index);
    }
};

} // namespace

TEST(Image, KeepsTheFilterAsItWasAndDescribesItsGraph)
{
    Box filter;
    filter.setInputImage(source().get());
    const Image image = filter.outputImage();
    // The change comes after the image was made, which must go on showing the earlier radius of 1.
    filter.setParam(kRadius, 3);
    EXPECT_EQ(image->rootFilter()->paramInt(kRadius), 1);
    EXPECT_THAT(image->description(),
                testing::MatchesRegex("   image<0x[0-9a-f]+, backed by KXCoreFilter.*extent:.0.00000 0.00000 64.00000 "
                                      "48.00000.>\n      <<<UNKNOWN!>>>\n         image<.*, backed by KXImageRef:.*"
                                      "kKXColorSpaceTypeRGB, depth:16, alpha:YES, .*>\n"));

    KXCoreImageDesc table;
    // One dimension is in use and the others are 0, which is what makes the name say 1D.
    table.setDataSize({640, 0, 0});
    EXPECT_EQ(named(KXCoreImage::imageFromDesc(&table), "scratch")->name(), "DataImage 1D (640) scratch");
    EXPECT_EQ(KXCoreImage().name(), "?");

    // Nothing to hold makes no image, where the image would read a texture that isn't there.
    EXPECT_FALSE(KXCoreImage::imageFromKXCoreFilter(nullptr, {0, 0, 8, 8}));
    EXPECT_FALSE(KXCoreImage::imageFromKXGPUTexture(nullptr, {0, 0, 8, 8}));
}

TEST(Image, MapsGeometryAlongTheFirstPathToATarget)
{
    const Image target = source();
    const Image moved = blitOf(target, {10, 0, 64, 48});
    // The top is twice the size of what it draws, and the target is reached first through the
    // moved copy, 10 to the right. So (40, 20) becomes (20, 10) by the scale and (10, 10) by the
    // shift, where the direct path to the target would have ended at (20, 10). The forward mapping
    // does the reverse: (10 + 10) x 2 = 40.
    const Image top = blitOf(mixOf(source(), mixOf(moved, target)), {0, 0, 128, 96});
    EXPECT_EQ(top->mapPoint(target, {40, 20}), KXPointFMake(10, 10));
    EXPECT_EQ(top->mapRectForward(target, {10, 10, 5, 5}), KXRectFMake(40, 20, 10, 10));
    // An image outside the graph can't be reached, and the point comes back unchanged.
    EXPECT_EQ(top->mapPoint(source().get(), {40, 20}), KXPointFMake(40, 20));

    // A search that forgot where it had been would take 2^60 steps.
    Image diamonds = target;
    for (int i = 0; i < 60; ++i)
        diamonds = mixOf(diamonds, diamonds);
    // The image sought isn't among the diamonds, so the search can't stop early and has to exhaust
    // the graph.
    EXPECT_EQ(diamonds->mapPoint(top, {1, 2}), KXPointFMake(1, 2));
    EXPECT_FALSE(diamonds->description().empty());
}

TEST(Image, CensusCountsAndReportsLiveImages)
{
    KXCoreImage::setLogObjectUse(true);
    const Image kept = source();
    Image dropped = boxOf(kept);
    // Both images count, but only the source has pixels: 64 x 48 x 8 bytes = 24576, or 0.02 MB.
    // The box has not been rendered and adds nothing.
    EXPECT_EQ(KXCoreImage::createReport(), "KXCoreImage: (vram:0.00MB, mem:0.02MB) c| (2)\n");
    // Logging goes off before the image is dropped, so the next check shows that the live count is
    // kept up without it.
    KXCoreImage::setLogObjectUse(false);
    dropped.reset();
    EXPECT_EQ(KXCoreImage::allocatedImageCount(), 1);
}

TEST(Graph, KnowsItsRootsLeavesAndOrders)
{
    const Image leaf = source();
    const Image a = boxOf(leaf);
    const Image b = boxOf(leaf);
    const Image root = mixOf(a, b);
    const KXCoreImageGraph& graph = root->rootGraph();
    EXPECT_THAT(members(Utils::rootImageSet(graph)), ElementsAre(root.get()));
    EXPECT_THAT(members(Utils::leafImageSet(graph)), ElementsAre(leaf.get()));
    EXPECT_EQ(Utils::invertGraph(Utils::invertGraph(graph)), graph);
    // The two boxes don't depend on each other, so their order is left open. Only the source's
    // place before them and the root's after them are fixed.
    EXPECT_THAT(Utils::topoSortedImageVec(graph), ElementsAre(leaf.get(), testing::_, testing::_, root.get()));
    // With two final images, only the one of the last sorted edge closes the list: the sources come first.
    KXCoreImage* const one = a.get();
    KXCoreImage* const other = b.get();
    const KXCoreImageGraph forked {{leaf.get(), one}, {leaf.get(), other}};
    // Which of the two images is left out depends on their addresses, which differ from run to
    // run, hence the minimum rather than a fixed name.
    EXPECT_THAT(Utils::topoSortedImageVec(forked), ElementsAre(leaf.get(), std::min(one, other)));
    EXPECT_TRUE(Utils::topoSortedImageVec({}).empty());

    // Gives one letter per edge for where it starts: L for a plain source, F for an image made by
    // a filter.
    const auto sources = [](const std::list<EDGE>& edges) {
        std::string kinds;
        for (const EDGE& edge : edges)
            kinds += edge.from->hasFilterChain() ? 'F' : 'L';
        return kinds;
    };
    EXPECT_EQ(sources(Utils::sortGraphTopological(graph)), "LLFF");
    EXPECT_EQ(sources(Utils::sortGraphBreadthFirst(graph)), "LLFF");
    // Depth first follows one branch up to the root before it starts the next: source to box, box
    // to root, then the same again for the other box.
    EXPECT_EQ(sources(Utils::sortGraphDepthFirst(graph)), "LFLF");

    // A filter without inputs has no real edge leading to it, so one from the null image keeps it
    // in the graph. That null image isn't reported as a leaf.
    const Image generated = Ramp().outputImage();
    const Image blurred = boxOf(generated);
    EXPECT_THAT(blurred->rootGraph(),
                UnorderedElementsAre(EDGE {Utils::kNullImage, generated}, EDGE {generated, blurred}));
    EXPECT_TRUE(Utils::leafImageSet(blurred->rootGraph()).empty());

    KXCoreImageGraph reduced;
    // The joined graph ends in two images, the mix and the blurred ramp, and is refused.
    EXPECT_EQ(Utils::reduceCachedImageGraph(Utils::addGraph(graph, blurred->rootGraph()), reduced), kKXErrUnexpected);
}

// A graph is a set of edges, not a table under a short hash of them: two inputs whose edges hash alike are both kept,
// where a table would keep only the later and render the image without the other.
TEST(Graph, KeepsEveryEdgeEvenWhereTwoHashAlike)
{
    // The pair needs inputs when its image is made. The static ones take their place later, once
    // two that suit the test are found.
    const Image placeholder = source();
    Pair pair;
    pair.setInputImageAtIndex(0, placeholder.get());
    pair.setInputImageAtIndex(1, placeholder.get());
    const Image consumer = pair.outputImage();

    // Inputs until the 32-bit hashes of two of their edges to the consumer meet: some 80 000 on average.
    const auto hashOf = [&](KXCoreImage* input) {
        const std::array<KXCoreImage*, 2> edge {input, consumer.get()};
        return KXUtilsFastHash(edge.data(), sizeof(edge));
    };
    // Holding on to the images keeps their addresses taken. If they were released, a new image
    // could get an old address, and the same edge would pass for two that hash alike.
    std::vector<Image> inputs;
    std::unordered_map<uint32_t, KXCoreImage*> seen;
    KXCoreImage* first = nullptr;
    // The limit ends the search if no two hashes ever meet, and the check after the loop then
    // fails the test.
    while (!first && inputs.size() < 4'000'000) {
        KXCoreImage* input = inputs.emplace_back(KXMakeShared<KXCoreImage>()).get();
        if (const auto [other, isNew] = seen.try_emplace(hashOf(input), input); !isNew)
            first = other->second;
    }
    ASSERT_TRUE(first);
    // The loop stops right after adding the image that met an earlier one, so the second of the
    // two is the last in the list.
    KXCoreImage* second = inputs.back().get();
    ASSERT_EQ(hashOf(first), hashOf(second));

    Pair::sInputs = {first, second};
    // The guard clears the statics even when an ASSERT leaves the test early. Being declared after
    // the images, it also runs before they are destroyed.
    const auto restore = qScopeGuard([] { Pair::sInputs = {}; });
    KXCoreImageGraph graph;
    ASSERT_OK(Utils::createGraphForImage(consumer, graph));
    EXPECT_THAT(graph, UnorderedElementsAre(EDGE {first, consumer}, EDGE {second, consumer}));
    EXPECT_THAT(members(Utils::leafImageSet(graph)), UnorderedElementsAre(first, second));
}

TEST(NodeGraph, GivesAnImageAllThatItsConsumersNeedAndNoMore)
{
    const Image twice = source();
    const Image unneeded = makeTestImage({500, 500, 8, 8});
    const Image root = mixOf(mixOf(twice, twice, 0.5f, {20, 0}), unneeded);
    KXCoreImageNodeGraph graph;
    ASSERT_OK(graph.initWithImage(root, {10, 10, 5, 5}));
    // The outer mix wants columns 10 to 15. The inner one reads the same source there and again 20
    // further on, at 30 to 35, so the source must supply 10 to 35, a width of 25.
    EXPECT_EQ(graph.roiForImage(twice), KXRectFMake(10, 10, 25, 5));
    // An image in the graph of which nothing is needed gets the rectangle at infinity, while one
    // that isn't in the graph gets an empty one.
    EXPECT_EQ(graph.roiForImage(unneeded), kKXRectFAtInfinity);
    EXPECT_EQ(graph.roiForImage(source().get()), _KXRectF {});
    // A node graph can be set up once only; a second attempt on the same object is an error.
    EXPECT_EQ(graph.initWithImage(root, kWhole), kKXErrUnexpected);
}

TEST(NodeGraph, ClipsTheUnionOfTheNeedsToTheImage)
{
    // The second need lies wholly to the right of the image: the union with the first reaches to the image's edge.
    const Image twice = source();
    const Image root = mixOf(twice, twice, 0.5f, {100, 0});
    KXCoreImageNodeGraph graph;
    ASSERT_OK(graph.initWithImage(root, {10, 10, 5, 5}));
    // The needs are columns 10 to 15 and 110 to 115, and their union is cut at 64, which leaves
    // 54. Clipping each need before joining them would give a width of only 5.
    EXPECT_EQ(graph.roiForImage(twice), KXRectFMake(10, 10, 54, 5));
}

TEST(Compiler, KeepsThePixelsAtTheBoundaryOfAnEdit)
{
    const Image below = named(boxOf(named(source(), "S")), "F");
    const Image root = named(boxOf(below), "R");
    KXCoreImageCompiler compiler;
    // The root isn't released at the end of the list: its pixels are kept in case the same picture
    // is asked for again.
    EXPECT_EQ(compile(compiler, root), "+F-S+R-F");
    // Nothing has to be computed the second time, but the kept root is given up, and so the third
    // compile starts from the source again.
    EXPECT_EQ(compile(compiler, root), "-R-R");
    EXPECT_EQ(compile(compiler, root), "+F-S+R-F");
    // A new root over the same F marks an edit above F. The old root goes, and F, the last image
    // that didn't change, is kept in place of the new root, as the missing -F shows.
    EXPECT_EQ(compile(compiler, named(boxOf(below), "X")), "-R+F-S+X-X");
    // A further edit starts from the kept F and computes only its own image.
    EXPECT_EQ(compile(compiler, named(boxOf(below), "Y")), "+Y-Y");
    // The kept F was computed for another rectangle, so it is released first and made again.
    EXPECT_EQ(compile(compiler, named(boxOf(below), "Z"), {0, 0, 9, 9}), "-F+F-S+Z-F-Z");
}

TEST(Compiler, HonoursCacheHintsWithoutTrustingStalePixels)
{
    const Image always = named(boxOf(named(source(), "S")), "A");
    always->setCacheHint(KXCoreImage::kCacheHintAlways);
    const Image never = named(boxOf(always), "N");
    never->setCacheHint(KXCoreImage::kCacheHintNever);
    KXCoreImageCompiler compiler;
    EXPECT_EQ(compile(compiler, never), "+A-S+N-N");
    // A stays from the first compile and N is computed again, as their hints ask.
    EXPECT_EQ(compile(compiler, never), "+N-N");
    // The hint doesn't make pixels of another region fit: for the smaller rectangle A is computed
    // afresh, and this time released.
    EXPECT_EQ(compile(compiler, never, {0, 0, 9, 9}), "+A-S+N-A-N");
}

TEST(Compiler, CachesAnImageThatAsksForItOnlyOnceItHasBeenRendered)
{
    const Image asking = named(boxOf(named(source(), "S")), "A");
    const Image kept = named(boxOf(asking), "C");
    kept->setCacheHint(KXCoreImage::kCacheHintAlways);
    KXCoreImageCompiler compiler;
    // There is no -C and no -R: C stays because of its hint and R as the finished picture.
    EXPECT_EQ(compile(compiler, named(boxOf(kept), "R")), "+A-S+C-A+R");
    // Drawn from the cached image, the image that now asks to be cached is not rendered, so it holds no pixels.
    asking->setCacheHint(KXCoreImage::kCacheHintAlways);
    EXPECT_EQ(compile(compiler, named(boxOf(kept), "Q")), "-R+Q-Q");
    // This branch reads A directly. The leading +A is the point of the test: had A been taken as
    // cached in the compile before, D would be computed from pixels that don't exist.
    EXPECT_EQ(compile(compiler, named(boxOf(named(boxOf(asking), "D")), "T")), "+A-S+D+T-D-T");
}

// Without a list the compile fails with 1005 once it has taken in the new graph and given up what no longer fits.
TEST(Compiler, WithoutAListFailsAfterTakingInTheNewGraph)
{
    const Image below = named(boxOf(named(source(), "S")), "F");
    const Image root = named(boxOf(below), "R");
    KXCoreImageCompiler compiler;
    EXPECT_EQ(compile(compiler, root), "+F-S+R-F");
    ASSERT_TRUE(compiler.isCached(root));
    const Image other = named(boxOf(below), "X");
    EXPECT_EQ(compiler.compileImage(other, kWhole, nullptr), kKXErrBadParam);
    // The failed compile is not without effect: the compiler already knows the region of the new
    // root, and the old root's pixels are gone.
    EXPECT_NE(compiler.roiForImage(other), (_KXRectF {}));
    EXPECT_FALSE(compiler.isCached(root));
}

// A cycle, and no image to compile at all, are refused before anything walks the graph.
TEST(Compiler, RefusesACycleOrNoImage)
{
    KXCoreImageInstructionList empty;
    EXPECT_EQ(KXCoreImageCompiler().compileImage(nullptr, kWhole, &empty), kKXErrUnexpected);
    EXPECT_EQ(empty.size(), 0);

    Loop filter;
    filter.setInputImage(source().get());
    const Image root = boxOf(filter.outputImage());
    // The box now reads from the loop and the loop from the box. The link can only be made once
    // both images exist.
    Loop::sInput = root;
    KXCoreImageInstructionList list;
    EXPECT_EQ(KXCoreImageCompiler().compileImage(root, kWhole, &list), kKXErrUnexpected);
    // The checks above don't leave the test when they fail, so this line is reached and no later
    // test finds the old pointer.
    Loop::sInput = nullptr;
}

TEST(Compiler, TracesItsDecisionsAsGraphvizFiles)
{
    const QTemporaryDir home;
    const QByteArray realHome = qgetenv("HOME");
    // The trace is written below the home folder, so a temporary one stands in for it.
    qputenv("HOME", home.path().toUtf8());
    Utils::dumpPath(false);
    KXCoreImageCompiler compiler;
    compiler.setName("Screen");
    compiler.setFrameNumber(7);
    compiler.setGraphDumpOverride(true);
    compile(compiler, boxOf(Ramp().outputImage()));
    // The real folder is put back before the checks, because one of them can end the test early.
    qputenv("HOME", realHome);

    EXPECT_EQ(QDir(home.filePath("+raw/frame7")).entryList({"7.Screen.*.dot"}).size(), 5);
    // In a compiler's first compile this file holds a graph without a single node.
    EXPECT_EQ(readFile(home.filePath("+raw/frame7/7.Screen.onlyA.dot")), "digraph G {\nrankdir=BT\n}\n");
    const QByteArray text = readFile(home.filePath("+raw/frame7/7.Screen.graphA.dot"));
    EXPECT_EQ(text.count("color=\"yellow\""), 1);
    // The label contains a real line break, and the one edge into the box comes from the ramp.
    EXPECT_EQ(text.count(" -> \"Box\noutIm:"), 1);

    ASSERT_OK(Utils::dumpDotFileForImageUTF8(source().get(), "lone", qUtf8Printable(home.path())));
    // No image has no graph to read.
    EXPECT_EQ(Utils::dumpDotFileForImageUTF8(nullptr, "none", qUtf8Printable(home.path())), kKXErrBadParam);
    EXPECT_FALSE(QFile::exists(home.filePath("none.dot")));
    // A lone source gives one node and no edges. The single dots in the pattern stand for the
    // braces, which have a meaning of their own in a regular expression.
    EXPECT_THAT(readFile(home.filePath("lone.dot")).toStdString(),
                testing::MatchesRegex("digraph G .\nrankdir=BT\n\"KXImage\noutIm:.*\nrootImage: 0x[0-9a-f]+\";\n.\n"));
}

TEST(ResourceInfo, CountsSharedPixelsOnce)
{
    const Image shared = source();
    KXCoreResourceInfo info;
    info.addImage(shared);
    EXPECT_EQ(info.createDescription(), "Texture: 0 MB (0 GB) CPU Pixels: 0 MB (0 GB)\n");

    // Until this is switched on images add nothing to the totals, and so the same image is added
    // again below.
    info.setRecordMemUsage(true);
    info.addImage(shared);
    // A pixel takes 8 bytes, four channels of 16 bits, which makes 24576 bytes for the picture.
    EXPECT_EQ(info.cpu(), 64u * 48 * 8);
    const Image other = source();
    // Adding a filtered image brings in the sources below it. The shared one is already counted,
    // so only the other is added, and naming its pixels once more changes nothing.
    info.addImage(mixOf(shared, other).get());
    info.addPixels(other->rootImage());
    EXPECT_EQ(info.cpu(), 2u * 64 * 48 * 8);

    QString photo = "stale";
    QString setting;
    info.addCachedResourcePath("key", KXQtPath(QString("/cache/a")));
    // The key has a path but no item yet. The failed lookup empties the string that was passed in,
    // so no old value can be taken for a result.
    EXPECT_FALSE(info.cachedResourceItem("key", photo, setting));
    EXPECT_TRUE(photo.isEmpty());
    info.addCachedResourceItem("key", "P", "S");
    EXPECT_TRUE(info.createDescription().endsWith("\n\nContext: key Path: /cache/a Photo ID: P Setting ID: S"));
}

TEST(Geometry, StoresMatricesRowByRow)
{
    QMatrix4x4 matrix;
    matrix.translate(5, 6, 7);
    const auto dictionary = CFDictionary::make();
    Utils::CFDictionarySetValueQMatrix4x4(dictionary, kAmount, matrix);
    const auto* floats = reinterpret_cast<const float*>(dictionary->get<CFDataRef>(kAmount)->bytes());
    // The shift stands at the end of the first three rows, at 3, 7 and 11. Qt keeps its matrices
    // column by column, with the shift at 12 to 14, so copying its memory as it is would store the
    // transpose.
    EXPECT_THAT((std::array {floats[3], floats[7], floats[11]}), ElementsAre(5, 6, 7));
    EXPECT_EQ(Utils::CFDictionaryGetValueQMatrix4x4(dictionary, kAmount), matrix);
    EXPECT_EQ(Utils::KXMatrix4x4FToQMatrix4x4(Utils::QMatrix4x4ToKXMatrix4x4F(matrix)).map(QPointF()), QPointF(5, 6));
}

TEST(Geometry, RotatedCenterCropJustFitsWhereverTheRectangleLies)
{
    // On its side, a crop of 200 x 100 is 200 high and just fills the height. It keeps the 2 : 1
    // shape and the centre at (200, 100).
    EXPECT_TRUE(KXRectFEqual2(Utils::KXRectFRotatedCenterCrop({0, 0, 400, 200}, 90), {100, 50, 200, 100}, 1e-3f));
    // The rectangle is centred on the origin, so that turning about the origin is turning about
    // its centre.
    const _KXRectF rect {-200, -100, 400, 200};
    for (const float angle : {0.0f, 7.0f, -33.0f, 140.0f}) {
        QMatrix4x4 turnBack;
        turnBack.rotate(-angle, 0, 0, 1);
        const _KXRectF bounds = Utils::KXRectFMap(turnBack, Utils::KXRectFRotatedCenterCrop(rect, angle));
        // The crop is turned back and its bounding box compared with the rectangle. The larger
        // ratio must be 1: above that the crop sticks out, and below it a bigger one would have
        // fitted.
        EXPECT_NEAR(std::max(bounds.width / rect.width, bounds.height / rect.height), 1, 1e-4) << angle;
    }
}

TEST(Geometry, DescribesARectangleInItsShortestNumbers)
{
    // The seven digits of 1234567 must all appear, where the usual six of a stream would give
    // 1.23457e+06.
    EXPECT_EQ(Utils::createDescription({0.5f, -2, 1234567, 4}), "x:0.5 y:-2 w:1234567 h:4");
}

TEST(Geometry, MakesPerspectiveAndResizeMatrices)
{
    const _KXQuad from = KXRectFToKXQuad({0, 0, 6000, 4000});
    const _KXQuad to {{100, 50}, {5500, 300}, {5900, 3900}, {-200, 3500}};
    const QMatrix4x4 transform = Utils::calcTransformFromQuadToQuad(from, to);
    EXPECT_TRUE(KXPointFEqual2(Utils::KXPointFMap(transform, from.p1), to.p1, 0.01f));
    EXPECT_TRUE(KXPointFEqual2(Utils::KXPointFMap(transform, from.p2), to.p2, 0.01f));
    // The four corners lie on one line, a shape without area that no transform can spread out
    // again, so the identity is returned.
    EXPECT_TRUE(Utils::calcTransformFromQuadToQuad({{0, 0}, {1, 1}, {2, 2}, {3, 3}}, to).isIdentity());

    const QGenericMatrix<2, 2, float> resize = Utils::makeResize(true, false, 90, {2, 4});
    // The four numbers are read column by column. The quarter turn swaps the axes, leaving zeros
    // on the diagonal, and the sizes 2 and 4 come in as 1 / 2 and 1 / 4.
    EXPECT_THAT(std::vector(resize.constData(), resize.constData() + 4),
                testing::Pointwise(testing::FloatNear(1e-6f), {0.0f, 0.5f, 0.25f, 0.0f}));
}
