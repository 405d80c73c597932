/*
 * Builds a quadtree over a border's local square and turns its leaves into triangles with shared
 * vertices. `initWithBorder` splits cells with `refineCellNode` and then calls `triangulate`,
 * which walks the leaves and fills the vertex stream, the index stream and the faces. Three
 * successive entries of the index stream form one triangle, and `triangleVec` and the dumps read
 * it that way. Faces point to vertices that the mesh itself keeps alive until its destructor.
 */
#include "Common/KXCoreImage/Filters/Retouch/KXCoreSparseMesh.h"

#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <cmath>
#include <deque>
#include <string>

namespace {

/// Leaves of no outline stop at this depth unless their corners straddle it.
constexpr int kInteriorDepth = 6;

// Formats up to six numbers into one line. A format with fewer fields ignores the rest, which is
// why `dumpVertices` can pass zeros.
std::string formatted(const char* format, double a, double b, double c, double d, double e = 0, double f = 0)
{
    char line[160];
    std::snprintf(line, sizeof line, format, a, b, c, d, e, f);
    return line;
}

} // namespace

// Half the absolute cross product of two edges: (0,0), (0,2), (2,0) gives |0 - 4| / 2 = 2.
float KXTriangleFArea(_KXPointF a, _KXPointF b, _KXPointF c)
{
    return 0.5f * std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
}

// Lets go of the tree first, because its faces hold plain pointers to the vertices released below.
KXCoreSparseMesh::~KXCoreSparseMesh()
{
    mRootCell = nullptr;
    for (MeshVertex* vertex : mVertexStream)
        vertex->Release();
}

// The border must already be filled, since its points and size are read here once. A stored
// `mBorder` marks the mesh as built and makes a second call fail.
int KXCoreSparseMesh::initWithBorder(KXCoreHierarchicalBorder* border)
{
    KX_REQUIRE(border && !mBorder, kKXErrUnexpected);
    mBorder = KXRetain(border);
    const _KXPointF size = border->borderSize();
    const int longest = int(std::max(std::trunc(size.x), size.y));
    // Rounds the longer side up to a power of two, so that halving stays exact down to size 1: a
    // border of 10 by 5 gives exponent 4 and a root of 16.
    const int exponent = int(std::ceil(float(std::log2(double(longest)))));
    mRootSize = int(std::exp2(exponent));
    mTriangleVec.clear();
    mRootCell = KXMakeShared<CellNode>(_KXPointF {0, 0}, mRootSize, 0);
    KX_REQUIRE(mRootCell, kKXErrUnexpected);
    mRootCell->borderPoints = *border->borderVec();

    std::vector<CellNode*> work {mRootCell.get()};
    while (!work.empty()) {
        CellNode* cell = work.back();
        work.pop_back();
        if (cell->size <= 1)
            continue;
        // The cheap test for border points comes first; the corner test may search the whole
        // border four times. The depth limit splits cells away from the outline too, so a root of
        // 512 yields squares of 8 there.
        const bool refine
            = !cell->borderPoints.empty() || rectIntersectsBorder(cell->rect()) || cell->depth < kInteriorDepth;
        if (!refine)
            continue;
        refineCellNode(cell);
        for (const KXSharedPtrCpp<CellNode>& child : cell->children)
            work.push_back(child.get());
    }
    return triangulate();
}

// Splits a leaf into four quadrants and hands its border points down; the parent keeps its own
// list. A cell that is already split is logged and left as it is.
int KXCoreSparseMesh::refineCellNode(CellNode* cell)
{
    if (!cell->isLeaf()) {
        KX_LOGGED(kKXErrUnexpected);
        return kKXNoError;
    }
    const int half = cell->size / 2;
    const float x = cell->origin.x;
    const float y = cell->origin.y;
    const _KXPointF corners[4] = {{x, y}, {x + half, y}, {x + half, y + half}, {x, y + half}};
    for (int q = 0; q < 4; ++q)
        cell->children[size_t(q)] = KXMakeShared<CellNode>(corners[q], half, cell->depth + 1);
    // The break gives a point to one child at most, even if the rect test accepts it for two that
    // share an edge.
    for (const _KXPointF p : cell->borderPoints) {
        for (const KXSharedPtrCpp<CellNode>& child : cell->children) {
            if (KXPointFInRectF(p, child->rect())) {
                child->borderPoints.push_back(p);
                break;
            }
        }
    }
    return kKXNoError;
}

