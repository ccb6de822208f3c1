// Console fonts for the window front end: a PC Screen Font (PSF) file read
// at run time, as code page 437 glyphs.
//
// Data model. `PsfFont` holds the 256 glyphs of code page 437, one byte per
// pixel row (bit 7 the leftmost pixel), `height` rows each (8 or 16 here,
// at most kPsfMaxHeight), all 8 pixels wide. `missing` counts the code page
// 437 characters the file has no glyph for; they are drawn blank.
//
// Files. Both PSF versions are read: version 1 (magic 36 04, 256 or 512
// glyphs, 8 pixels wide, an optional table of UCS-2 values per glyph) and
// version 2 (magic 72 B5 4A 86, any glyph count, an optional table of UTF-8
// sequences per glyph); the width must be 8. With a Unicode table each code
// page 437 byte takes the glyph of its Unicode character (pc/cp437.h);
// without one the glyphs are taken as being in code page 437 order. A file
// may be gzip-compressed (Debian ships them as .psf.gz).
//
// A font file is outside input: every length, count and offset is checked
// against the bytes there are, the decompressed size is bounded
// (kPsfMaxBytes), and a damaged file gives an error, never a read past its
// end (fuzz/fuzz_psf_font.cpp).
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr int kPsfMaxHeight = 32;
// Larger files (compressed or not) are refused: a console font is a few
// kilobytes.
inline constexpr std::size_t kPsfMaxBytes = 1u << 20;

struct PsfFont {
  int height = 0;  // 0: no font
  std::array<std::array<std::uint8_t, kPsfMaxHeight>, 256> glyphs{};
  std::array<bool, 256> present{};  // the file has the byte's glyph
  int missing = 0;
};

// Results of the parser.
inline constexpr int kPsfOk = 0;
inline constexpr int kPsfBadMagic = -1;    // neither PSF version, nor gzip of one
inline constexpr int kPsfTruncated = -2;   // shorter than its header says
inline constexpr int kPsfBadShape = -3;    // not 8 pixels wide, or too tall
inline constexpr int kPsfBadGzip = -4;     // gzip data damaged or too large

// Reads a font from the bytes of a file (gzip or not) into `font`.
int psf_parse(std::span<const std::uint8_t> bytes, PsfFont& font);
// Undoes gzip compression into `out` (at most kPsfMaxBytes). 0 or kPsfBadGzip.
int psf_gunzip(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& out);
// Reads the file `path` (at most kPsfMaxBytes) and parses it; -5 when it
// cannot be read.
int psf_load(const std::string& path, PsfFont& font);

// The directories the console fonts are looked for in, in order:
// $OMBREL_FONT_DIR when set, else /usr/share/consolefonts (Debian's
// console-setup-linux and kbd), /usr/share/kbd/consolefonts and
// /lib/kbd/consolefonts (kbd on other systems).
std::vector<std::string> psf_font_directories();
// Finds and loads the font of `height` (16 for the text modes, 8 for the
// graphics mode): the first of the candidate files that loads, kbd's
// default8x<h>, then console-setup-linux's Uni2-VGA<h>, FullGreek-VGA<h>,
// Uni1-VGA<h> (.psfu.gz, .psf.gz, .psfu, .psf), with the glyphs it lacks
// taken from the candidates after it (no single console-setup font holds
// all of code page 437: Uni2 lacks the card suits and half blocks,
// FullGreek four accented letters). The files used go into `path`. 0, or
// -1 when no file was found; glyphs that no file has are drawn blank.
int psf_find(int height, PsfFont& font, std::string& path);
// Glyphs `small` lacks made from those of `tall` (at least twice its
// height): each pair of rows merged into one. (No 8-line console font of
// console-setup-linux has the peseta sign, the reversed not sign,
// infinity, intersection and identical-to.)
void psf_fill_from_taller(PsfFont& small, const PsfFont& tall);
