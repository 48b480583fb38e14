import { describe, expect, it } from "vitest";
import { blockedText, orgCover, roleText, signInOffer } from "./orgScreens";

describe("organisation screens", () => {
  it("covers the window only while a server is set and the user is not signed in", () => {
    expect(orgCover(null)).toBe("none");
    expect(orgCover({ signed_in: false, server_url: null })).toBe("none");
    expect(orgCover({ signed_in: false, server_url: "https://o" })).toBe("signin");
    expect(orgCover({ signed_in: false, server_url: "https://o", blocked: "no" })).toBe("blocked");
    expect(orgCover({ signed_in: true, server_url: "https://o" })).toBe("none");
  });
  it("offers what the configuration says", () => {
    const only = (config: object) => signInOffer({ signed_in: false, server_url: "s", config });
    expect(only({ trellum_client_id: "c" })).toMatchObject({ trellum: true, email: false, registration: false });
    expect(only({ email_login: true })).toMatchObject({ trellum: false, email: true });
    expect(only({ registration: true })).toMatchObject({ email: true, registration: true });
    expect(only({ registration: true, email_login: false })).toMatchObject({ email: false });
    expect(only({}).organisation).toBe("your organisation");
    expect(only({ name: "Acme" }).organisation).toBe("Acme");
  });
  it("writes the blocked reason as a sentence and names the roles", () => {
    expect(blockedText("your account has been blocked")).toBe("Your account has been blocked.");
    expect([roleText("member"), roleText("admin"), roleText("owner")]).toEqual([
      "member",
      "department admin",
      "super admin",
    ]);
  });
});
