// kxrawcheck [STEP [handover]]: takes the RAW file on standard input through a step of LibRaw (0 identifies it, 1 also
// makes its embedded preview, 2 also unpacks its sensor data, 3 also develops it as LibRaw does), and exits with 0,
// whatever LibRaw made of it. `kxrawcheck 2 handover` also writes what it unpacked on descriptor 3. The library runs it
// before LibRaw reads outside bytes in its own process: a file that crashes the reader ends this process instead, and
// costs only itself.
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/Rawlix/KXRawUnpacked.h"

#include <libraw/libraw.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

enum Step { kIdentify = 0, kPreview = 1, kUnpack = 2, kDevelop = 3 };

/// What the library's own development asks of LibRaw, so that the same code runs here.
void setDevelopParams(libraw_output_params_t& params)
{
    params.output_bps = 16;
    params.output_color = 1;
    params.use_camera_wb = 1;
    params.user_flip = 0;
    params.gamm[0] = 1 / 2.4;
    params.gamm[1] = 12.92;
}

/// LibRaw, with the fields that unpacking sets and it keeps to itself.
class Unpacker : public LibRaw {
public:
    using LibRaw::LibRaw;

    /// Writes the handover to `descriptor`: nothing where it is not open, and a header of no planes where the samples
    /// are in a form that the library reads only from its own unpack.
    void handOver(int descriptor) const
    {
        auto header = std::make_unique<KXRawUnpackedHeader>();
        header->magic = KXRawUnpackedHeader::kMagic;
        header->libRawVersion = LIBRAW_VERSION;
        const libraw_rawdata_t& data = imgdata.rawdata;
        const void* samples = nullptr;
        if (!data.float_image && !data.float3_image && !data.float4_image) {
            header->planes = data.color4_image ? 4 : data.color3_image ? 3 : data.raw_image ? 1 : 0;
            samples = data.color4_image ? static_cast<const void*>(data.color4_image)
                    : data.color3_image ? static_cast<const void*>(data.color3_image)
                                        : static_cast<const void*>(data.raw_image);
        }
        header->sampleBytes = header->planes ? uint64_t(imgdata.sizes.raw_pitch) * imgdata.sizes.raw_height : 0;
        header->color = imgdata.color;
        header->sizes = imgdata.sizes;
        header->idata = imgdata.idata;
        header->outputParams = libraw_internal_data.internal_output_params;
        if (write(descriptor, header.get(), sizeof(KXRawUnpackedHeader)) && header->planes)
            write(descriptor, samples, header->sampleBytes);
    }

private:
    static bool write(int descriptor, const void* bytes, uint64_t count)
    {
        const char* next = static_cast<const char*>(bytes);
        while (count > 0) {
            const ssize_t step = ::write(descriptor, next, count);
            if (step < 0 && errno == EINTR)
                continue;
            if (step <= 0)
                return false;
            next += step;
            count -= uint64_t(step);
        }
        return true;
    }
};

} // namespace

int main(int argc, char** argv)
{
    // A crash leaves no core behind.
    const rlimit noCore {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    const int step = argc > 1 ? std::atoi(argv[1]) : kIdentify;
    struct stat facts {};
    if (::fstat(STDIN_FILENO, &facts) != 0 || facts.st_size <= 0)
        return 2;
    const size_t size = size_t(facts.st_size);
    void* bytes = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, STDIN_FILENO, 0);
    if (bytes == MAP_FAILED)
        return 2;
    Unpacker raw(LIBRAW_OPTIONS_NONE);
    raw.set_dataerror_handler([](void*, const char*, int) {}, nullptr);
    raw.set_memerror_handler([](void*, const char*, const char*) {}, nullptr);
    if (raw.open_buffer(bytes, size) != LIBRAW_SUCCESS)
        ::_exit(0);
    if (step == kPreview && raw.imgdata.thumbnail.tlength > 0 && raw.unpack_thumb() == LIBRAW_SUCCESS) {
        int error = 0;
        LibRaw::dcraw_clear_mem(raw.dcraw_make_mem_thumb(&error));
    }
    const bool unpacked = step >= kUnpack && raw.unpack() == LIBRAW_SUCCESS;
    // The library, which asked for the unpack, takes its result from here rather than unpacking the bytes again.
    if (step == kUnpack && unpacked && argc > 2 && std::strcmp(argv[2], kKXRawUnpackedArgument) == 0)
        raw.handOver(kKXRawUnpackedDescriptor);
    if (unpacked && step >= kDevelop) {
        // Both sizes, as the library asks for either.
        for (const int half : {1, 0}) {
            setDevelopParams(raw.imgdata.params);
            raw.imgdata.params.half_size = half;
            if (raw.dcraw_process() != LIBRAW_SUCCESS)
                break;
            int error = 0;
            LibRaw::dcraw_clear_mem(raw.dcraw_make_mem_image(&error));
        }
    }
    // LibRaw's clean-up would only cost time.
    ::_exit(0);
}
