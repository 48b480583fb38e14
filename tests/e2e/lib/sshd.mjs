// OpenSSH sshd as a real peer for end-to-end flows: a folder of its own with a host key, a user
// key (ed25519, no passphrase) that is the only authorised one, and a config listening on a free
// port of 127.0.0.1 with SFTP. Logins are as the user the tests run as, by key only; with
// `password` also by that password: sshd then runs in a mount namespace of its own where
// /etc/shadow is a copy naming that password for the user (and PAM checks only it), so the
// machine's own files are never touched.
//
//   const sshd = await startSshd(t);   // t.after stops it and removes its folder
//   const sshd = await startSshd(t, { password: "pw" });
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

function passwordFiles(dir, user, password) {
  const hash = execFileSync("openssl", ["passwd", "-6", password], { encoding: "utf8" }).trim();
  const others = readFileSync("/etc/shadow", "utf8")
    .split("\n")
    .filter((line) => line && !line.startsWith(`${user}:`));
  writeFileSync(join(dir, "shadow"), [...others, `${user}:${hash}:19000:0:99999:7:::`, ""].join("\n"), { mode: 0o640 });
  writeFileSync(join(dir, "pam_sshd"), "auth required pam_unix.so\naccount required pam_permit.so\nsession required pam_permit.so\n");
}

export async function startSshd(t, { password } = {}) {
  const dir = mkdtempSync(join(tmpdir(), "zav-e2e-sshd-"));
  const user = userInfo().username;
  if (password) passwordFiles(dir, user, password);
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
      `UsePAM ${password ? "yes" : "no"}`,
      `PasswordAuthentication ${password ? "yes" : "no"}`,
      "KbdInteractiveAuthentication no",
      `AuthorizedKeysFile ${join(dir, "authorized_keys")}`,
      "Subsystem sftp /usr/lib/openssh/sftp-server",
      "",
    ].join("\n"),
    { mode: 0o600 },
  );
  const sshd = ["/usr/sbin/sshd", "-D", "-e", "-f", join(dir, "sshd_config")];
  const [program, ...args] = password
    ? ["/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
       `mount --bind ${join(dir, "shadow")} /etc/shadow && mount --bind ${join(dir, "pam_sshd")} /etc/pam.d/sshd && exec ${sshd.join(" ")}`]
    : sshd;
  const server = spawn(program, args, { stdio: ["ignore", "ignore", "pipe"] });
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
    user,
    userKey: join(dir, "user_ed25519"),
    hostKeyFingerprint: fingerprint,
    log: () => log,
    stop,
  };
}
