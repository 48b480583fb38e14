// The pure rules of the organisation's screens: which cover shows, what the server offers, and the
// texts built from the organisation status.
import type { OrgStatusView } from "../store/backend";

export type OrgCoverKind = "none" | "blocked" | "signin";

// None while no server is set or once signed in; the blocked screen while a reason is held.
export function orgCover(org: OrgStatusView | null): OrgCoverKind {
  if (!org || !org.server_url) return "none";
  if (org.blocked) return "blocked";
  return org.signed_in ? "none" : "signin";
}

export interface SignInOffer {
  organisation: string;
  trellum: boolean;
  email: boolean;
  registration: boolean;
  testLogin: boolean;
}

export function signInOffer(org: OrgStatusView | null): SignInOffer {
  const config = org?.config ?? {};
  const registration = config.registration === true;
  return {
    organisation: config.name || "your organisation",
    trellum: !!config.trellum_client_id,
    email: config.email_login === undefined ? registration : config.email_login === true,
    registration,
    testLogin: config.test_login === true,
  };
}

// "Your account has been blocked." from "your account has been blocked".
export function blockedText(reason: string): string {
  return `${reason.charAt(0).toUpperCase()}${reason.slice(1)}.`;
}

// "member", "department admin" or "super admin".
export function roleText(role: string | undefined): string {
  if (role === "member") return "member";
  if (role === "admin") return "department admin";
  return "super admin";
}
