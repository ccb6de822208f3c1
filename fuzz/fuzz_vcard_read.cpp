// Fuzz target of the vCard reader: any bytes as a .vcf file of the Phone
// Book. Checked: no crash or sanitizer report; an accepted file gives
// items whose fields hold code page 437 text without a field mark, and
// writing them and reading that back gives the same number of items.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "exchange/vcard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ExchangeRead r = vcard_read(std::string_view(reinterpret_cast<const char*>(data), size));
  if (r.error_line > 0) return 0;
  for (const CardItem& item : r.items) {
    for (const std::string& f : item.field) {
      if (f.find('\xB1') != std::string::npos) std::abort();
    }
  }
  ExchangeRead again = vcard_read(vcard_write(r.items));
  if (again.error_line > 0 || again.items.size() != r.items.size()) std::abort();
  return 0;
}
