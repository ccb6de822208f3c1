// PSF console fonts: see pc/psf_font.h.
#include "pc/psf_font.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <unordered_map>

#include "pc/cp437.h"

namespace {

constexpr std::uint8_t kPsf1Magic[2] = {0x36, 0x04};
constexpr std::uint8_t kPsf2Magic[4] = {0x72, 0xB5, 0x4A, 0x86};
constexpr std::uint8_t kPsf1Mode512 = 0x01;
constexpr std::uint8_t kPsf1ModeTable = 0x02;
constexpr std::uint8_t kPsf1ModeSeq = 0x04;
constexpr std::uint32_t kPsf2HasTable = 0x01;
// A font with more glyphs than this is not a console font.
constexpr std::uint32_t kPsf2MaxGlyphs = 65536;

// Does no bounds check: the caller must know that four bytes exist from `at`.
std::uint32_t le32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

// Unicode value -> glyph index; the first glyph that lists a value keeps it.
using GlyphMap = std::unordered_map<char32_t, std::uint32_t>;

// emplace leaves an existing entry alone, which is what makes the first glyph win; assigning
// through [] would let the last one win.
void map_add(GlyphMap& map, char32_t code, std::uint32_t glyph) { map.emplace(code, glyph); }

// Version 1 table: per glyph, UCS-2 values up to 0xFFFF; after 0xFFFE come
// sequences, which a single character never matches.
void read_table_psf1(std::span<const std::uint8_t> t, std::uint32_t glyphs, GlyphMap& map) {
  std::size_t at = 0;
  // Needs two bytes for a value, so an odd byte at the end is ignored. If the table ends early,
  // the remaining glyphs simply get no entries.
  for (std::uint32_t g = 0; g < glyphs && at + 1 < t.size(); ++g) {
    bool in_sequences = false;
    while (at + 1 < t.size()) {
      auto v = static_cast<std::uint16_t>(t[at] | t[at + 1] << 8);
      at += 2;
      if (v == 0xFFFF) break;
      // Stays set until 0xFFFF ends this glyph's list, so the parts of a sequence are not taken
      // for single characters.
      if (v == 0xFFFE) in_sequences = true;
      else if (!in_sequences) map_add(map, v, g);
    }
  }
}

// Version 2 table: per glyph, UTF-8 characters up to 0xFF; after 0xFE
// come sequences. A malformed character is skipped.
void read_table_psf2(std::span<const std::uint8_t> t, std::uint32_t glyphs, GlyphMap& map) {
  std::size_t at = 0;
  for (std::uint32_t g = 0; g < glyphs && at < t.size(); ++g) {
    bool in_sequences = false;
    while (at < t.size()) {
      std::uint8_t b = t[at];
      if (b == 0xFF) {
        ++at;
        break;
      }
      if (b == 0xFE) {
        in_sequences = true;
        ++at;
        continue;
      }
      // The lead byte gives the number of continuation bytes; a stray continuation byte or 0xF8 to
      // 0xFD gives -1 and is skipped alone.
      int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
      ++at;
      if (extra < 0) continue;
      char32_t code = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
      bool ok = true;
      for (int k = 0; k < extra; ++k) {
        // The offending byte is not consumed: a 0xFF that cuts a character short must still end
        // this glyph's list, or all later glyphs would be off by one.
        if (at >= t.size() || (t[at] & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        // Each continuation byte adds six bits: E2 96 BA starts as 0x02, becomes 0x96 and then
        // 0x25BA.
        code = code << 6 | (t[at] & 0x3F);
        ++at;
      }
      if (ok && !in_sequences) map_add(map, code, g);
    }
  }
}

// The glyph for a code page 437 byte, with the few stand-ins a console font
// may need (its blank for 0x00 and the no-break space).
bool glyph_of(const GlyphMap& map, std::uint8_t byte, std::uint32_t& glyph) {
  char32_t code = cp437_to_unicode(byte);
  auto it = map.find(code);
  if (it == map.end() && (code == 0x00A0 || byte == 0)) it = map.find(U' ');
  // The pointers right and left are often listed as their triangles.
  if (it == map.end() && code == 0x25BA) it = map.find(0x25B6);
  if (it == map.end() && code == 0x25C4) it = map.find(0x25C0);
  if (it == map.end()) return false;
  glyph = it->second;
  return true;
}

// The callers have checked that `data` holds `count` glyphs and that `height` fits the row array.
// A byte without a glyph keeps its zeroed rows and is counted in `missing`; that is not an error.
int fill_font(std::span<const std::uint8_t> data, std::uint32_t count, std::uint32_t height,
              std::uint32_t row_bytes, std::uint32_t glyph_bytes, const GlyphMap* map, PsfFont& font) {
  font = PsfFont{};
  font.height = static_cast<int>(height);
  for (int b = 0; b < 256; ++b) {
    std::uint32_t g = static_cast<std::uint32_t>(b);
    // Without a map the byte value is the glyph index, so a font of 128 glyphs leaves bytes 128 to
    // 255 missing.
    bool found = map ? glyph_of(*map, static_cast<std::uint8_t>(b), g) : g < count;
    if (!found || g >= count) {
      ++font.missing;
      continue;
    }
    font.present[static_cast<std::size_t>(b)] = true;
    std::size_t base = static_cast<std::size_t>(g) * glyph_bytes;
    for (std::uint32_t row = 0; row < height; ++row) font.glyphs[static_cast<std::size_t>(b)][row] = data[base + row * row_bytes];
  }
  return kPsfOk;
}

int parse_psf1(std::span<const std::uint8_t> b, PsfFont& font) {
  if (b.size() < 4) return kPsfTruncated;
  std::uint8_t mode = b[2];
  std::uint32_t height = b[3];
  // Height 0 must be refused because it marks an empty PsfFont, and the upper limit keeps
  // fill_font inside the glyph's row array.
  if (height == 0 || height > kPsfMaxHeight) return kPsfBadShape;
  std::uint32_t count = (mode & kPsf1Mode512) ? 512 : 256;
  // 256 glyphs of 16 rows end at 4 + 4096 = 4100; a Unicode table, if flagged, starts there.
  std::size_t glyph_end = 4 + static_cast<std::size_t>(count) * height;
  if (b.size() < glyph_end) return kPsfTruncated;
  std::span<const std::uint8_t> glyphs = b.subspan(4, glyph_end - 4);
  if (mode & (kPsf1ModeTable | kPsf1ModeSeq)) {
    GlyphMap map;
    read_table_psf1(b.subspan(glyph_end), count, map);
    return fill_font(glyphs, count, height, 1, height, &map, font);
  }
  return fill_font(glyphs, count, height, 1, height, nullptr, font);
}

int parse_psf2(std::span<const std::uint8_t> b, PsfFont& font) {
  if (b.size() < 32) return kPsfTruncated;
  // The glyphs start where the header says it ends, so a header longer than 32 bytes is stepped
  // over.
  std::uint32_t header = le32(b, 8);
  std::uint32_t flags = le32(b, 12);
  std::uint32_t count = le32(b, 16);
  std::uint32_t glyph_bytes = le32(b, 20);
  std::uint32_t height = le32(b, 24);
  std::uint32_t width = le32(b, 28);
  // These limits come before the size is multiplied out: at most 65536 glyphs of 32 bytes, or 2
  // MiB, so glyph_end cannot wrap.
  if (width != 8 || height == 0 || height > kPsfMaxHeight || count == 0 || count > kPsf2MaxGlyphs) return kPsfBadShape;
  if (glyph_bytes != height) return kPsfBadShape;  // 8 pixels: one byte a row
  if (header < 32 || header > b.size()) return kPsfTruncated;
  std::size_t glyph_end = header + static_cast<std::size_t>(count) * glyph_bytes;
  if (b.size() < glyph_end) return kPsfTruncated;
  std::span<const std::uint8_t> glyphs = b.subspan(header, glyph_end - header);
  if (flags & kPsf2HasTable) {
    GlyphMap map;
    read_table_psf2(b.subspan(glyph_end), count, map);
    return fill_font(glyphs, count, height, 1, glyph_bytes, &map, font);
  }
  return fill_font(glyphs, count, height, 1, glyph_bytes, nullptr, font);
}

int parse_plain(std::span<const std::uint8_t> b, PsfFont& font) {
  if (b.size() >= 2 && b[0] == kPsf1Magic[0] && b[1] == kPsf1Magic[1]) return parse_psf1(b, font);
  if (b.size() >= 4 && b[0] == kPsf2Magic[0] && b[1] == kPsf2Magic[1] && b[2] == kPsf2Magic[2] &&
      b[3] == kPsf2Magic[3])
    return parse_psf2(b, font);
  return kPsfBadMagic;
}

}  // namespace

int psf_gunzip(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out) {
  out.clear();
  // This limit also makes the narrowing of the size to uInt below lossless.
  if (bytes.size() > kPsfMaxBytes) return kPsfBadGzip;
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of its own
  // format.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return kPsfBadGzip;
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = static_cast<uInt>(bytes.size());
  std::uint8_t chunk[16384];
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = chunk;
    z.avail_out = sizeof chunk;
    status = inflate(&z, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END) break;
    std::size_t got = sizeof chunk - z.avail_out;
    // Checked before the chunk is appended, so a small file that expands enormously stops within
    // one chunk of the limit.
    if (out.size() + got > kPsfMaxBytes) {
      status = Z_DATA_ERROR;
      break;
    }
    out.insert(out.end(), chunk, chunk + got);
    if (got == 0 && z.avail_in == 0 && status == Z_OK) {
      status = Z_BUF_ERROR;  // the data ends before the stream does
      break;
    }
  }
  inflateEnd(&z);
  // Only a stream that reached its end counts; partial output is thrown away.
  if (status != Z_STREAM_END) {
    out.clear();
    return kPsfBadGzip;
  }
  return kPsfOk;
}

int psf_parse(std::span<const std::uint8_t> bytes, PsfFont& font) {
  font = PsfFont{};
  int result = kPsfBadMagic;
  // Only one layer is undone: parse_plain does not look for gzip, so a doubly compressed font
  // gives kPsfBadMagic.
  if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) {
    std::vector<std::uint8_t> plain;
    if (psf_gunzip(bytes, plain) != kPsfOk) return kPsfBadGzip;
    result = parse_plain(plain, font);
  } else {
    result = parse_plain(bytes, font);
  }
  if (result != kPsfOk) font = PsfFont{};
  return result;
}

