"""Peers of the multiplayer tests that misbehave on purpose.

connecting: a host that answers discovery and then says "connecting" forever; prints its
discovery port.
attack PORT GUIDHEX: against a real host's discovery port: malformed frames, each on its own
connection, then malformed messages and a flood from a joined player; one line per case.
silent PORT GUIDHEX: joins with a player (printing "silent PLAYER") and then never reads
again, with the smallest receive buffer, until it is cut off or two minutes pass.
reflood PORT GUIDHEX ROUNDS MIB: joins, makes a player and sends MIB messages of 1 MiB to the
host's player until the host stops taking them, then leaves and joins again, ROUNDS times;
prints "reflooded ROUNDS joined J sent S" (S in MiB).
"""
import select
import socket
import struct
import sys
import time

FRAME_MAGIC = 0x52544E56
QUERY_MAGIC = 0x51544E56
ANSWER_MAGIC = 0x41544E56
VERSION = 1


def frame(kind, body=b""):
    return struct.pack("<IB", len(body) + 1, kind) + body


def name(text):
    data = text.encode()
    return bytes([len(data)]) + data


def read_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            return None
        data += chunk
    return data


def read_frame(sock):
    head = read_exact(sock, 4)
    if head is None:
        return None
    (length,) = struct.unpack("<I", head)
    body = read_exact(sock, length)
    if body is None:
        return None
    return body[0], body[1:]


def closed(sock, wait=3.0):
    """True when the other side ends the connection within the wait (frames are skipped)."""
    sock.settimeout(wait)
    try:
        while True:
            if not sock.recv(65536):
                return True
    except (ConnectionResetError, BrokenPipeError):
        return True
    except socket.timeout:
        return False


def say(line):
    print(line, flush=True)


def stall_host():
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.bind(("127.0.0.1", 0))
    tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    tcp.bind(("127.0.0.1", 0))
    tcp.listen(4)
    say(str(udp.getsockname()[1]))
    instance = bytes(range(16))
    held = []
    end = time.time() + 10
    while time.time() < end:
        ready, _, _ = select.select([udp, tcp] + held, [], [], 0.2)
        for s in ready:
            if s is udp:
                data, source = udp.recvfrom(512)
                if len(data) != 22:
                    continue
                application = data[6:22]
                answer = struct.pack("<IH", ANSWER_MAGIC, VERSION) + application + instance
                answer += struct.pack("<IIIH", 4, 4, 1, tcp.getsockname()[1]) + name("Stall")
                udp.sendto(answer, source)
            elif s is tcp:
                conn, _ = tcp.accept()
                held.append(conn)
            else:
                if not s.recv(65536):
                    held.remove(s)
                    continue
                s.sendall(frame(4))


def discover(port, application):
    udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    udp.settimeout(3)
    udp.sendto(struct.pack("<IH", QUERY_MAGIC, VERSION) + application, ("127.0.0.1", port))
    data, _ = udp.recvfrom(512)
    instance = data[22:38]
    (tcp_port,) = struct.unpack("<H", data[50:52])
    return instance, tcp_port


def hello(application, instance):
    return frame(1, struct.pack("<IH", FRAME_MAGIC, VERSION) + application + instance + struct.pack("<H", 0))


def joined(tcp_port, application, instance):
    sock = socket.create_connection(("127.0.0.1", tcp_port), timeout=3)
    sock.sendall(hello(application, instance))
    kind, _ = read_frame(sock)
    assert kind == 2, kind
    return sock


def data(sender, receiver, payload):
    return frame(10, struct.pack("<III", sender, receiver, 0) + payload)


def message(kind, size, payload):
    return struct.pack("<ii", kind, size) + payload


