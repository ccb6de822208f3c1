// make_omsg: builds o.msg, the help-message file Ombrel comes with, from
// the readable sources in data/.
//
//   make_omsg PROMPTS HELP_MESSAGES OUTPUT HEADER
//
// o.msg is a speech file (the .spc format of docs/files.md) opened read
// only: its entries are the spoken prompts, entry n being prompt n, and its
// help texts follow the sound data.
//
//   0        64-byte header: compression code 4 (2-byte frames), no erased
//            entries, one live entry per prompt, the end of the sound data
//            B at bytes 6-9, base name "o", blocks 0 and 1
//   64       the entry blocks (512 bytes each, 42 entries), then the
//            extension table when there are more than two blocks
//   ...      the sound of each prompt, one run after the other
//   B        a table of 32-bit little-endian offsets, one per help message
//            (message id - 2000), each relative to B
//   ...      the messages: 9 lines each, every line ended by CR LF
//
// HEADER, the names of the prompts and messages the program uses: one
// `inline constexpr int` for each named entry, kSpokenNAME = N for a prompt
// and kHelpNAME = N for a message, and kHelpNamed, the list of the named
// messages. The program uses these names and no numbers, so the compiler
// finds a prompt or message that is used but missing. The header is only
// rewritten when it changes.
//
// PROMPTS: one prompt a line, "N: tokens  # what it says", or
// "N Name: tokens ..." for a prompt the program plays by name. A token is a
// note letter of the note map (a-z, A-Z the sharp above) with an optional
// length in ticks (default 3), "_" with a length for a rest frame, or "-"
// with a length for silence. Prompts are numbered from 0 without gaps.
//
// HELP_MESSAGES: each message starts with a line "@N title", or
// "@N Name: title" for a message the program shows by name (N from 2000
// without gaps); the lines up to the next "@" are its text, at most 9 of
// at most 80 printable ASCII characters, taken as they stand. Empty lines
// at its end are dropped and a message of fewer lines is filled with empty
// ones. Lines starting with '#' are comments everywhere.
//
// A name is a capital letter and letters or digits, and names one entry
// only. Every fault in the sources stops the build with the file, the line
// and what is wrong; nothing is written then.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {
constexpr int kHeaderBytes = 64;
constexpr int kBlockBytes = 512;
constexpr int kEntriesPerBlock = 42;
constexpr int kMaxBlocks = 104;
constexpr int kExtensionCountsAt = 408;
constexpr int kCompression = 4;  // frame size 2: the note byte and 0x80
constexpr int kFirstHelpId = 2000;
constexpr int kHelpLines = 9;
constexpr int kHelpWidth = 80;
constexpr int kDefaultTicks = 3;
constexpr int kMaxSilenceByte = 12;

[[noreturn]] void fail(const std::string& file, int line, const std::string& what) {
  std::fprintf(stderr, "make_omsg: %s:%d: %s\n", file.c_str(), line, what.c_str());
  std::exit(1);
}

std::vector<std::string> read_lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(path, 0, "cannot be read");
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

struct Prompt {
  std::vector<std::uint8_t> sound;
  std::uint32_t ticks = 0;
};

// A named entry for the header.
struct Name {
  std::string name;
  int number = 0;
};

// The name at text[at..end) when it is one (else the empty string).
std::string name_in(const std::string& text, std::size_t at, std::size_t end) {
  if (at >= end || text[at] < 'A' || text[at] > 'Z') return "";
  for (std::size_t i = at; i < end; ++i) {
    char c = text[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return "";
  }
  return text.substr(at, end - at);
}

void add_name(std::vector<Name>& names, std::set<std::string>& taken, const std::string& path, int line_no,
              const std::string& name, int number) {
  if (!taken.insert(name).second) fail(path, line_no, "the name " + name + " is given twice");
  names.push_back(Name{name, number});
}

// One prompt line's tokens into sound bytes.
Prompt parse_prompt(const std::string& path, int line_no, const std::string& text) {
  Prompt p;
  std::size_t i = 0;
  auto skip_blanks = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  for (skip_blanks(); i < text.size() && text[i] != '#'; skip_blanks()) {
    char kind = text[i++];
    int ticks = 0;
    bool counted = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      ticks = ticks * 10 + (text[i++] - '0');
      counted = true;
      if (ticks > 999) fail(path, line_no, "a length of more than 999 ticks");
    }
    if (!counted) ticks = kDefaultTicks;
    if (ticks == 0) fail(path, line_no, "a length of 0 ticks");
    if (i < text.size() && text[i] != ' ' && text[i] != '\t' && text[i] != '#')
      fail(path, line_no, std::string("unexpected character '") + text[i] + "'");
    p.ticks += static_cast<std::uint32_t>(ticks);
    if (kind == '-') {
      for (; ticks > 0; ticks -= kMaxSilenceByte)
        p.sound.push_back(static_cast<std::uint8_t>(ticks < kMaxSilenceByte ? ticks : kMaxSilenceByte));
      continue;
    }
    char note = kind == '_' ? ' ' : kind;
    if (note != ' ' && !((note >= 'a' && note <= 'z') || (note >= 'A' && note <= 'Z')))
      fail(path, line_no, std::string("'") + kind + "' is not a note letter, '_' or '-'");
    for (int t = 0; t < ticks; ++t) {
      p.sound.push_back(static_cast<std::uint8_t>(0x80 + note));
      p.sound.push_back(0x80);
    }
  }
  if (p.sound.empty()) fail(path, line_no, "a prompt without notes");
  return p;
}

