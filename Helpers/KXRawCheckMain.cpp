// kxrawcheck: opens the RAW file on standard input with LibRaw and exits with 0, whatever LibRaw made of it. The
// library runs it before LibRaw opens outside bytes in its own process: a file that crashes the reader ends this
// process instead, and costs only itself.
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libraw/libraw.h>

int main()
{
    // A crash leaves no core behind.
    const rlimit noCore {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    struct stat facts {};
    if (::fstat(STDIN_FILENO, &facts) != 0 || facts.st_size <= 0)
        return 2;
    const size_t size = size_t(facts.st_size);
    void* bytes = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE, STDIN_FILENO, 0);
    if (bytes == MAP_FAILED)
        return 2;
    LibRaw raw(LIBRAW_OPTIONS_NONE);
    raw.set_dataerror_handler([](void*, const char*, int) {}, nullptr);
    raw.set_memerror_handler([](void*, const char*, const char*) {}, nullptr);
    raw.open_buffer(bytes, size);
    // LibRaw's clean-up would only cost time.
    ::_exit(0);
}
