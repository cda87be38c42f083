#pragma once
// Putting a new program file in place of the installed one.
#include <cstdint>
#include <filesystem>
#include <span>

#include "common/result.hpp"

namespace tessoly::update {

// Writes the bytes to a temporary file beside the program, syncs it, gives it the program's
// permission bits and renames it over the program, so the program is either the old file or the
// new one. A symbolic link is followed to the file it names. Nothing is left behind on failure.
inline constexpr const char* kPackagedProgramMessage =
    "Tessoly由系统软件包安装，当前用户不能替换程序文件：请通过系统的软件包管理器更新（软件包 tessoly-desktop）";

// Refuses, before anything is downloaded, a program that the package manager owns (listed in
// `package_lists`/tessoly-desktop[:ARCH].list) or whose file or folder the user cannot write.
Status check_replaceable(const std::filesystem::path& program, const std::filesystem::path& package_lists);

Status replace_program(const std::filesystem::path& program, std::span<const std::uint8_t> bytes);

}  // namespace tessoly::update
