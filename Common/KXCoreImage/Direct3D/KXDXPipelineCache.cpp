/*
 * Keeps compiled shader programs in two hash tables, carries them between runs in one versioned
 * binary file, and creates pipeline states on the device. Setting the folder reads the file into
 * the tables. Pipeline builds then look programs up by name and SPIR-V hash, and storing a program
 * marks the cache dirty, which is what makes the next save write the file. Uniform layouts travel
 * beside the programs as byte records of their own. Program hashes and pipeline state names are
 * SHA-256 digests of the inputs, so a changed input shows as a different string.
 */
#include "Common/KXCoreImage/Direct3D/KXDXPipelineCache.h"

#include "Common/KXCoreImage/Direct3D/KXDXDevice.h"
#include "Common/KXCoreImage/GPU/KXGPUSpirvCode.h"
#include "Common/KXCoreImage/GPU/KXGPUUboInfo.h"
#include "Platform/Core/KXErrors.h"
#include "Platform/Core/KXLog.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>

namespace {

// QDataStream encodes Qt types differently from version to version, so each stream here is set to
// this one before use. Changing it changes the file format and the nested layout records.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;

// Feeds values into one SHA-256 in call order. Order and width of the additions are therefore part
// of each stored hash: changing either makes the programs in existing files miss and be compiled
// again.
class Digest {
public:
    // Hashes the value's own memory, so T must hold no pointers: an address would enter the hash
    // in place of what it points to.
    template <class T>
    void addValue(const T& value)
    {
        mHash.addData(QByteArrayView(reinterpret_cast<const char*>(&value), sizeof(T)));
    }
    void addBytes(const void* bytes, size_t size)
    {
        if (size != 0)
            mHash.addData(QByteArrayView(static_cast<const char*>(bytes), qsizetype(size)));
    }
    void addText(const char* text) { addBytes(text, strlen(text)); }
    // The length goes first to keep neighbouring blocks apart. Without it "ab" then "c" would hash
    // like "a" then "bc"; with it the lengths 2, 1 and 1, 2 tell them apart.
    void addSizedBytes(const void* bytes, size_t size)
    {
        addValue(uint64_t(size));
        addBytes(bytes, size);
    }
    // A missing module still adds a zero length, so a vertex module without a fragment module
    // can't hash like the reverse.
    void addModule(const KXGPUSpirvCode* code)
    {
        if (code && code->code())
            addSizedBytes(code->code(), code->codeSizeInBytes());
        else
            addValue(uint64_t {0});
    }
    QString hex() { return QString::fromLatin1(mHash.result().toHex()); }

private:
    QCryptographicHash mHash {QCryptographicHash::Sha256};
};

// The field order is the file format. The reader below must follow it exactly, and a change to
// either needs a new kPayloadVersion, or older files would be misread.
QDataStream& operator<<(QDataStream& stream, const KXDXPipelineCache::GraphicsProgram& program)
{
    return stream << program.hash << program.vertexProgram << program.pixelProgram << program.vertexUniformLayout
                  << program.fragmentUniformLayout;
}

QDataStream& operator>>(QDataStream& stream, KXDXPipelineCache::GraphicsProgram& program)
{
    return stream >> program.hash >> program.vertexProgram >> program.pixelProgram >> program.vertexUniformLayout
        >> program.fragmentUniformLayout;
}

QDataStream& operator<<(QDataStream& stream, const KXDXPipelineCache::ComputeProgram& program)
{
    return stream << program.hash << program.computeProgram << program.computeUniformLayout;
}

QDataStream& operator>>(QDataStream& stream, KXDXPipelineCache::ComputeProgram& program)
{
    return stream >> program.hash >> program.computeProgram >> program.computeUniformLayout;
}

// Reads a count and then that many pairs of name and program. Entries read before a failure stay
// in the table, so the caller must clear it on error.
template <class Program>
int readPrograms(QDataStream& stream, QHash<QString, Program>& programs)
{
    qint32 count = 0;
    stream >> count;
    KX_REQUIRE(stream.status() == QDataStream::Ok && count >= 0, kKXErrBadData);
    for (qint32 i = 0; i < count; ++i) {
        QString name;
        Program program;
        stream >> name >> program;
        // Checking in each round ends the loop at the first entry the data can't supply, so a huge
        // count in a short file doesn't run to its end.
        KX_REQUIRE(stream.status() == QDataStream::Ok, kKXErrBadData);
        programs.insert(name, program);
    }
    return kKXNoError;
}

// QHash has no fixed iteration order, so equal tables may give files whose bytes differ.
template <class Program>
void writePrograms(QDataStream& stream, const QHash<QString, Program>& programs)
{
    stream << qint32(programs.size());
    for (auto entry = programs.cbegin(); entry != programs.cend(); ++entry)
        stream << entry.key() << entry.value();
}

} // namespace

