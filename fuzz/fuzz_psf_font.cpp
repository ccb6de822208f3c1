// Fuzz target: any bytes as a console font file (PSF version 1 or 2, gzip
// or not), read as the window front end reads it.
//
// Checked on every input, besides what AddressSanitizer and UBSan see: a
// font that reads is 1 to 32 rows tall, and its missing count matches the
// glyphs it marks present; one that does not read leaves no font.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "pc/psf_font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  PsfFont font;
  int result = psf_parse(std::span<const std::uint8_t>(data, size), font);
  if (result == kPsfOk) {
    if (font.height < 1 || font.height > kPsfMaxHeight) std::abort();
    int absent = 0;
    for (bool present : font.present) absent += present ? 0 : 1;
    if (absent != font.missing) std::abort();
  } else if (font.height != 0) {
    std::abort();
  }
  return 0;
}
