#pragma once

#include "Common/KXCoreImage/GPU/KXGPUImageMgr.h"
#include "Platform/Core/KXSharedPtr.h"

class KXGPUBufferInfo;
class KXGPUCmdBuffer;
class KXGPUContext;
class KXGPUPipeline;
class KXGPUShaderVariables;

struct KXGPUStorageBufferEntry {
    std::shared_ptr<KXGPUBufferInfo> buffer;
    KXGPUResourceBindingKind kind;
};

/// What one draw or dispatch binds. Passes are costly to build, so the context's cache hands them out again, each
/// always for the same pipeline. Only the command buffer that has checked a pass out touches it.
class KXGPUPass {
public:
    explicit KXGPUPass(KXGPUContext* context);
    virtual ~KXGPUPass();

    KXGPUPass(const KXGPUPass&) = delete;
    KXGPUPass& operator=(const KXGPUPass&) = delete;

    virtual int initialize(KXGPUPipeline* pipeline);

    /// Lets go of what the last use bound. The GPU has finished that use.
    virtual void reset() = 0;

    /// Adds the images that the pass uses to the set.
    virtual void images(std::unordered_set<KXGPUImage*>& images) const;

    /// Records the draw or the dispatch with all that it needs before and after.
    virtual int recordCommands(KXGPUCmdBuffer* cmdBuffer) = 0;

    KXGPUContext* context() const { return mContext; }
    KXGPUPipeline* pipeline() const { return mPipeline; }
    KXGPUShaderVariables* shaderVariables() const { return mShaderVariables.get(); }

    /// The bound images. The manager is made on first use, so it is never null.
    KXGPUImageMgr* imageMgr();
    void setImageMgr(KXGPUImageMgr* imageMgr);

    int addReadOnlyStorageBuffer(const std::shared_ptr<KXGPUBufferInfo>& buffer);
    int addStorageBuffer(const std::shared_ptr<KXGPUBufferInfo>& buffer);
    const std::vector<KXGPUStorageBufferEntry>& storageBuffers() const { return mStorageBuffers; }

    /// The cache drops a pass that isn't reusable when it is checked in.
    bool isReusable() const { return mReusable; }
    void setReusable(bool reusable) { mReusable = reusable; }

protected:
    /// Drops the image manager and the storage buffers.
    void clearBindings();

private:
    int addBuffer(const std::shared_ptr<KXGPUBufferInfo>& buffer, KXGPUResourceBindingKind kind);

    KXGPUContext* mContext;
    KXGPUPipeline* mPipeline = nullptr;
    bool mReusable = true;
    KXSharedPtrCpp<KXGPUImageMgr> mImageMgr;
    std::shared_ptr<KXGPUShaderVariables> mShaderVariables;
    std::vector<KXGPUStorageBufferEntry> mStorageBuffers;
};
