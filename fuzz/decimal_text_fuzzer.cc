// Decimal and currency texts from anywhere: a text that parses prints in the
// neutral form, and that form parses back to the same value.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "model/decimal.h"

namespace {

bool sameDecimal(const DbDecimal& a, const DbDecimal& b) {
  std::u16string ta, tb;
  return vldb::decimalToText(a, &ta) && vldb::decimalToText(b, &tb) && ta == tb;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text(size / 2, u'\0');
  if (!text.empty()) std::memcpy(&text[0], data, text.size() * 2);

  DbDecimal decimal;
  if (vldb::decimalFromText(text, &decimal)) {
    std::u16string printed;
    if (!vldb::decimalToText(decimal, &printed)) std::abort();
    DbDecimal again;
    if (!vldb::decimalFromText(printed, &again) || !sameDecimal(decimal, again)) std::abort();
  }

  std::int64_t currency;
  if (vldb::currencyFromText(text, &currency)) {
    std::int64_t again;
    if (!vldb::currencyFromText(vldb::currencyToText(currency), &again) || again != currency)
      std::abort();
  }
  return 0;
}
