// Fuzz target for the read engine over a fuzzed response. The input is a
// settings byte (read buffer size in the low four bits, the value of every
// "#" int from the next), a read format up to the first NUL, and the
// response the device then serves, in pieces of the buffer's size. Every
// scan must end with a status, write no target past its size (the targets
// are heap blocks of exactly the size the format allows), and never read
// past the response's END.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fmtio/format_engine.h"
#include "fmtio/format_grammar.h"
#include "fmtio/instr_buffer.h"
#include "support/fmtio_fuzz.h"

namespace {

using kd_fuzz::Check;

HRESULT Scan(kd::CInstrBuffer& buffer, kd::IEnumFormatter& enums, const std::string& format, LONG hashValue) {
  std::vector<kd::FormatToken> tokens;
  if (FAILED(kd::TokenizeReadFormat(format, tokens))) return E_UNEXPECTED;
  kd_fuzz::ArgumentStore store;
  for (const kd::FormatToken& token : tokens) {
    kd_fuzz::AddReadTargets(token, std::string_view(format).substr(token.start, token.length), store, hashValue);
  }
  kd::IoArgCursor cursor(store.args);
  return kd::ScanfCore(&buffer, &enums, format.c_str(), &cursor);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("KELDARION_REGISTRY", "/nonexistent/keldarion-fuzz/registry", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const LONG bufferSize = (data[0] & 0x0F) + 1;
  const LONG hashValue = static_cast<signed char>(data[1]);
  const std::string_view rest(reinterpret_cast<const char*>(data) + 2, size - 2);
  const std::size_t nul = std::min(rest.find('\0'), rest.size());
  const std::string format(rest.substr(0, nul));
  const std::string_view response = nul < rest.size() ? rest.substr(nul + 1) : std::string_view();
  if (kd_fuzz::LargestNumber(format) > 4096) return 0;

  kd_fuzz::OneResponseDevice device(response);
  kd_fuzz::NoCalls calls;
  kd::CKeldarionErrorReporter reporter(CLSID_Keldarion, &calls);
  kd_fuzz::SmallEnums enums;
  kd::CInstrBuffer buffer(device, reporter, "\n", "\n");
  Check(buffer.SetBufferSize(kd::kIoReadBuffer, bufferSize) == S_OK);

  const HRESULT status = Scan(buffer, enums, format, hashValue);
  Check(device.readsPastEnd == 0);
  // Only the two statuses of a scan that went well are successes.
  Check(status == S_OK || status == kd::S_IO_MORE_DATA || FAILED(status));
  // The same format again over what is left: a second scan may start where
  // the first one stopped, but only within the response.
  if (status == kd::S_IO_MORE_DATA) {
    Scan(buffer, enums, format, hashValue);
    Check(device.readsPastEnd == 0);
  }
  return 0;
}