// The cast gives null for a device of another kind. The methods that need the native device test
// for that and return kKXErrNoObject, while the file names use only the base device.
KXDXPipelineCache::KXDXPipelineCache(KXGPUDevice* device)
    : KXGPUPipelineCache(device)
    , mDxDevice(dynamic_cast<KXDXDevice*>(device))
{
}

KXDXPipelineCache::~KXDXPipelineCache() = default;

// Cancellation is handed back without a log entry. Other results go to the device's own failure
// handling, or just to the log when there is no Direct3D device.
int KXDXPipelineCache::reportFailure(HRESULT result, const char* file, int line) const
{
    if (int(result) == kKXErrCancelled)
        return int(result);
    return mDxDevice ? mDxDevice->failed(result, file, line) : KX_LOGGED(int(result));
}

void KXDXPipelineCache::cacheFilePrefix(QString& prefix) const
{
    // The ids are written in hexadecimal without padding: vendor 4660 and device 18 end the prefix
    // with 1234-12. Without a device both are 0.
    const KXGPUDevice* dev = device();
    prefix = QString("d-cache-%1-%2-%3")
                 .arg(sanitizeFileName(dev ? QString::fromStdString(dev->name()) : QString()))
                 .arg(dev ? dev->vendorId() : 0u, 0, 16)
                 .arg(dev ? dev->deviceId() : 0u, 0, 16);
}

void KXDXPipelineCache::cacheFileName(QString& name) const
{
    QString prefix;
    cacheFilePrefix(prefix);
    const KXGPUDevice* dev = device();
    // The driver version in the name gives each driver its own file. The two-argument form of
    // arg() fills both places at once, so a percent sign in the adapter's name isn't taken for a
    // placeholder.
    name = QString("%1-%2").arg(prefix, sanitizeFileName(dev ? QString::fromStdString(dev->driverVersionStr()) : ""));
}

KXQtPath KXDXPipelineCache::cacheFilePath() const
{
    QString name;
    cacheFileName(name);
    return KXQtPath(QDir(cacheFolder().path()).filePath(name));
}

int KXDXPipelineCache::setCacheFolder(const KXQtPath& folder)
{
    // The base must have the folder first, because cacheFilePath() builds its path from
    // cacheFolder().
    KX_TRY(KXGPUPipelineCache::setCacheFolder(folder));
    KX_REQUIRE(mDxDevice && mDxDevice->nativeDevice(), kKXErrNoObject);

    QByteArray payload;
    // An unreadable file isn't an error for the caller: the cache just starts empty. With an empty
    // folder nothing is read, but the tables are still cleared below.
    if (!folder.isEmpty() && KX_LOGGED(readCacheFile(cacheFilePath(), payload, true)) != kKXNoError)
        payload.clear();
    mGraphicsPrograms.clear();
    mComputePrograms.clear();
    mLibraryBytes.clear();
    // parsePayload() fills the tables in place, so a failure in the compute table would leave the
    // graphics programs already read. Clearing everything again keeps a damaged file from being
    // used in part.
    if (!payload.isEmpty() && KX_LOGGED(parsePayload(payload)) != kKXNoError) {
        mGraphicsPrograms.clear();
        mComputePrograms.clear();
        mLibraryBytes.clear();
    }

    // A pipeline library needs the later device interface as well as the device's word.
    D3D12_FEATURE_DATA_SHADER_CACHE shaderCache {};
    KXDXPtr<ID3D12Device1> device1;
    auto [iid, out] = KXDXOut(device1);
    const bool supported = SUCCEEDED(mDxDevice->nativeDevice()->CheckFeatureSupport(D3D12_FEATURE_SHADER_CACHE,
                                                                                    &shaderCache, sizeof(shaderCache)))
                        && (shaderCache.SupportFlags & D3D12_SHADER_CACHE_SUPPORT_LIBRARY)
                        && SUCCEEDED(mDxDevice->nativeDevice()->QueryInterface(iid, out));
    mHasLibrary = false;
    if (!supported)
        return kKXNoError;
    // No implementation that offers them runs here; the states are created each run, and the library bytes of the
    // file are written back as they were read.
    KX_NOT_BUILT("Direct3D 12 pipeline libraries");
    return KX_LOGGED(removeStaleFiles());
}

