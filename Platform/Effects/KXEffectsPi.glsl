// π, written once for the kernels. A file that the kernels share with the CPU paths includes this too; there, as C++,
// the name is the standard library's π.

#ifndef KX_EFFECTS_PI
#define KX_EFFECTS_PI

#ifdef __cplusplus
const float kPi = std::numbers::pi_v<float>;
#else
const float kPi = 3.14159265358979;
#endif

#endif
