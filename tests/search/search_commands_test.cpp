// search_start and search_cancel through the command table, on this computer and on real SFTP
// (sshd) and FTP (vsftpd) sites: results arrive as "search" events, one batch per folder, then one
// "done".
#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/commands/search.hpp"
#include "tests/commands/site_peers.hpp"

namespace zav::test {
namespace {

using namespace std::chrono_literals;
using desktop::SearchBatchEvent;
using desktop::SearchDoneEvent;
using desktop::SearchEvent;

struct Heard {
  std::vector<SearchBatchEvent> batches;
  std::optional<SearchDoneEvent> done;
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& b : batches)
      for (const Entry& e : b.found)
        out.push_back(e.name);
    std::ranges::sort(out);
    return out;
  }
};

class SearchCommandTest : public CommandFixture {
 protected:
  SearchCommandTest() : CommandFixture(true) { app_.manage(std::make_shared<desktop::Searches>()); }

  // The id a started search answered ("" on failure, with the reply in `last_`).
  std::string start(const std::string& place, const std::string& query) {
    last_ = call("search_start", R"({"place":)" + place + R"(,"query":)" + query + "}");
    if (!last_.ok) return "";
    EXPECT_EQ(last_.json.size(), 38u) << last_.json;
    return last_.json.substr(1, last_.json.size() - 2);
  }
  static std::string local(const std::string& path) {
    return R"({"profile_id":null,"path":")" + path + "\"}";
  }

  // Every event of the search until its "done" (or 60 s).
  Heard wait_done(const std::string& id) {
    for (auto until = std::chrono::steady_clock::now() + 60s; std::chrono::steady_clock::now() < until;) {
      Heard h = heard(id);
      if (h.done) return h;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "no done event for " << id;
    return heard(id);
  }
  Heard heard(const std::string& id) {
    Heard h;
    for (const SentEvent& s : sent_->sent()) {
      if (s.event != "search") continue;
      auto e = json::read<SearchEvent>(s.payload);
      EXPECT_TRUE(e) << s.payload;
      if (!e) continue;
      if (auto* b = std::get_if<SearchBatchEvent>(&*e); b && b->id == id) {
        EXPECT_FALSE(h.done) << "a batch after done";
        h.batches.push_back(*b);
      }
      if (auto* d = std::get_if<SearchDoneEvent>(&*e); d && d->id == id) {
        EXPECT_FALSE(h.done) << "two done events";
        h.done = *d;
      }
    }
    return h;
  }

  webview::Reply last_;
  TempDir tree_;
};

TEST_F(SearchCommandTest, ALocalSearchStreamsBatchesThenDone) {
  write_text(tree_.str() + "/a/report.txt", "x");
  write_text(tree_.str() + "/b/Old Report.PDF", "x");
  write_text(tree_.str() + "/b/other", "x");
  std::string id = start(local(tree_.str()), R"({"name":"report"})");
  ASSERT_FALSE(id.empty()) << last_.json;
  Heard h = wait_done(id);
  EXPECT_EQ(h.names(), (std::vector<std::string>{"Old Report.PDF", "report.txt"}));
  ASSERT_EQ(h.batches.size(), 3u);
  EXPECT_EQ(h.batches.front().current, tree_.str());
  EXPECT_EQ(h.batches.back().folders_scanned, 3u);
  EXPECT_TRUE(h.done->errors.empty());
  EXPECT_FALSE(h.done->error);
  EXPECT_FALSE(h.done->cancelled);
  // Finished searches leave the registry.
  auto searches = app_.try_state<desktop::Searches>();
  std::lock_guard lock(searches->mutex);
  EXPECT_TRUE(searches->tokens.empty());
}

TEST_F(SearchCommandTest, AFolderThatCannotBeListedGivesOnlyDoneWithTheError) {
  std::string id = start(local(tree_.str() + "/missing"), "{}");
  ASSERT_FALSE(id.empty());
  Heard h = wait_done(id);
  EXPECT_TRUE(h.batches.empty());
  ASSERT_TRUE(h.done->error);
  EXPECT_TRUE(h.done->error->starts_with("I/O error: ")) << *h.done->error;
  EXPECT_TRUE(h.done->errors.empty());
}