int KXDXPipelineCache::parsePayload(const QByteArray& payload)
{
    QDataStream stream(payload);
    stream.setVersion(kStreamVersion);
    qint32 magic = 0;
    stream >> magic;
    // A payload that doesn't begin with the magic number is kept whole as library bytes, with no
    // programs. Marking the cache dirty makes the next save write those bytes inside the current
    // format.
    if (magic != kPayloadMagic) {
        mLibraryBytes = payload;
        mDirty = true;
        return kKXNoError;
    }
    qint32 version = 0;
    stream >> version;
    // Another version is refused rather than converted, and the caller then starts with empty
    // tables. Raising kPayloadVersion is thus enough to retire old files.
    KX_REQUIRE(stream.status() == QDataStream::Ok && version == kPayloadVersion, kKXErrBadData);
    stream >> mLibraryBytes;
    KX_TRY(readPrograms(stream, mGraphicsPrograms));
    KX_TRY(readPrograms(stream, mComputePrograms));
    return kKXNoError;
}

int KXDXPipelineCache::writePayload(QByteArray& payload) const
{
    payload.clear();
    QDataStream stream(&payload, QIODevice::WriteOnly);
    stream.setVersion(kStreamVersion);
    // The same sequence as in parsePayload(): magic, version, library bytes, graphics programs,
    // compute programs.
    stream << kPayloadMagic << kPayloadVersion << mLibraryBytes;
    writePrograms(stream, mGraphicsPrograms);
    writePrograms(stream, mComputePrograms);
    KX_REQUIRE(stream.status() == QDataStream::Ok, kKXErrBadData);
    return kKXNoError;
}

int KXDXPipelineCache::saveCache()
{
    if (!mDirty || cacheFolder().isEmpty())
        return kKXNoError;
    QByteArray payload;
    if (KX_LOGGED(writePayload(payload)) != kKXNoError)
        return kKXNoError;
    // The flag is cleared only after a successful write, so after a failure the next call tries
    // again.
    if (KX_LOGGED(writeCacheFile(cacheFilePath(), payload, true)) == kKXNoError)
        mDirty = false;
    return kKXNoError;
}

int KXDXPipelineCache::removeStaleFiles()
{
    QString prefix;
    QString current;
    cacheFilePrefix(prefix);
    cacheFileName(current);
    if (cacheFolder().isEmpty() || prefix.isEmpty())
        return kKXNoError;

    // The prefix ends with the device id, so a bare prefix would also match the files of an adapter whose id
    // continues it (12 against 123); the files of this adapter's drivers go on with a dash.
    const QString ownFiles = prefix + '-';
    QDir folder(cacheFolder().path());
    for (const QString& name : folder.entryList(QDir::Files | QDir::NoSymLinks, QDir::Unsorted)) {
        // The current driver's file is spared. The first file that can't be deleted ends the loop
        // with an error and leaves the rest in place.
        if (name.startsWith(ownFiles) && name != current)
            KX_REQUIRE(folder.remove(name), kKXErrFileStatus);
    }
    return kKXNoError;
}

bool KXDXPipelineCache::findComputeProgram(const QString& name, const QString& hash, ComputeProgram& program) const
{
    const auto found = mComputePrograms.constFind(name);
    // A known name with another hash means that the SPIR-V changed, which counts as a miss. The
    // program argument is left untouched then, and a later store under that name replaces the old
    // entry.
    if (found == mComputePrograms.cend() || found->hash != hash)
        return false;
    // The byte arrays are implicitly shared, so this copies no bytecode, and the result stays
    // valid when the table changes.
    program = *found;
    return true;
}

bool KXDXPipelineCache::findGraphicsProgram(const QString& name, const QString& hash, GraphicsProgram& program) const
{
    const auto found = mGraphicsPrograms.constFind(name);
    if (found == mGraphicsPrograms.cend() || found->hash != hash)
        return false;
    program = *found;
    return true;
}