std::vector<Prompt> read_prompts(const std::string& path, std::vector<Name>& names) {
  std::set<std::string> taken;
  std::vector<Prompt> prompts;
  std::vector<std::string> lines = read_lines(path);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    const int line_no = static_cast<int>(k + 1);
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    std::size_t colon = line.find(':', start);
    if (colon == std::string::npos) fail(path, line_no, "no 'N:' in front of the notes");
    std::size_t digits_end = start;
    while (digits_end < colon && line[digits_end] >= '0' && line[digits_end] <= '9') ++digits_end;
    std::size_t name_at = line.find_first_not_of(" \t", digits_end);
    std::string name;
    if (name_at < colon && digits_end > start && name_at > digits_end) {
      name = name_in(line, name_at, colon);
      if (name.empty()) fail(path, line_no, "'" + line.substr(name_at, colon - name_at) + "' is not a name");
    } else {
      digits_end = colon;
    }
    int number = 0;
    for (std::size_t i = start; i < digits_end; ++i) {
      if (line[i] < '0' || line[i] > '9') fail(path, line_no, "the prompt number is not a number");
      number = number * 10 + (line[i] - '0');
      if (number > 9999) fail(path, line_no, "the prompt number is too large");
    }
    if (number != static_cast<int>(prompts.size()))
      fail(path, line_no, "prompt " + std::to_string(number) + " where " + std::to_string(prompts.size()) + " comes next");
    if (!name.empty()) add_name(names, taken, path, line_no, name, number);
    prompts.push_back(parse_prompt(path, line_no, line.substr(colon + 1)));
  }
  if (prompts.empty()) fail(path, 0, "no prompts");
  if (prompts.size() > static_cast<std::size_t>(kMaxBlocks * kEntriesPerBlock)) fail(path, 0, "too many prompts");
  return prompts;
}

