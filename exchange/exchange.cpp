// The export and import command: see exchange/exchange.h.
#include "exchange/exchange.h"

#include <strings.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cardui/card_file_hooks.h"
#include "cardui/card_leave.h"
#include "cardui/card_operations.h"
#include "cards/card_file.h"
#include "cards/card_index.h"
#include "core/startup.h"
#include "core/system_error.h"
#include "exchange/card_item.h"
#include "exchange/csv.h"
#include "exchange/ical.h"
#include "exchange/vcard.h"
#include "exchange/vdir.h"
#include "system/dos.h"

namespace {
// Runs the export and import commands. exchange_main reads the options, checks the jobs' formats
// and only then opens the card files. An export turns the live cards into items and writes them to
// one file, or brings a vdir up to date against its map file. An import first reads and checks its
// jobs without touching a card, tests the limits and copies the card files into memory; after that
// it updates, removes and inserts cards, and a failure reported on the way puts the copies back.
// The hashes in the map entries tell whether the card or its file changed since the last run.
constexpr std::size_t kInputMax = 64u << 20;  // bytes of one file read

enum class Format { kNone, kCsv, kVcard, kIcal };

// One WHAT with its FILE. `file` points into argv and is not owned, so a Job must not outlive the
// arguments.
struct Job {
  CardFileCode code = 0;
  const char* file = nullptr;  // the file, or the vdir's directory
  bool vdir = false;
};

// `error` holds the first usage error found, and later ones do not replace it. `dos_arguments`
// collects what is not an option, to be handed to the program's own argument reader.
struct Options {
  bool export_ = false;
  std::vector<Job> jobs;
  Format format = Format::kNone;
  bool skip_bad = false;
  bool delete_ = false;  // import --delete: cards whose items the server deleted go
  bool help = false;
  std::vector<char*> dos_arguments;
  std::string error;
};

// `cut` counts cards, not fields: a card with three shortened fields adds one. `failed` and
// `refused` both lead to exit status 1.
struct Totals {
  int done = 0;
  int refused = 0;
  int cut = 0;
  bool failed = false;
};

struct What {
  const char* option;
  CardFileCode code;
};
constexpr What kWhat[] = {{"--phone-book", kPhoneBook},
                          {"--calendar", kCalendar},
                          {"--dictation", kDictation},
                          {"--out-messages", kOutMessages},
                          {"--in-messages", kInMessages}};

void print_help(const char* word) {
  // One text serves both commands. The arguments after the format string fill its %s places in
  // order, so a place added or moved in the text needs the same change in the list.
  bool ex = std::strcmp(word, "export") == 0;
  std::printf(
      "Usage: ombrel [--cards DIR] %s WHAT FILE [WHAT FILE]... [--format FORMAT]%s [DIR/c] [DIR/s]\n"
      "%s\n\n"
      "  WHAT is one of\n"
      "    --phone-book      FILE.vcf (vCard 4.0) or FILE.csv\n"
      "    --calendar        FILE.ics (iCalendar 2.0) or FILE.csv\n"
      "    --dictation, --out-messages, --in-messages\n"
      "                      FILE.csv\n"
      "  FILE -             standard %s; --format vcf, ics or csv says which\n"
      "  --format FORMAT    the format, whatever the file's name\n"
      "  --phone-book --vdir DIR, --calendar --vdir DIR\n"
      "                     a vdir (one file per card, as vdirsyncer syncs it) in\n"
      "                     place of FILE; phbook.uid and calndr.uid beside the card\n"
      "                     files keep each card's UID\n"
      "%s"
      "  --cards DIR, DIR/c the card file directory, as for the program\n\n"
      "The card files are opened as the program opens them and are refused\n"
      "while another Ombrel works on them (status 2). A summary line goes to\n"
      "standard error at the end. Status 0 when everything asked was done, 1\n"
      "when a card was refused or a file could not be %s, 2 for a usage\n"
      "error or card files that cannot be opened.\n",
      word, ex ? "" : " [--skip-bad]",
      ex ? "Writes the cards of card files to files other programs read."
         : "Adds the cards of files other programs wrote to card files, each\n"
           "checked as a card typed on the card screen. Nothing changes unless\n"
           "every card can be added (see --skip-bad) within the card files' limits.",
      ex ? "output" : "input",
      ex ? "" : "  --skip-bad         leave out the cards that are refused, and add the others\n"
                "  --delete           a vdir's cards whose items the server deleted are removed\n",
      ex ? "written" : "read");
}

Format format_of(const char* file) {
  const char* dot = std::strrchr(file, '.');
  // A dot in a directory name is no extension: for "cards.d/list" the last dot is followed by a
  // slash, and the format stays unknown.
  if (dot == nullptr || std::strchr(dot, '/') != nullptr) return Format::kNone;
  if (strcasecmp(dot, ".csv") == 0) return Format::kCsv;
  if (strcasecmp(dot, ".vcf") == 0 || strcasecmp(dot, ".vcard") == 0) return Format::kVcard;
  if (strcasecmp(dot, ".ics") == 0 || strcasecmp(dot, ".ical") == 0) return Format::kIcal;
  return Format::kNone;
}

// Unlike the extensions, these names must match in case and come without the dot.
Format format_named(const char* name) {
  if (std::strcmp(name, "csv") == 0) return Format::kCsv;
  if (std::strcmp(name, "vcf") == 0 || std::strcmp(name, "vcard") == 0) return Format::kVcard;
  if (std::strcmp(name, "ics") == 0 || std::strcmp(name, "ical") == 0) return Format::kIcal;
  return Format::kNone;
}

Options read_options(int argc, char** argv, int first) {
  Options o;
  o.export_ = std::strcmp(argv[first], "export") == 0;
  for (int i = first + 1; i < argc; ++i) {
    const char* a = argv[i];
    bool what = false;
    for (const What& w : kWhat) {
      if (std::strcmp(a, w.option) != 0) continue;
      what = true;
      // --vdir counts only right after its WHAT; the index then steps over it, so that the next
      // argument is taken as the directory.
      const bool vdir = i + 1 < argc && std::strcmp(argv[i + 1], "--vdir") == 0;
      if (vdir) ++i;
      if (i + 1 >= argc) {
        if (o.error.empty()) o.error = std::string(a) + (vdir ? " --vdir needs a value: the directory" : " needs a value: the file");
      } else {
        // The value is taken whatever it looks like, so "-" for standard input, or a name
        // beginning with a dash, is not read as an option.
        o.jobs.push_back(Job{w.code, argv[++i], vdir});
      }
    }
    if (what) continue;
    if (std::strcmp(a, "--help") == 0) {
      o.help = true;
    } else if (std::strcmp(a, "--skip-bad") == 0 && !o.export_) {
      o.skip_bad = true;
    } else if (std::strcmp(a, "--delete") == 0 && !o.export_) {
      o.delete_ = true;
    } else if (std::strcmp(a, "--format") == 0 || std::strncmp(a, "--format=", 9) == 0) {
      // Handles both spellings. For "--format" alone a[8] is the terminating zero, so the next
      // argument is used; when there is none, the empty string fails format_named and gives the
      // error.
      const char* value = a[8] == '=' ? a + 9 : i + 1 < argc ? argv[++i] : "";
      o.format = format_named(value);
      if (o.format == Format::kNone && o.error.empty()) o.error = "--format needs vcf, ics or csv";
    } else if (std::strncmp(a, "--", 2) == 0) {
      if (o.error.empty()) o.error = std::string("unknown option '") + a + "'";
    } else {
      // Pushed from argv rather than through `a`, because the argument reader takes non-const
      // pointers.
      o.dos_arguments.push_back(argv[i]);
    }
  }
  if (o.error.empty() && !o.help && o.jobs.empty()) o.error = "nothing to do: name a card file and its file";
  return o;
}

// The format of a job, or kNone with the reason in `why`.
Format job_format(const Options& o, const Job& job, std::string& why) {
  // A vdir's format follows from its card file alone; --format is not consulted.
  if (job.vdir) {
    if (job.code == kPhoneBook) return Format::kVcard;
    if (job.code == kCalendar) return Format::kIcal;
    why = "a vdir is for the Phone Book or the Calendar";
    return Format::kNone;
  }
  // An explicit --format wins over the extension, and standard input has no name to judge by.
  Format f = std::strcmp(job.file, "-") == 0 ? o.format : (o.format != Format::kNone ? o.format : format_of(job.file));
  if (f == Format::kNone) {
    why = std::strcmp(job.file, "-") == 0 ? "FILE - needs --format vcf, ics or csv"
                                          : std::string("'") + job.file + "': the name ends in none of .vcf, .ics, .csv";
    return f;
  }
  // `why` must be empty on entry: the return below reads it to tell whether one of these two tests
  // failed.
  if (f == Format::kVcard && job.code != kPhoneBook) why = "vCard is for the Phone Book";
  if (f == Format::kIcal && job.code != kCalendar) why = "iCalendar is for the Calendar";
  return why.empty() ? f : Format::kNone;
}

// Whole file into `out`; false with errno's text in `why`.
bool read_input(const char* file, std::string& out, std::string& why) {
  FILE* f = std::strcmp(file, "-") == 0 ? stdin : std::fopen(file, "rb");
  if (f == nullptr) {
    why = std::strerror(errno);
    return false;
  }
  char buffer[65536];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
    out.append(buffer, n);
    // Tested after each block, so an endless standard input stops soon after the limit. Exactly 64
    // MiB still passes.
    if (out.size() > kInputMax) {
      why = "larger than 64 MiB";
      if (f != stdin) std::fclose(f);
      return false;
    }
  }
  bool ok = !std::ferror(f);
  // The text is fetched before fclose, which may change errno.
  if (!ok) why = std::strerror(errno);
  if (f != stdin) std::fclose(f);
  return ok;
}