void KXDXPipelineCache::storeComputeProgram(const QString& name, const QString& hash, const QByteArray& program,
                                            const KXGPUUboInfo* layout)
{
    // Inserting replaces an entry of the same name, so a name holds one program at a time. The
    // layout may be null.
    mComputePrograms.insert(name, {hash, program, uboInfoToBytes(layout)});
    mDirty = true;
}

void KXDXPipelineCache::storeGraphicsProgram(const QString& name, const QString& hash, const QByteArray& vertexProgram,
                                             const QByteArray& pixelProgram, const KXGPUUboInfo* vertexLayout,
                                             const KXGPUUboInfo* fragmentLayout)
{
    // The values are matched to the struct's fields by position. Four of them are byte arrays, so
    // a swapped pair would still compile.
    mGraphicsPrograms.insert(
        name, {hash, vertexProgram, pixelProgram, uboInfoToBytes(vertexLayout), uboInfoToBytes(fragmentLayout)});
    mDirty = true;
}

int KXDXPipelineCache::makeComputePipelineState(const QString&, const D3D12_COMPUTE_PIPELINE_STATE_DESC& desc,
                                                KXDXPtr<ID3D12PipelineState>& state)
{
    // Dropping the old state first means that a failed call leaves the pointer empty, not on an
    // earlier state.
    state.reset();
    KX_REQUIRE(mDxDevice && mDxDevice->nativeDevice(), kKXErrNoObject);
    auto [iid, out] = KXDXOut(state);
    if (const HRESULT result = mDxDevice->nativeDevice()->CreateComputePipelineState(&desc, iid, out); FAILED(result))
        return reportFailure(result, __FILE_NAME__, __LINE__);
    return kKXNoError;
}

int KXDXPipelineCache::makeGraphicsPipelineState(const QString&, const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc,
                                                 KXDXPtr<ID3D12PipelineState>& state)
{
    state.reset();
    KX_REQUIRE(mDxDevice && mDxDevice->nativeDevice(), kKXErrNoObject);
    auto [iid, out] = KXDXOut(state);
    // The description's pointers to bytecode, input elements and root signature must be valid
    // during this call.
    if (const HRESULT result = mDxDevice->nativeDevice()->CreateGraphicsPipelineState(&desc, iid, out); FAILED(result))
        return reportFailure(result, __FILE_NAME__, __LINE__);
    return kKXNoError;
}

QByteArray KXDXPipelineCache::uboInfoToBytes(const KXGPUUboInfo* layout)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(kStreamVersion);
    // A missing layout is written as an empty one, with size 0 and no members, so it reads back
    // without an error.
    if (!layout) {
        stream << QString() << qint64(0) << qint32(0);
        return bytes;
    }
    stream << QString::fromStdString(layout->name) << qint64(layout->size) << qint32(layout->members.size());
    // The widths written here, 32 bits for the offset and 64 for the size, must match the
    // variables that uboInfoFromBytes() reads into.
    for (const auto& [name, member] : layout->members)
        stream << QString::fromStdString(name) << qint32(member.offset) << qint64(member.size);
    return bytes;
}

int KXDXPipelineCache::uboInfoFromBytes(const QByteArray& bytes, KXGPUUboInfo* layout)
{
    KX_REQUIRE(layout, kKXErrBadData);
    // The members go first and the record is read into a local object, so after bad data the
    // layout has no members rather than some of them.
    layout->clearMembers();
    QDataStream stream(bytes);
    stream.setVersion(kStreamVersion);
    QString name;
    qint64 size = 0;
    qint32 count = 0;
    stream >> name >> size >> count;
    KX_REQUIRE(stream.status() == QDataStream::Ok, kKXErrBadData);
    // A negative size would read as nearly 2^64 and let any member through the test below.
    KX_REQUIRE(size >= 0, kKXErrBadData);
    KXGPUUboInfo read;
    read.name = name.toStdString();
    read.size = uint64_t(size);
    for (qint32 i = 0; i < count; ++i) {
        QString memberName;
        qint32 offset = 0;
        qint64 memberSize = 0;
        stream >> memberName >> offset >> memberSize;
        KX_REQUIRE(stream.status() == QDataStream::Ok, kKXErrBadData);
        // The uniform writers copy a member's bytes at its offset, so a member beyond the block would write past it.
        KX_REQUIRE(offset >= 0 && memberSize >= 0 && uint64_t(offset) + uint64_t(memberSize) <= read.size,
                   kKXErrBadData);
        // A 64-byte block accepts a 16-byte member at offset 48, as 48 + 16 = 64, but not at 52,
        // which gives 68. The sum can't wrap, since the offset is below 2^31 and the size below
        // 2^63.
        read.addMember(memberName.toStdString(), uint32_t(offset), uint64_t(memberSize));
    }
    *layout = std::move(read);
    return kKXNoError;
}

