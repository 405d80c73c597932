#pragma once

class KXGPUSpirvCode;

/// Two tiny kernels with which a host can try a device's compute path. Both write an rgba8ui storage image and take one
/// work group for each pixel.
class KXGPUComputeSmokeShaders {
public:
    KXGPUComputeSmokeShaders() = delete;

    /// Writes the texel of a sampled unsigned image plus (1, 2, 3, 0) times the uniform "addValue".
    static KXGPUSpirvCode* sampledAndStorage();

    /// Writes (x + 1, y + 2, x + y + 3, 255).
    static KXGPUSpirvCode* storageOnly();
};
