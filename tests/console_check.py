#!/usr/bin/env python3
"""zolk.exe under Wine with its standard handles on a pseudo-terminal in a
UTF-8 locale: Wine gives it a console, and the Japanese must arrive as
UTF-8, each message ending its line. Usage, in the build folder's Wine
setup: BUILD/wine-session python3 console_check.py ZOLK_EXE"""
import fcntl
import os
import pty
import re
import struct
import sys
import tempfile
import termios

ZOLK = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
BANNER = "ZOLK MEBUマニュアル^L挿入プログラム  Release 1.0\n"
# The document table, after a /T out of range.
TABLE = "/T=n で選べるファイル: /T=0 MEBU.DOC、/T=1 README.DOC、/T=2 READ1ST.DOC、/T=3 UPDATE.DOC、/T=4 ZOLK.DOC。\n"


def shown(args, cwd, zolkopt=None):
    """All that the terminal was shown, with Wine's cursor sequences and CRs removed."""
    env = dict(os.environ, LC_ALL="C.UTF-8")
    env.pop("ZOLKOPT", None)
    if zolkopt is not None:
        env["ZOLKOPT"] = zolkopt
    pid, fd = pty.fork()
    if pid == 0:
        # Wide enough for every line: the console draws a line it wraps again.
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 400, 0, 0))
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
            f.write("序文\r\n\r\nMEBU 利用者マニュアル\r\n本文\r\n".encode("cp932"))
        with open(os.path.join(work, "ZOLK.DOC"), "wb") as f:
            f.write("MEBU 利用者マニュアル\r\n本文\r\n".encode("cp932"))
        for folder in ("docs", "my docs"):
            os.mkdir(os.path.join(work, folder))
        with open(os.path.join(work, "docs", "README.DOC"), "wb") as f:
            f.write("MEBU ＲＥＡＤＭＥ\r\n".encode("cp932"))
        # A killed run's empty temporary, which the first run that makes a
        # copy removes, and says so.
        open(os.path.join(work, ".zolk-1-0.tmp"), "wb").close()
        program = r"[A-Z]:\\.*\\zolk\.exe"
        # Each message, and the line that only a console gets after it; the
        # system's reason comes in the system's words, and every path there
        # is absolute and tidy. In order: the copy the third run makes is the
        # earlier output of the fifth. The last run's switch is "ZOLKOPT"'s.
        cases = [
            (["/X"], "オープション /X は不正です.\n"
                     rf"re:使い方は {program} /\? で表示できます。\n"),
            (["/T=7"], "指定のドキュメントはありません.\n" + TABLE),
            (["/D=.\\"], "中断された実行の一時ファイルを 1 個削除しました。\n"
                          "利用者マニュアル を処理しています.\n.\\MEBU    .OUT が出来上がりました.\n"
                          "1 行を改ページに置き換えました。\n"),
            (["/D=.\\", "/T=4"], "利用者マニュアル を処理しています.\n.\\ZOLK    .OUT が出来上がりました.\n"
                                  "「利用者マニュアル」を含み MEBU か ZOLK で始まる見出し行がなく、改ページなしでコピーしま"
                                  "した。もう一度実行する前に削除してください。/T=n でドキュメント表の別のファイルを選べ"
                                  "ます: /T=0 MEBU.DOC、/T=1 README.DOC、/T=2 READ1ST.DOC、/T=3 UPDATE.DOC。\n"),
            (["/D=.\\"], ".\\MEBU    .OUT が存在します.\n"
                          r"re:[A-Z]:\\.*\\MEBU\.OUT を削除するか名前を変えてから、もう一度実行してください。\n"),
            (["/D=.\\nodir\\"], ".\\nodir\\MEBU    .DOC が見つかりません.\n"
                                  r"re:開こうとしたファイル: [A-Z]:\\.*\\nodir\\MEBU\.DOC \(.+\)\n"),
            ([], "\\MEBU    .DOC が見つかりません.\n"
                 r"re:開こうとしたファイル: [A-Z]:\\MEBU\.DOC \(.+\)\n"
                 r"カレントディレクトリの MEBU\.DOC を使うには /D=\.\\ を指定してください。\n"),
            (["/D=.\\docs"], ".\\docsMEBU    .DOC が見つかりません.\n"
                              r"re:開こうとしたファイル: [A-Z]:\\.*\\docsMEBU\.DOC \(.+\)\n"
                              r"\.\\docs はディレクトリです。その中のマニュアルを使うには /D=\.\\docs\\ と指定してください。\n"),
            (["/D=.\\my docs"], ".\\my docsMEBU    .DOC が見つかりません.\n"
                                 r"re:開こうとしたファイル: [A-Z]:\\.*\\my docsMEBU\.DOC \(.+\)\n"
                                 r'\.\\my docs はディレクトリです。その中のマニュアルを使うには "/D=\.\\my docs/" と指定して'
                                 r"ください。\n"),
            # As cmd hands over "/D=.\my docs\": the \" is a quote of the text.
            (['/D=.\\my docs"'], '.\\my docs"MEBU    .DOC が見つかりません.\n'
                                  r're:開こうとしたファイル: [A-Z]:\\.*\\my docs"MEBU\.DOC \(.+\)\n'
                                  r'/D の値に " が入っています。\\" は " と読まれるので、"/D=\.\\my docs/" のように / で終えて'
                                  r"ください。\n"),
            (["readme.doc", "/T=7"], "スイッチでない語を読み飛ばしました: readme.doc（/T=1 で読みます）\n"
                                     "指定のドキュメントはありません.\n" + TABLE),
            (["docs\\readme.doc", "/T=7"], "スイッチでない語を読み飛ばしました: docs\\readme.doc（/D=docs\\ /T=1 で読みます）\n"
                                           "指定のドキュメントはありません.\n" + TABLE),
            # A folder with a blank that cmd cut at the blank.
            (["/D=.\\my", "docs\\"], "スイッチでない語を読み飛ばしました: docs\\\n"
                                     '空白を含むフォルダは "/D=.\\my docs/" のように引用符で囲んでください。\n'
                                     ".\\myMEBU    .DOC が見つかりません.\n"
                                     r"re:開こうとしたファイル: [A-Z]:\\.*\\myMEBU\.DOC \(.+\)\n"),
            # A folder whose name the code page cannot write arrives with "?".
            (["/D=.\\????\\"], ".\\????\\MEBU    .DOC が見つかりません.\n"
                                 r"re:開こうとしたファイル: [A-Z]:\\.*\\\?\?\?\?\\MEBU\.DOC \(.+\)\n"
                                 r"\.\\\?\?\?\?\\ の \? は、この Windows のコード ページで書けない文字の代わりです。そのフォルダは dir /x が"
                                 r"示す短い名前で指定するか、Unicode 対応でないプログラムの言語を日本語にした Windows で実行してください "
                                 r"\(chcp では変わりません\)。\n"),
            ("/Q", "オープション /Q は不正です.\n"
                   "このスイッチは環境変数 ZOLKOPT の値です（set ZOLKOPT で確認、set ZOLKOPT= で消去。PowerShell では "
                   "$env:ZOLKOPT で確認、Remove-Item Env:ZOLKOPT で消去）。"
                   rf"re:使い方は {program} /\? で表示できます。\n"),
            # Names from outside with controls in them, shown as escapes:
            # ESC [ 2 J would erase the console, BEL ring, DEL rub out.
            (["/X\x1b[2J\x07\x7f"], "オープション /X\\x1B[2J\\x07\\x7F は不正です.\n"
                                     rf"re:使い方は {program} /\? で表示できます。\n"),
            (["/D=.\\\x1b[2J\x07\x7f\\"], ".\\\\x1B[2J\\x07\\x7F\\MEBU    .DOC が見つかりません.\n"
                                          r"re:開こうとしたファイル: [A-Z]:\\.*\\\\x1B\[2J\\x07\\x7F\\MEBU\.DOC \(.+\)\n"),
            (["a\x1b[2J\x07\x7f", "/T=7"], "スイッチでない語を読み飛ばしました: a\\x1B[2J\\x07\\x7F\n"
                                           "指定のドキュメントはありません.\n" + TABLE),
            ("/Q\x1b[2J\x07\x7f", "オープション /Q\\x1B[2J\\x07\\x7F は不正です.\n"
                                 "このスイッチは環境変数 ZOLKOPT の値です（set ZOLKOPT で確認、set ZOLKOPT= で消去。PowerShell では "
                   "$env:ZOLKOPT で確認、Remove-Item Env:ZOLKOPT で消去）。"
                                 rf"re:使い方は {program} /\? で表示できます。\n"),
            # The break listing: the console is shown lines a person reads.
            (["/D=.\\", "/L"], "利用者マニュアル を処理しています.\n"
                                "改ページ: 2 行目を置き換え、3 行目から新しいページ: MEBU 利用者マニュアル\n"
                                "改ページは 1 個、章は 1 個、コピーから文字が消える行は 0 行です。コピーは作っていません。\n"),
            # /? on a console names /U and /L too.
            (["/?"], "                    /U     マニュアルを UTF-8 で読む.\n"
                     "                    /L     改ページの位置を示す (コピーは作らない).\n"),
        ]
        for args, tail in cases:
            text = shown([], work, args) if isinstance(args, str) else shown(args, work)
            fixed, _, pattern = tail.partition("re:")
            if pattern:
                at = text.rfind(fixed)
                matched = at >= 0 and re.fullmatch(pattern, text[at + len(fixed):]) is not None
            else:
                matched = text.endswith(fixed)
            # No ".\" inside a path: the paths as built only begin with one.
            if not (text.startswith(BANNER) and matched and "\\.\\" not in text):
                print(f"zolk {' '.join(args)}: the terminal showed {text!r}", file=sys.stderr)
                failures += 1
    print(f"{len(cases) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
