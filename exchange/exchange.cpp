// The export and import command: see exchange/exchange.h.
#include "exchange/exchange.h"

#include <strings.h>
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
#include "system/dos.h"

namespace {
constexpr std::size_t kInputMax = 64u << 20;  // bytes of one file read

enum class Format { kNone, kCsv, kVcard, kIcal };

struct Job {
  CardFileCode code = 0;
  const char* file = nullptr;
};

struct Options {
  bool export_ = false;
  std::vector<Job> jobs;
  Format format = Format::kNone;
  bool skip_bad = false;
  bool help = false;
  std::vector<char*> dos_arguments;
  std::string error;
};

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
      ex ? "" : "  --skip-bad         leave out the cards that are refused, and add the others\n",
      ex ? "written" : "read");
}

Format format_of(const char* file) {
  const char* dot = std::strrchr(file, '.');
  if (dot == nullptr || std::strchr(dot, '/') != nullptr) return Format::kNone;
  if (strcasecmp(dot, ".csv") == 0) return Format::kCsv;
  if (strcasecmp(dot, ".vcf") == 0 || strcasecmp(dot, ".vcard") == 0) return Format::kVcard;
  if (strcasecmp(dot, ".ics") == 0 || strcasecmp(dot, ".ical") == 0) return Format::kIcal;
  return Format::kNone;
}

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
      if (i + 1 >= argc) {
        if (o.error.empty()) o.error = std::string(a) + " needs a value: the file";
      } else {
        o.jobs.push_back(Job{w.code, argv[++i]});
      }
    }
    if (what) continue;
    if (std::strcmp(a, "--help") == 0) {
      o.help = true;
    } else if (std::strcmp(a, "--skip-bad") == 0 && !o.export_) {
      o.skip_bad = true;
    } else if (std::strcmp(a, "--format") == 0 || std::strncmp(a, "--format=", 9) == 0) {
      const char* value = a[8] == '=' ? a + 9 : i + 1 < argc ? argv[++i] : "";
      o.format = format_named(value);
      if (o.format == Format::kNone && o.error.empty()) o.error = "--format needs vcf, ics or csv";
    } else if (std::strncmp(a, "--", 2) == 0) {
      if (o.error.empty()) o.error = std::string("unknown option '") + a + "'";
    } else {
      o.dos_arguments.push_back(argv[i]);
    }
  }
  if (o.error.empty() && !o.help && o.jobs.empty()) o.error = "nothing to do: name a card file and its file";
  return o;
}

// The format of a job, or kNone with the reason in `why`.
Format job_format(const Options& o, const Job& job, std::string& why) {
  Format f = std::strcmp(job.file, "-") == 0 ? o.format : (o.format != Format::kNone ? o.format : format_of(job.file));
  if (f == Format::kNone) {
    why = std::strcmp(job.file, "-") == 0 ? "FILE - needs --format vcf, ics or csv"
                                          : std::string("'") + job.file + "': the name ends in none of .vcf, .ics, .csv";
    return f;
  }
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
    if (out.size() > kInputMax) {
      why = "larger than 64 MiB";
      if (f != stdin) std::fclose(f);
      return false;
    }
  }
  bool ok = !std::ferror(f);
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
  ok = (f == stdout ? std::fflush(f) == 0 : std::fclose(f) == 0) && ok;
  if (!ok) why = std::strerror(errno);
  return ok;
}