QString KXDXPipelineCache::computeProgramHash(const KXGPUSpirvCode* computeCode)
{
    Digest digest;
    digest.addValue(int32_t {1});
    digest.addValue(int32_t {1});
    digest.addValue(int32_t {0});
    // The target profile and the compiler option are hashed with the module, so editing either
    // string makes all stored compute programs miss.
    digest.addText("cs_6_2");
    digest.addText("-Zpr");
    digest.addModule(computeCode);
    return digest.hex();
}

QString KXDXPipelineCache::graphicsProgramHash(const KXGPUSpirvCode* vertexCode, const KXGPUSpirvCode* fragmentCode)
{
    Digest digest;
    digest.addValue(int32_t {0});
    digest.addValue(int32_t {1});
    digest.addValue(int32_t {0});
    digest.addText("vs_6_2");
    digest.addText("ps_6_2");
    digest.addText("-Zpr");
    // Both modules go into one hash because both programs share one entry: a change to either
    // stage makes the pair miss.
    digest.addModule(vertexCode);
    digest.addModule(fragmentCode);
    return digest.hex();
}

QString KXDXPipelineCache::computePipelineStateName(const D3D12_COMPUTE_PIPELINE_STATE_DESC& desc,
                                                    const QByteArray& rootSignature)
{
    Digest digest;
    digest.addValue(int32_t {1});
    // The serialized root signature is hashed because the description holds only a pointer to it,
    // which says nothing about its content.
    digest.addBytes(rootSignature.constData(), size_t(rootSignature.size()));
    digest.addSizedBytes(desc.CS.pShaderBytecode, desc.CS.BytecodeLength);
    digest.addValue(uint32_t(desc.NodeMask));
    digest.addValue(uint32_t(desc.Flags));
    return "compute-" + digest.hex();
}

QString KXDXPipelineCache::graphicsPipelineStateName(const D3D12_GRAPHICS_PIPELINE_STATE_DESC& desc,
                                                     const QByteArray& rootSignature)
{
    Digest digest;
    digest.addValue(int32_t {0});
    digest.addBytes(rootSignature.constData(), size_t(rootSignature.size()));
    digest.addSizedBytes(desc.VS.pShaderBytecode, desc.VS.BytecodeLength);
    digest.addSizedBytes(desc.PS.pShaderBytecode, desc.PS.BytecodeLength);
    digest.addValue(int32_t(desc.InputLayout.NumElements));
    // The elements are hashed field by field, as each holds its semantic name by pointer. The
    // name's length goes before its text, and a null name counts as an empty one.
    for (UINT i = 0; i < desc.InputLayout.NumElements; ++i) {
        const D3D12_INPUT_ELEMENT_DESC& element = desc.InputLayout.pInputElementDescs[i];
        const char* semantic = element.SemanticName ? element.SemanticName : "";
        digest.addValue(int32_t(strlen(semantic)));
        digest.addText(semantic);
        for (const uint32_t field : {uint32_t(element.SemanticIndex), uint32_t(element.Format),
                                     uint32_t(element.InputSlot), uint32_t(element.AlignedByteOffset),
                                     uint32_t(element.InputSlotClass), uint32_t(element.InstanceDataStepRate)})
            digest.addValue(field);
    }
    digest.addValue(desc.BlendState);
    digest.addValue(desc.SampleMask);
    digest.addValue(desc.RasterizerState);
    digest.addValue(desc.DepthStencilState);
    digest.addValue(desc.IBStripCutValue);
    digest.addValue(desc.PrimitiveTopologyType);
    digest.addValue(desc.NumRenderTargets);
    // T is deduced as the array type here, so all eight formats are hashed, 32 bytes, including
    // the slots past NumRenderTargets. Those must hold the same values each time for the name to
    // repeat.
    digest.addValue(desc.RTVFormats);
    digest.addValue(desc.DSVFormat);
    digest.addValue(desc.SampleDesc);
    digest.addValue(desc.NodeMask);
    digest.addValue(desc.Flags);
    return "graphics-" + digest.hex();
}