bool write_output(const char* file, const std::string& text, std::string& why) {
  FILE* f = std::strcmp(file, "-") == 0 ? stdout : std::fopen(file, "wb");
  if (f == nullptr) {
    why = std::strerror(errno);
    return false;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // The flush or close stands first, so it runs even after a short write and the file is not left
  // open. Its result counts, because buffered data may fail to reach the disk only here.
  ok = (f == stdout ? std::fflush(f) == 0 : std::fclose(f) == 0) && ok;
  if (!ok) why = std::strerror(errno);
  return ok;
}

// A card of the active list: its record slot and its text.
struct LiveCard {
  int slot = 0;
  int position = 0;  // in the active list (a periodic appointment's first)
  CardText text{};
};

// The cards of a card file in display order; a periodic appointment once.
std::vector<LiveCard> live_cards(CardFileCode code) {
  // Selects the card file first; the index calls and card_read below work on that file.
  CardFile& file = *card_file_select(code);
  std::vector<LiveCard> cards;
  std::vector<bool> seen(kMaxRecordSlots, false);
  const int n = card_count(code);
  for (int i = 0; i < n; ++i) {
    const IndexEntry& e = index_at(code, i);
    const int record = entry_record(e);
    // A periodic appointment has several index entries with the same record, and only the first is
    // taken. The bound keeps the lookup inside the vector.
    if (record < kMaxRecordSlots) {
      if (seen[static_cast<std::size_t>(record)]) continue;
      seen[static_cast<std::size_t>(record)] = true;
    }
    LiveCard card;
    card.slot = record;
    card.position = i;
    card_read(file, e, 0, kCardTextSize, card.text.data());
    cards.push_back(card);
  }
  return cards;
}

std::vector<CardItem> cards_of(CardFileCode code) {
  std::vector<CardItem> items;
  for (const LiveCard& card : live_cards(code)) items.push_back(card_item_from_text(code, card.text));
  return items;
}

// Hashes the whole raw card text, blanks included, so every column counts as part of the card's
// state.
std::uint64_t card_hash(const CardText& text) {
  return vdir_hash(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
}

// The card of slot `slot` among `cards`, or nullptr.
const LiveCard* card_at_slot(const std::vector<LiveCard>& cards, int slot) {
  for (const LiveCard& c : cards) {
    if (c.slot == slot) return &c;
  }
  return nullptr;
}

// The host directory of the card files (where the map files lie): the
// directory of the open Phone Book file.
std::string card_directory() {
  // Asks the kernel for the path behind the open descriptor, through Linux's /proc.
  const int fd = dos_host_fd(g_card_files.file[0].handle);
  char link[64], target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = fd < 0 ? -1 : ::readlink(link, target, sizeof target - 1);
  // readlink adds no terminating zero, so the length it returns builds the string. A failure falls
  // back to the current directory.
  if (n <= 0) return ".";
  std::string path(target, static_cast<std::size_t>(n));
  std::size_t slash = path.rfind('/');
  // A file directly in the root has its only slash at 0, and cutting there would leave an empty
  // path.
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string map_path(CardFileCode code) {
  return card_directory() + (code == kPhoneBook ? "/phbook.uid" : "/calndr.uid");
}

const char* vdir_extension(CardFileCode code) { return code == kPhoneBook ? ".vcf" : ".ics"; }

// Takes the item by value, so setting the UID does not reach the caller's copy. The text is a
// complete file with a single card, as a vdir wants it.
std::string item_text(CardFileCode code, CardItem item, const std::string& uid) {
  item.uid = uid;
  std::vector<CardItem> one{item};
  return code == kPhoneBook ? vcard_write(one) : ical_write(one);
}

// The card's name for messages: its first field.
std::string card_label(CardFileCode code, const CardText& text) {
  CardItem item = card_item_from_text(code, text);
  // In the Calendar field 0 is the date, so the description names the card instead.
  std::string label = code == kCalendar ? item.field[static_cast<std::size_t>(exchange_field_index(code, "description"))]
                                        : item.field[0];
  return "'" + label + "'";
}

std::string format_items(Format f, CardFileCode code, const std::vector<CardItem>& items) {
  switch (f) {
    case Format::kCsv: return csv_write(code, items);
    case Format::kVcard: return vcard_write(items);
    case Format::kIcal: return ical_write(items);
    default: return std::string();
  }
}

ExchangeRead parse_items(Format f, CardFileCode code, const std::string& text) {
  switch (f) {
    case Format::kCsv: return csv_read(code, text);
    case Format::kVcard: return vcard_read(text);
    case Format::kIcal: return ical_read(text);
    default: {
      ExchangeRead r;
      r.error_line = 1;
      r.error = "format not read";
      return r;
    }
  }
}

void export_vdir(const Job& job, Totals& totals);

void export_job(const Options& o, const Job& job, Totals& totals) {
  if (job.vdir) {
    export_vdir(job, totals);
    return;
  }
  std::string why;
  // The result cannot be kNone here: exchange_main has already run the same test on the jobs and
  // stops before any card file is opened.
  Format f = job_format(o, job, why);
  std::vector<CardItem> items = cards_of(job.code);
  std::string text = format_items(f, job.code, items);
  if (!write_output(job.file, text, why)) {
    std::fprintf(stderr, "ombrel: cannot write '%s': %s\n", job.file, why.c_str());
    totals.failed = true;
    return;
  }
  totals.done += static_cast<int>(items.size());
}

// An export into a vdir: a card whose text changed since its last export
// (or that has no file yet) is written; one that is unchanged is left
// alone; a card that is gone has its file removed. A card changed here
// whose file was changed on the server too goes out under a new UID, and
// the server's item stays for the next import: both are kept.
void export_vdir(const Job& job, Totals& totals) {
  const std::string dir = job.file;
  const std::string path = map_path(job.code);
  std::string why;
  std::vector<VdirEntry> entries;
  // An unreadable map ends the job. Going on with an empty one would give all cards new UIDs and
  // write them out a second time.
  if (!vdir_map_read(path, entries, why)) {
    std::fprintf(stderr, "ombrel: %s: %s\n", path.c_str(), why.c_str());
    totals.failed = true;
    return;
  }
  // Makes the last directory of the path only; one that already exists is fine.
  if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "ombrel: cannot make the vdir '%s': %s\n", dir.c_str(), std::strerror(errno));
    totals.failed = true;
    return;
  }
  const std::vector<LiveCard> cards = live_cards(job.code);
  // The new map is built up here and written at the end. An entry that is not pushed is forgotten,
  // and its file, if it still exists, counts as new at the next import.
  std::vector<VdirEntry> next;
  int written = 0, unchanged = 0, removed = 0, conflicts = 0;
  auto write_card = [&](const LiveCard& card, VdirEntry e) {
    const std::string text = item_text(job.code, card_item_from_text(job.code, card.text), e.uid);
    if (!vdir_write_file(dir, e.file, text, why)) {
      std::fprintf(stderr, "ombrel: cannot write '%s/%s': %s\n", dir.c_str(), e.file.c_str(), why.c_str());
      totals.failed = true;
      return;
    }
    // Both hashes are taken from what was just written, so the next run sees card and file as
    // unchanged until one of them is edited.
    e.slot = card.slot;
    e.card_hash = card_hash(card.text);
    e.file_hash = vdir_hash(text);
    next.push_back(std::move(e));
    ++written;
    ++totals.done;
  };
  auto fresh = []() {
    VdirEntry e;
    e.uid = vdir_new_uid();
    return e;
  };
  const char* ext = vdir_extension(job.code);
  // Marks the entries claimed by a live card; the ones left over belong to cards that are gone.
  std::vector<bool> used(entries.size(), false);
  for (std::size_t c = 0; c < cards.size(); ++c) {
    const LiveCard& card = cards[c];
    if (c % 100 == 99) std::fprintf(stderr, "ombrel export: %zu of %zu cards\n", c + 1, cards.size());
    std::size_t k = 0;
    while (k < entries.size() && (used[k] || entries[k].slot != card.slot)) ++k;
    // No entry for this slot: the card was never exported, or its link was dropped after a
    // conflict. It gets a new UID, which also names its file.
    if (k == entries.size()) {
      VdirEntry e = fresh();
      e.file = e.uid + ext;
      write_card(card, e);
      continue;
    }
    used[k] = true;
    const VdirEntry& e = entries[k];
    std::string on_disk;
    const bool exists = vdir_read_file(dir, e.file, on_disk, why);
    // Two independent questions: `here` asks whether the card differs from its last export,
    // `there` whether the file does. A missing file counts as neither changed nor present.
    const bool here = card_hash(card.text) != e.card_hash;
    const bool there = exists && vdir_hash(on_disk) != e.file_hash;
    // The old file hash stays in the entry on purpose: if only the file changed, the next import
    // still sees the difference and takes it as an update.
    if (!here && exists) {
      next.push_back(e);  // unchanged, or changed on the server only: the import takes it
      ++unchanged;
    } else if (here && there) {
      // The old entry is not carried over, so the server's file loses its link to this card and
      // comes in as a new item.
      VdirEntry split = fresh();
      split.file = split.uid + ext;
      std::fprintf(stderr,
                   "ombrel: conflict: the card %s changed here and its item %s on the server: both kept (the card "
                   "as %s, the server's item comes in at the next import)\n",
                   card_label(job.code, card.text).c_str(), e.file.c_str(), split.file.c_str());
      ++conflicts;
      write_card(card, split);
    } else {
      // The card alone changed, or its file is missing. It is written under its old name and UID,
      // so the server sees the same item.
      write_card(card, e);
    }
  }
  // These entries have no live card. Among them are the ones an import marked with slot -1 because
  // the card was removed here.
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (used[k]) continue;
    const VdirEntry& e = entries[k];
    std::string on_disk;
    if (!vdir_read_file(dir, e.file, on_disk, why)) continue;  // gone on both sides
    // The file is removed only when it is still as the map last recorded it; otherwise an edit
    // made on the server would be lost.
    if (vdir_hash(on_disk) != e.file_hash) {
      std::fprintf(stderr,
                   "ombrel: conflict: the card of %s was removed here and its item changed on the server: the "
                   "item is kept and comes in at the next import\n",
                   e.file.c_str());
      ++conflicts;
      continue;
    }
    if (::unlink((dir + "/" + e.file).c_str()) != 0) {
      std::fprintf(stderr, "ombrel: cannot remove '%s/%s': %s\n", dir.c_str(), e.file.c_str(), std::strerror(errno));
      totals.failed = true;
      // Keeping the entry lets the next export try the removal again; without it the file would
      // come back as a new card.
      next.push_back(e);
      continue;
    }
    ++removed;
  }
  // Written last, once the files are in place, since its entries describe their contents.
  if (!vdir_map_write(path, next, why)) {
    std::fprintf(stderr, "ombrel: cannot write '%s': %s\n", path.c_str(), why.c_str());
    totals.failed = true;
  }
  std::fprintf(stderr, "ombrel export: %s: %d written, %d unchanged, %d removed, %d conflicts\n", dir.c_str(),
               written, unchanged, removed, conflicts);
}

