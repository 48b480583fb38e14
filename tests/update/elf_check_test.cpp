// The ELF check on the first bytes of a download.
#include <elf.h>
#include <gtest/gtest.h>

#include <cstring>

#include "platform/elf_check.hpp"
#include "tests/update/update_fixture.hpp"

namespace zav::platform {
namespace {

// Brings any text to exactly kElfHeadBytes, cutting a long one and filling a short one with zeros.
// "MZ\x90\x00" becomes a string of three bytes, as the conversion stops at the zero, and the
// filling puts it back.
std::vector<std::uint8_t> head_of(std::string bytes) {
  bytes.resize(kElfHeadBytes, '\0');
  return {bytes.begin(), bytes.end()};
}

TEST(ElfCheck, OnlyAProgramOfThisMachinePasses) {
  // The running test is itself a program for this machine, so its header is the good sample that
  // the cases below spoil.
  const std::string real = test::file_bytes("/proc/self/exe");
  EXPECT_TRUE(check_elf_program(head_of(real)));

  // Each helper starts from a fresh copy of the good header and alters one field, so a refusal can
  // only come from that field.
  auto changed = [&](std::size_t at, std::uint8_t value) {
    auto head = head_of(real);
    head[at] = value;
    return head;
  };
  auto machine = [&](std::uint16_t m) {
    auto head = head_of(real);
    std::memcpy(head.data() + offsetof(Elf64_Ehdr, e_machine), &m, sizeof m);
    return head;
  };
  auto type = [&](std::uint16_t t) {
    auto head = head_of(real);
    std::memcpy(head.data() + offsetof(Elf64_Ehdr, e_type), &t, sizeof t);
    return head;
  };
  struct Case {
    const char* name;
    std::vector<std::uint8_t> head;
    const char* why;
  };
  // The "too short" case does not go through head_of: its 20 bytes begin like a real program but
  // stop before the header ends.
  const Case cases[] = {
      {"MZ", head_of("MZ\x90\x00"), "a Windows program"},
      {"text", head_of("#!/bin/sh\necho hi\n"), "not an ELF file"},
      {"too short", std::vector<std::uint8_t>(real.begin(), real.begin() + 20), "not an ELF file"},
      {"other word size", changed(EI_CLASS, sizeof(void*) == 8 ? ELFCLASS32 : ELFCLASS64),
       "another word size"},
      {"other byte order", changed(EI_DATA, ELFDATA2MSB), "another byte order"},
      {"relocatable object", type(ET_REL), "not an executable"},
      {"core dump", type(ET_CORE), "not an executable"},
      {"s390", machine(EM_S390), "another architecture"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto checked = check_elf_program(c.head);
    if (!c.why) continue;
    ASSERT_FALSE(checked);
    // The reason appears in brackets after a fixed sentence, so each case proves which check
    // refused it and not merely that one did.
    EXPECT_EQ(checked.error().detail,
              std::string("the update is not a Linux program for this computer (") + c.why + ")");
  }
}

}  // namespace
}  // namespace zav::platform
