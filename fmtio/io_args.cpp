/*
 * The cursor's Take members hand out the arguments of one formatted call in order, each checking
 * the next argument's kind before reading its value or pointer. A refused argument returns
 * E_INVALIDARG and leaves next_ where it was, so nothing is consumed; a success advances next_ by
 * exactly one. Every pointer kind goes through TakePointer, and the typed wrappers only choose the
 * kind to ask for and cast the untyped pointer back.
 */
#include "fmtio/io_args.h"

namespace kd {

HRESULT IoArgCursor::TakeInt32(std::int32_t& value) {
  const IoArg* arg = Peek();
  // Only a 32-bit argument is taken: an Int64 one is refused rather than truncated.
  if (!arg || arg->kind() != IoArg::Kind::Int32) return E_INVALIDARG;
  value = arg->AsInt32();
  ++next_;
  return S_OK;
}

HRESULT IoArgCursor::TakeInt64(std::int64_t& value) {
  const IoArg* arg = Peek();
  if (!arg) return E_INVALIDARG;
  if (arg->kind() == IoArg::Kind::Int64) {
    value = arg->AsInt64();
  } else if (arg->kind() == IoArg::Kind::Int32) {
    value = arg->AsInt32();
  } else {
    return E_INVALIDARG;
  }
  ++next_;
  return S_OK;
}

HRESULT IoArgCursor::TakeReal(double& value) {
  const IoArg* arg = Peek();
  if (!arg || arg->kind() != IoArg::Kind::Real) return E_INVALIDARG;
  value = arg->AsReal();
  ++next_;
  return S_OK;
}

HRESULT IoArgCursor::TakePointer(IoArg::Kind kind, const void*& pointer) {
  const IoArg* arg = Peek();
  if (!arg) return E_INVALIDARG;
  // A Null argument passes for any pointer kind and comes out as nullptr; refusing it is left to
  // the item.
  if (arg->kind() == IoArg::Kind::Null) {
    pointer = nullptr;
  } else if (arg->kind() == kind) {
    pointer = arg->AsPointer();
  } else {
    return E_INVALIDARG;
  }
  ++next_;
  return S_OK;
}

HRESULT IoArgCursor::TakeText(const char*& text) {
  const IoArg* arg = Peek();
  // A char buffer went in as CharTarget, so that kind is asked for when it is next, letting a
  // buffer be written as text; any other argument is checked against Text. With no argument left,
  // TakePointer fails whatever kind is asked for.
  const IoArg::Kind kind = arg && arg->kind() == IoArg::Kind::CharTarget ? IoArg::Kind::CharTarget : IoArg::Kind::Text;
  const void* pointer = nullptr;
  const HRESULT status = TakePointer(kind, pointer);
  if (SUCCEEDED(status)) text = static_cast<const char*>(pointer);
  return status;
}

HRESULT IoArgCursor::TakeBstr(BSTR& text) {
  const void* pointer = nullptr;
  const HRESULT status = TakePointer(IoArg::Kind::Bstr, pointer);
  // The kind says it was a BSTR when it went in.
  if (SUCCEEDED(status)) text = const_cast<BSTR>(static_cast<const OLECHAR*>(pointer));
  return status;
}

HRESULT IoArgCursor::TakeWideText(const std::u16string*& text) {
  const IoArg* arg = Peek();
  // As in TakeText: a target string object is also accepted as a source to write from.
  const IoArg::Kind kind =
      arg && arg->kind() == IoArg::Kind::WideTextTarget ? IoArg::Kind::WideTextTarget : IoArg::Kind::WideText;
  const void* pointer = nullptr;
  const HRESULT status = TakePointer(kind, pointer);
  if (SUCCEEDED(status)) text = static_cast<const std::u16string*>(pointer);
  return status;
}

HRESULT IoArgCursor::TakeTarget(IoArg::Kind kind, void*& target) {
  const void* pointer = nullptr;
  const HRESULT status = TakePointer(kind, pointer);
  // Targets went in as non-const pointers.
  if (SUCCEEDED(status)) target = const_cast<void*>(pointer);
  return status;
}

HRESULT IoArgCursor::TakeCharTarget(char*& target) {
  void* pointer = nullptr;
  const HRESULT status = TakeTarget(IoArg::Kind::CharTarget, pointer);
  if (SUCCEEDED(status)) target = static_cast<char*>(pointer);
  return status;
}

HRESULT IoArgCursor::TakeBstrTarget(BSTR*& target) {
  void* pointer = nullptr;
  const HRESULT status = TakeTarget(IoArg::Kind::BstrTarget, pointer);
  if (SUCCEEDED(status)) target = static_cast<BSTR*>(pointer);
  return status;
}

HRESULT IoArgCursor::TakeWideTextTarget(std::u16string*& target) {
  void* pointer = nullptr;
  const HRESULT status = TakeTarget(IoArg::Kind::WideTextTarget, pointer);
  if (SUCCEEDED(status)) target = static_cast<std::u16string*>(pointer);
  return status;
}

HRESULT IoArgCursor::TakeElements(IoArg::Kind arrayKind, IoArg::Kind targetKind, const void*& elements) {
  const IoArg* arg = Peek();
  // Non-const element pointers were stored under their target kind, so that kind is asked for when
  // it matches; anything else is checked against the array kind and fails there if it differs.
  const IoArg::Kind kind = arg && arg->kind() == targetKind ? targetKind : arrayKind;
  return TakePointer(kind, elements);
}

HRESULT IoArgCursor::TakeBstrArray(const BSTR*& elements) {
  const void* pointer = nullptr;
  const HRESULT status = TakeElements(IoArg::Kind::BstrArray, IoArg::Kind::BstrTarget, pointer);
  if (SUCCEEDED(status)) elements = static_cast<const BSTR*>(pointer);
  return status;
}

HRESULT IoArgCursor::TakeTextArray(const char* const*& texts) {
  const void* pointer = nullptr;
  // A char** array went in as CharBufferArray, so it is accepted here alongside const texts.
  const HRESULT status = TakeElements(IoArg::Kind::TextArray, IoArg::Kind::CharBufferArray, pointer);
  if (SUCCEEDED(status)) texts = static_cast<const char* const*>(pointer);
  return status;
}

HRESULT IoArgCursor::TakeCharBufferArray(char* const*& buffers) {
  const void* pointer = nullptr;
  // Unlike TakeTextArray, only buffers to read into are accepted; a const TextArray is refused
  // because reading would write through it.
  const HRESULT status = TakePointer(IoArg::Kind::CharBufferArray, pointer);
  if (SUCCEEDED(status)) buffers = static_cast<char* const*>(pointer);
  return status;
}

HRESULT IoArgCursor::TakeSafeArray(SAFEARRAY*& array) {
  const void* pointer = nullptr;
  const HRESULT status = TakePointer(IoArg::Kind::SafeArray, pointer);
  // The kind says it went in as a non-const array.
  if (SUCCEEDED(status)) array = const_cast<SAFEARRAY*>(static_cast<const SAFEARRAY*>(pointer));
  return status;
}

HRESULT IoArgCursor::TakeSafeArrayTarget(SAFEARRAY**& target) {
  void* pointer = nullptr;
  const HRESULT status = TakeTarget(IoArg::Kind::SafeArrayTarget, pointer);
  if (SUCCEEDED(status)) target = static_cast<SAFEARRAY**>(pointer);
  return status;
}

}  // namespace kd