// An item ready to go in: its card text, or why it is refused.
struct Prepared {
  CardText text{};
  bool refused = false;
};

std::string item_name(const Job& job, const CardItem& item) {
  return std::string(job.file) + ":" + std::to_string(item.line);
}

// Checks an item as the field check will: dates must be understood; an id
// code must not be another name's (among the cards and the items before).
bool check_item(const Job& job, const CardItem& item, const std::vector<CardItem>& accepted, std::string& why,
                int own_slot = -1) {
  // A blank date is allowed. A date field with text but no valid value is refused here, where the
  // message can still quote what was typed.
  std::span<const ExchangeField> fields = exchange_fields(job.code);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].kind != FieldKind::kDate || item.field[i].empty()) continue;
    if (!date_valid(item.date[i])) {
      why = std::string("the ") + fields[i].name + " '" + item.field[i] + "' is not a date or time the cards understand";
      return false;
    }
  }
  // The other card files have no id code check, so for them the dates decide alone.
  if (job.code != kPhoneBook && job.code != kDictation) return true;
  const int id = exchange_field_index(job.code, "id_code");
  const int name = exchange_field_index(job.code, "name");
  // Letters become the digits of their telephone keys first, so a code typed in letters and the
  // same code typed in digits give one key. The field mark is appended to end the code for
  // idcode_key.
  auto key_of = [](const std::string& s) {
    std::string t = s;
    for (char& c : t) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) c = keypad_digit(static_cast<std::uint8_t>(c));
    }
    t.push_back(static_cast<char>(kFieldMark));
    return idcode_key(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()));
  };
  // Cut or padded to kNameFieldLength first, so a short name compares equal to the same name read
  // from a card's blank-filled columns.
  auto name_of = [](const std::string& s) {
    std::string t = s.substr(0, kNameFieldLength);
    t.resize(kNameFieldLength, ' ');
    char normalised[kNameFieldLength + 1];
    name_key(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()), normalised);
    return std::string(normalised);
  };
  const std::uint32_t key = key_of(item.field[static_cast<std::size_t>(id)]);
  // Any number of cards may go without an id code.
  if (key == kIdBlank) return true;
  const std::string own = name_of(item.field[static_cast<std::size_t>(name)]);
  CardFile& file = *card_file_select(job.code);
  const int n = card_count(job.code);
  for (int i = 0; i < n; ++i) {
    const IndexEntry& e = index_at(job.code, i);
    // The key in the index spares reading most cards. The card in own_slot is skipped, since an
    // update must not clash with its own old text; -1 skips none.
    if (e.key2 != key || entry_record(e) == own_slot) continue;
    CardText text;
    card_read(file, e, 0, kCardTextSize, text.data());
    // Two cards may share an id code when their normalised names agree, so the name decides here.
    if (name_of(card_item_from_text(job.code, text).field[static_cast<std::size_t>(name)]) != own) {
      why = "the id code '" + item.field[static_cast<std::size_t>(id)] + "' is another card's";
      return false;
    }
  }
  for (const CardItem& other : accepted) {
    if (key_of(other.field[static_cast<std::size_t>(id)]) == key &&
        name_of(other.field[static_cast<std::size_t>(name)]) != own) {
      why = "the id code '" + item.field[static_cast<std::size_t>(id)] + "' is the card's of line " +
            std::to_string(other.line);
      return false;
    }
  }
  return true;
}

