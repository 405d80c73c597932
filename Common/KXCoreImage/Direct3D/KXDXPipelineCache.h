#pragma once

#include "Common/KXCoreImage/Direct3D/KXDXApi.h"
#include "Common/KXCoreImage/GPU/KXGPUPipelineCache.h"

#include <QByteArray>
#include <QHash>
#include <QString>

class KXDXDevice;
class KXGPUSpirvCode;
struct KXGPUUboInfo;

/// A device's pipelines, and across runs, in one file per adapter and driver, the compiled programs of its kernels
/// with their uniform layouts, so that a kernel whose SPIR-V didn't change is neither translated nor compiled again.
/// Where the device has pipeline libraries their serialized form goes into the file too; this platform's has none,
/// so pipeline states are created each run and the library bytes of a file are kept as they were read.
///
/// Lookups, stores and pipeline-state creations run inside pipeline builds, under the base's lock; loading and saving
/// run while the device starts and stops. So the cache has no lock of its own.
class KXDXPipelineCache final : public KXGPUPipelineCache {
public:
    static constexpr qint32 kPayloadMagic = 0x44584350;
    static constexpr qint32 kPayloadVersion = 1;

    struct GraphicsProgram {
        QString hash;
        QByteArray vertexProgram;
        QByteArray pixelProgram;
        QByteArray vertexUniformLayout;
        QByteArray fragmentUniformLayout;
    };
    struct ComputeProgram {
        QString hash;
        QByteArray computeProgram;
        QByteArray computeUniformLayout;
    };

    explicit KXDXPipelineCache(KXGPUDevice* device);
    ~KXDXPipelineCache() override;

    /// Stores the folder and loads the file. A damaged or foreign file is logged and leaves the cache empty.
    int setCacheFolder(const KXQtPath& folder) override;

    /// Writes the file when anything changed. Always 0; failures are logged.
    int saveCache();

    void cacheFileName(QString& name) const override;
    void cacheFilePrefix(QString& prefix) const override;
    KXQtPath cacheFilePath() const;

    /// Deletes the files that other drivers of this adapter left, and no file of another adapter.
    int removeStaleFiles();

    bool findComputeProgram(const QString& name, const QString& hash, ComputeProgram& program) const;
    bool findGraphicsProgram(const QString& name, const QString& hash, GraphicsProgram& program) const;
    void storeComputeProgram(const QString& name, const QString& hash, const QByteArray& program,
                             const KXGPUUboInfo* layout);
    void storeGraphicsProgram(const QString& name, const QString& hash, const QByteArray& vertexProgram,
                              const QByteArray& pixelProgram, const KXGPUUboInfo* vertexLayout,
                              const KXGPUUboInfo* fragmentLayout);

    int makeComputePipelineState(const QString& name, const D3D12_COMPUTE_PIPELINE_STATE_DESC& desc,
                                 KXDXPtr<ID3D12PipelineState>& state);
    int makeGraphicsPipelineState(const QString& name, const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc,
                                  KXDXPtr<ID3D12PipelineState>& state);

    bool isDirty() const { return mDirty; }
    bool hasPipelineLibrary() const { return mHasLibrary; }
    const QByteArray& libraryBytes() const { return mLibraryBytes; }
    int computeProgramCount() const { return int(mComputePrograms.size()); }
    int graphicsProgramCount() const { return int(mGraphicsPrograms.size()); }

    /// The record of a uniform layout in the file. Reading checks that each member lies within the buffer.
    static QByteArray uboInfoToBytes(const KXGPUUboInfo* layout);
    static int uboInfoFromBytes(const QByteArray& bytes, KXGPUUboInfo* layout);

    /// The names under which programs and pipeline states are kept, and the hashes that tie programs to their SPIR-V.
    static QString computeProgramName(const QString& keyName) { return "compute-program-" + keyName; }
    static QString graphicsProgramName(const QString& keyName) { return "graphics-program-" + keyName; }
    static QString computeProgramHash(const KXGPUSpirvCode* computeCode);
    static QString graphicsProgramHash(const KXGPUSpirvCode* vertexCode, const KXGPUSpirvCode* fragmentCode);
    static QString computePipelineStateName(const D3D12_COMPUTE_PIPELINE_STATE_DESC& desc,
                                            const QByteArray& rootSignature);
    static QString graphicsPipelineStateName(const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc,
                                             const QByteArray& rootSignature);

private:
    int parsePayload(const QByteArray& payload);
    int writePayload(QByteArray& payload) const;
    int reportFailure(HRESULT result, const char* file, int line) const;

    KXDXDevice* mDxDevice;
    bool mHasLibrary = false;
    QByteArray mLibraryBytes;
    QHash<QString, GraphicsProgram> mGraphicsPrograms;
    QHash<QString, ComputeProgram> mComputePrograms;
    bool mDirty = false;
};
