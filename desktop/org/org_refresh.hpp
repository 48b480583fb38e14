// Bringing the picture of the organisation up to date: who the user is (GET /me), the department
// sites with their access levels (GET /sites: each saved as a managed "org:" site), the user's
// other computers (GET /remote: managed "device:" sites), the assistants offered (GET /ai), managed
// sites no longer listed deleted, the site-credentials cache emptied, then the event "sites".
// Threads: a task on any worker; several runs may overlap, each on its own values; the session lock
// is taken only for short copies and the final change. Errors of /me, /sites (an answer that is no
// list included), a save, the listing or a delete are returned (nothing is rolled back). A listed
// site that does not validate is skipped with a warning. /remote failing keeps the saved computers
// as they are; /ai failing counts as no assistants.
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
// The saved site one of the user's computers (a /remote entry) becomes.
Profile device_site_profile(const json::Value& computer);

}  // namespace zav::desktop