// Whole files are kept in memory, so the copies last only as long as the import.
struct Backup {
  std::vector<std::string> bytes;  // per card file, as found on disk
};

// The bytes of the five open card files as they were found (the header
// before the opening wrote its state word).
bool backup_take(Backup& b) {
  b.bytes.assign(kCardFileCount, std::string());
  for (int i = 0; i < kCardFileCount; ++i) {
    CardFile& file = g_card_files.file[static_cast<std::size_t>(i)];
    int fd = dos_host_fd(file.handle);
    if (fd < 0) return false;
    std::string& out = b.bytes[static_cast<std::size_t>(i)];
    char buffer[65536];
    off_t at = 0;
    for (;;) {
      // pread takes its own position and leaves the descriptor's offset alone, which the card file
      // code goes on using.
      ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
      if (n < 0) return false;
      if (n == 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
    const FoundFile& found = g_card_files.found[static_cast<std::size_t>(i)];
    if (found.kind == FoundFile::Kind::kRead) {
      // Only the first found.length bytes are replaced, and no more than the file holds.
      out.replace(0, std::min(out.size(), static_cast<std::size_t>(found.length)),
                  reinterpret_cast<const char*>(found.header.data()), static_cast<std::size_t>(found.length));
    }
  }
  return true;
}

// Puts every card file back as the backup holds it and closes them
// without a flush.
void backup_restore(const Backup& b) {
  for (int i = 0; i < kCardFileCount; ++i) {
    CardFile& file = g_card_files.file[static_cast<std::size_t>(i)];
    int fd = dos_host_fd(file.handle);
    if (fd < 0) continue;
    const std::string& bytes = b.bytes[static_cast<std::size_t>(i)];
    // A short write counts as failure. The truncation matters because an import may have
    // lengthened the file, and fsync asks for the old bytes on disk before the message says so.
    bool ok = ::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
              ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && ::fsync(fd) == 0;
    if (!ok) std::fprintf(stderr, "ombrel: could not put %s back: %s\n", file.file_name, std::strerror(errno));
    managed_close(file.handle);
    // Handle and open flag are cleared together, because exchange_main still calls
    // card_file_select(kSelectCloseAll) after a restore.
    file.handle = -1;
    g_card_files.open[static_cast<std::size_t>(i)] = false;
  }
}

// What an import from a vdir does besides adding its new items.
struct VdirUpdate {
  int slot = 0;
  CardItem item;
  VdirEntry entry;  // its map entry once the card has its new text
};

// What the import decided while reading, carried out later by exchange_main. Until then no card or
// map file has changed, so a plan can be dropped without undoing anything.
struct VdirPlan {
  std::string map_path;
  std::vector<VdirEntry> keep;       // map entries that stay as they are
  std::vector<VdirUpdate> updates;   // cards that take their server item's text
  std::vector<int> removals;         // slots of cards the server deleted (--delete)
  // Runs parallel to ImportJob::items: entry n belongs to item n.
  std::vector<VdirEntry> inserted;   // per new item: its entry, slot set when inserted
};

struct ImportJob {
  Job job;
  std::vector<CardItem> items;  // the items to add
  std::vector<std::string> where;  // vdir items: "DIR/FILE:LINE" of each
  VdirPlan vdir;
};

// Reads and checks one file; false when the whole import must stop.
bool import_read(const Options& o, const Job& job, ImportJob& out, Totals& totals) {
  std::string why;
  Format f = job_format(o, job, why);
  std::string text;
  if (!read_input(job.file, text, why)) {
    std::fprintf(stderr, "ombrel: cannot read '%s': %s\n", job.file, why.c_str());
    return false;
  }
  ExchangeRead r = parse_items(f, job.code, text);
  // A broken file stops the import even with --skip-bad, which covers refused cards but not text
  // that cannot be read as the format.
  if (r.error_line > 0) {
    std::fprintf(stderr, "ombrel: %s:%d: not a %s file of the %s: %s\n", job.file, r.error_line,
                 f == Format::kCsv ? "CSV" : f == Format::kVcard ? "vCard" : "iCalendar",
                 kCardDisplayNames[static_cast<std::size_t>(card_code_index(job.code))], r.error.c_str());
    return false;
  }
  for (const std::string& w : r.warnings) std::fprintf(stderr, "ombrel: %s: warning: %s\n", job.file, w.c_str());
  out.job = job;
  bool all = true;
  // Each item is checked against the cards and against the accepted items before it, so of two
  // clashing items in one file the first one stays.
  for (CardItem& item : r.items) {
    if (!check_item(job, item, out.items, why)) {
      std::fprintf(stderr, "ombrel: %s: refused: %s\n", item_name(job, item).c_str(), why.c_str());
      ++totals.refused;
      all = false;
      continue;
    }
    CardText card;
    CutReport cut;
    // The card text is built only to learn which fields are cut, in time to warn; the text that
    // goes in is made again by leave_with_item.
    card_text_from_item(item, card, cut);
    for (const std::string& field : cut.fields) {
      std::fprintf(stderr, "ombrel: %s: warning: the %s is cut to the card's width\n", item_name(job, item).c_str(),
                   field.c_str());
    }
    if (!cut.fields.empty()) ++totals.cut;
    out.items.push_back(std::move(item));
  }
  // Without --skip-bad one refused card stops the whole import, but only after the loop has named
  // every refusal in the file.
  return all || o.skip_bad;
}

// Reads a vdir against its map: an item whose file is as Ombrel left it
// is unchanged; a changed file whose card is unchanged is an update of the
// card; changed on both sides a conflict (the item comes in as a new card,
// the card keeps its text and goes out under a new UID); a file not in
// the map a new card; a mapped file gone from the vdir a deletion on the
// server (the card goes with --delete, else it is named and kept).
bool import_read_vdir(const Options& o, const Job& job, ImportJob& out, Totals& totals) {
  out.job = job;
  VdirPlan& plan = out.vdir;
  plan.map_path = map_path(job.code);
  const std::string dir = job.file;
  std::string why;
  std::vector<VdirEntry> entries;
  if (!vdir_map_read(plan.map_path, entries, why)) {
    std::fprintf(stderr, "ombrel: %s: %s\n", plan.map_path.c_str(), why.c_str());
    return false;
  }
  std::vector<std::string> names;
  int skipped = 0;
  if (!vdir_list(dir, vdir_extension(job.code), names, skipped, why)) {
    std::fprintf(stderr, "ombrel: cannot read the vdir '%s': %s\n", dir.c_str(), why.c_str());
    return false;
  }
  if (skipped > 0) {
    std::fprintf(stderr, "ombrel: %s: warning: %d file(s) left out (not plain files with plain names)\n", dir.c_str(),
                 skipped);
  }
  const std::vector<LiveCard> cards = live_cards(job.code);
  std::vector<bool> seen(entries.size(), false);
  std::vector<CardItem> accepted;  // for the id code check
  bool all = true;
  int changed = 0, added = 0, conflicts = 0, kept = 0;
  for (std::size_t n = 0; n < names.size(); ++n) {
    const std::string& name = names[n];
    if (n % 500 == 499) std::fprintf(stderr, "ombrel import: %zu of %zu items\n", n + 1, names.size());
    std::size_t k = 0;
    while (k < entries.size() && entries[k].file != name) ++k;
    const bool mapped = k < entries.size();
    // Set before the file is read, so a mapped file that proves unreadable is not mistaken for one
    // the server deleted.
    if (mapped) seen[k] = true;
    std::string text;
    const std::string place = dir + "/" + name;
    auto refuse = [&](const std::string& where, const std::string& reason) {
      std::fprintf(stderr, "ombrel: %s: refused: %s\n", where.c_str(), reason.c_str());
      ++totals.refused;
      all = false;
      // The entry keeps its old file hash, so the next import finds the file changed and tries it
      // again.
      if (mapped) plan.keep.push_back(entries[k]);  // not taken as a deletion
    };
    if (!vdir_read_file(dir, name, text, why)) {
      refuse(place, why);
      continue;
    }
    const std::uint64_t file_hash = vdir_hash(text);
    // No card means that the file is not in the map, or that its card has since been removed here.
    const LiveCard* card = mapped ? card_at_slot(cards, entries[k].slot) : nullptr;
    if (mapped && file_hash == entries[k].file_hash) {
      VdirEntry e = entries[k];
      // exchange_main leaves the -1 in the map; no live card matches it, so the next export treats
      // the entry as a removed card.
      if (card == nullptr) e.slot = -1;  // removed here: the next export removes the file
      plan.keep.push_back(e);
      continue;
    }
    ExchangeRead r = job.code == kPhoneBook ? vcard_read(text) : ical_read(text);
    if (r.error_line > 0) {
      refuse(place + ":" + std::to_string(r.error_line), r.error);
      continue;
    }
    // The map ties one file to one card, so a file with none or several cannot be tracked.
    if (r.items.size() != 1) {
      refuse(place, "holds " + std::to_string(r.items.size()) + " cards; an item of a vdir holds one");
      continue;
    }
    for (const std::string& w : r.warnings) std::fprintf(stderr, "ombrel: %s: warning: %s\n", place.c_str(), w.c_str());
    CardItem item = std::move(r.items[0]);
    const std::string where = place + ":" + std::to_string(item.line);
    // The server's text replaces the card's only if the card is still as last exported. Otherwise
    // the item goes on as a new card and no edit made here is overwritten.
    const bool update = card != nullptr && card_hash(card->text) == entries[k].card_hash;
    // Only an update passes its slot. A new item, a conflicting one included, is compared with all
    // the cards.
    if (!check_item(job, item, accepted, why, update ? card->slot : -1)) {
      refuse(where, why);
      continue;
    }
    CardText cut_text;
    CutReport cut;
    card_text_from_item(item, cut_text, cut);
    for (const std::string& field : cut.fields) {
      std::fprintf(stderr, "ombrel: %s: warning: the %s is cut to the card's width\n", where.c_str(), field.c_str());
    }
    if (!cut.fields.empty()) ++totals.cut;
    VdirEntry e;
    e.file = name;
    e.uid = item.uid;
    // The UID is kept in the map file, so an empty one, one over 255 bytes or one with control
    // characters is replaced by the file's name without its extension. Both extensions are 4
    // characters: "abc.vcf" gives "abc".
    bool plain_uid = !e.uid.empty() && e.uid.size() <= 255;
    for (char c : e.uid) plain_uid = plain_uid && static_cast<unsigned char>(c) >= 0x20 && c != 0x7f;
    if (!plain_uid) e.uid = name.substr(0, name.size() - 4);
    e.file_hash = file_hash;
    accepted.push_back(item);
    if (update) {
      plan.updates.push_back(VdirUpdate{card->slot, std::move(item), e});
      ++changed;
      continue;
    }
    if (card != nullptr) {
      std::fprintf(stderr,
                   "ombrel: conflict: the card %s changed here and its item %s on the server: both kept (the item "
                   "as a new card, the card goes out under a new UID at the next export)\n",
                   card_label(job.code, card->text).c_str(), name.c_str());
      ++conflicts;
    }
    out.items.push_back(std::move(accepted.back()));
    out.where.push_back(where);
    // Neither this entry nor, after a conflict, the old one has a slot for the existing card, so
    // that card is without an entry at the next export and goes out under a new UID.
    plan.inserted.push_back(e);
    ++added;
  }
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (seen[k]) continue;
    const LiveCard* card = card_at_slot(cards, entries[k].slot);
    // The entry is simply dropped: there is neither a card nor a file left to track.
    if (card == nullptr) continue;  // gone on both sides
    if (o.delete_) {
      plan.removals.push_back(card->slot);
    } else {
      std::fprintf(stderr, "ombrel: %s: the server deleted the card %s: kept (--delete removes it)\n",
                   entries[k].file.c_str(), card_label(job.code, card->text).c_str());
      // The entry stays, so the deletion is reported again by each import until the card goes or
      // --delete is given.
      plan.keep.push_back(entries[k]);
      ++kept;
    }
  }
  std::fprintf(stderr, "ombrel import: %s: %d new, %d changed, %zu removed, %d kept, %d conflicts\n", dir.c_str(), added,
               changed, plan.removals.size(), kept, conflicts);
  return all || o.skip_bad;
}

// The slots and entries the new cards take, against the card files' limits.
bool import_fits(const std::vector<ImportJob>& jobs) {
  int entries = 0;
  for (int i = 0; i < kCardFileCount; ++i) {
    // Codes go in pairs: the even one is the list of live cards of file i, the odd one after it
    // the removed cards.
    const CardFileCode code = static_cast<CardFileCode>(2 * i);
    int cards = 0;
    for (const ImportJob& j : jobs) {
      // Several jobs may feed the same card file, so their items are added up.
      if (j.job.code == code) cards += static_cast<int>(j.items.size());
    }
    entries += cards;
    const CardFile& file = g_card_files.file[static_cast<std::size_t>(i)];
    // Slots never used plus those of removed cards, which may be taken over: with 2 unused and 3
    // removed, 5 cards fit. Cards that --delete will remove are not counted, as they are still
    // live.
    const int free_slots = kMaxRecordSlots - file.slots + index_length(code + 1);
    if (cards > free_slots) {
      std::fprintf(stderr, "ombrel: %s: %s\n", kCardDisplayNames[static_cast<std::size_t>(i)], kInsertNoSlotMessage);
      return false;
    }
  }
  // A removed card whose slot is taken over gives up its entry too.
  if (entries > kIndexCapacity - g_index.count + 0) {
    int reclaimed = 0;
    for (int i = 0; i < kCardFileCount; ++i) reclaimed += index_length(2 * i + 1);
    // Counts one index entry per card. A periodic appointment can need more, which shows only when
    // it goes in; the backup covers that case.
    if (entries > kIndexCapacity - g_index.count + reclaimed) {
      std::fprintf(stderr, "ombrel: %s\n", kInsertIndexFullMessage);
      return false;
    }
  }
  return true;
}

// The position in the active list of the card in `slot`, or -1.
int position_of_slot(CardFileCode code, int slot) {
  const int n = card_count(code);
  for (int i = 0; i < n; ++i) {
    if (entry_record(index_at(code, i)) == slot) return i;
  }
  return -1;
}

// Puts the item's text into the front card and leaves it as a changed
// card, so it is checked, keyed and sorted as a typed one; 0, or the
// message of the failure.
const char* leave_with_item(CardFileCode code, CardFile& file, const CardItem& item) {
  CutReport cut;
  card_text_from_item(item, file.text, cut);
  // The buffer now holds the front card's new text, and these two marks tell card_leave which card
  // it belongs to and that it has changed. The caller must have set file.front.
  file.loaded = file.front;
  file.modified = 1;
  if (card_leave(file, kLeaveSilent) != 0) return "the card's own field check refused it";
  // Leaving a periodic appointment can add several entries, so the index is looked at again
  // afterwards. Reaching the capacity counts as a failure, and the caller undoes the import.
  if (code == kCalendar && g_index.count >= kIndexCapacity) return kInsertIndexFullMessage;
  return nullptr;
}

// Gives the card in `slot` the item's text and leaves it as a changed
// card; 0, or the message of the failure.
const char* update_card(CardFileCode code, int slot, const CardItem& item) {
  CardFile& file = *card_file_select(code);
  // Looked up anew for each update, because leaving the card before may have re-sorted the list.
  const int at = position_of_slot(code, slot);
  if (at < 0) return "the card is gone";
  file.front = static_cast<std::int16_t>(at);
  return leave_with_item(code, file, item);
}

// Removes the card in `slot` as the remove command does. A periodic
// appointment loses its occurrences one by one (each removal of one that
// has others takes that occurrence only), then its last entry removes the
// card itself.
void remove_card(CardFileCode code, int slot) {
  CardFile& file = *card_file_select(code);
  // Each round finds the slot's first entry again, as a removal shifts the list. The guard ends
  // the loop after as many rounds as the index could have entries.
  for (int guard = 0; guard <= kIndexCapacity; ++guard) {
    const int at = position_of_slot(code, slot);
    if (at < 0) return;
    file.front = static_cast<std::int16_t>(at);
    card_remove(file, true);
  }
}

// Inserts and leaves one card; 0, or the message of the failure. `slot`
// gets the record slot the card took.
const char* import_card(CardFileCode code, const CardItem& item, int* slot = nullptr) {
  CardFile& file = *card_file_select(code);
  file.front = 0;
  int inserted = card_insert(file);
  if (inserted == kInsertNoSlot) return kInsertNoSlotMessage;
  if (inserted == kInsertIndexFull) return kInsertIndexFullMessage;
  if (inserted == kInsertDiskFull) return kInsertDiskFullMessage;
  // Read before the card is left: the insertion has put the new card in front, but leaving it
  // sorts it in and may change its position. The slot stays the same.
  if (slot != nullptr) *slot = entry_record(index_at(code, file.front));
  return leave_with_item(code, file, item);
}

void exchange_cleanup() {
  // Skipped while a cleanup is already under way, so an error raised during the closing does not
  // start it over.
  if (!g_system_error.in_cleanup) card_file_select(kSelectCloseAll);
}
}  // namespace

