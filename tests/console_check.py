#!/usr/bin/env python3
"""zolk.exe under Wine with its standard handles on a pseudo-terminal in a
UTF-8 locale: Wine gives it a console, and the Japanese must arrive as
UTF-8, each message ending its line. Usage, in the build folder's Wine
setup: BUILD/wine-session python3 console_check.py ZOLK_EXE"""
import os
import pty
import re
import sys
import tempfile

ZOLK = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
BANNER = "ZOLK MEBUマニュアル^L挿入プログラム  Release 1.0\n"


def shown(args, cwd):
    """All that the terminal was shown, with Wine's cursor sequences and CRs removed."""
    env = dict(os.environ, LC_ALL="C.UTF-8")
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execvpe("wine", ["wine", ZOLK] + args, env)
    out = b""
    while True:
        try:
            data = os.read(fd, 4096)
        except OSError:
            break
        if not data:
            break
        out += data
    os.waitpid(pid, 0)
    # Wine draws a blank at the end of a write as a move of the cursor.
    out = re.sub(rb"\x1b\[([0-9]*)C", lambda m: b" " * int(m.group(1) or b"1"), out)
    text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", out).replace(b"\r", b"")
    return text.decode("utf-8")


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        with open(os.path.join(work, "MEBU.DOC"), "wb") as f:
            f.write("MEBU 利用者マニュアル\r\n本文\r\n".encode("cp932"))
        cases = [
            (["/X"], "オープション /X は不正です.\n"),
            (["/T=7"], "指定のドキュメントはありません.\n"),
            (["/D=.\\"], "利用者マニュアル を処理しています.\n.\\MEBU    .OUT が出来上がりました.\n"),
        ]
        for args, tail in cases:
            text = shown(args, work)
            if not (text.startswith(BANNER) and text.endswith(tail)):
                print(f"zolk {' '.join(args)}: the terminal showed {text!r}", file=sys.stderr)
                failures += 1
    print(f"{len(cases) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
