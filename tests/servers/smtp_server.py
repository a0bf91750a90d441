#!/usr/bin/python3
"""aiosmtpd on loopback; with --help-214 it answers HELP with 214 instead of 250.

Usage: smtp_server.py PORT PID_FILE [--help-214]
"""
import os
import signal
import sys

from aiosmtpd.controller import Controller
from aiosmtpd.handlers import Sink
from aiosmtpd.smtp import SMTP, syntax


class Help214SMTP(SMTP):
    @syntax("HELP [command]")
    async def smtp_HELP(self, arg):
        await self.push("214 Commands: HELO EHLO MAIL RCPT DATA RSET NOOP QUIT HELP")


class Help214Controller(Controller):
    def factory(self):
        return Help214SMTP(self.handler, **self.SMTP_kwargs)


def main():
    port = int(sys.argv[1])
    pid_file = sys.argv[2]
    cls = Help214Controller if "--help-214" in sys.argv[3:] else Controller
    controller = cls(Sink(), hostname="127.0.0.1", port=port)
    controller.start()
    with open(pid_file + ".tmp", "w") as f:
        f.write(f"{os.getpid()}\n")
    os.rename(pid_file + ".tmp", pid_file)
    signal.sigwait([signal.SIGTERM, signal.SIGINT])
    controller.stop()


if __name__ == "__main__":
    # Blocked before the server thread starts, so only sigwait sees them.
    signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGTERM, signal.SIGINT])
    main()
