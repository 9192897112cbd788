"""Files of one very long line, for the black-box and end-to-end tests of a line one reply cannot
hold: written a block at a time, and their bytes compared by digest rather than read whole."""
import hashlib

MIB = 1024 * 1024
# About 200 MB of one line, as a minifier writes JSON.
JSON_BLOCK = b'{"id":12345,"name":"caf\xc3\xa9","tags":["a","b"],"ok":true},'
JSON_REPEAT = 200_000_000 // len(JSON_BLOCK)


def write_repeated(path, head, block, tail, repeat):
    """head + block * repeat + tail, a mebibyte of blocks at a time."""
    with open(path, "wb") as f:
        f.write(head)
        big = block * max(1, MIB // len(block))
        whole, rest = divmod(repeat, MIB // len(block) or 1)
        for _ in range(whole):
            f.write(big)
        f.write(block * rest)
        f.write(tail)
    return path


def write_minified_json(path):
    """About 200 MB on one line (under a second)."""
    return write_repeated(path, b"[", JSON_BLOCK, b"{}]\n", JSON_REPEAT)


def digest(path, skip=0):
    """The SHA-256 of a file's bytes from `skip` on, read a block at a time."""
    h = hashlib.sha256()
    with open(path, "rb") as f:
        f.seek(skip)
        while chunk := f.read(8 * MIB):
            h.update(chunk)
    return h.hexdigest()
