#pragma once

#include "Common/KXCoreImage/Filters/Retouch/KXCoreHierarchicalBorder.h"

#include <array>
#include <functional>
#include <map>
#include <vector>

/// Three corners.
struct _KXTriangleF {
    _KXPointF a, b, c;
};

/// The area of a triangle, whichever way it winds.
float KXTriangleFArea(_KXPointF a, _KXPointF b, _KXPointF c);

/// A corner of the sparse mesh. `userData` is the caller's per-vertex record, held with one reference.
class MeshVertex : public CBaseCore {
public:
    bool isBorderVertex() const { return mIsBorderVertex; }
    void setIsBorderVertex(bool border) { mIsBorderVertex = border; }
    _KXPointF vertexPos() const { return mVertexPos; }
    void setVertexPos(_KXPointF position) { mVertexPos = position; }
    CBaseCore* userData() const { return mUserData.get(); }
    void setUserData(CBaseCore* data) { mUserData = KXRetain(data); }

private:
    bool mIsBorderVertex = false;
    _KXPointF mVertexPos {};
    KXSharedPtrCpp<CBaseCore> mUserData;
};

/// A triangle mesh over the inside of a hierarchical border: a quadtree refined to single pixels where the outline
/// passes and to depth 6 elsewhere, each leaf square whose corners lie inside split into two triangles that share
/// their vertices with their neighbours. Positions are the border's local coordinates.
///
/// Built once by `initWithBorder`, then only read, except the vertices' user data, which its owner writes.
class KXCoreSparseMesh : public CBaseCore {
public:
    class MeshFace {
    public:
        std::array<MeshVertex*, 3> vertices {}; ///< Not owned; null while the face is empty.
        float area = 0;
        float invArea = 0;
        bool empty() const { return !vertices[0] || !vertices[1] || !vertices[2]; }
    };

    class CellNode : public CBaseCore {
    public:
        CellNode(_KXPointF origin, int size, int depth)
            : origin(origin)
            , size(size)
            , depth(depth)
        {
        }
        bool isLeaf() const { return !children[0]; }
        _KXRectF rect() const { return {origin.x, origin.y, float(size), float(size)}; }

        std::vector<_KXPointF> borderPoints;
        std::array<MeshFace, 2> faces;
        _KXPointF origin;
        int size;
        int depth;
        /// Top-left, top-right, bottom-right, bottom-left.
        std::array<KXSharedPtrCpp<CellNode>, 4> children;
    };

    KXCoreSparseMesh() = default;
    ~KXCoreSparseMesh() override;

    /// Builds the quadtree and triangulates it. -1 for a null border or a second call.
    int initWithBorder(KXCoreHierarchicalBorder* border);
    KXCoreHierarchicalBorder* border() const { return mBorder.get(); }
    const std::vector<MeshVertex*>& vertexStream() const { return mVertexStream; }
    const std::vector<int>& vertexIndexStream() const { return mVertexIndexStream; }
    /// The triangles of the index stream; filled on the first call that finds any.
    const std::vector<_KXTriangleF>* triangleVec();
    int triangulate();
    /// The face of the leaf under a world point, or null outside the tree. The face may be empty.
    MeshFace* findFaceForPoint(_KXPointF world) const;
    bool rectIntersectsBorder(_KXRectF rect) const;
    void bfsTraverse(const std::function<bool(CellNode*)>& visit) const;
    void dfsTraverse(const std::function<bool(CellNode*)>& visit) const;
    _KXPointF localToWorldPointF(_KXPointF p) const { return mBorder->localToWorldPointF(p); }
    _KXPointF worldToLocalPointF(_KXPointF p) const { return mBorder->worldToLocalPointF(p); }
    int rootSize() const { return mRootSize; }

    void dumpAll() const;
    void dumpBorder() const;
    void dumpVertices() const;
    void dumpQuadtree() const;
    void dumpTriangles();

private:
    int balance() { return 0; }
    int refineCellNode(CellNode* cell);
    MeshVertex* insertMeshVertex(_KXPointF p);
    void traverse(const std::function<bool(CellNode*)>& visit, bool fromFront) const;

    int mRootSize = 0;
    KXSharedPtrCpp<CellNode> mRootCell;
    KXSharedPtrCpp<KXCoreHierarchicalBorder> mBorder;
    std::vector<_KXTriangleF> mTriangleVec;
    std::vector<MeshVertex*> mVertexStream; ///< Each holds one reference of the mesh.
    std::vector<int> mVertexIndexStream;
    std::map<float, int> mVertexIndexMap;
};
