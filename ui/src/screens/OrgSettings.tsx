// The Settings dialog's "Organisation" section: the server in use, who is signed in, and signing
// out (which takes effect at once, not on Save).
import { roleText } from "./orgScreens";
import { appStore, useApp } from "./useApp";

export function OrgSettings() {
  const org = useApp((s) => s.org);
  const user = org?.signed_in ? org.user : null;
  const signOut = async () => {
    await appStore.getState().orgSignOut().catch(() => {});
    await appStore.getState().loadOrg();
    await appStore.getState().reloadProfiles();
  };
  return (
    <section>
      <h3>Organisation</h3>
      <p className="muted">
        Your department admin creates sites and decides who may use them. The app connects to the organisation's ZAV server on
        its own; you only sign in with Trellum.
      </p>
      <p>
        ZAV server: <span data-field="org-server">{org?.server_url ?? "—"}</span>
      </p>
      {user && (
        <>
          <p data-field="org-user">
            Signed in: <b>{user.name}</b>
            {org?.department?.name ? ` · ${org.department.name}` : ""}
            {` · ${roleText(user.role)}`}
            {user.personal_sites === false ? " · personal sites not allowed" : ""}
          </p>
          <button type="button" onClick={() => void signOut()}>
            Sign out
          </button>
        </>
      )}
    </section>
  );
}
