// Fuzz target for the two format grammars: every format is cut into tokens
// that lie end to end from its start, each token is what the grammar
// matches at its place and alone, and a format the write grammar takes is
// run by the write engine with the arguments its items take.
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

void CheckTokens(const kd::FormatGrammar& grammar, std::string_view text, HRESULT status,
                 const std::vector<kd::FormatToken>& tokens) {
  std::size_t position = 0;
  for (const kd::FormatToken& token : tokens) {
    Check(token.start == position && token.length > 0 && token.start + token.length <= text.size());
    const std::string_view item = text.substr(token.start, token.length);
    // A literal is a run without "%" or "%%"; every other item is one
    // conversion, whole by itself.
    if (token.row == 0) {
      Check(item == "%%" || item.find('%') == std::string_view::npos);
    } else {
      Check(item[0] == '%');
      std::size_t end = 0;
      kd::FormatToken alone{};
      Check(kd::MatchFormatToken(grammar, item, 0, &end, &alone));
      Check(end == item.size() && alone.row == token.row);
    }
    position += token.length;
  }
  Check(status == (position == text.size() ? S_OK : E_UNEXPECTED));
  if (status == E_UNEXPECTED) Check(!kd::MatchFormatToken(grammar, text, position, nullptr, nullptr));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Reports read the driver's ProgID from a registry that is not there.
  setenv("KELDARION_REGISTRY", "/nonexistent/keldarion-fuzz/registry", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // The engines take C strings.
  text.resize(std::min(text.find('\0'), text.size()));

  std::vector<kd::FormatToken> writeTokens;
  const HRESULT writeStatus = kd::TokenizeWriteFormat(text, writeTokens);
  CheckTokens(kd::WriteFormatGrammar(), text, writeStatus, writeTokens);
  std::vector<kd::FormatToken> readTokens;
  CheckTokens(kd::ReadFormatGrammar(), text, kd::TokenizeReadFormat(text, readTokens), readTokens);

  // Widths of millions of characters would only measure the allocator.
  if (writeStatus != S_OK || kd_fuzz::LargestNumber(text) > 4096) return 0;
  kd_fuzz::ArgumentStore store;
  for (const kd::FormatToken& token : writeTokens) {
    kd_fuzz::AddWriteArguments(token, std::string_view(text).substr(token.start, token.length), store);
  }
  kd_fuzz::OneResponseDevice device("");
  kd_fuzz::NoCalls calls;
  kd::CKeldarionErrorReporter reporter(CLSID_Keldarion, &calls);
  kd_fuzz::SmallEnums enums;
  kd::CInstrBuffer buffer(device, reporter, "\n", "\n");
  kd::IoArgCursor cursor(store.args);
  const HRESULT status = kd::PrintfCore(&buffer, &enums, text.c_str(), &cursor);
  Check(status == S_OK || status == E_INVALIDARG || status == E_UNEXPECTED);
  Check(cursor.Position() <= store.args.size());
  buffer.FlushWrite(true);
  return 0;
}
