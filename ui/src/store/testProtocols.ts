// The protocol table as app_info answers it, for tests (the commands test checks the back end's
// answer row by row against the same table).
import type { ProtocolInfo } from "../generated/commands";

const row = (
  protocol: ProtocolInfo["protocol"],
  family: ProtocolInfo["family"],
  default_port: number,
  tls: ProtocolInfo["tls"],
  proxy: boolean,
  key_login: boolean,
  anonymous: boolean,
): ProtocolInfo => ({ protocol, family, default_port, tls, proxy, key_login, anonymous });

export const PROTOCOL_TABLE: ProtocolInfo[] = [
  row("sftp", "sftp", 22, "none", true, true, false),
  row("ftp", "ftp", 21, "none", true, false, true),
  row("ftps", "ftp", 21, "explicit", true, false, true),
  row("ftps_implicit", "ftp", 990, "implicit", false, false, true),
  row("s3", "s3", 443, "implicit", false, false, false),
  row("webdavs", "webdav", 443, "implicit", false, false, false),
  row("webdav", "webdav", 80, "none", false, false, false),
  row("device", "device", 0, "none", false, false, false),
];
