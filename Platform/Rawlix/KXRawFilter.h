#pragma once

#include "Platform/Core/KXSharedPtr.h"
#include "Platform/Rawlix/KXRawBase.h"
#include "Platform/Rawlix/KXRawPlane.h"

#include <cstdlib>
#include <string>

/// A stage of the CPU pipeline. Asked for a rectangle, it pulls what it needs from its source and computes it.
///
/// Buffers hold interleaved pixels in packed rows; each stage says of what. Sources answer for any rectangle, also
/// beyond the picture. Once a stage is set up, any number of threads may call `rect` at once; each call works on its
/// own thread, and is fastest for the blocks of `KXRawCutIntoBlocks`.
class KXRawFilter : public KXRawBase {
public:
    struct FreeBuffer {
        void operator()(void* buffer) const { std::free(buffer); }
    };
    template <class Sample>
    using Buffer = std::unique_ptr<Sample[], FreeBuffer>;

    /// The pixels of a rectangle, to be handed back to `release`. Null after a cancel, or without a source.
    virtual void* rect(int x, int y, int width, int height) = 0;
    /// Memory from `malloc`. Throws std::bad_alloc.
    virtual void* allocate(int width, int height, int channels, int bytesPerChannel);
    virtual void release(void* buffer);

    /// `rect`, in a holder.
    template <class Sample>
    Buffer<Sample> pull(_KXRect area)
    {
        return Buffer<Sample>(static_cast<Sample*>(rect(area.x, area.y, area.width, area.height)));
    }

    KXRawFilter* source() const { return mSource; }
    /// Keeps a reference.
    void setSource(KXRawFilter* source) { mSource = KXRetain(source); }

    const std::string& name() const { return mName; }
    void setName(std::string name) { mName = std::move(name); }

    /// The picture's size as a share of full size. Neighbourhoods shrink with it, as they do in the kernels.
    void setScaleFactor(float scale) { mScaleFactor = scale; }
    /// The picture's rectangle. A stage of several passes repeats its edge between them.
    void setBounds(_KXRect bounds) { mBounds = bounds; }

    /// Bracket the stage's own work in a `rect` call.
    void enter() { ++mActiveCalls; }
    void leave() { --mActiveCalls; }
    bool isBusy() const { return mActiveCalls > 0; }

    /// The pixels that a distance at full size comes to at a scale.
    static int scaledDistance(int distance, float scale);

protected:
    /// `enter` and `leave` around a scope.
    class Work {
    public:
        explicit Work(KXRawFilter& filter)
            : mFilter(filter)
        {
            mFilter.enter();
        }
        ~Work() { mFilter.leave(); }
        Q_DISABLE_COPY_MOVE(Work)

    private:
        KXRawFilter& mFilter;
    };

    using Planes = std::array<KXRawPlane, 3>;

    template <class Sample>
    Buffer<Sample> makeBuffer(_KXRect area, int channels)
    {
        return Buffer<Sample>(static_cast<Sample*>(allocate(area.width, area.height, channels, sizeof(Sample))));
    }

    /// The source's pixels; null after a cancel or without a source.
    template <class Sample>
    Buffer<Sample> pullSource(_KXRect area) const
    {
        return mSource && !cancelled() ? mSource->pull<Sample>(area) : nullptr;
    }

    /// A source of three floats for each pixel, as planes. False when it gives nothing.
    bool pullPlanes(_KXRect area, Planes& planes) const;
    /// Three planes that cover `area`, as a buffer for `rect` to return.
    void* interleave(const KXRawPlane& first, const KXRawPlane& second, const KXRawPlane& third, _KXRect area);
    /// Overwrites the part of a plane that lies outside the picture with the picture's edge.
    void repeatEdges(KXRawPlane& plane) const;
    int tap(int distance) const { return scaledDistance(distance, mScaleFactor); }
    /// Empty when it was never set.
    _KXRect bounds() const { return mBounds; }

private:
    KXSharedPtrCpp<KXRawFilter> mSource;
    std::string mName;
    float mScaleFactor = 1;
    _KXRect mBounds;
    std::atomic<int> mActiveCalls {0};
};
