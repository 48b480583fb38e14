// OpenSSH sshd as a real peer for end-to-end flows: a folder of its own with a host key, a user
// key (ed25519, no passphrase) that is the only authorised one, and a config listening on a free
// port of 127.0.0.1 with SFTP. Logins are as the user the tests run as, by key only.
//
//   const sshd = await startSshd(t);   // t.after stops it and removes its folder
//   sshd.port, sshd.user, sshd.userKey (path), sshd.hostKeyFingerprint ("SHA256:…"), sshd.dir
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createConnection } from "node:net";
import { tmpdir, userInfo } from "node:os";
import { join } from "node:path";

import { freePort } from "./webdriver.mjs";

const keygen = (...args) => execFileSync("ssh-keygen", args, { encoding: "utf8" });

function acceptsConnections(port) {
  return new Promise((resolve) => {
    const socket = createConnection({ host: "127.0.0.1", port }, () => {
      socket.destroy();
      resolve(true);
    });
    socket.on("error", () => resolve(false));
  });
}

export async function startSshd(t) {
  const dir = mkdtempSync(join(tmpdir(), "zav-e2e-sshd-"));
  keygen("-q", "-t", "ed25519", "-N", "", "-C", "zav-e2e-host", "-f", join(dir, "host_ed25519"));
  keygen("-q", "-t", "ed25519", "-N", "", "-C", "zav-e2e-user", "-f", join(dir, "user_ed25519"));
  writeFileSync(join(dir, "authorized_keys"), readFileSync(join(dir, "user_ed25519.pub")), { mode: 0o600 });
  const port = await freePort();
  writeFileSync(
    join(dir, "sshd_config"),
    [
      `Port ${port}`,
      "ListenAddress 127.0.0.1",
      "PidFile none",
      `HostKey ${join(dir, "host_ed25519")}`,
      "PermitRootLogin yes",
      "StrictModes no",
      "UsePAM no",
      "PasswordAuthentication no",
      "KbdInteractiveAuthentication no",
      `AuthorizedKeysFile ${join(dir, "authorized_keys")}`,
      "Subsystem sftp /usr/lib/openssh/sftp-server",
      "",
    ].join("\n"),
    { mode: 0o600 },
  );
  const server = spawn("/usr/sbin/sshd", ["-D", "-e", "-f", join(dir, "sshd_config")], {
    stdio: ["ignore", "ignore", "pipe"],
  });
  let log = "";
  server.stderr.on("data", (chunk) => (log += chunk));
  const stop = () => {
    if (server.exitCode === null) server.kill("SIGKILL");
    rmSync(dir, { recursive: true, force: true });
  };
  t.after(stop);
  for (let i = 0; i < 200 && !(await acceptsConnections(port)); ++i) {
    if (server.exitCode !== null) throw new Error(`sshd ended: ${log}`);
    await new Promise((r) => setTimeout(r, 25));
  }
  const fingerprint = keygen("-l", "-E", "sha256", "-f", join(dir, "host_ed25519.pub")).split(" ")[1];
  return {
    dir,
    port,
    user: userInfo().username,
    userKey: join(dir, "user_ed25519"),
    hostKeyFingerprint: fingerprint,
    log: () => log,
    stop,
  };
}
