#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// One chunk of a shader container, such as "SHEX" with the program's tokens.
struct KXDXShaderChunk {
    std::string tag; ///< Four characters.
    std::vector<uint8_t> data;
};

/// The shader container that Direct3D reads, around the chunks, with the checksum that it checks.
std::vector<uint8_t> KXDXMakeShaderContainer(const std::vector<KXDXShaderChunk>& chunks);

/// The "SHEX" chunk of a shader model 5 program.
KXDXShaderChunk KXDXProgramChunk(const std::vector<uint32_t>& tokens);
