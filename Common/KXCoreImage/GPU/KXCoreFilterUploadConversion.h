#pragma once

#include "Common/KXCoreImage/GPU/KXGPUFormat.h"

#include <memory>
#include <optional>

class KXGPUBufferInfo;
class KXGPUCmdBuffer;
class KXGPUImage;
class KXGPUSpirvCode;

/// The compute pass that turns rows of 8- or 16-bit unsigned pixels into a 16-bit float image.
class KXCoreFilterUploadConversion {
public:
    struct Params {
        std::shared_ptr<KXGPUBufferInfo> source;
        std::shared_ptr<KXGPUImage> target; ///< A storage image with the source's channels, three widened to four.
        KXGPUFormat sourceFormat = KXGPUFormat::Unknown;
        int width = 0;
        int height = 0;
        uint64_t rowStride = 0; ///< In bytes; a multiple of 4.

        /// Where the rows go when they are one band of the target. Without it they must fill the target.
        std::optional<int> firstTargetRow = {};
    };

    KXCoreFilterUploadConversion() = delete;

    /// Records the whole pass. Sizes and formats that don't fit each other fail with kKXErrUnsupported.
    static int recordCompute(KXGPUCmdBuffer& cmdBuffer, const Params& params);

    static KXGPUSpirvCode* oneChannelShader();
    static KXGPUSpirvCode* twoChannelShader();
    static KXGPUSpirvCode* multiChannelShader();
};