TEST_F(SearchCommandTest, BadArgumentsAreRefusedBeforeAnythingStarts) {
  EXPECT_TRUE(start(local("/"), R"({"name":"\u00ff*","kind":"folder"})").empty());
  EXPECT_NE(last_.json.find("unknown variant"), std::string::npos) << last_.json;
  EXPECT_TRUE(start(local("/"), R"({"min_size":-1})").empty());
  EXPECT_TRUE(start(R"({"profile_id":"no-such-site","path":"/"})", "{}").empty());
  EXPECT_NE(last_.json.find("PATH_NOT_FOUND"), std::string::npos) << last_.json;
  EXPECT_TRUE(sent_->sent().empty());
}

TEST_F(SearchCommandTest, CancellingStopsBetweenFoldersAndUnknownIdsAreAccepted) {
  for (int i = 0; i < 3000; ++i)
    std::filesystem::create_directories(tree_.path() / ("d" + std::to_string(i)));
  std::string id = start(local(tree_.str()), "{}");
  ASSERT_FALSE(id.empty());
  auto r = call("search_cancel", R"({"id":")" + id + R"("})");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.json, "null");
  Heard h = wait_done(id);
  EXPECT_TRUE(h.done->cancelled);
  EXPECT_TRUE(h.done->errors.empty());
  EXPECT_LT(h.batches.size(), 3001u);
  EXPECT_TRUE(call("search_cancel", R"({"id":"nobody"})").ok);
  EXPECT_TRUE(call("search_cancel", R"({"id":")" + id + R"("})").ok);
}

TEST_F(SearchCommandTest, SeveralSearchesRunAtOnce) {
  for (int i = 0; i < 50; ++i)
    write_text(tree_.str() + "/d" + std::to_string(i) + "/f.txt", "x");
  std::vector<std::string> ids;
  for (int i = 0; i < 3; ++i)
    ids.push_back(start(local(tree_.str()), R"({"name":"*.TXT","kind":"file"})"));
  EXPECT_NE(ids[0], ids[1]);
  for (const std::string& id : ids) {
    Heard h = wait_done(id);
    EXPECT_EQ(h.names().size(), 50u);
    EXPECT_EQ(h.batches.size(), 51u);
  }
}

class RemoteSearchTest : public SearchCommandTest, public ::testing::WithParamInterface<SiteKind> {
 protected:
  SitePeer peer_{GetParam()};
};

TEST_P(RemoteSearchTest, FindsBelowTheSitesFolder) {
  peer_.write("top.txt", "x");
  peer_.write("B/inner.txt", "xx");
  peer_.write("a/deep/er/last.txt", "xxx");
  peer_.write("a/skip.bin", "x");
  peer_.mkdirs("C");
  Profile p = peer_.profile("site", sshd().port(), *keyring_);
  ASSERT_TRUE(state_->store->save_profile(p, 1));
  if (GetParam() == SiteKind::Sftp) {
    ASSERT_TRUE(state_->store->trust_host_key(
        {"127.0.0.1", sshd().port(), "ssh-ed25519", sshd().fingerprint("ssh-ed25519"), 1}));
  }
  std::string place = R"({"profile_id":"site","path":")" + peer_.site() + "\"}";
  std::string id = start(place, R"({"name":"*.txt","min_size":2})");
  ASSERT_FALSE(id.empty()) << last_.json;
  Heard h = wait_done(id);
  EXPECT_EQ(h.names(), (std::vector<std::string>{"inner.txt", "last.txt"}));
  std::vector<std::string> order;
  for (const auto& b : h.batches)
    order.push_back(b.current);
  EXPECT_EQ(order, (std::vector<std::string>{peer_.site(), peer_.site("B"), peer_.site("C"), peer_.site("a"),
                                             peer_.site("a/deep"), peer_.site("a/deep/er")}));
  for (const auto& b : h.batches)
    for (const Entry& e : b.found)
      EXPECT_EQ(e.path, b.current + "/" + e.name);
  EXPECT_FALSE(h.done->error);
}

INSTANTIATE_TEST_SUITE_P(Sites, RemoteSearchTest, ::testing::Values(SiteKind::Sftp, SiteKind::Ftp),
                         [](const auto& info) { return site_kind_name(info.param); });

}  // namespace
}  // namespace zav::test
