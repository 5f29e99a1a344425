#include "driver/driver.h"

#if defined(_WIN32)
#include <windows.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/native_directory.h"
#include "driver/safe_output.h"
#include "host/host.h"
#include "options/options.h"
#include "pagination/pagination.h"
#include "sjis/sjis.h"
#include "textio/textio.h"

#if !defined(_WIN32)
extern char** environ;
#endif

namespace driver {
namespace {

// Every text below is Shift_JIS; the Japanese is given in the comment above.
// ZOLK MEBUマニュアル^L挿入プログラム  Release 1.0
constexpr char banner[] =
    "ZOLK MEBU\x83}\x83j\x83\x85\x83" "A\x83\x8B^L\x91}\x93\xFC\x83v\x83\x8D\x83O\x83\x89\x83\x80  Release 1.0\n"
    "Copyright (c) 2026 The ZOLK developers\n"
    "Free software under the MIT License\n"
    "\n";

constexpr char usage[] =
    "     usage ZOLK [/T=n] [/F] [/B] [/D=dir]\n"
    // options: /T=n   対象となるドキュメントを指定します.
    "           options: /T=n   \x91\xCE\x8F\xDB\x82\xC6\x82\xC8\x82\xE9\x83h\x83L\x83\x85\x83\x81\x83\x93"
    "\x83g\x82\xF0\x8Ew\x92\xE8\x82\xB5\x82\xDC\x82\xB7.\n"
    // 0: MEBU    .DOC (ディフォルト)
    "                               0: MEBU    .DOC (\x83" "f\x83" "B\x83t\x83H\x83\x8B\x83g)\n"
    "                               1: README  .DOC\n"
    "                               2: READ1ST .DOC\n"
    "                               3: UPDATE  .DOC\n"
    "                               4: ZOLK    .DOC\n"
    // /F     先頭にも^Lを入れる.
    "                    /F     \x90\xE6\x93\xAA\x82\xC9\x82\xE0^L\x82\xF0\x93\xFC\x82\xEA\x82\xE9.\n"
    // /B     末尾にも^Lを入れる.
    "                    /B     \x96\x96\x94\xF6\x82\xC9\x82\xE0^L\x82\xF0\x93\xFC\x82\xEA\x82\xE9.\n"
    // /D=dir マニュアルのあるディレクトリィ
    "                    /D=dir \x83}\x83j\x83\x85\x83" "A\x83\x8B\x82\xCC\x82\xA0\x82\xE9\x83" "f\x83"
    "B\x83\x8C\x83N\x83g\x83\x8A\x83" "B\n";

// オープション %s は不正です.
constexpr char invalid_switch_before[] = "\x83I\x81[\x83v\x83V\x83\x87\x83\x93 ";
constexpr char invalid_switch_after[] = " \x82\xCD\x95s\x90\xB3\x82\xC5\x82\xB7.";
// 指定のドキュメントはありません.
constexpr char no_such_document[] =
    "\x8Ew\x92\xE8\x82\xCC\x83h\x83L\x83\x85\x83\x81\x83\x93\x83g\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9"
    "\x82\xF1.";
// %s が存在します.
constexpr char output_exists[] = " \x82\xAA\x91\xB6\x8D\xDD\x82\xB5\x82\xDC\x82\xB7.\n";
// %s が見つかりません.
constexpr char input_not_found[] = " \x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1.\n";
// %s を書き込む事が出来ません.
constexpr char cannot_write[] =
    " \x82\xF0\x8F\x91\x82\xAB\x8D\x9E\x82\xDE\x8E\x96\x82\xAA\x8Fo\x97\x88\x82\xDC\x82\xB9\x82\xF1.\n";
// %s を読み込む事が出来ません.
constexpr char cannot_read[] =
    " \x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDE\x8E\x96\x82\xAA\x8Fo\x97\x88\x82\xDC\x82\xB9\x82\xF1.\n";
// %s を処理しています.
constexpr char processing[] = " \x82\xF0\x8F\x88\x97\x9D\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7.\n";
// %s が出来上がりました.
constexpr char completed[] = " \x82\xAA\x8Fo\x97\x88\x8F\xE3\x82\xAA\x82\xE8\x82\xDC\x82\xB5\x82\xBD.\n";

// Shown only on a terminal, where a person reads them: one line after a
// message with the reason and the next step. Files and pipes get the
// messages alone.
// 開こうとしたファイル:
constexpr char tried_to_open[] = "\x8AJ\x82\xB1\x82\xA4\x82\xC6\x82\xB5\x82\xBD\x83t\x83@\x83" "C\x83\x8B: ";
// 書こうとしたファイル:
constexpr char tried_to_write[] = "\x8F\x91\x82\xB1\x82\xA4\x82\xC6\x82\xB5\x82\xBD\x83t\x83@\x83" "C\x83\x8B: ";
// ディレクトリです
constexpr char is_directory[] = "\x83" "f\x83" "B\x83\x8C\x83N\x83g\x83\x8A\x82\xC5\x82\xB7";
// FIFO です
constexpr char is_fifo[] = "FIFO \x82\xC5\x82\xB7";
// デバイスです
constexpr char is_device[] = "\x83" "f\x83o\x83" "C\x83X\x82\xC5\x82\xB7";
// 通常のファイルではありません
constexpr char is_no_file[] = "\x92\xCA\x8F\xED\x82\xCC\x83t\x83@\x83" "C\x83\x8B\x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1";
//  を削除するか名前を変えてから、もう一度実行してください。
constexpr char earlier_output_hint[] =
    " \x82\xF0\x8D\xED\x8F\x9C\x82\xB7\x82\xE9\x82\xA9\x96\xBC\x91O\x82\xF0\x95\xCF\x82\xA6\x82\xC4\x82\xA9\x82\xE7"
    "\x81" "A\x82\xE0\x82\xA4\x88\xEA\x93x\x8E\xC0\x8Ds\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "B\n";
// 使い方は %s --help で表示できます。 (%s /? on Windows), with the program's
// name as it was invoked. A bare /? is a pattern of the shell on POSIX.
// 読み込み中に変更されました
constexpr char changed_while_read[] = "\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x92\x86\x82\xC9\x95\xCF\x8DX\x82\xB3\x82\xEA\x82\xDC\x82\xB5\x82\xBD";
// 中断された実行の一時ファイルを  個削除しました。
constexpr char stale_removed_before[] = "\x92\x86\x92" "f\x82\xB3\x82\xEA\x82\xBD\x8E\xC0\x8Ds\x82\xCC\x88\xEA\x8E\x9E\x83t\x83@\x83" "C\x83\x8B\x82\xF0 ";
constexpr char stale_removed_after[] = " \x8C\xC2\x8D\xED\x8F\x9C\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81" "B\n";
//  は不完全かもしれません。削除してください。
constexpr char may_be_incomplete[] = " \x82\xCD\x95s\x8A\xAE\x91S\x82\xA9\x82\xE0\x82\xB5\x82\xEA\x82\xDC\x82\xB9\x82\xF1\x81" "B\x8D\xED\x8F\x9C\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "B\n";
constexpr char usage_hint_before[] = "\x8Eg\x82\xA2\x95\xFB\x82\xCD ";
#if defined(_WIN32)
constexpr char usage_hint_after[] = " /? \x82\xC5\x95\x5C\x8E\xA6\x82\xC5\x82\xAB\x82\xDC\x82\xB7\x81" "B\n";
#else
constexpr char usage_hint_after[] = " --help \x82\xC5\x95\x5C\x8E\xA6\x82\xC5\x82\xAB\x82\xDC\x82\xB7\x81" "B\n";
#endif
// このスイッチは環境変数 ZOLKOPT の値です（echo "$ZOLKOPT" で確認、unset ZOLKOPT で消去）。
// On Windows: （set ZOLKOPT で確認、set ZOLKOPT= で消去）
#if defined(_WIN32)
constexpr char from_option_variable[] =
    "\x82\xB1\x82\xCC\x83X\x83" "C\x83" "b\x83`\x82\xCD\x8A\xC2\x8B\xAB\x95\xCF\x90\x94 ZOLKOPT \x82\xCC\x92l\x82\xC5\x82\xB7"
    "\x81iset ZOLKOPT \x82\xC5\x8Am\x94" "F\x81" "Aset ZOLKOPT= \x82\xC5\x8F\xC1\x8B\x8E\x81j\x81" "B";
#else
constexpr char from_option_variable[] =
    "\x82\xB1\x82\xCC\x83X\x83" "C\x83" "b\x83`\x82\xCD\x8A\xC2\x8B\xAB\x95\xCF\x90\x94 ZOLKOPT \x82\xCC\x92l\x82\xC5\x82\xB7"
    "\x81iecho \"$ZOLKOPT\" \x82\xC5\x8Am\x94" "F\x81" "Aunset ZOLKOPT \x82\xC5\x8F\xC1\x8B\x8E\x81j\x81" "B";
#endif
// スイッチでない語を読み飛ばしました: %s、%s（/T=n で読みます）
constexpr char passed_over[] =
    "\x83X\x83" "C\x83" "b\x83`\x82\xC5\x82\xC8\x82\xA2\x8C\xEA\x82\xF0\x93\xC7\x82\xDD\x94\xF2\x82\xCE\x82\xB5\x82\xDC\x82\xB5"
    "\x82\xBD: ";
constexpr char list_comma[] = "\x81" "A";  // 、
constexpr char read_by_before[] = "\x81i/T=";  // （/T=
constexpr char read_by_after[] = " \x82\xC5\x93\xC7\x82\xDD\x82\xDC\x82\xB7\x81j";  //  で読みます）
// カレントディレクトリの %s を使うには /D=A: を指定してください。 (/D=.\ on Windows)
constexpr char in_current_folder_before[] =
    "\x83J\x83\x8C\x83\x93\x83g\x83" "f\x83" "B\x83\x8C\x83N\x83g\x83\x8A\x82\xCC ";
#if defined(_WIN32)
constexpr char current_folder[] = ".\\";
constexpr char in_current_folder_after[] =
    " \x82\xF0\x8Eg\x82\xA4\x82\xC9\x82\xCD /D=.\\ \x82\xF0\x8Ew\x92\xE8\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "B\n";
#else
constexpr char current_folder[] = "A:";
constexpr char in_current_folder_after[] =
    " \x82\xF0\x8Eg\x82\xA4\x82\xC9\x82\xCD /D=A: \x82\xF0\x8Ew\x92\xE8\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "B\n";
#endif
// %s はディレクトリです。その中のマニュアルを使うには %s と指定してください。
constexpr char folder_without_separator[] =
    " \x82\xCD\x83" "f\x83" "B\x83\x8C\x83N\x83g\x83\x8A\x82\xC5\x82\xB7\x81" "B\x82\xBB\x82\xCC\x92\x86\x82\xCC\x83}\x83j\x83\x85\x83"
    "A\x83\x8B\x82\xF0\x8Eg\x82\xA4\x82\xC9\x82\xCD ";
constexpr char say_it_so[] = " \x82\xC6\x8Ew\x92\xE8\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "B\n";
#if defined(_WIN32)
// /D の値に " が入っています。\" は " と読まれるので、%s のように / で終えてください。
constexpr char quote_in_folder_before[] =
    "/D \x82\xCC\x92l\x82\xC9 \" \x82\xAA\x93\xFC\x82\xC1\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81" "B\\\" \x82\xCD \" \x82\xC6"
    "\x93\xC7\x82\xDC\x82\xEA\x82\xE9\x82\xCC\x82\xC5\x81" "A";
constexpr char quote_in_folder_after[] =
    " \x82\xCC\x82\xE6\x82\xA4\x82\xC9 / \x82\xC5\x8FI\x82\xA6\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "B\n";
#endif
//  行を改ページに置き換えました。
constexpr char replaced_lines[] = " \x8Ds\x82\xF0\x89\xFC\x83y\x81[\x83W\x82\xC9\x92u\x82\xAB\x8A\xB7\x82\xA6\x82\xDC\x82\xB5\x82\xBD\x81" "B";
// うち %zu 行は空行でなく、その文字はコピーから消えています。
constexpr char replaced_text_before[] = "\x82\xA4\x82\xBF ";
constexpr char replaced_text_after[] =
    " \x8Ds\x82\xCD\x8B\xF3\x8Ds\x82\xC5\x82\xC8\x82\xAD\x81" "A\x82\xBB\x82\xCC\x95\xB6\x8E\x9A\x82\xCD\x83R\x83s\x81[\x82\xA9"
    "\x82\xE7\x8F\xC1\x82\xA6\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81" "B";
// マニュアルは UTF-8 で書かれているようで、見出し行が見つかりませんでした。コピーを削除してから /U を付けて実行してください。
constexpr char looks_utf8[] =
    "\x83}\x83j\x83\x85\x83" "A\x83\x8B\x82\xCD UTF-8 \x82\xC5\x8F\x91\x82\xA9\x82\xEA\x82\xC4\x82\xA2\x82\xE9\x82\xE6\x82"
    "\xA4\x82\xC5\x81" "A\x8C\xA9\x8Fo\x82\xB5\x8Ds\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82"
    "\xB5\x82\xBD\x81" "B\x83R\x83s\x81[\x82\xF0\x8D\xED\x8F\x9C\x82\xB5\x82\xC4\x82\xA9\x82\xE7 /U \x82\xF0\x95t\x82\xAF\x82"
    "\xC4\x8E\xC0\x8Ds\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "B\n";
// マニュアルは Shift_JIS で書かれているようで、見出し行が見つかりませんでした。コピーを削除してから /U を付けずに実行してください。
constexpr char looks_shift_jis[] =
    "\x83}\x83j\x83\x85\x83" "A\x83\x8B\x82\xCD Shift_JIS \x82\xC5\x8F\x91\x82\xA9\x82\xEA\x82\xC4\x82\xA2\x82\xE9\x82\xE6"
    "\x82\xA4\x82\xC5\x81" "A\x8C\xA9\x8Fo\x82\xB5\x8Ds\x82\xAA\x8C\xA9\x82\xC2\x82\xA9\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x82\xC5"
    "\x82\xB5\x82\xBD\x81" "B\x83R\x83s\x81[\x82\xF0\x8D\xED\x8F\x9C\x82\xB5\x82\xC4\x82\xA9\x82\xE7 /U \x82\xF0\x95t\x82\xAF"
    "\x82\xB8\x82\xC9\x8E\xC0\x8Ds\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81" "B\n";
// 「
constexpr char no_heading_before[] = "\x81u";
// 」を含み MEBU か ZOLK で始まる見出し行がなく、改ページなしでコピーしました。もう一度実行する前に削除して
// ください。/T=n でドキュメント表の別のファイルを選べます: /T=1 README.DOC、… 。
constexpr char no_heading_after[] =
    "\x81v\x82\xF0\x8A\xDC\x82\xDD MEBU \x82\xA9 ZOLK \x82\xC5\x8En\x82\xDC\x82\xE9\x8C\xA9\x8Fo\x82\xB5\x8Ds\x82\xAA\x82\xC8"
    "\x82\xAD\x81" "A\x89\xFC\x83y\x81[\x83W\x82\xC8\x82\xB5\x82\xC5\x83R\x83s\x81[\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81" "B"
    "\x82\xE0\x82\xA4\x88\xEA\x93x\x8E\xC0\x8Ds\x82\xB7\x82\xE9\x91O\x82\xC9\x8D\xED\x8F\x9C\x82\xB5\x82\xC4\x82\xAD\x82\xBE"
    "\x82\xB3\x82\xA2\x81" "B/T=n \x82\xC5\x83h\x83L\x83\x85\x83\x81\x83\x93\x83g\x95\x5C\x82\xCC\x95\xCA\x82\xCC\x83t\x83@\x83"
    "C\x83\x8B\x82\xF0\x91I\x82\xD7\x82\xDC\x82\xB7: ";
constexpr char full_stop[] = "\x81" "B\n";  // 。

constexpr char option_variable[] = "ZOLKOPT";
constexpr char version_word[] = "--version";
// zolk and the project's version, which CMake gives.
constexpr char version_line[] = "zolk " ZOLK_VERSION "\n";


enum ExitStatus : int {
  status_done = 0,
  status_no_such_document = 1,
  status_output_exists = 2,
  status_file_error = 3,
  status_invalid_switch = 10,
};

// Words of "ZOLKOPT" are applied twenty at a time, as many times as needed.
// "ZOLKOPT" is cut in place, so it is copied first. Linux holds at most
// 128 KiB in one environment string, Windows 32 KiB.
constexpr std::size_t environment_word_slots = 20;
constexpr std::size_t option_text_capacity = 128 * 1024;

// Everything a run has come to, which every step takes: a failure anywhere
// reports from it and leaves nothing of an unpublished copy behind.
struct Run {
  // The program's name as it was invoked, for the usage hint.
  const char* program_name = "zolk";
  // The switches, holding their defaults from the start.
  options::Settings settings;
  char* environment_words[environment_word_slots] = {};
  // The paths as built, which the messages show; the directory that holds
  // the manual and its copy, opened once; and their names in it.
  PathText input_path{};
  PathText output_path{};
  NativeDirectory directory;
  PathText native_input_name{};
  PathText native_output_name{};
  // The row of the document table that /T chose, and its title.
  const DocumentEntry* document = nullptr;
  char chosen_title[33] = {};
  // The copy is made unseen and takes the output's name only once it is
  // whole; `copy` is its stream while it is written and not yet closed.
  PendingOutput pending_output;
  textio::TextStream* copy = nullptr;
  // The manual as it was opened: the copy is of that manual or of none.
  textio::FileState manual_state;
};

// A message about a path: the path holds the user's /D text, so a terminal
// may show it as typed (`write_user_text`).
void print_path(textio::TextStream& stream, const PathText& path, const char* message) {
  textio::write_user_text(stream, path.data());
  textio::write_text(stream, message);
}

// Which file a failure concerns, and so which path its message shows and
// what the terminal's line after it says: none, the manual, the copy, or an
// earlier output in its way.
enum class Concern : std::uint8_t { none, manual, changed_manual, copy, earlier_output };

// What a name that opens but is no file is; nullptr for a file, or for no
// name at all.
const char* what_it_is(NameKind kind) {
  switch (kind) {
    case NameKind::directory:
      return is_directory;
    case NameKind::fifo:
      return is_fifo;
    case NameKind::device:
      return is_device;
    case NameKind::other:
      return is_no_file;
    default:
      return nullptr;
  }
}

// The line after a message about the manual or the copy: the native path that
// was tried and why it failed, the system's reason or, for a name that opens
// but is no file, what it is.
void explain(textio::TextStream& err, const Run& run, Concern concern, const char* name, int error) {
  char shown[shown_path_capacity];
  shown_path(run.directory, name, shown);
  if (concern == Concern::earlier_output) {
    textio::write_user_text(err, shown);
    textio::write_text(err, earlier_output_hint);
    return;
  }
  const bool manual = concern == Concern::manual || concern == Concern::changed_manual;
  textio::write_text(err, manual ? tried_to_open : tried_to_write);
  textio::write_user_text(err, shown);
  textio::write_text(err, " (");
  const char* what =
      concern == Concern::changed_manual ? changed_while_read : what_it_is(kind_of_target(run.directory, name));
  if (what != nullptr) {
    textio::write_text(err, what);
  } else {
    textio::write_system_error(err, error);
  }
  textio::write_text(err, ")\n");
}

// A name of the copy that could not be taken back, after a second fault:
// the file at the output's name may not be the whole copy.
void tell_name_left(textio::TextStream& err, const Run& run) {
  char shown[shown_path_capacity];
  shown_path(run.directory, run.native_output_name.data(), shown);
  textio::write_user_text(err, shown);
  textio::write_text(err, may_be_incomplete);
}

// A table file's name without its padding: "MEBU    .DOC" is MEBU.DOC.
struct FileName {
  char text[13];
};
FileName unpadded(const char* padded) {
  FileName name{};
  std::size_t length = 0;
  for (const char* p = padded; *p != '\0' && length < sizeof name.text - 1; ++p) {
    if (*p != ' ') name.text[length++] = *p;
  }
  return name;
}

bool same_ignoring_case(const char* a, const char* b) {
  for (; *a != '\0' && sjis::folded_ascii(*a) == sjis::folded_ascii(*b); ++a, ++b) {
  }
  return sjis::folded_ascii(*a) == sjis::folded_ascii(*b);
}

// Whether the DOS path `dos_path` names an entry of the kind `kind`, looked
// up as the run looks up its manual.
bool names_a(const char* dos_path, NameKind kind) {
  NativeDirectory folder;
  PathText name;
  const bool found = open_native_directory(dos_path, folder) == Lookup::found &&
                     native_name(folder, dos_path, name) == Lookup::found && kind_of_target(folder, name.data()) == kind;
  close_native_directory(folder);
  return found;
}

// On a terminal, after a manual that was not found, the likeliest slip and
// its remedy, if one fits: a /D text holding a quote, since Windows reads
// the \" that ends "/D=C:\my manuals\" as one; a /D text that names a
// folder but runs into the file name for want of its final separator; no /D
// at all, with the manual in the current folder, as a user of cp expects.
void suggest_folder(textio::TextStream& err, const Run& run, const char* file_name) {
  const char* text = run.settings.manual_directory.data();
#if defined(_WIN32)
  if (std::strchr(text, '"') != nullptr) {
    char quoted[options::directory_limit + 8] = "\"/D=";
    std::size_t length = std::strlen(quoted);
    for (const char* p = text; *p != '\0'; ++p) {
      if (*p != '"') quoted[length++] = *p;
    }
    // A final "\" would quote the closing quote again; "/" ends the folder.
    quoted[length] = '\0';
    if (length > 4 && quoted[length - 1] == '\\' && split_path(quoted).base_name[0] == '\0') --length;
    std::memcpy(quoted + length, "/\"", 3);
    textio::write_text(err, quote_in_folder_before);
    textio::write_user_text(err, quoted);
    textio::write_text(err, quote_in_folder_after);
    return;
  }
#endif
  const PathParts parts = split_path(text);
  const bool runs_into_name = parts.base_name[0] != '\0' || parts.extension[0] != '\0';
  if (runs_into_name && names_a(text, NameKind::directory)) {
    // The system's own separator, but "/" where the text must be quoted, as
    // \" would not end it on Windows.
    const bool blank = std::strchr(text, ' ') != nullptr;
    char corrected[options::directory_limit + 8];
#if defined(_WIN32)
    std::snprintf(corrected, sizeof corrected, blank ? "\"/D=%s/\"" : "/D=%s\\", text);
#else
    std::snprintf(corrected, sizeof corrected, blank ? "\"/D=%s/\"" : "/D=%s/", text);
#endif
    textio::write_user_text(err, text);
    textio::write_text(err, folder_without_separator);
    textio::write_user_text(err, corrected);
    textio::write_text(err, say_it_so);
    return;
  }
  if (std::strcmp(text, "\\") != 0) return;
  PathText here_input;
  PathText here_output;
  build_paths(current_folder, file_name, here_input, here_output);
  if (!names_a(here_input.data(), NameKind::file)) return;
  textio::write_text(err, in_current_folder_before);
  textio::write_text(err, unpadded(file_name).text);
  textio::write_text(err, in_current_folder_after);
}

// Ends the run on a failure. A copy being written is dropped unpublished
// first, so that nothing of it is left; then the message, after the DOS path
// as built when it concerns a file, and on a terminal the line that explains
// it. The host's error is taken at the call, before anything can change it.
[[noreturn]] void fail(Run& run, int status, const char* message, Concern concern = Concern::none,
                       int error = host::last_error()) {
  if (run.copy != nullptr) {
    textio::discard_stream(*run.copy);
    remove_pending_output(run.pending_output);
  }
  textio::TextStream& err = textio::standard_error();
  if (concern == Concern::none) {
    textio::write_text(err, message);
    std::exit(status);
  }
  const bool manual = concern == Concern::manual || concern == Concern::changed_manual;
  print_path(err, manual ? run.input_path : run.output_path, message);
  if (textio::shows_on_terminal(err)) {
    explain(err, run, concern, (manual ? run.native_input_name : run.native_output_name).data(), error);
    if (message == input_not_found && run.document != nullptr) suggest_folder(err, run, run.document->file_name);
    if (run.pending_output.name_left) tell_name_left(err, run);
  }
  std::exit(status);
}

// Where a list of switch words came from.
enum class Source : std::uint8_t { option_variable, command_line };

// The offending word came from the user, so a terminal may show it as typed.
// On a terminal the next line says where a switch of "ZOLKOPT" came from,
// since it reads as if typed, and how to see the usage, by the name the
// program was run by.
[[noreturn]] void refuse_switch(const Run& run, const char* word, Source source) {
  textio::TextStream& err = textio::standard_error();
  textio::write_text(err, invalid_switch_before);
  textio::write_user_text(err, word);
  textio::write_text(err, invalid_switch_after);
  if (textio::shows_on_terminal(err)) {
    textio::write_text(err, "\n");
    if (source == Source::option_variable) textio::write_text(err, from_option_variable);
    textio::write_text(err, usage_hint_before);
    textio::write_user_text(err, run.program_name);
    textio::write_text(err, usage_hint_after);
  }
  std::exit(status_invalid_switch);
}

// The row of the document table whose file `word` names, case-blind and
// whatever folder it names, or -1.
int document_named(const char* word) {
  const PathParts parts = split_path(word);
  char name[part_capacity * 2];
  std::snprintf(name, sizeof name, "%s%s", parts.base_name.data(), parts.extension.data());
  for (std::size_t i = 0; i < document_count; ++i) {
    if (same_ignoring_case(name, unpadded(document_table[i].file_name).text)) return static_cast<int>(i);
  }
  return -1;
}

// On a terminal, the command-line words before `invalid_word` that are no
// switches and so were passed over, as a file name typed as for cp would be;
// one that names a file of the document table gets the /T that reads it.
void tell_passed_over(std::span<char* const> words, const char* invalid_word) {
  textio::TextStream& err = textio::standard_error();
  if (!textio::shows_on_terminal(err)) return;
  bool any = false;
  for (const char* word : words) {
    if (word == invalid_word) break;
    if (options::is_switch_word(word)) continue;
    textio::write_text(err, any ? list_comma : passed_over);
    textio::write_user_text(err, word);
    if (const int row = document_named(word); row >= 0) {
      char number[4];
      std::snprintf(number, sizeof number, "%d", row);
      textio::write_text(err, read_by_before);
      textio::write_text(err, number);
      textio::write_text(err, read_by_after);
    }
    any = true;
  }
  if (any) textio::write_text(err, "\n");
}

// The outcome of a list of words; an invalid switch ends the run before any
// later word is looked at.
options::ParseOutcome parse_or_refuse(Run& run, std::span<char* const> words, Source source) {
  const options::SwitchReport report = options::parse_switches(words, run.settings);
  if (source == Source::command_line) tell_passed_over(words, report.invalid_word);
  if (report.invalid_word != nullptr) refuse_switch(run, report.invalid_word, source);
  return report.outcome;
}

[[noreturn]] void show_usage() {
  textio::write_text(textio::standard_output(), usage);
  std::exit(status_done);
}

// The outcome of the last switch word over every batch of twenty words.
options::ParseOutcome apply_option_variable(Run& run, char** environment) {
  const char* value = options::find_environment_value(environment, option_variable,
                                                      host::environment_names_ignore_case);
  if (value == nullptr || value[0] == '\0') return options::ParseOutcome::none;
  const std::size_t length = std::strlen(value);
  if (length > option_text_capacity) refuse_switch(run, value, Source::option_variable);
  // Zero at the start, so the copy stands in the program's uninitialised data
  // rather than in its file.
  static char option_text[option_text_capacity + 1];
  std::memcpy(option_text, value, length + 1);

  options::ParseOutcome outcome = options::ParseOutcome::none;
  char* cursor = option_text;
  while (const std::size_t count = options::split_option_string(cursor, run.environment_words)) {
    const options::ParseOutcome batch = parse_or_refuse(run, {run.environment_words, count}, Source::option_variable);
    if (batch != options::ParseOutcome::none) outcome = batch;
  }
  return outcome;
}

const DocumentEntry& chosen_document(Run& run) {
  const int index = run.settings.document_index;
  if (index < 0 || index >= static_cast<int>(document_count)) {
    fail(run, status_no_such_document, no_such_document);
  }
  return document_table[static_cast<std::size_t>(index)];
}

// The directory and both names, or the run ends: the output is looked for
// first, since an earlier output is refused whether the manual is there or
// not. A directory that cannot be listed leaves the names unknown, and an
// earlier output could be overlooked: the run ends.
void find_files(Run& run) {
  const Lookup opened = open_native_directory(run.input_path.data(), run.directory);
  if (opened != Lookup::found) {
    // The manual's name as built, for the terminal's line; the directory's
    // own error is the reason.
    const int error = host::last_error();
    native_name(run.directory, run.input_path.data(), run.native_input_name);
    fail(run, status_file_error, opened == Lookup::missing ? input_not_found : cannot_read, Concern::manual, error);
  }
  if (native_name(run.directory, run.output_path.data(), run.native_output_name) == Lookup::unreadable) {
    fail(run, status_file_error, cannot_write, Concern::copy);
  }
  // A directory at the output's name fails only when the output is made.
  if (output_state(run.directory, run.native_output_name.data()) == OutputResult::exists) {
    fail(run, status_output_exists, output_exists, Concern::earlier_output);
  }
  if (native_name(run.directory, run.input_path.data(), run.native_input_name) == Lookup::unreadable) {
    fail(run, status_file_error, cannot_read, Concern::manual);
  }
}

textio::TextStream& create_output(Run& run) {
  const OutputResult result = create_pending_output(run.directory, run.native_output_name.data(), run.pending_output);
  if (result == OutputResult::exists) fail(run, status_output_exists, output_exists, Concern::earlier_output);
  textio::TextStream* stream =
      result == OutputResult::done ? textio::adopt_for_writing(run.pending_output.handle) : nullptr;
  if (stream == nullptr) {
    const int error = host::last_error();
    remove_pending_output(run.pending_output);
    fail(run, status_file_error, cannot_write, Concern::copy, error);
  }
  run.copy = stream;
  textio::TextStream& err = textio::standard_error();
  if (run.pending_output.stale_removed > 0 && textio::shows_on_terminal(err)) {
    char count[24];
    std::snprintf(count, sizeof count, "%d", run.pending_output.stale_removed);
    textio::write_text(err, stale_removed_before);
    textio::write_text(err, count);
    textio::write_text(err, stale_removed_after);
  }
  return *stream;
}

void publish_output(Run& run) {
  textio::TextStream& output = *run.copy;
  if (!textio::flush_stream(output) || textio::stream_failed(output)) {
    fail(run, status_file_error, cannot_write, Concern::copy, textio::stream_error(output));
  }
  const OutputResult result = publish_pending_output(run.pending_output);
  if (result == OutputResult::exists) fail(run, status_output_exists, output_exists, Concern::earlier_output);
  if (result == OutputResult::failed) fail(run, status_file_error, cannot_write, Concern::copy);
  // Flushed and synced, the close should have nothing left to lose; if it
  // fails all the same, the copy is not known to be whole, and its name goes
  // again where that can be done.
  run.copy = nullptr;
  if (!textio::close_stream(output)) {
    const int error = host::last_error();
    withdraw_published_output(run.pending_output);
    fail(run, status_file_error, cannot_write, Concern::copy, error);
  }
}

// On a terminal, the line after the completion message: how many lines gave
// their place to a form feed and how many of them took text with them, or,
// when none did, the likeliest reason: the manual in the other encoding, as
// its first 64 KiB look, or no heading at all.
void tell_what_was_done(const Run& run, const pagination::PassResult& result) {
  textio::TextStream& out = textio::standard_output();
  if (!textio::shows_on_terminal(out)) return;
  char count[24];
  if (result.replaced > 0) {
    std::snprintf(count, sizeof count, "%zu", result.replaced);
    textio::write_text(out, count);
    textio::write_text(out, replaced_lines);
    if (result.replaced_with_text > 0) {
      std::snprintf(count, sizeof count, "%zu", result.replaced_with_text);
      textio::write_text(out, replaced_text_before);
      textio::write_text(out, count);
      textio::write_text(out, replaced_text_after);
    }
    textio::write_text(out, "\n");
    return;
  }
  if (run.settings.utf8_manual == 0 ? result.looks_utf8 : result.looks_not_utf8) {
    textio::write_text(out, run.settings.utf8_manual == 0 ? looks_utf8 : looks_shift_jis);
    return;
  }
  textio::write_text(out, no_heading_before);
  textio::write_text(out, run.chosen_title);
  textio::write_text(out, no_heading_after);
  bool first = true;
  for (std::size_t i = 0; i < document_count; ++i) {
    if (&document_table[i] == run.document) continue;
    char row[24];
    std::snprintf(row, sizeof row, "/T=%zu %s", i, unpadded(document_table[i].file_name).text);
    if (!first) textio::write_text(out, list_comma);
    textio::write_text(out, row);
    first = false;
  }
  textio::write_text(out, full_stop);
}

}  // namespace

const std::array<DocumentEntry, document_count> document_table{{
    {"MEBU    .DOC", "\x97\x98\x97p\x8E\xD2\x83}\x83j\x83\x85\x83" "A\x83\x8B",  // 利用者マニュアル
     "\xE5\x88\xA9\xE7\x94\xA8\xE8\x80\x85\xE3\x83\x9E\xE3\x83\x8B\xE3\x83\xA5\xE3\x82\xA2\xE3\x83\xAB"},
    {"README  .DOC", "\x82q\x82" "d\x82`\x82" "c\x82l\x82" "d",  // ＲＥＡＤＭＥ
     "\xEF\xBC\xB2\xEF\xBC\xA5\xEF\xBC\xA1\xEF\xBC\xA4\xEF\xBC\xAD\xEF\xBC\xA5"},
    {"READ1ST .DOC", "\x8F\x89\x90S\x8E\xD2\x83}\x83j\x83\x85\x83" "A\x83\x8B",  // 初心者マニュアル
     "\xE5\x88\x9D\xE5\xBF\x83\xE8\x80\x85\xE3\x83\x9E\xE3\x83\x8B\xE3\x83\xA5\xE3\x82\xA2\xE3\x83\xAB"},
    {"UPDATE  .DOC",  // アップデートマニュアル
     "\x83" "A\x83" "b\x83v\x83" "f\x81[\x83g\x83}\x83j\x83\x85\x83" "A\x83\x8B",
     "\xE3\x82\xA2\xE3\x83\x83\xE3\x83\x97\xE3\x83\x87\xE3\x83\xBC\xE3\x83\x88\xE3\x83\x9E\xE3\x83\x8B"
     "\xE3\x83\xA5\xE3\x82\xA2\xE3\x83\xAB"},
    {"ZOLK    .DOC", "\x97\x98\x97p\x8E\xD2\x83}\x83j\x83\x85\x83" "A\x83\x8B",  // 利用者マニュアル
     "\xE5\x88\xA9\xE7\x94\xA8\xE8\x80\x85\xE3\x83\x9E\xE3\x83\x8B\xE3\x83\xA5\xE3\x82\xA2\xE3\x83\xAB"},
}};

int run(int argc, char** argv, char** environment) {
  // One run to a process, in static storage: the record is too large for
  // every stack the program meets.
  constinit static Run run;
  if (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0') run.program_name = argv[0];
  textio::start_streams();
  const std::span<char* const> command_words{argv + (argc > 0 ? 1 : 0),
                                             static_cast<std::size_t>(argc > 0 ? argc - 1 : 0)};
  // The version alone, before the banner, and nothing else looked at.
  for (const char* word : command_words) {
    if (std::strcmp(word, version_word) == 0) {
      textio::write_text(textio::standard_output(), version_line);
      return status_done;
    }
  }
  textio::write_text(textio::standard_output(), banner);

  // "ZOLKOPT" first, then the command line, whose switches win.
  if (apply_option_variable(run, environment) == options::ParseOutcome::help) show_usage();
  if (parse_or_refuse(run, command_words, Source::command_line) == options::ParseOutcome::help) show_usage();

  run.document = &chosen_document(run);
  std::strncpy(run.chosen_title, run.document->title, sizeof run.chosen_title - 1);
  build_paths(run.settings.manual_directory.data(), run.document->file_name, run.input_path, run.output_path);
  find_files(run);
  textio::TextStream* input = textio::open_for_reading_in(run.directory.handle, run.native_input_name.data());
  if (input == nullptr) fail(run, status_file_error, input_not_found, Concern::manual);
  if (!textio::file_state(*input, run.manual_state)) fail(run, status_file_error, cannot_read, Concern::manual);
  textio::TextStream& output = create_output(run);
  // After the copy's descriptor: a tight limit of descriptors costs the watch, never the copy.
  textio::FileWatch manual_watch = textio::watch_file(*input, run.directory.path.data(), run.native_input_name.data());

  textio::write_text(textio::standard_output(), run.chosen_title);
  textio::write_text(textio::standard_output(), processing);
  // Under /U the headings hold the title in UTF-8; the messages name it in
  // Shift_JIS all the same.
  const char* pass_title = run.settings.utf8_manual ? run.document->utf8_title : run.chosen_title;
  const pagination::PassResult result = pagination::run_form_feed_pass(*input, output, pass_title, run.settings);
  if (textio::stream_failed(*input)) {
    fail(run, status_file_error, cannot_read, Concern::manual, textio::stream_error(*input));
  }
  // Rewritten, cut short or added to while it was read, the manual is not
  // what was copied. (Renamed over, it is still the file the run opened.)
  textio::FileState after_the_pass;
  if (!textio::file_state(*input, after_the_pass)) fail(run, status_file_error, cannot_read, Concern::manual);
  textio::end_watch(manual_watch, after_the_pass);
  if (!textio::unchanged(run.manual_state, after_the_pass)) {
    fail(run, status_file_error, cannot_read, Concern::changed_manual);
  }
  // All of the manual has been read: a failed close of it loses nothing.
  textio::close_stream(*input);
  publish_output(run);
  print_path(textio::standard_output(), run.output_path, completed);
  tell_what_was_done(run, result);
  return status_done;
}

#if defined(_WIN32)
int run_as_launched(int, char**) {
  // Windows hands over the command line as one text. It holds at most 32767
  // characters, so at most 16384 words.
  static char command_line[32768];
  static char* command_words[16385];
  std::strncpy(command_line, ::GetCommandLineA(), sizeof command_line - 1);
  char* cursor = command_line;
  const std::size_t count =
      options::split_command_line(cursor, {command_words, sizeof command_words / sizeof *command_words - 1});
  return run(static_cast<int>(count), command_words, _environ);
}
#else
int run_as_launched(int argc, char** argv) { return run(argc, argv, environ); }
#endif

}  // namespace driver
