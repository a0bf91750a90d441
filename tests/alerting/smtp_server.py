#!/usr/bin/python3
"""SMTP server for the alert mail tests, on 127.0.0.1 and a port of the
system's choosing. Prints the port on its first line of output, then serves
until it is terminated. Every accepted message is stored as a JSON file in the
output folder as two files: message-N.eml, the content exactly as received,
and message-N.env, lines "from=", "to=" (one per recipient), "login=" and
"tls=" (1 when the session ran over STARTTLS)."""
import argparse
import asyncio
import logging
import os
import ssl
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

parser = argparse.ArgumentParser()
parser.add_argument("--out", required=True, help="folder for the received messages")
parser.add_argument("--auth", help="USER:PASSWORD; a login is then required")
parser.add_argument("--refuse-rcpt", help="a recipient address answered with 550")
parser.add_argument("--slow-answers-ms", type=int, default=0,
                    help="wait this long before every answer, the greeting included")
parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"), help="offer STARTTLS")
args = parser.parse_args()
# Login without TLS is what some of the tests are about.
warnings.simplefilter("ignore")
logging.getLogger("mail.log").setLevel(logging.ERROR)

count = 0


class Handler:
    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if args.refuse_rcpt and address == args.refuse_rcpt:
            return "550 5.1.1 Recipient refused"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        global count
        count += 1
        login = None
        if session.authenticated and isinstance(session.auth_data, LoginPassword):
            login = session.auth_data.login.decode("utf-8", "replace")
        base = os.path.join(args.out, "message-%d" % count)
        with open(base + ".eml", "wb") as f:
            f.write(envelope.original_content)
        lines = ["from=" + envelope.mail_from]
        lines += ["to=" + address for address in envelope.rcpt_tos]
        lines.append("login=" + (login or ""))
        lines.append("tls=" + ("1" if session.ssl is not None else "0"))
        # The .env file appears last and whole: its presence means the message is complete.
        with open(base + ".env.tmp", "w") as f:
            f.write("\n".join(lines) + "\n")
        os.rename(base + ".env.tmp", base + ".env")
        return "250 OK"


def authenticator(server, session, envelope, mechanism, auth_data):
    if not args.auth or not isinstance(auth_data, LoginPassword):
        return AuthResult(success=False, handled=False)
    user, password = args.auth.split(":", 1)
    ok = auth_data.login == user.encode() and auth_data.password == password.encode()
    return AuthResult(success=ok, handled=False, auth_data=auth_data)


class SlowSMTP(SMTP):
    """Every answer (the greeting too) comes late, as over a slow link."""

    async def push(self, status):
        if not status[3:4] == "-":  # once per answer: before its last line
            await asyncio.sleep(args.slow_answers_ms / 1000)
        await super().push(status)


def make_server():
    tls_context = None
    if args.tls:
        tls_context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls_context.load_cert_chain(args.tls[0], args.tls[1])
    cls = SlowSMTP if args.slow_answers_ms > 0 else SMTP
    return cls(
        Handler(),
        hostname="orvane-test",
        authenticator=authenticator if args.auth else None,
        auth_required=bool(args.auth),
        auth_require_tls=False,
        tls_context=tls_context,
        require_starttls=False,
    )


loop = asyncio.new_event_loop()
asyncio.set_event_loop(loop)
server = loop.run_until_complete(loop.create_server(make_server, "127.0.0.1", 0))
print(server.sockets[0].getsockname()[1], flush=True)
try:
    loop.run_forever()
except KeyboardInterrupt:
    pass