int psf_load(const std::string& path, PsfFont& font) {
  font = PsfFont{};
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -5;
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[8192];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      close(fd);
      return -5;
    }
    if (n == 0) break;
    // An oversized file gives kPsfBadGzip even when it is not compressed; -5 is kept for open and
    // read failures.
    if (bytes.size() + static_cast<std::size_t>(n) > kPsfMaxBytes) {
      close(fd);
      return kPsfBadGzip;
    }
    bytes.insert(bytes.end(), buffer, buffer + n);
  }
  close(fd);
  return psf_parse(bytes, font);
}

std::vector<std::string> psf_font_directories() {
  const char* own = std::getenv("OMBREL_FONT_DIR");
  // An empty variable counts as unset. When set, its directory replaces the standard ones rather
  // than being searched before them.
  if (own != nullptr && *own != '\0') return {own};
  return {"/usr/share/consolefonts", "/usr/share/kbd/consolefonts", "/lib/kbd/consolefonts"};
}

int psf_find(int height, PsfFont& font, std::string& path) {
  const std::string h = std::to_string(height);
  const std::string names[] = {"default8x" + h, "Uni2-VGA" + h, "FullGreek-VGA" + h, "Uni1-VGA" + h};
  const char* suffixes[] = {".psfu.gz", ".psf.gz", ".psfu", ".psf"};
  font = PsfFont{};
  path.clear();
  for (const std::string& dir : psf_font_directories()) {
    for (const std::string& name : names) {
      for (const char* suffix : suffixes) {
        std::string candidate = dir + "/" + name + suffix;
        PsfFont more;
        // A file that is absent, damaged or of another height is passed over, so one bad candidate
        // does not end the search.
        if (psf_load(candidate, more) != kPsfOk || more.height != height) continue;
        // Height 0 means nothing has been found yet: the first usable file becomes the base, and
        // later ones only fill its gaps.
        if (font.height == 0) {
          font = more;
          path = candidate;
        } else {
          // Glyphs the first file lacks come from the next ones (all of
          // them drawn from the same VGA character set).
          for (std::size_t b = 0; b < 256; ++b) {
            if (font.present[b] || !more.present[b]) continue;
            font.glyphs[b] = more.glyphs[b];
            font.present[b] = true;
            // Lowered together with setting `present`, so that the test for 0 below can end the
            // search as soon as the set is complete.
            --font.missing;
            if (path.find(candidate) == std::string::npos) path += " + " + candidate;
          }
        }
        if (font.missing == 0) return 0;
      }
    }
  }
  // A font that still has gaps counts as found; the caller can read `missing`.
  return font.height != 0 ? 0 : -1;
}

void psf_fill_from_taller(PsfFont& small, const PsfFont& tall) {
  // Twice the height guarantees that row 2r + 1 exists in `tall`. Rows beyond twice the small
  // height are not used.
  if (small.height == 0 || tall.height < 2 * small.height) return;
  for (std::size_t b = 0; b < 256; ++b) {
    if (small.present[b] || !tall.present[b]) continue;
    // From 16 rows to 8, row 3 is rows 6 and 7 combined with OR, so a stroke one row thick
    // survives; taking every second row could lose it.
    for (int r = 0; r < small.height; ++r)
      small.glyphs[b][static_cast<std::size_t>(r)] = static_cast<std::uint8_t>(tall.glyphs[b][static_cast<std::size_t>(2 * r)] | tall.glyphs[b][static_cast<std::size_t>(2 * r + 1)]);
    small.present[b] = true;
    --small.missing;
  }
}
