"""Seeds for ftp_protocol_fuzz: the server replies and listings of the FTP protocol tests.
Usage: make_ftp_seeds.py DIR"""
import os
import sys

SEEDS = {
    "greeting": b"220 ready\r\n",
    "features": b"211-Features:\r\n MLST type*;size*;\r\n 211 not the end\r\n211 End\r\n",
    "features-plain": b"211-Features:\r\n SIZE\r\n211 End\r\n",
    "passive": b"227 Entering Passive Mode (127,0,0,1,195,80).\r\n",
    "passive-bare": b"227 =10,0,0,5,4,1\r\n",
    "extended-passive": b"229 Entering Extended Passive Mode (|||6446|)\r\n",
    "session": b"220 ready\r\n331 password\r\n230 logged in\r\n200 type set\r\n"
    b"227 Entering Passive Mode (127,0,0,1,4,1)\r\n150 opening\r\n226 done\r\n221 bye\r\n",
    "bad-replies": b"hello\r\n22 short\r\n999 code\r\n220x ready\r\n220 a\0b\r\n",
    "list": b"-rw-r--r--    1 ftp      ftp          3572 Jan 01 12:00 b.bin\r\n"
    b"drwxr-xr-x    2 ftp      ftp          4096 Mar 3  2024 sub\r\n"
    b"-rw-r--r--    1 ftp      ftp             5 Jan 01 12:00 two words.txt\r\n"
    b"lrwxrwxrwx    1 ftp      ftp             9 Jan 01 12:00 link -> target\r\n"
    b"-rw-r--r--    1 ftp             12 Jan 01 12:00 nogroup.txt\r\ntotal 12\r\n"
    b"01-02-24  10:15AM       <DIR>          Folder\r\n"
    b"01-02-24  10:15AM               1234 file name.txt\r\n",
    "mlsd": b"type=cdir; .\r\ntype=pdir; ..\r\ntype=file;size=3572;modify=20260101120000; b.bin\r\n"
    b"type=dir;modify=20260101120000; sub\r\nType=File;Size=5; a b\r\nsize=5; untyped\r\n"
    b"type=file;size=1; ../escape\r\n",
}


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    main()
