// Bringing the picture of the organisation up to date: who the user is (GET /me), the department
// sites with their access levels (GET /sites: each saved as a managed "org:" site), the assistants
// offered (GET /ai), managed sites no longer listed deleted, then the event "sites". The user's own
// computers (GET /remote) come with the remote-access work.
// Threads: a task on any worker; several runs may overlap, each on its own values; the session lock
// is taken only for the final change. Errors of /me, /sites, a save, the listing or a delete are
// returned (nothing is rolled back); /ai failing counts as no assistants.
#pragma once

#include "core/async/task.hpp"
#include "core/error.hpp"
#include "core/json/value.hpp"
#include "core/store/profile.hpp"

namespace zav {
class Store;
}

namespace zav::desktop {

class OrgState;

Task<Status> refresh_org(OrgState& org, Store& store);

// The saved site a listed department site becomes, filed in `department`.
Profile department_site_profile(const json::Value& site, const std::string& department);

}  // namespace zav::desktop
