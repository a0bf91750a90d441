#!/usr/bin/env python3
"""Writes the hand-made seeds of fuzz/corpus/<harness>/ (run from anywhere).

Harnesses that read their input with libFuzzer's FuzzedDataProvider take
strings from the front ("text\\|" ends one string) and integers from the back,
the last byte first; the helpers below lay seeds out that way. Reproducers of
faults found later are added as files of their own, not written here."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


class Layout:
    """Front bytes, then back bytes in the order the harness consumes them."""

    def __init__(self):
        self.front = b""
        self.back = []  # consumption order

    def string(self, text):
        raw = text.encode("latin-1") if isinstance(text, str) else text
        self.front += raw.replace(b"\\", b"\\\\") + b"\\|"
        return self

    def data(self, raw):
        self.front += raw
        return self

    def integral(self, value, size):
        """An integer read from `size` bytes, value already offset from the range's minimum."""
        self.back.append(value.to_bytes(size, "big"))
        return self

    def signed(self, value, size):
        return self.integral(value + (1 << (8 * size - 1)), size)

    def unsigned(self, value, size):
        return self.integral(value, size)

    def in_range(self, value, low, high):
        span = high - low
        size = 0
        while size < 8 and (span >> (8 * size)) > 0:
            size += 1
        return self.integral(value - low, size)

    def boolean(self, value):
        return self.integral(1 if value else 0, 1)

    def bytes(self):
        tail = b""
        for chunk in self.back:
            # The first integer consumed sits at the very end; within it the
            # most significant byte is read first, so it lies last.
            tail = bytes(reversed(chunk)) + tail
        return self.front + tail


def write(harness, name, content):
    folder = os.path.join(HERE, "corpus", harness)
    os.makedirs(folder, exist_ok=True)
    if isinstance(content, str):
        content = content.encode("latin-1")
    with open(os.path.join(folder, name), "wb") as out:
        out.write(content)


def job_line():
    write("job_line", "ordinary", "1##web1##10.0.0.5##5##1##ops@example.org##0##/usr/bin/logger down##0####HTTP##8080####")
    write("job_line", "escaped-hashes", "1##a\\#b##10.0.0.5##5##0####0##run \\#\\# now##0####TCP##22##\\\\##x\\#")
    write("job_line", "short", "1##h##1.2.3.4##x")
    # Fault: "+-1" read as -1 instead of 0.
    write("job_line", "fault-plus-minus", "1##h##10.0.0.1##+-1##+5##a##-7##b##+##c##TCP##+-22##d##e")


def reply_code():
    for name, text in [("greeting", "220 smtp.example.org ESMTP ready\r\n"),
                       ("multiline", "250-first\r\n250-second\r\n250 last\r\n"),
                       ("help", "214 2.0.0 help text\r\n"),
                       ("continuation-only", "220-\r\n220-more\r\n"),
                       ("padded", "  \t214x\r\n"),
                       ("bare-lf", "220 a\n221 b\n"),
                       ("huge-code", "99999999999 x\r\n")]:
        write("reply_code", name, text)


def socket_error():
    # Fault: INT_MAX plus the unmapped base overflowed.
    write("socket_error", "fault-int-max", Layout().signed(2**31 - 1, 4).signed(0, 4).bytes())
    write("socket_error", "refused", Layout().signed(111, 4).signed(-11, 4).bytes())
    write("socket_error", "negative", Layout().signed(-5, 4).signed(-2, 4).bytes())


