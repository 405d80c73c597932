#pragma once

#include <QByteArray>

#include <future>
#include <optional>

class HostArguments;

/// The road that a command which renders takes, the CPU or the GPU, from its options `--cpu`, `--gpu` and `--log`.
/// `--cpu` and `--gpu` choose; without either, the GPU where a hardware Vulkan device is, and the CPU where none is or
/// the only ones are software renderers, which draw on the processor more slowly than the CPU road. The machine's
/// devices are asked of a process of their own, whose drivers then weigh nothing on the command's memory, while the
/// command goes on. Under `--log`, one line on standard error says which road the command takes, and why. For the
/// command's own thread.
class HostRoad {
public:
    explicit HostRoad(HostArguments& arguments);

    /// Whether the command renders on the CPU; the first call waits for the devices where they are asked.
    bool cpu();

    /// Where `main` finds that it was started to list the machine's Vulkan devices for a road, it lists them on
    /// standard output and gives true; the process then ends.
    static bool listDevicesIfAsked();

private:
    bool mLog = false;
    std::optional<bool> mAsked; ///< What --cpu or --gpu chose.
    std::optional<bool> mCPU;   ///< Once the road is known.
    std::future<QByteArray> mDevices;
};
