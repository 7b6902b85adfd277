// BranchList::parse on any text: the codes it gives are clean, and formatting them reads back
// to the same list.
#include "FuzzCheck.h"

#include "BranchList.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  const QStringList codes = BranchList::parse(text);
  for (const QString& code : codes) {
    FUZZ_CHECK(!code.isEmpty());
    FUZZ_CHECK(!code.contains(u','));
    FUZZ_CHECK(code.trimmed() == code);
  }
  const QString list = BranchList::format(codes);
  FUZZ_CHECK(BranchList::parse(list) == codes);
  FUZZ_CHECK(BranchList::format(BranchList::parse(list)) == list);
  return 0;
}
