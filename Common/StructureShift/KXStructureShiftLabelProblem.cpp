/*
 * Turns locked images into the per-node tables that the label costs read: hole flags, node
 * coordinates, node lists and one rectangle of valid nodes per label. Both constructors open their
 * images, take the grid size from the image to be filled and call build, which reads the pixels,
 * checks them and hands over to prepare. ok is set last, so a problem that stopped at a check or
 * threw stays not ok, and callers test it before they use the tables. The label list and the
 * candidates are held by pointer and have to outlive the problem.
 */
#include "Common/StructureShift/KXStructureShiftLabelProblem.h"

namespace KXStructureShiftDetail {

// Has to run before read, which goes through the reader made here.
void LockedImage::open(__KXImage* image)
{
    access = std::make_unique<KXImageAccess>(image, nullptr, false);
    planes = KXImageGetNumPlanes(image);
}

void LockedImage::read(const _KXRect& rect)
{
    // base is a byte pointer whatever the sample width, because rowBytes counts bytes: users step
    // to the row first and cast to the sample type after that.
    base = access->ReadRect<uint8_t>(rect, rowBytes);
}

} // namespace KXStructureShiftDetail

using namespace KXStructureShiftDetail;

template <class I, class M>
KXStructureShiftDenseLabelProblem<I, M>::KXStructureShiftDenseLabelProblem(__KXImage* imageIn, __KXImage* maskIn,
                                                                           const KXStructureShiftLabelList* labelsIn)
    : labels(labelsIn)
{
    image.open(imageIn);
    mask.open(maskIn);
    const _KXRect bounds = KXImageGetBounds(imageIn);
    width = bounds.width;
    height = bounds.height;
    // A product past int32 wraps negative, and sizing the node tables with it throws: the problem is then not ok.
    nodeCount = int32_t(int64_t(width) * height);
    // A failure while the images are read or the problem prepared leaves it not ok, with no pixels.
    try {
        build(imageIn, maskIn);
    } catch (...) {
        ok = false;
        image.base = nullptr;
        mask.base = nullptr;
    }
}

template <class I, class M>
void KXStructureShiftDenseLabelProblem<I, M>::build(__KXImage* imageIn, __KXImage* maskIn)
{
    image.read(KXImageGetBounds(imageIn));
    mask.read(KXImageGetBounds(maskIn));
    // The colour cost reads three samples of a pixel, hence three image planes; of the mask only
    // the first sample is tested, so one plane is enough.
    if (!image.base || !mask.base || width < 1 || height < 1 || image.planes < 3 || mask.planes < 1)
        return;
    // The first (0, 0) shift becomes the default label, by which a node keeps its own pixel. Known
    // ring nodes have no other label of finite cost, so a list without it leaves the problem not
    // ok.
    for (size_t i = 0; i < labels->size(); ++i) {
        if ((*labels)[i].dx == 0 && (*labels)[i].dy == 0) {
            defaultLabel = int32_t(i);
            break;
        }
    }
    if (defaultLabel < 0)
        return;
    prepare();
    ok = true;
}

template <class I, class M>
void KXStructureShiftDenseLabelProblem<I, M>::prepare()
{
    const size_t count = size_t(nodeCount);
    hole.assign(count, 0);
    active.assign(count, 0);
    nodeX.resize(count);
    nodeY.resize(count);
    activeNodes.clear();
    holeNodes.clear();
    activeNodes.reserve(count / 4);
    holeNodes.reserve(count / 4);
    // The hole flags are completed for the whole grid before the next loop, which looks at the
    // right and lower neighbours of a node as well.
    for (int y = 0; y < height; ++y) {
        const M* row = reinterpret_cast<const M*>(mask.base + ptrdiff_t(y) * mask.rowBytes);
        for (int x = 0; x < width; ++x) {
            const size_t n = size_t(y) * size_t(width) + size_t(x);
            nodeX[n] = uint16_t(x);
            nodeY[n] = uint16_t(y);
            hole[n] = row[ptrdiff_t(x) * mask.planes] != 0;
        }
    }
    for (int n = 0; n < nodeCount; ++n) {
        const int x = nodeX[size_t(n)], y = nodeY[size_t(n)];
        // The column tests keep n - 1 and n + 1 from wrapping into the row above or below. In a
        // grid 4 wide, a hole of just node 5 makes nodes 1, 4, 5, 6 and 9 active, and only 5
        // enters holeNodes.
        const bool isActive = hole[size_t(n)] || (x > 0 && hole[size_t(n - 1)])
                           || (x + 1 < width && hole[size_t(n + 1)]) || (y > 0 && hole[size_t(n - width)])
                           || (y + 1 < height && hole[size_t(n + width)]);
        if (!isActive)
            continue;
        active[size_t(n)] = 1;
        activeNodes.push_back(n);
        if (hole[size_t(n)])
            holeNodes.push_back(n);
    }
    // On a 10 x 8 grid the shift (-3, 2) gives offset 2 * 10 - 3 = 17, x from 3 to below 10 and y
    // from 0 to below 6. Node 53 at (3, 5) then has its source at node 70, which is (0, 7).
    appendLabelRects(*labels, width, height, rects);
}

