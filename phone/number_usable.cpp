// Whether a telephone number field can be dialed: see phone/number_usable.h.
#include "phone/number_usable.h"

#include "phone/number_interpret.h"

bool phone_number_usable(std::span<const std::uint8_t> text) {
  DialString dial;
  return phone_number_interpret(text, dial, nullptr, 0, kInterpretQuiet) >= 0;
}
