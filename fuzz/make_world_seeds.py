#!/usr/bin/env python3
"""Writes static-world companion files into the folder given: an empty world, nodes joined by
portals, and areas with neighbour links and collision triangles."""
import os
import struct
import sys


def ints(*v):
    return struct.pack("<%di" % len(v), *v)


def floats(*v):
    return struct.pack("<%df" % len(v), *v)


def portal(target, facing, value):
    return ints(target, facing, value) + floats(*([0.0, 1.0, 2.0] * 8))


def node(portals):
    body = floats(-100, 0, -100, 100, 100, 100, 0, 50, 0) + ints(0, 0, 0) + ints(len(portals))
    return body + b"".join(portals)


def area(neighbours, triangles):
    body = floats(50, 50, 50, 50, 50, 50) + ints(*neighbours) + ints(len(triangles))
    for value in triangles:
        body += floats(0, 0, 0, 1, 0, 0, 0, 0, 1) + ints(value)
    return body


def world(nodes, areas):
    return ints(3000, 3000, 3000, len(nodes)) + b"".join(nodes) + ints(len(areas)) + b"".join(areas)


def main():
    folder = sys.argv[1]
    seeds = {
        "empty": world([], []),
        "two_nodes": world([node([portal(1, 0, 0)]), node([portal(0, 1, 1)])], []),
        "areas": world([node([])], [area([1, 0, 0, 0, 0, 0], [7, 8]), area([0, 2, 0, 0, 0, 0], [])]),
    }
    for name, data in seeds.items():
        with open(os.path.join(folder, name + ".vxw"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