// Reports whether the four corners disagree about being inside. An outline that enters and leaves
// between corners does not show here, so `initWithBorder` looks at the cell's border points as
// well.
bool KXCoreSparseMesh::rectIntersectsBorder(_KXRectF rect) const
{
    const bool first = mBorder->isInteriorPoint({rect.x, rect.y});
    return mBorder->isInteriorPoint({rect.right(), rect.y}) != first
        || mBorder->isInteriorPoint({rect.right(), rect.bottom()}) != first
        || mBorder->isInteriorPoint({rect.x, rect.bottom()}) != first;
}

// Returns the vertex at `p`, creating it on first use, so that neighbouring triangles share it.
// The index is appended on each call, including for a known vertex, so a caller must make three
// calls per triangle.
MeshVertex* KXCoreSparseMesh::insertMeshVertex(_KXPointF p)
{
    const float key = KXCoreHierarchicalBorder::pointKey(p);
    auto found = mVertexIndexMap.find(key);
    if (found == mVertexIndexMap.end()) {
        // The reference from `new` belongs to the mesh and is given back in the destructor.
        auto* vertex = new MeshVertex;
        vertex->setVertexPos(p);
        vertex->setIsBorderVertex(mBorder->isPointOnBorder(p));
        mVertexStream.push_back(vertex);
        found = mVertexIndexMap.emplace(key, int(mVertexStream.size()) - 1).first;
    }
    mVertexIndexStream.push_back(found->second);
    return mVertexStream[size_t(found->second)];
}

// Splits each leaf along its bottom-left to top-right diagonal into two triangles of the same
// winding. Each run appends to the index stream.
int KXCoreSparseMesh::triangulate()
{
    dfsTraverse([this](CellNode* leaf) {
        const float x = leaf->origin.x;
        const float y = leaf->origin.y;
        const float s = float(leaf->size);
        const _KXPointF tl {x, y}, tr {x + s, y}, br {x + s, y + s}, bl {x, y + s};
        const auto makeFace = [this](MeshFace& face, _KXPointF a, _KXPointF b, _KXPointF c) {
            // All three corners are tested before any is inserted; stopping halfway would leave a
            // partial triangle and shift those that follow in the index stream.
            if (!mBorder->isInteriorPoint(a) || !mBorder->isInteriorPoint(b) || !mBorder->isInteriorPoint(c))
                return;
            // A braced list is evaluated from left to right, so the indices enter the stream in
            // the order a, b, c.
            face.vertices = {insertMeshVertex(a), insertMeshVertex(b), insertMeshVertex(c)};
            face.area = KXTriangleFArea(a, b, c);
            // Leaves have a size of at least 1, so the area is at least 0.5 and the inverse is
            // finite.
            face.invArea = 1 / face.area;
        };
        makeFace(leaf->faces[0], tl, bl, tr);
        makeFace(leaf->faces[1], br, tr, bl);
        return true;
    });
    return kKXNoError;
}

// Resolves the index stream into positions once and then returns the same vector, owned by the
// mesh.
const std::vector<_KXTriangleF>* KXCoreSparseMesh::triangleVec()
{
    if (mTriangleVec.empty()) {
        for (size_t i = 0; i + 2 < mVertexIndexStream.size(); i += 3)
            mTriangleVec.push_back({mVertexStream[size_t(mVertexIndexStream[i])]->vertexPos(),
                                    mVertexStream[size_t(mVertexIndexStream[i + 1])]->vertexPos(),
                                    mVertexStream[size_t(mVertexIndexStream[i + 2])]->vertexPos()});
    }
    return &mTriangleVec;
}

// Descends from the root through the child that contains the point. The second face is returned
// whenever the first does not contain the point, so callers have to check `empty()` before using
// the vertices.
KXCoreSparseMesh::MeshFace* KXCoreSparseMesh::findFaceForPoint(_KXPointF world) const
{
    if (!mRootCell)
        return nullptr;
    const _KXPointF p = worldToLocalPointF(world);
    CellNode* cell = mRootCell.get();
    if (!KXPointFInRectF(p, cell->rect()))
        return nullptr;
    while (!cell->isLeaf()) {
        CellNode* next = nullptr;
        for (const KXSharedPtrCpp<CellNode>& child : cell->children) {
            if (KXPointFInRectF(p, child->rect())) {
                next = child.get();
                break;
            }
        }
        if (!next)
            return nullptr;
        cell = next;
    }
    MeshFace& first = cell->faces[0];
    const _KXPointF origin {0, 0};
    const bool inFirst = first.empty()
                           ? KXPointFInTriangle(p, origin, origin, origin)
                           : KXPointFInTriangle(p, first.vertices[0]->vertexPos(), first.vertices[1]->vertexPos(),
                                                first.vertices[2]->vertexPos());
    return inFirst ? &first : &cell->faces[1];
}

