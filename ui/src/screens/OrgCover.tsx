// The covers of the organisation: the sign-in screen over the whole window while a server is set
// and the user is not signed in, and the "Access blocked" screen after a lock-out.
import { useEffect, useRef, useState } from "react";
import { Icon } from "./Icon";
import { api } from "../api";
import { errorText } from "../errors";
import { blockedText, orgCover, signInOffer } from "./orgScreens";
import { appStore, useApp } from "./useApp";

interface DeviceSignIn {
  code: string;
  url: string;
}

const POLL_MS = 2000;

function BlockedScreen({ reason }: { reason: string }) {
  return (
    <div className="org-cover" role="dialog" aria-modal="true" aria-label="Access blocked">
      <div className="org-card">
        <div className="org-lock" aria-hidden="true">
          <Icon name="lock" size={36} />
        </div>
        <h1>Access blocked</h1>
        <p data-field="blocked-reason">{blockedText(reason)}</p>
        <p>Your department sites were removed from this device. If this is a mistake, contact your department admin.</p>
        <button
          type="button"
          className="primary"
          onClick={async () => {
            await api.orgSignOut().catch(() => {});
            await appStore.getState().loadOrg();
          }}
        >
          Back to sign-in
        </button>
      </div>
    </div>
  );
}

function SignInScreen() {
  const org = useApp((s) => s.org);
  const offer = signInOffer(org);
  const [mode, setMode] = useState<"signin" | "register">("signin");
  const [pending, setPending] = useState<DeviceSignIn | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [info, setInfo] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [name, setName] = useState("");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const stopPolling = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => stopPolling, []);

  const poll = (code: string) => {
    timer.current = setTimeout(async () => {
      try {
        const status = await api.orgDevicePoll(code);
        if (status === "done") {
          setError(null);
          timer.current = null;
          await appStore.getState().loadOrg();
          await appStore.getState().reloadProfiles();
          return;
        }
        if (status === "expired") {
          setPending(null);
          setError("That code expired. Start again.");
          timer.current = null;
          return;
        }
        setError(null);
      } catch (err) {
        setError(`Cannot reach the server right now; still trying. (${errorText(err)})`);
      }
      poll(code);
    }, POLL_MS);
  };

  const startDevice = async () => {
    setBusy(true);
    setError(null);
    try {
      const started = (await api.orgDeviceStart()) as DeviceSignIn;
      setPending(started);
      // A browser that cannot be opened is no failure: the page offers to open it again.
      api.openUrl(started.url).catch(() => {});
      poll(started.code);
    } catch (err) {
      setError(errorText(err));
    }
    setBusy(false);
  };

  const submit = async (e: React.FormEvent) => {
    e.preventDefault();
    setBusy(true);
    setError(null);
    if (mode === "signin") {
      setInfo(null);
      try {
        await api.orgPasswordSignIn(email, password);
        await appStore.getState().loadOrg();
      } catch (err) {
        setError(errorText(err));
      }
    } else {
      try {
        const registered = await api.orgRegister(name, email, password);
        setMode("signin");
        setPassword("");
        setInfo(
          `Thank you, ${registered}. Your registration is waiting for an admin to approve it and add you to your department. You can sign in here once it is approved.`,
        );
      } catch (err) {
        setError(errorText(err));
      }
    }
    setBusy(false);
  };

  const switchMode = (next: "signin" | "register") => {
    setMode(next);
    setError(null);
    setInfo(null);
  };

  return (
    <div className="org-cover" role="dialog" aria-modal="true" aria-label="Sign in">
      <div className="org-card">
        <h1>{mode === "register" && !pending ? "Create your account" : `Sign in to ${offer.organisation}`}</h1>
        <p>Your department's sites appear on their own once you are in.</p>
        {!pending && mode === "signin" && offer.trellum && (
          <>
            <button type="button" className="primary" disabled={busy} onClick={() => void startDevice()}>
              Sign in or sign up with Trellum
            </button>
            <p className="muted">New here? Sign up with Trellum. An admin approves new accounts before you can use the app.</p>
            {offer.email && <div className="org-or">or</div>}
          </>
        )}
        {!pending && (offer.email || offer.registration) && (
          <form className="org-form" onSubmit={(e) => void submit(e)}>
            {mode === "register" && (
              <label>
                Full name
                <input required value={name} onChange={(e) => setName(e.target.value)} />
              </label>
            )}
            <label>
              Email
              <input
                type="email"
                required
                autoCapitalize="off"
                spellCheck={false}
                value={email}
                onChange={(e) => setEmail(e.target.value)}
              />
            </label>
            <label>
              {mode === "register" ? "Password (at least 8 characters)" : "Password"}
              <input
                type="password"
                required
                minLength={mode === "register" ? 8 : undefined}
                value={password}
                onChange={(e) => setPassword(e.target.value)}
              />
            </label>
            <button type="submit" className={offer.trellum ? undefined : "primary"} disabled={busy}>
              {busy ? "Please wait…" : mode === "register" ? "Register" : "Sign in with email"}
            </button>
            {offer.registration && (
              <p>
                {mode === "signin" ? "New here? " : "Already registered? "}
                <a
                  href="#"
                  onClick={(e) => {
                    e.preventDefault();
                    switchMode(mode === "signin" ? "register" : "signin");
                  }}
                >
                  {mode === "signin" ? "Create an account" : "Sign in"}
                </a>
              </p>
            )}
          </form>
        )}
        {info && <p className="success">{info}</p>}
        {pending && (
          <div className="org-device">
            <p>Check that the browser shows this code, then sign in there:</p>
            <div className="org-code" data-field="device-code">
              {pending.code}
            </div>
            <p>Waiting for you to finish in the browser…</p>
            <p className="muted" data-field="device-url">
              {pending.url}
            </p>
            <button type="button" onClick={() => void api.openUrl(pending.url).catch(() => {})}>
              Open the sign-in page again
            </button>
            <button
              type="button"
              onClick={() => {
                stopPolling();
                setPending(null);
              }}
            >
              Cancel
            </button>
          </div>
        )}
        {!pending && !offer.trellum && !offer.email && !offer.registration && (
          <button type="button" className="primary" disabled={busy || !offer.testLogin} onClick={() => void startDevice()}>
            Sign in through the browser
          </button>
        )}
        {error && (
          <p className="error" role="alert">
            {error}
          </p>
        )}
      </div>
    </div>
  );
}

export function OrgCover() {
  const org = useApp((s) => s.org);
  const cover = orgCover(org);
  if (cover === "blocked") return <BlockedScreen reason={org!.blocked!} />;
  if (cover === "signin") return <SignInScreen />;
  return null;
}
