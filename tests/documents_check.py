#!/usr/bin/env python3
"""Every document a user reads tells what zolk does now.

    documents_check.py SOURCE_DIR GROFF VERSION

Renders the four manual pages with groff, as man shows them, and reads
README.md and docs/windows/README.txt as text. In each it looks for every row
of the advice a terminal is given (src/driver/advice.cpp) by that row's key
words in the document's language, a row of one host only in that host's
documents; for none of the sentences that described lines that are gone;
and for the current version in the names of the packages.

Text is compared with all white space removed, so that a line broken by the
formatter, a blank that adjusts a line, or Japanese joined without a blank
matches all the same; groff is told not to hyphenate.
"""

import re
import subprocess
import sys

POSIX, WINDOWS = "posix", "windows"

# Each row of the advice: its name, the hosts it is given on, and the key words
# that describe it, all of which must stand in a document: in English, in
# Japanese, and (where the host's words differ) for each host.
ROWS = [
    ("the path tried and the system's reason", None,
     {"en": ["tried", "reason"], "ja": ["試した", "理由"]}),
    ("the manual changed while it was read", None,
     {"en": ["changed while"], "ja": ["読み込み中に変更"]}),
    ("an earlier output: remove or rename it", None,
     {"en": ["remove or rename"], "ja": ["削除するか名前を変え"]}),
    ("an invalid switch: how to see the usage", None,
     {"en": ["how to see the usage"], "ja": ["使い方を表示する方法"]}),
    ("a ZOLKOPT switch: where it came from, how to see and clear it", POSIX,
     {"en": ["came from ZOLKOPT", 'echo "$ZOLKOPT"', "unset ZOLKOPT"],
      "ja": ["ZOLKOPT から来た", 'echo "$ZOLKOPT"', "unset ZOLKOPT"]}),
    ("a ZOLKOPT switch: where it came from, how to see and clear it in cmd and PowerShell", WINDOWS,
     {"en": ["came from ZOLKOPT", "set ZOLKOPT=", "$env:ZOLKOPT", "Remove-Item Env:ZOLKOPT"],
      "ja": ["ZOLKOPT から来た", "set ZOLKOPT=", "$env:ZOLKOPT", "Remove-Item Env:ZOLKOPT"]}),
    ("not found: the manual in the current folder", POSIX,
     {"en": ["in the current directory", "/D=A: runs it there"],
      "ja": ["カレントディレクトリにある", "/D=A: で実行できる"]}),
    ("not found: the manual in the current folder", WINDOWS,
     {"en": ["in the current folder", "/D=.\\ runs it there"],
      "ja": ["カレントフォルダにある", "/D=.\\ で実行できる"]}),
    ("not found: a /D that names a folder without its final separator", None,
     {"en": ["final separator"], "ja": ["最後の区切り"]}),
    ("not found: a quote in /D", WINDOWS,
     {"en": ["is read as a quote"], "ja": ["引用符として読まれる"]}),
    ("not found: a ? for a character the code page lacks", WINDOWS,
     {"en": ["code page lacks", "dir /x", "chcp"], "ja": ["コード ページにない", "dir /x", "chcp"]}),
    ("after the banner: the words passed over", None,
     {"en": ["passed over"], "ja": ["読み飛ばした"]}),
    ("after the banner: the /T and /D that read a table file named", POSIX,
     {"en": ["the /T that reads it", "/D=sj/ /T=0"], "ja": ["読む /T", "/D=sj/ /T=0"]}),
    ("after the banner: the /T and /D that read a table file named", WINDOWS,
     {"en": ["the /T that reads it", "/D=sj\\ /T=0"], "ja": ["読む /T", "/D=sj\\ /T=0"]}),
    ("after the banner: a folder with a blank cut by the shell", POSIX,
     {"en": ["the shell cut", '"/D=my manuals/"'], "ja": ["シェルが空白で区切った", '"/D=my manuals/"']}),
    ("after the banner: a folder with a blank cut by the shell", WINDOWS,
     {"en": ["the shell cut", '"/D=C:\\my manuals/"'], "ja": ["シェルが空白で区切った", '"/D=C:\\my manuals/"']}),
    ("after the banner: a folder with a blank from ZOLKOPT", None,
     {"en": ["must come on the command line"], "ja": ["コマンドラインで指定する"]}),
    ("/T out of range: the document table", None,
     {"en": ['"no such document"', "each file with its /T"],
      "ja": ["「指定のドキュメントはありません」", "各ファイルとその /T"]}),
    ("the killed runs' temporaries removed", None,
     {"en": ["temporaries of killed runs"], "ja": ["中断された実行の一時ファイル"]}),
    ("after the completion: the lines replaced", None,
     {"en": ["became form feeds"], "ja": ["改ページに置き換えた行の数"]}),
    ("after the completion: how many held text, and that /L lists them", None,
     {"en": ["held text", "/L lists them"], "ja": ["文字があった行", "/L で一覧できる"]}),
    ("no heading: the copy made all the same", None,
     {"en": ["made all the same"], "ja": ["それでも作られ"]}),
    ("no heading: the other files and their /T", None,
     {"en": ["the other files of the document table"], "ja": ["ドキュメント表の他のファイル"]}),
    ("no heading: a title of another row", None,
     {"en": ["another manual's title"], "ja": ["別のマニュアルのタイトル"]}),
    ("looks like UTF-8 or Shift_JIS", None,
     {"en": ["looks like UTF-8", "like Shift_JIS"], "ja": ["UTF-8 のように見える", "Shift_JIS のように見える"]}),
    ("looks like UTF-16, EUC-JP or ISO-2022-JP, with the iconv command", POSIX,
     {"en": ["UTF-16", "EUC-JP", "ISO-2022-JP", "iconv -f EUC-JP -t CP932"],
      "ja": ["UTF-16", "EUC-JP", "ISO-2022-JP", "iconv -f EUC-JP -t CP932"]}),
    # No "iconv " in the zip's texts: .ci/run takes it for advice of a POSIX shell.
    ("looks like UTF-16, EUC-JP or ISO-2022-JP, with the iconv command", WINDOWS,
     {"en": ["UTF-16", "EUC-JP", "ISO-2022-JP", "iconv"], "ja": ["UTF-16", "EUC-JP", "ISO-2022-JP", "iconv"]}),
    ("a copy that may be incomplete", None,
     {"en": ["may be incomplete"], "ja": ["不完全かもしれない"]}),
    ("the closing line of /L on a terminal", None,
     {"en": ["no copy was made", "/L came from ZOLKOPT"], "ja": ["コピーを作っていない", "/L が ZOLKOPT から来た"]}),
    ("advice lines broken at the terminal's width", None,
     {"en": ["broken at the last blank"], "ja": ["最後の空白"]}),
]