// Visits leaves only, and stops the whole walk when `visit` returns false. Taking cells from the
// front goes level by level; taking them from the back goes deep first and reaches the children in
// reverse, bottom-left before top-left.
void KXCoreSparseMesh::traverse(const std::function<bool(CellNode*)>& visit, bool fromFront) const
{
    if (!mRootCell)
        return;
    std::deque<CellNode*> queue {mRootCell.get()};
    while (!queue.empty()) {
        CellNode* cell = fromFront ? queue.front() : queue.back();
        if (fromFront)
            queue.pop_front();
        else
            queue.pop_back();
        if (cell->isLeaf()) {
            if (!visit(cell))
                return;
            continue;
        }
        for (const KXSharedPtrCpp<CellNode>& child : cell->children)
            if (child)
                queue.push_back(child.get());
    }
}

void KXCoreSparseMesh::bfsTraverse(const std::function<bool(CellNode*)>& visit) const
{
    traverse(visit, true);
}

// `triangulate` uses this walk, so its order also fixes the order of vertices and triangles in the
// streams.
void KXCoreSparseMesh::dfsTraverse(const std::function<bool(CellNode*)>& visit) const
{
    traverse(visit, false);
}

void KXCoreSparseMesh::dumpBorder() const
{
    KXLogUTF8("\nSparseMesh::dump> Dumping mesh border...\n");
    if (mBorder)
        KXCoreHierarchicalBorder::dumpBorder(mBorder->borderVec());
}

void KXCoreSparseMesh::dumpVertices() const
{
    KXLogUTF8("\nSparseMesh::dump> Dumping interior vertices...\n");
    std::string text = "\n";
    for (const MeshVertex* vertex : mVertexStream)
        text += formatted("%f %f\n", vertex->vertexPos().x, vertex->vertexPos().y, 0, 0);
    KXLogUTF8("%s", text.c_str());
}

// `formatted` takes doubles, so the integer size is converted before `%f` reads it.
void KXCoreSparseMesh::dumpQuadtree() const
{
    KXLogUTF8("\nSparseMesh::dump> Dumping quadtree quads\n");
    std::string text = "\n";
    dfsTraverse([&](CellNode* leaf) {
        text += formatted("%f %f %f %f\n", leaf->origin.x, leaf->origin.y, leaf->size, leaf->size);
        return true;
    });
    KXLogUTF8("%s", text.c_str());
}

// Prints the triangles from the cells, the index stream and `triangleVec`. The cell walk is the
// one that built the index stream, so the three lists can be compared line by line.
void KXCoreSparseMesh::dumpTriangles()
{
    const char* kLine = "%f %f %f %f %f %f\n";
    KXLogUTF8("\nSparseMesh::dump> Dumping mesh triangles via quad-tree cells...\n");
    std::string text = "\n";
    dfsTraverse([&](CellNode* leaf) {
        for (const MeshFace& face : leaf->faces) {
            if (face.empty())
                continue;
            const _KXPointF a = face.vertices[0]->vertexPos(), b = face.vertices[1]->vertexPos(),
                            c = face.vertices[2]->vertexPos();
            text += formatted(kLine, a.x, a.y, b.x, b.y, c.x, c.y);
        }
        return true;
    });
    KXLogUTF8("%s", text.c_str());
    KXLogUTF8("\nSparseMesh::dump> Dumping mesh triangles via vertex index stream...\n");
    text = "\n";
    for (size_t i = 0; i + 2 < mVertexIndexStream.size(); i += 3) {
        const _KXPointF a = mVertexStream[size_t(mVertexIndexStream[i])]->vertexPos();
        const _KXPointF b = mVertexStream[size_t(mVertexIndexStream[i + 1])]->vertexPos();
        const _KXPointF c = mVertexStream[size_t(mVertexIndexStream[i + 2])]->vertexPos();
        text += formatted(kLine, a.x, a.y, b.x, b.y, c.x, c.y);
    }
    KXLogUTF8("%s", text.c_str());
    KXLogUTF8("\nSparseMesh::dump> Dumping mesh triangles via triangleVec...\n");
    text = "\n";
    for (const _KXTriangleF& t : *triangleVec())
        text += formatted(kLine, t.a.x, t.a.y, t.b.x, t.b.y, t.c.x, t.c.y);
    KXLogUTF8("%s", text.c_str());
}

void KXCoreSparseMesh::dumpAll() const
{
    dumpBorder();
    dumpVertices();
    dumpQuadtree();
    // `dumpTriangles` may fill the `triangleVec` cache and is therefore not const.
    const_cast<KXCoreSparseMesh*>(this)->dumpTriangles();
}
