// The updater against a real https server: the manifest check, and downloads that are whole and
// signed, or cut off, mis-sized, unsigned, signed by another key, or not a program of this machine.
#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>

#include "tests/support/task_runner.hpp"
#include "tests/update/update_fixture.hpp"

namespace zav::test {
namespace {

// Each test publishes builds or manifests on the fixture's https server, then runs the updater's
// coroutines to their end through tasks and looks at the result. Downloads go to staging, a folder
// inside the test's temporary directory, so that leftovers can be found there.
class DownloadTest : public UpdateFixture {
 protected:
  TaskRunner tasks;
  std::filesystem::path staging = dir.path() / "data";

  // The default endpoint is never asked for a manifest: download() builds its offer by hand, and
  // only the check tests pass a real address.
  std::shared_ptr<platform::Updater> updater(const std::string& endpoint = "https://127.0.0.1/none") {
    auto made = platform::Updater::create(tasks.runtime().executor(), config(endpoint));
    EXPECT_TRUE(made) << made.error().message();
    return *made;
  }

  Result<platform::StagedUpdate> download(const platform::UpdateBuild& build,
                                          std::vector<std::optional<std::uint64_t>>* totals = nullptr) {
    // A named shared pointer keeps the updater alive until tasks.run() has finished the download.
    auto u = updater();
    // The offer skips check(), so a build can carry a size or signature that does not match its
    // bytes.
    return tasks.run(u->download(platform::UpdateOffer{"99.0", "notes", build}, staging,
                                 [totals](std::uint64_t, std::optional<std::uint64_t> total) {
                                   // Collects the total of every progress report; callers that do
                                   // not care pass no vector.
                                   if (totals) totals->push_back(total);
                                 }));
  }

