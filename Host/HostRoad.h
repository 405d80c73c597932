#pragma once

class HostArguments;

/// Takes the road options of a command that renders, `--cpu`, `--gpu` and `--log`, and tells whether it renders on the
/// CPU. `--cpu` and `--gpu` choose; without either, the GPU where a hardware Vulkan device is, and the CPU where none
/// is or the only ones are software renderers, which draw on the processor more slowly than the CPU road. Under
/// `--log`, one line on standard error says which road the command takes, and why.
bool hostTakeCPURoad(HostArguments& arguments);