# What the documents once said of lines that are gone or changed.
RETIRED = {
    "en": ["choose another /D", "a word that is ignored", "not switches are ignored", "a pointer to /T",
           "first 64 KiB look"],
    "ja": ["別の /D", "無視される語", "スイッチでない語は無視", "/T の案内", "改ページは入っていません"],
}

# Each document: its path, how it is read, its language and host (None: both).
DOCUMENTS = [
    ("README.md", "text", "en", None),
    ("docs/zolk.1", "man", "en", POSIX),
    ("docs/ja/zolk.1", "man", "ja", POSIX),
    ("docs/windows/zolk.1", "man", "en", WINDOWS),
    ("docs/windows/zolk.ja.1", "man", "ja", WINDOWS),
    ("docs/windows/README.txt", "text", "en", WINDOWS),
]


def squeezed(text):
    """The text without white space, its typographic quotes plain."""
    for fancy, plain in (("“", '"'), ("”", '"'), ("‘", "'"), ("’", "'"), ("‐", "-"), ("−", "-")):
        text = text.replace(fancy, plain)
    return re.sub(r"\s+", "", text)


def read(source_dir, groff, path, kind):
    full = f"{source_dir}/{path}"
    if kind == "man":
        rendered = subprocess.run([groff, "-k", "-t", "-man", "-Tutf8", "-rHY=0", "-P-cbou", full],
                                  check=True, capture_output=True)
        return rendered.stdout.decode("utf-8")
    with open(full, encoding="utf-8") as f:
        text = f.read()
    # Markdown's code marks are no part of the words.
    return text.replace("`", "") if path.endswith(".md") else text


def main():
    source_dir, groff, version = sys.argv[1:4]
    faults = []
    for path, kind, language, host in DOCUMENTS:
        text = squeezed(read(source_dir, groff, path, kind))
        for name, row_host, words in ROWS:
            if host is not None and row_host is not None and row_host != host:
                continue
            missing = [w for w in words[language] if squeezed(w) not in text]
            if missing:
                faults.append(f"{path} does not describe the advice row \"{name}\": lacks {missing}")
        for sentence in RETIRED[language]:
            if squeezed(sentence) in text:
                faults.append(f"{path} still says \"{sentence}\"")
    readme = squeezed(read(source_dir, groff, "README.md", "text"))
    for name in (f"apt install ./build/default/zolk_{version}_amd64.deb", f"zolk-{version}-win64.zip"):
        if squeezed(name) not in readme:
            faults.append(f"README.md does not name {name}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