  // Nothing of a download may stay in the data folder, whatever its end.
  void expect_nothing_staged() const {
    // A download refused early may not even have created the folder, which counts as nothing
    // staged.
    if (!std::filesystem::exists(staging)) return;
    EXPECT_TRUE(std::filesystem::is_empty(staging));
  }
};

TEST_F(DownloadTest, CheckOffersOnlyAVersionAboveTheRunningOne) {
  // One build serves all the cases, since check() is only asked about the version and the
  // manifest's contents.
  const auto build = publish(unique("build"), small_program());
  struct Case {
    const char* offered;
    const char* running;
    bool newer;
  };
  // Parts compare as numbers: 0.3.10 is above 0.3.9 although it sorts lower as text. An equal
  // version is not an offer, and "1" beats "0.9.9" on its first part.
  const Case cases[] = {{"0.3.8", "0.3.7", true},  {"0.3.10", "0.3.9", true},  {"0.3.7", "0.3.7", false},
                        {"0.3.6", "0.3.7", false}, {"0.2.99", "0.3.0", false}, {"1", "0.9.9", true}};
  for (const Case& c : cases) {
    const auto url = publish_manifest(unique("manifest.json"), c.offered, build);
    auto u = updater(url);
    auto offer = tasks.run(u->check(c.running));
    // Having nothing newer is a success with an empty optional, not an error, so the result is
    // checked before the offer.
    ASSERT_TRUE(offer) << offer.error().message();
    EXPECT_EQ(offer->has_value(), c.newer) << c.offered << " over " << c.running;
    if (c.newer) {
      EXPECT_EQ((*offer)->version, c.offered);
      EXPECT_EQ((*offer)->notes, "Faster.");
      EXPECT_EQ((*offer)->build.url, build.url);
    }
  }
}

TEST_F(DownloadTest, CheckFailuresSayWhy) {
  auto missing = tasks.run(updater(server.url("/no-such-manifest.json"))->check("0.3.7"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().detail, "the update server answered with status 404");

  // The manifest is well formed and its version is newer, but its only platform is not this
  // machine's. unique() has to give the same name here and in the address below.
  put_file(server.root / unique("other-platform.json"),
           R"({"version":"9.0","platforms":{"linux-none":{"url":"https://x/y","signature":"","size":1}}})");
  auto no_build = tasks.run(updater(server.url("/" + unique("other-platform.json")))->check("0.3.7"));
  ASSERT_FALSE(no_build);
  EXPECT_EQ(no_build.error().detail, "the update 9.0 has no build for " + platform::this_update_platform());

  // The platforms are empty too, yet the version is what gets reported.
  put_file(server.root / unique("bad-version.json"), R"({"version":"9.0-rc1","platforms":{}})");
  auto bad_version = tasks.run(updater(server.url("/" + unique("bad-version.json")))->check("0.3.7"));
  ASSERT_FALSE(bad_version);
  EXPECT_EQ(bad_version.error().detail, "the update's version 9.0-rc1 is not a version number");

  // A plain http address already fails in create(), so there is no updater to call check() on.
  auto plain = platform::Updater::create(tasks.runtime().executor(), config("http://127.0.0.1/latest.json"));
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error().detail, "the update address is not a valid URL: http://127.0.0.1/latest.json");
}

TEST_F(DownloadTest, AWholeSignedBuildIsStagedUnnamed) {
  const std::string bytes = small_program();
  std::vector<std::optional<std::uint64_t>> totals;
  auto staged = download(publish(unique("build"), bytes), &totals);
  ASSERT_TRUE(staged) << staged.error().message();
  EXPECT_EQ(staged->version, "99.0");
  EXPECT_EQ(staged->file->size(), bytes.size());
  ASSERT_FALSE(totals.empty());
  // The last progress report has to know the full size.
  EXPECT_EQ(totals.back(), bytes.size());
  // The staged file has no name in the data folder (0700), and holds the bytes.
  expect_nothing_staged();
  EXPECT_EQ(std::filesystem::status(staging).permissions(), std::filesystem::perms::owner_all);
  std::string read(bytes.size(), '\0');
  // The open descriptor is the way to the bytes, as the file has no name. pread() takes its own
  // offset, so it does not matter where the file position was left.
  ASSERT_EQ(::pread(staged->file->fd(), read.data(), read.size(), 0), static_cast<ssize_t>(read.size()));
  EXPECT_EQ(read, bytes);
  struct stat st {};
  ASSERT_EQ(::fstat(staged->file->fd(), &st), 0);
  // The mask drops the file type bits and leaves the permissions: read and write for the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DownloadTest, AServerWithoutALengthGivesNoTotal) {
  std::vector<std::optional<std::uint64_t>> totals;
  auto staged =
      download(publish(unique("build"), small_program(), nullptr, std::nullopt, "/nolength/"), &totals);
  ASSERT_TRUE(staged) << staged.error().message();
  ASSERT_FALSE(totals.empty());
  // The total comes from the server's answer: the build carries a size, yet no report may show one
  // when the server gives no length.
  for (const auto& total : totals)
    EXPECT_EQ(total, std::nullopt);
}

TEST_F(DownloadTest, EveryBadDownloadIsRefusedAndLeavesNothing) {
  const std::string bytes = small_program();
  std::string windows = bytes;
  // Only the first two bytes change, so the rest is still the ELF program; the refusal has to name
  // Windows from these two alone.
  windows[0] = 'M';
  windows[1] = 'Z';
  std::string other_machine = bytes;
#if defined(__x86_64__)
  // The architecture must differ from the one the test is built for, whichever that is.
  const std::uint16_t other = EM_AARCH64;
#else
  const std::uint16_t other = EM_X86_64;
#endif
  // Overwrites just the two bytes of e_machine in the header; every other check on the program
  // would still pass. memcpy avoids writing through a misaligned pointer.
  std::memcpy(other_machine.data() + offsetof(Elf64_Ehdr, e_machine), &other, sizeof other);
  const std::string text = std::string(4096, 'x');

  platform::UpdateBuild unsigned_build = publish(unique("unsigned"), bytes);
  unsigned_build.signature = "";
  platform::UpdateBuild wrong_signature = publish(unique("wrong-signature"), bytes);
  // A genuine signature by the right key, but made over other bytes, so it fails as "not valid"
  // and not as "another key".
  wrong_signature.signature = publish(unique("something-else"), text).signature;

  struct Case {
    std::string name;
    platform::UpdateBuild build;
    std::string message;  // a prefix of the error's text
  };
  // The Windows, other-machine and text builds are signed after their bytes were changed, so size
  // and signature hold and only the program check can refuse them. The small program has 524288
  // bytes, hence 524287, 524289 and 524295 for sizes one less, one more and seven more. With 1000
  // announced and no length from the server, the message gives only the limit.
  const std::vector<Case> cases = {
      {"cut halfway", publish(unique("cut"), bytes, nullptr, std::nullopt, "/cut/"),
       "the download was interrupted: "},
      {"missing signature", unsigned_build, "the update's signature is not a minisign signature"},
      {"wrong signature", wrong_signature, "the update's signature is not valid"},
      {"another key", publish(unique("other-key"), bytes, &other_key),
       "the update was signed by another key"},
      {"announced shorter", publish(unique("shorter"), bytes, nullptr, bytes.size() - 1),
       "the download has 524288 bytes, not the 524287 the manifest gives"},
      {"announced longer", publish(unique("longer"), bytes, nullptr, bytes.size() + 1),
       "the download has 524288 bytes, not the 524289 the manifest gives"},
      {"longer without a length", publish(unique("unannounced"), bytes, nullptr, 1000, "/nolength/"),
       "the download is larger than the 1000 bytes the manifest gives"},
      {"shorter without a length",
       publish(unique("short-unannounced"), bytes, nullptr, bytes.size() + 7, "/nolength/"),
       "the download has 524288 bytes, not the 524295 the manifest gives"},
      {"a Windows program", publish(unique("windows"), windows),
       "the update is not a Linux program for this computer (a Windows program)"},
      {"another architecture", publish(unique("other-machine"), other_machine),
       "the update is not a Linux program for this computer (another architecture)"},
      {"a text", publish(unique("text"), text),
       "the update is not a Linux program for this computer (not an ELF file)"},
      {"not found", platform::UpdateBuild{server.url("/no-such-build"), "", 10},
       "Download request failed with status: 404"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto staged = download(c.build);
    ASSERT_FALSE(staged);
    // Some errors carry their text in detail and others only in message(), so the one that is
    // filled is compared.
    const std::string shown =
        staged.error().detail.empty() ? staged.error().message() : staged.error().detail;
    // Only the start is compared, because the text after "interrupted: " is the transport's own.
    EXPECT_TRUE(shown.starts_with(c.message)) << shown;
    expect_nothing_staged();
  }
}

}  // namespace
}  // namespace zav::test
