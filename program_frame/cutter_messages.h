// The cutter's words, beside the other programs' message texts: its help,
// its usage line and its messages. The Japanese ones are Shift_JIS bytes,
// written unchanged whatever the locale (each says in a comment what it
// reads as); the help and the progress lines are ASCII.
#ifndef VORINDAL_PROGRAM_FRAME_CUTTER_MESSAGES_H
#define VORINDAL_PROGRAM_FRAME_CUTTER_MESSAGES_H

#include <cstddef>

constexpr char kUsageFormat[] = "Usage: %s [d88file]\n";
constexpr char kHelpText[] =
    "Cuts the ten data blocks INIT, OPMDRV and MUS00 to MUS07 out of a D88\n"
    "image of the Vorindal (X1) disk labelled TEN and writes them as raw files\n"
    "into the current directory. The disk is recognised by its boot sector, on\n"
    "the first disk of the image that carries it; any other image is left alone.\n";
// Then the formats the door reads, in the table's words, and the rest.
constexpr std::size_t kHelpWidth = 75;
constexpr char kHelpTextAfterFormats[] =
    "An image named - is standard input; input that cannot be positioned, such\n"
    "as a pipe, is read whole first (up to 256 MiB). -- ends the options, so\n"
    "that `vorindal-cut -- -x.d88` cuts -x.d88; a file called -, -h or -V is\n"
    "named as ./-, ./-h or ./-V.\n"
    "\n"
    "Options:\n"
    "  -h, --help     this text\n"
    "  -V, --version  the version\n"
    "\n"
    "Exit status:\n"
    "  0  all ten blocks cut in full, or the image is not that disk\n"
    "  1  wrong arguments, an image cannot be opened or read, the reads are\n"
    "     not of one disk, or this text could not be written\n"
    "  2  the disk was recognised, but some block is missing, only partly\n"
    "     readable, holds a sector the dump marks as unreadable, or could not\n"
    "     be written, or standard output could not be written\n";
// ファイルをオープンできません.
constexpr char kCannotOpenMessage[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1"
    ".\n";
// %s: ファイルをオープンできません（%s）. Of one of several reads: which,
// and why (the system's words, or the door's, in ASCII).
constexpr char kCannotOpenReadFormat[] =
    "%s: \x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB\x82\xDC\x82\xB9"
    "\x82\xF1\x81\x69%s\x81\x6A.\n";
// Vorindal(X1)の「ディスク天」を認識しました.
constexpr char kRecognisedMessage[] =
    "Vorindal(X1)\x82\xCC\x81\x75\x83\x66\x83\x42\x83\x58\x83\x4E\x93\x56\x81\x76\x82\xF0\x94\x46\x8E\xAF\x82\xB5\x82"
    "\xDC\x82\xB5\x82\xBD.\n";
constexpr char kProgressFormat[] = "cutting ... %s\n";
// %s: why it cannot be read, in plain ASCII.
constexpr char kReasonFormat[] = "%s: %s\n";
// %s: セクタを読み込めません.
constexpr char kCannotReadFormat[] =
    "%s: \x83\x5A\x83\x4E\x83\x5E\x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1.\n";
// %s: %dバイト中%dバイトしか読めませんでした.
constexpr char kPartialReadFormat[] =
    "%s: %d\x83\x6F\x83\x43\x83\x67\x92\x86%d\x83\x6F\x83\x43\x83\x67\x82\xB5\x82\xA9\x93\xC7\x82\xDF\x82\xDC\x82\xB9"
    "\x82\xF1\x82\xC5\x82\xB5\x82\xBD.\n";
// %s: イメージファイル自身には書き込みません.
constexpr char kImageItselfFormat[] =
    "%s: \x83\x43\x83\x81\x81\x5B\x83\x57\x83\x74\x83\x40\x83\x43\x83\x8B\x8E\xA9\x90\x67\x82\xC9\x82\xCD\x8F\x91\x82"
    "\xAB\x8D\x9E\x82\xDD\x82\xDC\x82\xB9\x82\xF1.\n";
// %s: ファイルを作成できません.
constexpr char kCannotCreateFormat[] =
    "%s: \x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1.\n";
// %s: 読み取りエラーが記録されたセクタがあります.
constexpr char kReadErrorFormat[] =
    "%s: \x93\xC7\x82\xDD\x8E\xE6\x82\xE8\x83\x47\x83\x89\x81\x5B\x82\xAA\x8B\x4C\x98\x5E\x82\xB3\x82\xEA\x82"
    "\xBD\x83\x5A\x83\x4E\x83\x5E\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7.\n";
// %s: ファイルに書き込めません.
constexpr char kCannotWriteFormat[] =
    "%s: \x83\x74\x83\x40\x83\x43\x83\x8B\x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1.\n";
// %s, %s: トラック%dのセクタ%d/%d/%d/%dが一致しません.
constexpr char kReadsDisagreeFormat[] =
    "%s, %s: \x83\x67\x83\x89\x83\x62\x83\x4E%d\x82\xCC\x83\x5A\x83\x4E\x83\x5E%d/%d/%d/%d\x82\xAA"
    "\x88\xEA\x92\x76\x82\xB5\x82\xDC\x82\xB9\x82\xF1.\n";
// %s, %s: 共に読めたセクタがありません.
constexpr char kReadsShareNothingFormat[] =
    "%s, %s: \x8B\xA4\x82\xC9\x93\xC7\x82\xDF\x82\xBD\x83\x5A\x83\x4E\x83\x5E\x82\xAA\x82\xA0\x82"
    "\xE8\x82\xDC\x82\xB9\x82\xF1.\n";
// %s: ディスクイメージではありません.
constexpr char kNotAnImageFormat[] =
    "%s: \x83\x66\x83\x42\x83\x58\x83\x4E\x83\x43\x83\x81\x81\x5B\x83\x57\x82\xC5\x82\xCD\x82\xA0\x82\xE8"
    "\x82\xDC\x82\xB9\x82\xF1.\n";
// 標準出力に書き込めません.
constexpr char kCannotWriteStdoutMessage[] =
    "\x95\x57\x8F\x80\x8F\x6F\x97\xCD\x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1.\n";

#endif  // VORINDAL_PROGRAM_FRAME_CUTTER_MESSAGES_H