template <class I, class M, class R>
KXStructureShiftCandidateLabelProblem<I, M, R>::KXStructureShiftCandidateLabelProblem(
    __KXImage* imageIn, __KXImage* maskIn, __KXImage* regionMapIn, const KXStructureShiftLabelList* labelsIn,
    const std::vector<KXStructureShiftCandidates>* candidatesIn, const std::vector<uint8_t>& band)
    : labels(labelsIn)
    , candidates(candidatesIn)
{
    image.open(imageIn);
    mask.open(maskIn);
    regionMap.open(regionMapIn);
    const _KXRect bounds = KXImageGetBounds(imageIn);
    width = bounds.width;
    height = bounds.height;
    nodeCount = int32_t(int64_t(width) * height);
    // A failure while the images are read or the problem prepared leaves it not ok, with no pixels.
    try {
        build(imageIn, band);
    } catch (...) {
        ok = false;
        image.base = nullptr;
        mask.base = nullptr;
        regionMap.base = nullptr;
    }
}

template <class I, class M, class R>
void KXStructureShiftCandidateLabelProblem<I, M, R>::build(__KXImage* imageIn, const std::vector<uint8_t>& band)
{
    const _KXRect bounds = KXImageGetBounds(imageIn);
    // All three images are read over the same rectangle, so a node's row and column address the
    // same pixel in each of them.
    image.read(bounds);
    mask.read(bounds);
    regionMap.read(bounds);
    // The colour costs read three samples of every pixel: an image of fewer planes would have them read other pixels'
    // samples and, at its end, past its rows.
    if (!image.base || !mask.base || !regionMap.base || band.size() != size_t(nodeCount) || image.planes < 3)
        return;
    prepare(band);
    ok = true;
}

template <class I, class M, class R>
void KXStructureShiftCandidateLabelProblem<I, M, R>::prepare(const std::vector<uint8_t>& band)
{
    const size_t count = size_t(nodeCount);
    hole.assign(count, 0);
    queued.assign(count, 0);
    nodeX.resize(count);
    nodeY.resize(count);
    workList.clear();
    for (int y = 0; y < height; ++y) {
        const M* row = reinterpret_cast<const M*>(mask.base + ptrdiff_t(y) * mask.rowBytes);
        for (int x = 0; x < width; ++x) {
            const size_t n = size_t(y) * size_t(width) + size_t(x);
            nodeX[n] = uint16_t(x);
            nodeY[n] = uint16_t(y);
            hole[n] = row[ptrdiff_t(x) * mask.planes] != 0;
            // queued and workList are filled together: a node is in the list exactly when its flag
            // is set. Whoever adds a node later has to update both, or it is skipped or listed
            // twice.
            if (hole[n] && band[n]) {
                queued[n] = 1;
                workList.push_back(int32_t(n));
            }
        }
    }
    appendLabelRects(*labels, width, height, rects);
    // A list without a (0, 0) shift leaves this at -1 and the problem still ok; the seeding of the
    // labels tests for it before it writes.
    defaultLabel = -1;
    for (size_t i = 0; i < labels->size(); ++i)
        if ((*labels)[i].dx == 0 && (*labels)[i].dy == 0)
            defaultLabel = int32_t(i);
}

// The constructors, build and prepare are defined in this source file only, so each combination of
// sample types that a solver uses has to be instantiated here, or it won't link.
template struct KXStructureShiftDenseLabelProblem<uint8_t, uint8_t>;
template struct KXStructureShiftDenseLabelProblem<uint8_t, uint16_t>;
template struct KXStructureShiftDenseLabelProblem<uint16_t, uint8_t>;
template struct KXStructureShiftDenseLabelProblem<uint16_t, uint16_t>;
template struct KXStructureShiftCandidateLabelProblem<uint8_t, uint8_t, uint8_t>;
template struct KXStructureShiftCandidateLabelProblem<uint8_t, uint8_t, uint16_t>;
template struct KXStructureShiftCandidateLabelProblem<uint8_t, uint16_t, uint8_t>;
template struct KXStructureShiftCandidateLabelProblem<uint8_t, uint16_t, uint16_t>;
template struct KXStructureShiftCandidateLabelProblem<uint16_t, uint8_t, uint8_t>;
template struct KXStructureShiftCandidateLabelProblem<uint16_t, uint8_t, uint16_t>;
template struct KXStructureShiftCandidateLabelProblem<uint16_t, uint16_t, uint8_t>;
template struct KXStructureShiftCandidateLabelProblem<uint16_t, uint16_t, uint16_t>;
