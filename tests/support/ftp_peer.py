#!/usr/bin/python3
"""pyftpdlib as a test peer: MLSD listings, optional explicit TLS, and quirks real servers will not
show on demand. One user with full rights on one folder; listens on one loopback address only.

usage: ftp_peer.py --port P --root DIR --user U --password PW [--host ADDR] [--cert PEM --key KEY]
       [--quirk Q]...  (ADDR: a loopback address, 127.0.0.1 unless given)
quirks: epsv500 (EPSV refused), pasv_private (227 announces 10.255.0.1), dos_list (LIST in DOS
form), rest502 (REST refused), retr_abort (RETR sends half the file, then 426), feat500, pwd550,
user230 (USER alone logs in), long_greeting (a multi-line 220), mlsd500 (MLSD refused),
many_names (MLSD and LIST of any folder answer 5,000 generated files), abor_only (a RETR whose data
connection the client closed before the end gets its final reply only once ABOR comes), abor_silent
(such a RETR never gets one, and ABOR never an answer), appe451 (APPE refused as "451 Append/Restart not
permitted"), list450 (MLSD and LIST of a missing folder answer 450), epsv_once (EPSV answered once,
refused from then on), stor451 (a STOR takes its data, then ends "451 Local error: disk full")."""
import argparse
import os
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, TLS_DTPHandler, TLS_FTPHandler
from pyftpdlib.servers import FTPServer

parser = argparse.ArgumentParser()
parser.add_argument("--port", type=int, required=True)
parser.add_argument("--host", default="127.0.0.1")
parser.add_argument("--root", required=True)
parser.add_argument("--user", required=True)
parser.add_argument("--password", required=True)
parser.add_argument("--cert")
parser.add_argument("--key")
parser.add_argument("--quirk", action="append", default=[])
args = parser.parse_args()
quirks = set(args.quirk)
tls = args.cert is not None

BaseHandler = TLS_FTPHandler if tls else FTPHandler
BaseDTP = TLS_DTPHandler if tls else DTPHandler


class QuirkDTP(BaseDTP):
    abort_next = False

    def close(self):
        if "stor451" in quirks and self.receive and self._resp and self._resp[0].startswith("226"):
            self._resp = ("451 Local error: disk full.", self._resp[1])
        if QuirkDTP.abort_next and not self.receive and self._resp and self._resp[0].startswith("226"):
            self._resp = ("426 Connection closed; transfer aborted.", self._resp[1])
            QuirkDTP.abort_next = False
        cut_off = not self.receive and self._resp and self._resp[0].startswith("426")
        if cut_off and ("abor_only" in quirks or "abor_silent" in quirks):
            # Held back: the client hears of the transfer's end only through ABOR (or never).
            self.cmd_channel.owed_abort = self._resp[0]
            self._resp = ()
        super().close()


def dos_line(path, name):
    st = os.stat(path)
    t = time.gmtime(st.st_mtime)
    hour = t.tm_hour % 12 or 12
    stamp = "%02d-%02d-%02d  %02d:%02d%s" % (t.tm_mon, t.tm_mday, t.tm_year % 100, hour, t.tm_min,
                                          "PM" if t.tm_hour >= 12 else "AM")
    what = "<DIR>" if os.path.isdir(path) else "{:,}".format(st.st_size)
    return "%s %14s %s\r\n" % (stamp, what, name)


class QuirkHandler(BaseHandler):
    dtp_handler = QuirkDTP
    owed_abort = None

    def ftp_ABOR(self, line):
        if "abor_silent" in quirks:
            return
        if self.owed_abort is not None:
            self.respond(self.owed_abort)
            self.owed_abort = None
            self.respond("226 ABOR command successful.")
            return
        return super().ftp_ABOR(line)

    def ftp_APPE(self, file):
        if "appe451" in quirks:
            self.respond("451 Append/Restart not permitted")
            return
        return super().ftp_APPE(file)

    def missing_folder(self, path):
        if "list450" in quirks and not os.path.exists(path):
            self.respond("450 %s: No such file or directory" % self.fs.fs2ftp(path))
            return True
        return False

    epsv_answered = False

    def ftp_EPSV(self, line):
        if "epsv500" in quirks or ("epsv_once" in quirks and self.epsv_answered):
            self.respond("500 EPSV not understood.")
            return
        self.epsv_answered = True
        return super().ftp_EPSV(line)

    def ftp_REST(self, line):
        if "rest502" in quirks:
            self.respond("502 REST not implemented.")
            return
        return super().ftp_REST(line)

    def ftp_FEAT(self, line):
        if "feat500" in quirks:
            self.respond("500 Command not understood.")
            return
        return super().ftp_FEAT(line)

    def ftp_MLSD(self, path):
        if self.missing_folder(path):
            return
        if "mlsd500" in quirks:
            self.respond("500 MLSD not here.")
            return
        if "many_names" in quirks:
            return self.many_names("MLSD", path)
        return super().ftp_MLSD(path)

    def many_names(self, cmd, path):
        if cmd == "MLSD":
            line = "type=file;size=1;modify=20200101000000; f%05d\r\n"
        else:
            line = "-rw-r--r-- 1 u g 1 Jan 01 2020 f%05d\r\n"
        data = "".join(line % i for i in range(5000))
        self.push_dtp_data(data.encode("ascii"), isproducer=False, cmd=cmd)
        return path

    def ftp_PWD(self, line):
        if "pwd550" in quirks:
            self.respond("550 No current folder.")
            return
        return super().ftp_PWD(line)

    def ftp_USER(self, line):
        if "user230" in quirks:
            self.username = line
            self.handle_auth_success(args.root, "", "Welcome without a password.")
            return
        return super().ftp_USER(line)

    def ftp_LIST(self, path):
        if self.missing_folder(path):
            return
        if "many_names" in quirks:
            return self.many_names("LIST", path)
        if "dos_list" not in quirks:
            return super().ftp_LIST(path)
        real = path  # already the real path: pyftpdlib maps it before the handler runs
        if not os.path.isdir(real):
            self.respond("550 No such directory.")
            return
        data = "".join(dos_line(os.path.join(real, n), n) for n in sorted(os.listdir(real)))
        self.push_dtp_data(data.encode("utf-8", "surrogateescape"), isproducer=False, cmd="LIST")
        return path

    def ftp_RETR(self, file):
        if "retr_abort" not in quirks:
            return super().ftp_RETR(file)
        with open(file, "rb") as f:
            data = f.read()
        QuirkDTP.abort_next = True
        self.push_dtp_data(data[: len(data) // 2], isproducer=False, cmd="RETR")
        return file


authorizer = DummyAuthorizer()
authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")
authorizer.add_anonymous(args.root)
QuirkHandler.authorizer = authorizer
QuirkHandler.permit_foreign_addresses = False
if "pasv_private" in quirks:
    QuirkHandler.masquerade_address = "10.255.0.1"
if "long_greeting" in quirks:
    QuirkHandler.banner = "Welcome to the courier test peer.\nThis greeting spans more than one line on purpose."
if tls:
    QuirkHandler.certfile = args.cert
    QuirkHandler.keyfile = args.key
    QuirkHandler.tls_control_required = True
    QuirkHandler.tls_data_required = True

server = FTPServer((args.host, args.port), QuirkHandler)
server.serve_forever()
