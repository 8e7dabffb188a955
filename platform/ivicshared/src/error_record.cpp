#include "error_record.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ivi_buffer.h"

namespace kd::ivic {

namespace {

// GetError returns length + 1 as a ViInt32; a longer text is cut so that the
// result can never wrap to a negative status.
constexpr std::size_t kMaxDescriptionLength = INT32_MAX - 1;

}  // namespace

ErrorRecord MakeErrorRecord(ViStatus code, ViConstString description) {
  const std::string_view text = description != nullptr ? std::string_view(description) : std::string_view();
  return ErrorRecord{code, std::string(text.substr(0, kMaxDescriptionLength))};
}

ViStatus HandOutError(ErrorRecord& error, ViInt32 bufferSize, ViStatus* code, ViChar* description) {
  if (code == nullptr) return IVI_ERROR_NULL_POINTER;
  *code = error.code;
  const ViInt32 result = CopyToIviBuffer(error.description, bufferSize, description);
  if (bufferSize != 0) error = ErrorRecord{};
  return result;
}

namespace {

constinit thread_local bool t_threadErrorGone = false;

struct ThreadErrorRecord {
  ErrorRecord error;
  ~ThreadErrorRecord() { t_threadErrorGone = true; }
};

}  // namespace

ErrorRecord* ThreadError() {
  if (t_threadErrorGone) return nullptr;
  thread_local ThreadErrorRecord record;
  return &record.error;
}

}  // namespace kd::ivic