bool exchange_command(const char* word) {
  // The word may be null, which means no command.
  return word != nullptr && (std::strcmp(word, "export") == 0 || std::strcmp(word, "import") == 0);
}

int exchange_main(int argc, char** argv, int first, const char* cards, const char* speech) {
  Options o = read_options(argc, argv, first);
  const char* word = argv[first];
  if (o.help) {
    print_help(word);
    return kExitOk;
  }
  // Checked for all jobs before the card files are opened, so a wrong name in the last job leaves
  // everything untouched.
  for (const Job& job : o.jobs) {
    std::string why;
    if (o.error.empty() && job_format(o, job, why) == Format::kNone) o.error = why;
  }
  if (!o.error.empty()) {
    std::fprintf(stderr, "ombrel %s: %s (see ombrel %s --help)\n", word, o.error.c_str(), word);
    return kExitStartFailed;
  }

  // The program name goes in front, so the DOS-style arguments start at index 1, where the reader
  // is told to begin.
  std::vector<char*> args = {argv[0]};
  args.insert(args.end(), o.dos_arguments.begin(), o.dos_arguments.end());
  start_read_arguments(static_cast<int>(args.size()), args.data(), 1);
  // Applied after the DOS-style arguments have been read.
  if (cards) start_use_host_directory('c', cards);
  if (speech) start_use_host_directory('s', speech);

  Totals totals;
  int status = kExitOk;
  try {
    // Set before the first card file call, so an error from there on finds the closing routine in
    // place.
    g_system_error.cleanup = exchange_cleanup;
    index_reset();
    card_file_hooks_register();
    int opened = card_files_open_all();
    if (opened == kCardFileInUse) {
      char message[81];
      card_file_in_use_message(message);
      std::fprintf(stderr, "ombrel: %s\n", message);
      return kExitStartFailed;
    }
    if (opened != 0) {
      std::fprintf(stderr, "ombrel: %s\n",
                   opened == kCardFileIndexFull ? "Too many cards.  Try removing one or more *.cds files."
                                                : "Insufficient disk space or Unrecognized card file directory.");
      return kExitStartFailed;
    }
    if (o.export_) {
      for (const Job& job : o.jobs) export_job(o, job, totals);
    } else {
      std::vector<ImportJob> jobs;
      bool go = true;
      for (const Job& job : o.jobs) {
        ImportJob j;
        // The loop goes on after a failure, so the user sees the faults of all the files in one
        // run.
        if (!(job.vdir ? import_read_vdir(o, job, j, totals) : import_read(o, job, j, totals))) go = false;
        jobs.push_back(std::move(j));
      }
      if (go && !import_fits(jobs)) go = false;
      Backup backup;
      // Taken after the reading, when nothing has been changed, and only if the import goes ahead.
      if (go && !backup_take(backup)) {
        std::fprintf(stderr, "ombrel: cannot read the card files to keep them: %s\n", std::strerror(errno));
        go = false;
      }
      const char* failure = nullptr;
      std::string where;
      for (ImportJob& j : jobs) {
        // Updates first, then removals, then insertions: the checks were made against the cards as
        // they stood, and the slots of removed cards are free for reuse by the time new ones come
        // in.
        for (const VdirUpdate& u : j.vdir.updates) {
          if (!go || failure != nullptr) break;
          failure = update_card(j.job.code, u.slot, u.item);
          // Remembers the item that failed, for the message after the card files have been put
          // back.
          if (failure != nullptr) where = u.entry.file;
          ++totals.done;
        }
        if (go && failure == nullptr) {
          for (int slot : j.vdir.removals) remove_card(j.job.code, slot);
        }
        for (std::size_t n = 0; n < j.items.size(); ++n) {
          if (!go || failure != nullptr) break;
          const CardItem& item = j.items[n];
          int slot = -1;
          failure = import_card(j.job.code, item, &slot);
          if (failure != nullptr) where = j.job.vdir ? j.where[n] : item_name(j.job, item);
          // The slot is known only now; the map entry needs it to find its card in the pass below.
          if (j.job.vdir) j.vdir.inserted[n].slot = slot;
          ++totals.done;
        }
      }
      // The map files of the vdirs: each card's entry with its text's
      // hash as it now stands.
      for (const ImportJob& j : jobs) {
        // No map is written after a failure, since its entries would describe cards that the
        // restore takes away again.
        if (!go || failure != nullptr || !j.job.vdir) continue;
        // Read again after all the changes, because leaving a card may store its text in another
        // form than the item had.
        const std::vector<LiveCard> now = live_cards(j.job.code);
        std::vector<VdirEntry> entries = j.vdir.keep;
        for (const VdirUpdate& u : j.vdir.updates) {
          entries.push_back(u.entry);
          entries.back().slot = u.slot;
        }
        for (const VdirEntry& e : j.vdir.inserted) entries.push_back(e);
        for (std::size_t k = 0; k < entries.size(); ++k) {
          VdirEntry& e = entries[k];
          const LiveCard* card = e.slot >= 0 ? card_at_slot(now, e.slot) : nullptr;
          if (card == nullptr) {
            e.slot = -1;
          } else if (k >= j.vdir.keep.size()) {
            e.card_hash = card_hash(card->text);  // a card that took its item's text
          }
        }
        std::string why;
        if (!vdir_map_write(j.vdir.map_path, entries, why)) {
          std::fprintf(stderr, "ombrel: cannot write '%s': %s (the cards came in; a later import takes the items as new)\n",
                       j.vdir.map_path.c_str(), why.c_str());
          totals.failed = true;
        }
      }
      // Nothing has been written to a card in this case, so there is nothing to restore; the count
      // is cleared for the summary line.
      if (!go) {
        totals.failed = true;
        totals.done = 0;
        std::fprintf(stderr, "ombrel: nothing imported: the card files are unchanged\n");
      } else if (failure != nullptr) {
        // Comes before the final close, which then finds the files already closed and marked so.
        backup_restore(backup);
        totals.failed = true;
        totals.done = 0;
        std::fprintf(stderr, "ombrel: %s: %s\nombrel: nothing imported: the card files are unchanged\n", where.c_str(),
                     failure);
      }
    }
    card_file_select(kSelectCloseAll);
  } catch (const ProgramExit& exit) {
    status = exit.status;
    // Printed by its length rather than up to a terminating zero.
    std::fprintf(stderr, "ombrel: %.*s\n", g_system_error.length, g_system_error.text);
  }
  std::fprintf(stderr, "ombrel %s: %d cards %s, %d refused, %d cut\n", word, totals.done,
               o.export_ ? "written" : "read", totals.refused, totals.cut);
  if (status != kExitOk) return status;
  // Cards refused under --skip-bad give status 1 although the others went in, so a script can
  // notice them.
  return totals.failed || totals.refused > 0 ? 1 : kExitOk;
}
