#!/usr/bin/python3
"""Reference figure for the BLF library benchmark: python-can's BLFWriter
writing the same kind of CAN frames (run by hand with Debian's python3-can):

    /usr/bin/python3 bench/binlog/python_can_blf_writer.py [count] [level]
"""
import os
import sys
import tempfile
import time

import can


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1000000
    level = int(sys.argv[2]) if len(sys.argv) > 2 else 6
    seed = 12345
    t = 0.0
    frames = []
    for i in range(count):
        seed = (seed * 1103515245 + 12345) & 0xFFFFFFFF
        arb = 0x100 + (seed >> 20) % 300
        t += (100000 + (seed >> 8) % 200000) / 1e9
        data = bytes([i & 0xFF, (i >> 8) & 0xFF, seed >> 24, 0, 0, arb & 0xFF, 0, 0])
        frames.append(can.Message(timestamp=1700000000 + t, arbitration_id=arb, data=data,
                                  channel=seed >> 30, is_extended_id=False))
    path = os.path.join(tempfile.gettempdir(), "python_can_bench.blf")
    start = time.perf_counter()
    with can.BLFWriter(path, compression_level=level) as writer:
        for m in frames:
            writer.on_message_received(m)
    elapsed = time.perf_counter() - start
    size = os.path.getsize(path)
    os.remove(path)
    print(f"python-can BLFWriter level {level}: {count} objects in {elapsed:.3f} s = "
          f"{count / elapsed / 1e6:.3f} M objects/s, {count * 48 / elapsed / 1e6:.1f} MB/s, file {size / 1e6:.1f} MB")


if __name__ == "__main__":
    main()