def http_status():
    for name, text in [("ok", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"),
                       ("unavailable", "HTTP/1.1 503 Service Unavailable\r\n\r\n"),
                       ("not-found", "HTTP/1.0 404 Not Found\r\n\r\n"),
                       ("odd-status", "HTTP/1.1 600 Odd\r\n"),
                       ("short", "HTTP/1.1 20"),
                       ("not-http", "SSH-2.0-OpenSSH_9.2\r\n")]:
        write("http_status", name, text)


def dns_name(*labels):
    out = b""
    for label in labels:
        out += bytes([len(label)]) + label.encode()
    return out + b"\x00"


def dns_answer():
    qid = 0x1234
    question = b"\x00" + struct.pack(">HH", 2, 1)
    refused = struct.pack(">HHHHHH", qid, 0x8005, 1, 0, 0, 0) + question
    write("dns_answer", "refused", struct.pack(">H", qid) + refused)
    records = b""
    for server in ("a", "b"):
        rdata = dns_name(server, "root-servers", "net")
        records += b"\x00" + struct.pack(">HHIH", 2, 1, 518400, len(rdata)) + rdata
    answer = struct.pack(">HHHHHH", qid, 0x8180, 1, 2, 0, 1) + question + records
    glue = b"\xc0\x1d" + struct.pack(">HHIH", 1, 1, 518400, 4) + bytes([198, 41, 0, 4])
    write("dns_answer", "root-ns", struct.pack(">H", qid) + answer + glue)
    write("dns_answer", "truncated", struct.pack(">H", qid) + answer[:30])
    write("dns_answer", "other-id", struct.pack(">H", qid + 1) + refused)
    # Harness fault found on its first run: an empty generated label ended the name early.
    empty_label = Layout().unsigned(qid, 2).unsigned(0x80, 1).unsigned(0, 1)
    for count in (0, 1, 0, 0):
        empty_label.in_range(count, 0, 3)
    empty_label.in_range(2, 0, 4).string("").string("ns").boolean(False).string("\x01\x02")
    write("dns_answer", "empty-label", empty_label.bytes())


def banners():
    write("banners", "ssh", "SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n")
    write("banners", "ftp", "220 (vsFTPd 3.0.3)\r\n")
    write("banners", "tns", b"\x00\x41\x00\x00\x04\x00\x00\x00" + b"(DESCRIPTION=(TMP=)(VSNNUM=318767104)(ERR=0))TNSLSNR for Linux")
    write("banners", "ftp-refused", "421 Too many connections\r\n")


def icmp_checksum(data):
    if len(data) % 2:
        data += b"\x00"
    total = sum(struct.unpack(">%dH" % (len(data) // 2), data))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (~total) & 0xFFFF


def icmp_seed(packet, identifier, sequence, cookie, v4, error_type, match=True):
    layout = Layout()
    layout.data(bytes([192, 0, 2, 7]) + bytes(16) if v4 else bytes(4) + bytes.fromhex("20010db8000000000000000000000007"))
    layout.data(packet)
    layout.unsigned(identifier, 2).unsigned(sequence, 2).unsigned(cookie, 8).boolean(v4)
    layout.boolean(match).unsigned(error_type, 1)
    return layout.bytes()


def icmp_packet():
    ident, seq, cookie = 0x4242, 7, 0x1122334455667788
    payload = struct.pack("<Q", cookie) + bytes(range(16, 64))
    echo = struct.pack(">BBHHH", 0, 0, 0, ident, seq) + payload
    echo = echo[:2] + struct.pack(">H", icmp_checksum(echo)) + echo[4:]
    ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(echo), 1, 0, 64, 1, 0, bytes([192, 0, 2, 7]), bytes([192, 0, 2, 1]))
    write("icmp_packet", "v4-echo-reply-in-ip", icmp_seed(ip + echo, ident, seq, cookie, True, 11))
    request = struct.pack(">BBHHH", 8, 0, 0, ident, seq) + payload
    quoted_ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 84, 1, 0, 1, 1, 0, bytes([192, 0, 2, 1]), bytes([192, 0, 2, 7]))
    exceeded = struct.pack(">BBHI", 11, 0, 0, 0) + quoted_ip + request[:8]
    write("icmp_packet", "v4-time-exceeded", icmp_seed(exceeded, ident, seq, cookie, True, 3))
    v6_reply = struct.pack(">BBHHH", 129, 0, 0, ident, seq) + payload
    write("icmp_packet", "v6-echo-reply", icmp_seed(v6_reply, ident, seq, cookie, False, 1, match=False))


def partly_measured(megabytes):
    return "ERROR: cannot measure all of it: at least " + megabytes + " MB, some folders could not be read"


def agent_answer():
    for name, text in [("load", "37.5"), ("whole", "78"), ("negative", "-1"), ("zero", "0"),
                       ("line-end", " 152\r\n"), ("comma", "1,5"), ("plus", "+7"),
                       ("int64-max", "9223372036854775807"), ("int64-over", "9223372036854775808"),
                       ("exponent", "1e5"), ("plus-minus", "+-1"), ("error", "ERROR: path not found\r\n"),
                       ("partial", partly_measured("152") + "\r\n"), ("partial-zero", partly_measured("0")),
                       ("partial-int64-max", partly_measured("9223372036854775807")),
                       ("partial-int64-over", partly_measured("9223372036854775808")),
                       ("partial-signed", partly_measured("+5")), ("partial-unit", partly_measured("5").replace("MB", "GB")),
                       ("partial-cut", partly_measured("5")[:-10])]:
        write("agent_answer", name, text)


def agent_request():
    for name, text in [("cpu", "GetCPUUsage"), ("folder", "GetFolderSize(/srv/data)"),
                       ("file-with-parentheses", "GetFileSize(/var/log/a (1).log)"),
                       ("disk", "GetDiskFreeSize(/)"), ("empty-path", "GetDiskFreeSize()"),
                       ("unknown", "GetMemory"), ("control", "GetFileSize(/tmp/\x01)"),
                       ("no-parentheses", "GetFolderSize")]:
        write("agent_request", name, text)


def allow_seed(entries, client, selector):
    layout = Layout()
    for entry in entries:
        layout.string(entry)
    layout.data(client.ljust(16, b"\x00"))
    layout.in_range(len(entries), 1, 3)
    layout.in_range(selector, 0, 2)
    return layout.bytes()


def allow_list():
    v4 = lambda text: bytes(int(part) for part in text.split("."))
    v6 = lambda text: bytes.fromhex(text)
    write("allow_list", "network-and-host", allow_seed(["192.0.2.0/24", "2001:db8::1"], v4("192.0.2.77"), 0))
    write("allow_list", "loopback", allow_seed(["127.0.0.0/8", "::1"], v6("00000000000000000000000000000001"), 1))
    write("allow_list", "mapped-client", allow_seed(["10.0.0.0/8"], v4("10.1.2.3"), 2))
    # Fault: a prefix "-0" read as /0, allowing every IPv4 client.
    write("allow_list", "fault-minus-zero", allow_seed(["10.0.0.0/-0"], v4("203.0.113.5"), 0))
    # Fault: text with NULs read as the part before them, "::" with "/0".
    write("allow_list", "fault-embedded-nul", allow_seed(["::\x00\x00/0"], v6("20010db8000000000000000000000001"), 1))
    # Fault: an IPv4-mapped entry that never matched the IPv4 client it names.
    write("allow_list", "fault-mapped-entry", allow_seed(["::ffff:192.0.2.1"], v4("192.0.2.1"), 0))


def path_roots():
    for name, selector, path in [("file", 0, "/a/b/file"), ("dot-dot-out", 0, "/../outside/secret"),
                                 ("link-out", 0, "/c/out/secret"), ("absolute-link", 0, "/abs-out"),
                                 ("link-to-slash", 0, "/a/slash/etc"), ("far-up", 0, "/a/b/far-up/tmp"),
                                 ("link-in", 0, "/c/up-and-in/b/file"), ("linked-root", 1, "/inner/back/a"),
                                 ("real-linked-root", 2, "/inner"), ("beside-roots", 3, "/outside/secret"),
                                 ("absolute", 4, "/etc/passwd"), ("dots", 0, "/a/./b/../b//file/")]:
        write("path_roots", name, bytes([selector]) + path.encode())


def key_file():
    raw = Layout().boolean(True)
    raw.data(b"Path=/opt/orvane/\nDatabasePath=jobs.db\r\n# comment\n\nno equals sign\nPath=second wins\n=empty name\n")
    write("key_file", "file", raw.bytes())
    pairs = Layout().boolean(False).in_range(3, 1, 6)
    pairs.string("Path").string("/opt/orvane/").string("Display Name").string("a=b # c").string("Empty").string("")
    write("key_file", "pairs", pairs.bytes())
    # Fault: a name starting with '#' written, then skipped as a comment.
    fault = Layout().boolean(False).in_range(1, 1, 6).string("#Path").string("/opt/orvane/")
    write("key_file", "fault-hash-name", fault.bytes())


def smtp_server():
    for name, text in [("name", "mail.example.org"), ("name-port", "mail.example.org:2525"),
                       ("v6-port", "[::1]:2525"), ("v6-bare", "::1"), ("v4-port", "192.0.2.1:25"),
                       ("port-zero", "host:0"), ("open-bracket", "[::1"), ("blank", "a b:25"),
                       ("url", "smtp://host:25")]:
        write("smtp_server", name, text)
    # Harness fault found on its first run: "[x]:25" is the bracket form of x, not a host "[x]".
    write("smtp_server", "bracketed-host", Layout().in_range(25, 1, 65535).data(b"[=(\xd08]").bytes())


def command_line():
    for name, text in [("plain", "/usr/bin/logger -t orvane 'host down'"),
                       ("double-quotes", '"/opt/my tools/alert" --host "web \\"1\\""'),
                       ("escaped-blank", "/bin/echo a\\ b"), ("unterminated", "'unterminated"),
                       ("quote-in-quotes", "a 'b'\\''c' \"\" ''"), ("trailing-backslash", "run \\")]:
        write("command_line", name, text)


def alert_message():
    def seed(host, ip, check, message, date, sender, recipient, port, seconds):
        layout = Layout()
        for text in (host, ip, check, message, date, sender, recipient):
            layout.string(text)
        layout.signed(port, 4).in_range(seconds, 0, 9000000000)
        return layout.bytes()
    write("alert_message", "ordinary", seed("web1", "10.0.0.5", "HTTP", "HTTP Server Error: Service Unavailable.",
                                            "2026-12-12 19:00:00", "orvane@example.org", "ops@example.org", 8080,
                                            1797102000))
    write("alert_message", "line-breaks", seed("evil\r\nBcc: x", "1.2.3.4\n", "TCP\r", "two\r\nlines",
                                               "\n", "a\r\nb@example.org", "<c>", -1, 0))
    # Harness fault found on its first run: a date beyond what the clock holds in nanoseconds.
    write("alert_message", "latest-date", seed("h", "i", "c", "m", "d", "f@example.org", "t@example.org", 0,
                                               9000000000))


def main():
    for make in (job_line, reply_code, socket_error, http_status, dns_answer, banners, icmp_packet,
                 agent_answer, agent_request, allow_list, path_roots, key_file, smtp_server, command_line,
                 alert_message):
        make()


if __name__ == "__main__":
    main()
