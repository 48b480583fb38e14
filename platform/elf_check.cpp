/*
 * Compares the head of a file with constants fixed when this program is built, so what passes is
 * what matches the running build. The tests go from length and magic to the identification bytes
 * and then to the two-byte fields, which half_at reads in native order and which therefore mean
 * something only once the byte order has matched.
 */
#include "platform/elf_check.hpp"

#include <elf.h>

#include <cstring>
#include <string>

namespace zav::platform {

namespace {

#if defined(__x86_64__)
constexpr std::uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr std::uint16_t kMachine = EM_386;
#elif defined(__arm__)
constexpr std::uint16_t kMachine = EM_ARM;
#elif defined(__riscv)
constexpr std::uint16_t kMachine = EM_RISCV;
#else
#error "this machine's ELF e_machine is not known here"
#endif

constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
constexpr unsigned char kData = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;

CoreError refused(const std::string& why) {
  return CoreError::integrity("the update is not a Linux program for this computer (" + why + ")");
}

std::uint16_t half_at(std::span<const std::uint8_t> head, std::size_t at) {
  std::uint16_t value;
  std::memcpy(&value, head.data() + at, sizeof value);  // the header is in this machine's byte order
  return value;
}

}  // namespace

Status check_elf_program(std::span<const std::uint8_t> head) {
  // Tested before the length, so even a two-byte "MZ" head gets the more telling message.
  if (head.size() >= 2 && head[0] == 'M' && head[1] == 'Z') return fail(refused("a Windows program"));
  if (head.size() < kElfHeadBytes || std::memcmp(head.data(), ELFMAG, SELFMAG) != 0)
    return fail(refused("not an ELF file"));
  if (head[EI_CLASS] != kClass) return fail(refused("another word size"));
  if (head[EI_DATA] != kData) return fail(refused("another byte order"));
  // The Elf64_Ehdr offsets serve 32-bit builds too: e_type is at 16 and e_machine at 18 in both
  // layouts.
  const std::uint16_t type = half_at(head, offsetof(Elf64_Ehdr, e_type));
  // Position-independent executables carry ET_DYN.
  if (type != ET_EXEC && type != ET_DYN) return fail(refused("not an executable"));
  if (half_at(head, offsetof(Elf64_Ehdr, e_machine)) != kMachine)
    return fail(refused("another architecture"));
  return {};
}

}  // namespace zav::platform
