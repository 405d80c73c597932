// The HEVC encoder keeps a few buffers of its own until the process ends, which the leak checker of sanitized builds
// would report as ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libx265.so\n";
}
