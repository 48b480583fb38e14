// ForwardingFs: a RemoteFs that passes every operation to an inner backend, for tests that change
// one or two operations of a real one (a server that lies, an upload that counts short). Derive,
// override what the test needs, leave the rest forwarded.
#pragma once

#include "core/fs/remote_fs.hpp"

#include <memory>
#include <utility>

namespace zav::test {

// The forwarders are plain functions that hand back the inner backend's task, so results and
// errors arrive unchanged. stat_and_read, create_dir_all and remove_all are not forwarded here: a
// call to them on the wrapper runs what RemoteFs provides, not the inner backend's own version.
class ForwardingFs : public RemoteFs {
 public:
  // `inner` must not be null: every forwarder dereferences it without a check.
  explicit ForwardingFs(RemoteFsPtr inner) : inner_(std::move(inner)) {}
  std::string label() const override { return inner_->label(); }
  Task<Result<std::string>> home() override { return inner_->home(); }
  Task<Result<std::vector<Entry>>> list(std::string p) override { return inner_->list(std::move(p)); }
  Task<Result<std::optional<Entry>>> stat(std::string p) override { return inner_->stat(std::move(p)); }
  Task<Status> mkdir(std::string p) override { return inner_->mkdir(std::move(p)); }
  Task<Status> remove_file(std::string p) override { return inner_->remove_file(std::move(p)); }
  Task<Status> remove_dir(std::string p) override { return inner_->remove_dir(std::move(p)); }
  Task<Status> rename(std::string a, std::string b) override {
    return inner_->rename(std::move(a), std::move(b));
  }
  // The sink and the token go through by reference, so the caller keeps both alive until the
  // returned task has finished.
  Task<Result<std::uint64_t>> download(std::string p, std::uint64_t o, ByteSink& s,
                                       const CancellationToken& c) override {
    return inner_->download(std::move(p), o, s, c);
  }
  Task<Result<Bytes>> preview(std::string p, std::uint64_t o, std::uint64_t l) override {
    return inner_->preview(std::move(p), o, l);
  }
  Task<Result<std::uint64_t>> upload(std::string p, std::uint64_t o, ByteSource& s,
                                     const CancellationToken& c) override {
    return inner_->upload(std::move(p), o, s, c);
  }
  Task<Status> replace(std::string a, std::string b) override {
    return inner_->replace(std::move(a), std::move(b));
  }
  // This runs wholly inside the inner backend, so a derived class's upload() or rename() is not
  // called from here. A test that changes either must override this one too if the code it tests
  // may take this route.
  Task<Result<std::uint64_t>> upload_and_rename(std::string a, std::string b, ByteSource& s,
                                                const CancellationToken& c) override {
    return inner_->upload_and_rename(std::move(a), std::move(b), s, c);
  }
  // Callers choose their path by these flags, so an override that changes what an operation can do
  // needs matching features.
  FsFeatures features() const override { return inner_->features(); }
  bool is_connected() const override { return inner_->is_connected(); }
  std::string join_path(std::string_view folder, std::string_view name) const override {
    return inner_->join_path(folder, name);
  }
  std::string parent_path(std::string_view path) const override { return inner_->parent_path(path); }

 protected:
  // Protected so that an override can still call the real operation and alter only its arguments
  // or result.
  RemoteFsPtr inner_;
};

}  // namespace zav::test
