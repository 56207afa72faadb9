"""Seeds for net_frame_fuzz and net_message_fuzz: a few well-formed frames, datagrams and
messages. Usage: make_net_seeds.py FRAME_DIR [MESSAGE_DIR] (one folder takes both kinds)"""
import os
import struct
import sys


def frame(kind, body=b""):
    return struct.pack("<IB", len(body) + 1, kind) + body


def name(text):
    return bytes([len(text)]) + text.encode()


def main():
    frames = sys.argv[1]
    messages = sys.argv[2] if len(sys.argv) > 2 else frames
    os.makedirs(frames, exist_ok=True)
    os.makedirs(messages, exist_ok=True)
    guid = bytes(range(16))
    seeds = {
        "hello": frame(1, struct.pack("<IH", 0x52544E56, 1) + guid + guid + struct.pack("<H", 4000)),
        "welcome": frame(2, struct.pack("<IIIII", 2, 1, 4, 4, 3) + name("Lobby") + struct.pack("<H", 1)
                         + struct.pack("<IIH", 1, 0x0100007F, 0) + struct.pack("<H", 1)
                         + struct.pack("<III", 1, 1, 0x100) + name("Ann")),
        "players": frame(5, struct.pack("<II", 1, 0) + name("Bob")) + frame(6, struct.pack("<IIII", 2, 2, 0, 1) + name("Bob")),
        "data": frame(10, struct.pack("<III", 2, 0, 1) + struct.pack("<ii", 1, 4) + b"\x07\0\0\0") + frame(11),
        "query": struct.pack("<IH", 0x51544E56, 1) + guid,
        "answer": struct.pack("<IH", 0x41544E56, 1) + guid + guid + struct.pack("<IIIH", 4, 4, 1, 4000) + name("Lobby"),
    }
    for key, value in seeds.items():
        with open(os.path.join(frames, key), "wb") as out:
            out.write(value)
    ints = lambda *v: struct.pack("<%di" % len(v), *v)
    messages_seeds = {
        "integer": ints(1, 4, 7),
        "float": ints(2, 4) + struct.pack("<f", 2.5),
        "text": ints(3, 4) + b"abc\0",
        "block": ints(4, 3) + b"xyz",
        "image": ints(5, 20, 2, 1, 32) + bytes(8),
        "sound": ints(7, 30, 1, 1, 8000, 16000, 2, 16, 0) + bytes(2),
        "mesh": ints(8, 18, 0x112, 3, 2) + bytes(6),
    }
    for key, value in messages_seeds.items():
        with open(os.path.join(messages, key), "wb") as out:
            out.write(value)


if __name__ == "__main__":
    main()