// The cards of a card file in display order; a periodic appointment once.
std::vector<CardItem> cards_of(CardFileCode code) {
  CardFile& file = *card_file_select(kSelectQuiet + code);
  std::vector<CardItem> items;
  std::vector<bool> seen(kMaxRecordSlots, false);
  const int n = card_count(code);
  for (int i = 0; i < n; ++i) {
    const IndexEntry& e = index_at(code, i);
    const int record = entry_record(e);
    if (record < kMaxRecordSlots) {
      if (seen[static_cast<std::size_t>(record)]) continue;
      seen[static_cast<std::size_t>(record)] = true;
    }
    CardText text;
    card_read(file, e, 0, kCardTextSize, text.data());
    items.push_back(card_item_from_text(code, text));
  }
  return items;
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

void export_job(const Options& o, const Job& job, Totals& totals) {
  std::string why;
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
bool check_item(const Job& job, const CardItem& item, const std::vector<CardItem>& accepted, std::string& why) {
  std::span<const ExchangeField> fields = exchange_fields(job.code);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].kind != FieldKind::kDate || item.field[i].empty()) continue;
    if (!date_valid(item.date[i])) {
      why = std::string("the ") + fields[i].name + " '" + item.field[i] + "' is not a date or time the cards understand";
      return false;
    }
  }
  if (job.code != kPhoneBook && job.code != kDictation) return true;
  const int id = exchange_field_index(job.code, "id_code");
  const int name = exchange_field_index(job.code, "name");
  auto key_of = [](const std::string& s) {
    std::string t = s;
    for (char& c : t) {
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) c = keypad_digit(static_cast<std::uint8_t>(c));
    }
    t.push_back(static_cast<char>(kFieldMark));
    return idcode_key(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()));
  };
  auto name_of = [](const std::string& s) {
    std::string t = s.substr(0, kNameFieldLength);
    t.resize(kNameFieldLength, ' ');
    char normalised[kNameFieldLength + 1];
    name_key(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(t.data()), t.size()), normalised);
    return std::string(normalised);
  };
  const std::uint32_t key = key_of(item.field[static_cast<std::size_t>(id)]);
  if (key == kIdBlank) return true;
  const std::string own = name_of(item.field[static_cast<std::size_t>(name)]);
  CardFile& file = *card_file_select(kSelectQuiet + job.code);
  const int n = card_count(job.code);
  for (int i = 0; i < n; ++i) {
    const IndexEntry& e = index_at(job.code, i);
    if (e.key2 != key) continue;
    CardText text;
    card_read(file, e, 0, kCardTextSize, text.data());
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
      ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
      if (n < 0) return false;
      if (n == 0) break;
      out.append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
    const FoundFile& found = g_card_files.found[static_cast<std::size_t>(i)];
    if (found.kind == FoundFile::Kind::kRead) {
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
    bool ok = ::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
              ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && ::fsync(fd) == 0;
    if (!ok) std::fprintf(stderr, "ombrel: could not put %s back: %s\n", file.file_name, std::strerror(errno));
    managed_close(file.handle);
    file.handle = -1;
    g_card_files.open[static_cast<std::size_t>(i)] = false;
  }
}

struct ImportJob {
  Job job;
  std::vector<CardItem> items;  // the items to add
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
  if (r.error_line > 0) {
    std::fprintf(stderr, "ombrel: %s:%d: not a %s file of the %s: %s\n", job.file, r.error_line,
                 f == Format::kCsv ? "CSV" : f == Format::kVcard ? "vCard" : "iCalendar",
                 kCardDisplayNames[static_cast<std::size_t>(card_code_index(job.code))], r.error.c_str());
    return false;
  }
  for (const std::string& w : r.warnings) std::fprintf(stderr, "ombrel: %s: warning: %s\n", job.file, w.c_str());
  out.job = job;
  bool all = true;
  for (CardItem& item : r.items) {
    if (!check_item(job, item, out.items, why)) {
      std::fprintf(stderr, "ombrel: %s: refused: %s\n", item_name(job, item).c_str(), why.c_str());
      ++totals.refused;
      all = false;
      continue;
    }
    CardText card;
    CutReport cut;
    card_text_from_item(item, card, cut);
    for (const std::string& field : cut.fields) {
      std::fprintf(stderr, "ombrel: %s: warning: the %s is cut to the card's width\n", item_name(job, item).c_str(),
                   field.c_str());
    }
    if (!cut.fields.empty()) ++totals.cut;
    out.items.push_back(std::move(item));
  }
  return all || o.skip_bad;
}

