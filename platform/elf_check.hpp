// Whether the first bytes of a file are those of a Linux program for this machine: the ELF magic,
// this machine's word size and byte order, an executable or position-independent type and this
// machine's `e_machine`. Anything else (a Windows "MZ" program, another architecture, a text) is
// refused before it could take the running program's place.
// Errors: CoreError::Integrity "the update is not a Linux program for this computer ({why})".
#pragma once

#include <cstdint>
#include <span>

#include "core/error.hpp"

namespace zav::platform {

// The header bytes a check needs (an ELF file header of this machine's word size).
inline constexpr std::size_t kElfHeadBytes = 64;

Status check_elf_program(std::span<const std::uint8_t> head);

}  // namespace zav::platform
