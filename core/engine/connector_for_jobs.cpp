/*
 * Two connectors are built up front from the same parts, and each connect call picks one by its
 * Prompting argument.
 */
#include "core/engine/connector_for_jobs.hpp"

namespace zav {

namespace {

class ConnectorForJobs final : public SiteConnector {
 public:
  explicit ConnectorForJobs(const ConnectorParts& parts)
      : prompting_(Connector::create(parts)), silent_(Connector::create(without_prompter(parts))) {}

  Task<Result<RemoteFsPtr>> connect(std::string site_id, Prompting prompting) override {
    // Any value but Allowed gets the silent connector. The reference points into this object,
    // which must outlive the task.
    auto& c = prompting == Prompting::Allowed ? prompting_ : silent_;
    co_return co_await c->connect(std::move(site_id));
  }

 private:
  // Works on its own copy, so the caller's parts keep their prompter.
  static ConnectorParts without_prompter(ConnectorParts parts) {
    parts.prompter = nullptr;
    return parts;
  }
  std::shared_ptr<Connector> prompting_, silent_;
};

}  // namespace

std::shared_ptr<SiteConnector> site_connector_for_jobs(const ConnectorParts& parts) {
  return std::make_shared<ConnectorForJobs>(parts);
}

}  // namespace zav