def attack(port, application):
    instance, tcp_port = discover(port, application)

    sock = socket.create_connection(("127.0.0.1", tcp_port), timeout=3)
    sock.sendall(struct.pack("<I", 0xFFFFFFFF) + b"x" * 16)
    say("oversized closed" if closed(sock) else "oversized open")

    sock = socket.create_connection(("127.0.0.1", tcp_port), timeout=3)
    wrong = bytes(16)
    sock.sendall(hello(wrong, instance))
    answer = read_frame(sock)
    ok = answer is not None and answer[0] == 3 and answer[1] == struct.pack("<I", 2) and closed(sock)
    say("wrong-guid refused" if ok else "wrong-guid %r" % (answer,))

    sock = socket.create_connection(("127.0.0.1", tcp_port), timeout=3)
    sock.sendall(struct.pack("<I", 50) + b"\x01" * 10)
    sock.shutdown(socket.SHUT_WR)
    say("truncated closed" if closed(sock) else "truncated open")

    sock = socket.create_connection(("127.0.0.1", tcp_port), timeout=3)
    sock.sendall(frame(99, b"\x00" * 8))
    say("unknown-type closed" if closed(sock) else "unknown-type open")

    sock = joined(tcp_port, application, instance)
    sock.sendall(data(1, 1, message(1, 4, b"\x01\x00\x00\x00")))
    say("foreign-sender closed" if closed(sock) else "foreign-sender open")

    sock = joined(tcp_port, application, instance)
    sock.sendall(frame(5, struct.pack("<II", 1, 0) + name("Eve")))
    me = None
    while me is None:
        kind, body = read_frame(sock)
        if kind == 6:
            player, owner, flags, request = struct.unpack("<IIII", body[:16])
            if request == 1:
                me = player
    bad = [
        message(1, 400, b"\x07\x00\x00\x00"),  # size field past the delivered bytes
        message(1, -1, b"\x07\x00\x00\x00"),  # negative size
        message(3, 3, b"abc"),  # text without its terminator
        message(9, 4, b"\x00" * 4),  # unknown type
        message(1, 8, b"\x00" * 8),  # integer of 8 bytes
        message(5, 16, struct.pack("<iii", 100, 100, 32) + b"\x00" * 4),  # image larger than its bytes
        b"\x01\x00\x00",  # shorter than a header
        b"",  # no message at all
    ]
    sock.sendall(b"".join(data(me, 1, m) for m in bad))
    say("messages sent")
    flood = data(me, 1, message(2, 4, struct.pack("<f", 1.5)))
    sock.sendall(flood * 5000)
    say("flood sent")
    time.sleep(10)


def silent(port, application):
    instance, tcp_port = discover(port, application)
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    sock.settimeout(10)
    sock.connect(("127.0.0.1", tcp_port))
    sock.sendall(hello(application, instance))
    kind, _ = read_frame(sock)
    assert kind == 2, kind
    sock.sendall(frame(5, struct.pack("<II", 1, 0) + name("Sid")))
    while True:
        kind, body = read_frame(sock)
        if kind == 6 and struct.unpack("<IIII", body[:16])[3] == 1:
            say("silent %d" % struct.unpack("<I", body[:4])[0])
            break
    time.sleep(120)


def reflood(port, application, rounds, mib):
    instance, tcp_port = discover(port, application)
    payload = message(4, 1 << 20, bytes(1 << 20))
    joins = sent = 0
    for _ in range(rounds):
        sock = None
        try:
            sock = socket.create_connection(("127.0.0.1", tcp_port), timeout=2)
            sock.sendall(hello(application, instance))
            kind, _ = read_frame(sock)
            if kind != 2:
                sock.close()
                continue
            sock.sendall(frame(5, struct.pack("<II", 1, 0) + name("Rex")))
            me = None
            while me is None:
                kind, body = read_frame(sock)
                if kind == 6 and struct.unpack("<IIII", body[:16])[3] == 1:
                    me = struct.unpack("<I", body[:4])[0]
            joins += 1
            for _ in range(mib):
                sock.sendall(data(me, 1, payload))
                sent += 1
        except (OSError, TypeError):
            pass  # a host that stopped reading: the wait ran out
        if sock:
            sock.close()
    say("reflooded %d joined %d sent %d" % (rounds, joins, sent))


def main():
    if sys.argv[1] == "connecting":
        stall_host()
    elif sys.argv[1] == "reflood":
        reflood(int(sys.argv[2]), bytes.fromhex(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
    elif sys.argv[1] == "silent":
        silent(int(sys.argv[2]), bytes.fromhex(sys.argv[3]))
    else:
        attack(int(sys.argv[2]), bytes.fromhex(sys.argv[3]))


if __name__ == "__main__":
    main()