// The slots and entries the new cards take, against the card files' limits.
bool import_fits(const std::vector<ImportJob>& jobs) {
  int entries = 0;
  for (int i = 0; i < kCardFileCount; ++i) {
    const CardFileCode code = static_cast<CardFileCode>(2 * i);
    int cards = 0;
    for (const ImportJob& j : jobs) {
      if (j.job.code == code) cards += static_cast<int>(j.items.size());
    }
    entries += cards;
    const CardFile& file = g_card_files.file[static_cast<std::size_t>(i)];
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
    if (entries > kIndexCapacity - g_index.count + reclaimed) {
      std::fprintf(stderr, "ombrel: %s\n", kInsertIndexFullMessage);
      return false;
    }
  }
  return true;
}

// Inserts and leaves one card; 0, or the message of the failure.
const char* import_card(CardFileCode code, const CardItem& item) {
  CardFile& file = *card_file_select(kSelectQuiet + code);
  file.front = 0;
  int inserted = card_insert(file);
  if (inserted == kInsertNoSlot) return kInsertNoSlotMessage;
  if (inserted == kInsertIndexFull) return kInsertIndexFullMessage;
  if (inserted == kInsertDiskFull) return kInsertDiskFullMessage;
  CutReport cut;
  card_text_from_item(item, file.text, cut);
  file.loaded = file.front;
  file.modified = 1;
  if (card_leave(file, kLeaveSilent) != 0) return "the card's own field check refused it";
  if (code == kCalendar && g_index.count >= kIndexCapacity) return kInsertIndexFullMessage;
  return nullptr;
}

void exchange_cleanup() {
  if (!g_system_error.in_cleanup) card_file_select(kSelectCloseAll);
}
}  // namespace

bool exchange_command(const char* word) {
  return word != nullptr && (std::strcmp(word, "export") == 0 || std::strcmp(word, "import") == 0);
}

int exchange_main(int argc, char** argv, int first, const char* cards, const char* speech) {
  Options o = read_options(argc, argv, first);
  const char* word = argv[first];
  if (o.help) {
    print_help(word);
    return kExitOk;
  }
  for (const Job& job : o.jobs) {
    std::string why;
    if (o.error.empty() && job_format(o, job, why) == Format::kNone) o.error = why;
  }
  if (!o.error.empty()) {
    std::fprintf(stderr, "ombrel %s: %s (see ombrel %s --help)\n", word, o.error.c_str(), word);
    return kExitStartFailed;
  }

  std::vector<char*> args = {argv[0]};
  args.insert(args.end(), o.dos_arguments.begin(), o.dos_arguments.end());
  start_read_arguments(static_cast<int>(args.size()), args.data(), 1);
  if (cards) start_use_host_directory('c', cards);
  if (speech) start_use_host_directory('s', speech);

  Totals totals;
  int status = kExitOk;
  try {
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
        if (!import_read(o, job, j, totals)) go = false;
        jobs.push_back(std::move(j));
      }
      if (go && !import_fits(jobs)) go = false;
      Backup backup;
      if (go && !backup_take(backup)) {
        std::fprintf(stderr, "ombrel: cannot read the card files to keep them: %s\n", std::strerror(errno));
        go = false;
      }
      const char* failure = nullptr;
      std::string where;
      for (const ImportJob& j : jobs) {
        for (const CardItem& item : j.items) {
          if (!go || failure != nullptr) break;
          failure = import_card(j.job.code, item);
          if (failure != nullptr) where = item_name(j.job, item);
          ++totals.done;
        }
      }
      if (!go) {
        totals.failed = true;
        totals.done = 0;
        std::fprintf(stderr, "ombrel: nothing imported: the card files are unchanged\n");
      } else if (failure != nullptr) {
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
    std::fprintf(stderr, "ombrel: %.*s\n", g_system_error.length, g_system_error.text);
  }
  std::fprintf(stderr, "ombrel %s: %d cards %s, %d refused, %d cut\n", word, totals.done,
               o.export_ ? "written" : "read", totals.refused, totals.cut);
  if (status != kExitOk) return status;
  return totals.failed || totals.refused > 0 ? 1 : kExitOk;
}