std::vector<std::vector<std::string>> read_help(const std::string& path, std::vector<Name>& names) {
  std::set<std::string> taken;
  std::vector<std::vector<std::string>> messages;
  std::vector<std::string> lines = read_lines(path);
  auto finish = [&] {
    if (messages.empty()) return;
    std::vector<std::string>& last = messages.back();
    while (!last.empty() && last.back().empty()) last.pop_back();
    last.resize(kHelpLines);
  };
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string& line = lines[k];
    const int line_no = static_cast<int>(k + 1);
    if (!line.empty() && line[0] == '#') continue;
    if (!line.empty() && line[0] == '@') {
      finish();
      int id = std::atoi(line.c_str() + 1);
      int expected = kFirstHelpId + static_cast<int>(messages.size());
      if (id != expected)
        fail(path, line_no, "message " + std::to_string(id) + " where " + std::to_string(expected) + " comes next");
      std::size_t at = line.find_first_not_of("0123456789", 1);
      at = at == std::string::npos ? line.size() : line.find_first_not_of(' ', at);
      std::size_t colon = at == std::string::npos ? std::string::npos : line.find(':', at);
      if (colon != std::string::npos) {
        std::string name = name_in(line, at, colon);
        if (!name.empty()) add_name(names, taken, path, line_no, name, id);
      }
      messages.emplace_back();
      continue;
    }
    if (messages.empty()) {
      if (line.empty()) continue;
      fail(path, line_no, "text before the first message (a message starts with '@N')");
    }
    std::vector<std::string>& message = messages.back();
    if (line.size() > static_cast<std::size_t>(kHelpWidth)) fail(path, line_no, "more than 80 characters");
    for (char c : line) {
      auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte > 0x7E) fail(path, line_no, "a character that is not printable ASCII");
    }
    message.push_back(line);
    std::size_t used = message.size();
    while (used > 0 && message[used - 1].empty()) --used;
    if (used > static_cast<std::size_t>(kHelpLines)) fail(path, line_no, "more than 9 lines in the message");
  }
  finish();
  if (messages.empty()) fail(path, 0, "no messages");
  return messages;
}
// The header of the names, rewritten only when it changes (so that what
// includes it is not built again for a change of a sound or a text).
void write_header(const std::string& target, const std::vector<Name>& spoken, const std::vector<Name>& help) {
  std::ostringstream text;
  text << "// The spoken prompts and help messages of o.msg that the program uses by\n"
          "// name. Built by tools/make_omsg from data/prompts.txt and\n"
          "// data/help_messages.txt: a name is given there, once.\n"
          "#pragma once\n\n";
  for (const Name& n : spoken) text << "inline constexpr int kSpoken" << n.name << " = " << n.number << ";\n";
  text << "\n";
  for (const Name& n : help) text << "inline constexpr int kHelp" << n.name << " = " << n.number << ";\n";
  text << "\n// Every named help message.\ninline constexpr int kHelpNamed[] = {";
  for (std::size_t i = 0; i < help.size(); ++i) text << (i % 8 == 0 ? "\n   " : "") << " kHelp" << help[i].name << ",";
  text << "\n};\n";
  {
    std::ifstream old(target, std::ios::binary);
    std::ostringstream was;
    was << old.rdbuf();
    if (old && was.str() == text.str()) return;
  }
  const std::string temporary = target + ".new";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << text.str();
    if (!file) fail(temporary, 0, "cannot be written");
  }
  if (std::rename(temporary.c_str(), target.c_str()) != 0) fail(target, 0, "cannot be replaced");
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_omsg PROMPTS HELP_MESSAGES OUTPUT HEADER\n");
    return 2;
  }
  std::vector<Name> spoken;
  std::vector<Name> help;
  const std::vector<Prompt> prompts = read_prompts(argv[1], spoken);
  const std::vector<std::vector<std::string>> messages = read_help(argv[2], help);

  const int count = static_cast<int>(prompts.size());
  const int blocks = (count + kEntriesPerBlock - 1) / kEntriesPerBlock;
  const bool extension = blocks > 2;
  std::size_t sound_at = kHeaderBytes + static_cast<std::size_t>(blocks) * kBlockBytes + (extension ? kBlockBytes : 0);
  std::vector<std::uint8_t> out(sound_at, 0);

  // Header.
  put16(out, 0, kCompression);
  put16(out, 2, 0);
  put16(out, 4, static_cast<std::uint32_t>(count));
  out[10] = 'o';
  auto block_at = [](int b) { return static_cast<std::uint32_t>(kHeaderBytes + b * kBlockBytes); };
  auto block_count = [&](int b) { return b < blocks ? std::min(kEntriesPerBlock, count - b * kEntriesPerBlock) : 0; };
  put32(out, 42, block_at(0));
  out[46] = static_cast<std::uint8_t>(block_count(0));
  if (blocks > 1) {
    put32(out, 47, block_at(1));
    out[51] = static_cast<std::uint8_t>(block_count(1));
  }
  if (extension) {
    const std::size_t table = kHeaderBytes + static_cast<std::size_t>(blocks) * kBlockBytes;
    put32(out, 52, static_cast<std::uint32_t>(table));
    for (int b = 2; b < blocks; ++b) {
      put32(out, table + static_cast<std::size_t>(b - 2) * 4, block_at(b));
      out[table + kExtensionCountsAt + static_cast<std::size_t>(b - 2)] = static_cast<std::uint8_t>(block_count(b));
    }
  }

  // Entries and sound.
  for (int n = 0; n < count; ++n) {
    const Prompt& p = prompts[static_cast<std::size_t>(n)];
    const std::size_t entry = block_at(n / kEntriesPerBlock) + static_cast<std::size_t>(n % kEntriesPerBlock) * 12;
    put32(out, entry, static_cast<std::uint32_t>(out.size()));
    put32(out, entry + 4, static_cast<std::uint32_t>(p.sound.size()));
    put32(out, entry + 8, p.ticks);
    out.insert(out.end(), p.sound.begin(), p.sound.end());
  }
  const std::size_t base = out.size();
  put32(out, 6, static_cast<std::uint32_t>(base));

  // Help texts.
  out.resize(base + messages.size() * 4, 0);
  for (std::size_t m = 0; m < messages.size(); ++m) {
    put32(out, base + m * 4, static_cast<std::uint32_t>(out.size() - base));
    for (const std::string& line : messages[m]) {
      out.insert(out.end(), line.begin(), line.end());
      out.push_back('\r');
      out.push_back('\n');
    }
  }

  const std::string target = argv[3];
  const std::string temporary = target + ".new";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!file) fail(temporary, 0, "cannot be written");
  }
  if (std::rename(temporary.c_str(), target.c_str()) != 0) fail(target, 0, "cannot be replaced");
  write_header(argv[4], spoken, help);
  return 0;
}
