#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

/// A GLSL kernel that the build has compiled to SPIR-V and embedded. There is one object for each kernel, so its
/// address identifies it.
struct KXKernel {
    const char* name; ///< Such as "Exposure_frag".
    std::span<const uint32_t> words;
};

/// The kernel compiled from a file: `KX_KERNEL(Exposure_frag)` is a `const KXKernel*` for Exposure.frag. A misspelt
/// name fails to link. Safe during static initialisation.
#define KX_KERNEL(name) (KXEmbeddedKernel<#name>())

/// A string literal as a template argument.
template <size_t Size>
struct KXKernelName {
    constexpr KXKernelName(const char (&name)[Size]) { std::copy_n(name, Size, text); }
    char text[Size];
};

template <KXKernelName>
const KXKernel* KXEmbeddedKernel();

/// For the generated sources, in which `name` is the array of the kernel's words.
#define KX_DEFINE_KERNEL(name)                                                                                         \
    template <>                                                                                                        \
    const KXKernel* KXEmbeddedKernel<#name>()                                                                          \
    {                                                                                                                  \
        static constexpr KXKernel kernel {#name, name};                                                                \
        return &kernel;                                                                                                \
    }
