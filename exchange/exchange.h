// `ombrel export` and `ombrel import`: the card files to and from the
// files other programs read, without the screen.
//
//   ombrel [OPTIONS] export WHAT FILE [WHAT FILE]... [--format F]
//          [--skip-bad] [DIR/c] [DIR/s]
//   ombrel [OPTIONS] import WHAT FILE [WHAT FILE]... ...
//
// WHAT is --phone-book, --calendar, --dictation, --out-messages or
// --in-messages. The format comes from FILE's extension (.vcf vCard 4.0
// for the Phone Book, .ics iCalendar 2.0 for the Calendar, .csv for every
// card file); FILE "-" is standard output or input, with --format vcf,
// ics or csv. The card directory is the one the program would use (the
// same options and DOS-form arguments).
//
// The run opens the five card files as a start of the program does, with
// their locks (a copy of the program working on them refuses the run with
// its in-use message, status 2) and their recovery. An export reads every
// card (a periodic appointment once, not each occurrence). An import reads
// the whole file first and checks every item as a typed card is checked
// (dates in the canonical text, id codes unique); nothing changes when the
// input is not the format named, when an item is refused (unless
// --skip-bad: then the refused items are named and left out), or when the
// new cards would pass the 499 record slots of a card file or the 750
// index entries of all card files. The new cards are then inserted and
// left through the card screen's own field check (keys, sort order, Phone
// Book completion, periodic occurrences) exactly as if they were typed. If
// the check still refuses one, or the occurrences fill the index, the card
// files are put back as they were.
//
// WHAT --vdir DIR (the Phone Book and the Calendar) takes a vdir in place
// of FILE: see exchange/vdir.h for the map file, and export_vdir and
// import_read_vdir for what changes. import --delete removes the cards
// whose items the server deleted.
//
// Standard error gets a line per refused item and per cut field and, at
// the end, the summary "ombrel import: N cards read, R refused, C cut"
// (export: "written"). Status: 0 everything asked was done; 1 something
// was refused, cut or could not be read or written; 2 a usage error, card
// files in use or not to be opened.
#pragma once

// Whether `word` (the first argument after the long options) names the
// command.
bool exchange_command(const char* word);
// Runs it: argv[first] is "export" or "import". `cards` and `speech` are
// the --cards and --speech options, or nullptr. The program's records are
// reset already.
int exchange_main(int argc, char** argv, int first, const char* cards, const char* speech);
