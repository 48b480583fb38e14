// OpenSSH sshd as a real peer for end-to-end flows: a folder of its own with a host key, a user
// key (ed25519, no passphrase) that is the only authorised one, and a config listening on a free
// port of 127.0.0.1 with SFTP. Logins are as the user the tests run as, by key only; with
// `password` also by that password. sshd runs in a mount namespace of its own where the user's
// home is a folder of ours and, with a password, /etc/shadow is a copy naming that password for
// the user (and PAM checks only it), so the machine's own files are never touched.
//
//   const sshd = await startSshd(t);   // t.after stops it and removes its folder
//   const sshd = await startSshd(t, { password: "pw" });
//   const sshd = await startSshd(t, { secondFactor: "123456" });  // the user key, then PAM asks for the code
//   sshd.port, sshd.user, sshd.userKey (path), sshd.hostKeyFingerprint ("SHA256:…"), sshd.dir
//   await sshd.newHostKey();   // restarted on the same port with a new host key
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir, userInfo } from "node:os";
import { join } from "node:path";

import { acceptsConnections, freePort } from "./webdriver.mjs";

const keygen = (...args) => execFileSync("ssh-keygen", args, { encoding: "utf8" });

function passwordFiles(dir, user, password) {
  const hash = execFileSync("openssl", ["passwd", "-6", password], { encoding: "utf8" }).trim();
  const others = readFileSync("/etc/shadow", "utf8")
    .split("\n")
    .filter((line) => line && !line.startsWith(`${user}:`));
  writeFileSync(join(dir, "shadow"), [...others, `${user}:${hash}:19000:0:99999:7:::`, ""].join("\n"), { mode: 0o640 });
  writeFileSync(join(dir, "pam_sshd"), "auth required pam_unix.so\naccount required pam_permit.so\nsession required pam_permit.so\n");
}

// PAM asks one hidden question after the key; a script checks the answer against the code.
function secondFactorFiles(dir, code) {
  const script = join(dir, "check-code");
  writeFileSync(script, `#!/bin/sh\n[ "$(tr -d '\\000\\n')" = "${code}" ]\n`, { mode: 0o700 });
  writeFileSync(join(dir, "pam_sshd"), `auth required pam_exec.so expose_authtok quiet ${script}\nauth optional pam_permit.so\naccount required pam_permit.so\nsession required pam_permit.so\n`);
}

export async function startSshd(t, { password, secondFactor } = {}) {
  const dir = mkdtempSync(join(tmpdir(), "zav-e2e-sshd-"));
  const user = userInfo().username;
  if (password) passwordFiles(dir, user, password);
  if (secondFactor) secondFactorFiles(dir, secondFactor);
  const usesPam = Boolean(password || secondFactor);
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
      `UsePAM ${usesPam ? "yes" : "no"}`,
      `PasswordAuthentication ${password ? "yes" : "no"}`,
      `KbdInteractiveAuthentication ${secondFactor ? "yes" : "no"}`,
      ...(secondFactor ? ["AuthenticationMethods publickey,keyboard-interactive"] : []),
      `AuthorizedKeysFile ${join(dir, "authorized_keys")}`,
      "Subsystem sftp /usr/lib/openssh/sftp-server",
      "",
    ].join("\n"),
    { mode: 0o600 },
  );
  const sshd = ["/usr/sbin/sshd", "-D", "-e", "-f", join(dir, "sshd_config")];
  // The login's home is a folder of ours in the server's namespace: a session's shell then reads no
  // start-up file of the machine's account (one that waits on a lock of its own stalls every command).
  const home = join(dir, "home");
  mkdirSync(home, { mode: 0o700 });
  const mounts = [
    [home, userInfo().homedir],
    ...(password ? [[join(dir, "shadow"), "/etc/shadow"]] : []),
    ...(usesPam ? [[join(dir, "pam_sshd"), "/etc/pam.d/sshd"]] : []),
  ];
  const [program, ...args] = ["/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
    [...mounts.map(([from, to]) => `mount --bind ${from} ${to}`), `exec ${sshd.join(" ")}`].join(" && ")];
  let server;
  let log = "";
  const launch = async () => {
    server = spawn(program, args, { stdio: ["ignore", "ignore", "pipe"] });
    server.stderr.on("data", (chunk) => (log += chunk));
    for (let i = 0; i < 200 && !(await acceptsConnections(port)); ++i) {
      if (server.exitCode !== null) throw new Error(`sshd ended: ${log}`);
      await new Promise((r) => setTimeout(r, 25));
    }
  };
  const kill = async () => {
    if (server.exitCode !== null) return;
    const ended = new Promise((resolve) => server.once("exit", resolve));
    server.kill("SIGKILL");
    await ended;
  };
  const stop = () => {
    if (server.exitCode === null) server.kill("SIGKILL");
    rmSync(dir, { recursive: true, force: true });
  };
  t.after(stop);
  const hostKeyFingerprint = () => keygen("-l", "-E", "sha256", "-f", join(dir, "host_ed25519.pub")).split(" ")[1];
  await launch();
  const result = {
    dir,
    port,
    user,
    userKey: join(dir, "user_ed25519"),
    hostKeyFingerprint: hostKeyFingerprint(),
    log: () => log,
    stop,
    // The server as if reinstalled: a new host key, the same port.
    async newHostKey() {
      await kill();
      rmSync(join(dir, "host_ed25519"), { force: true });
      rmSync(join(dir, "host_ed25519.pub"), { force: true });
      keygen("-q", "-t", "ed25519", "-N", "", "-C", "zav-e2e-host", "-f", join(dir, "host_ed25519"));
      result.hostKeyFingerprint = hostKeyFingerprint();
      await launch();
    },
  };
  return result;
}
