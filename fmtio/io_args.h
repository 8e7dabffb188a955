// The arguments of one formatted write or read, and the cursor that the
// items take them from in format order.
//
// Each argument carries its kind, so an item that finds no argument left,
// or one of another kind (a short* where the format wants an int*), fails
// with E_INVALIDARG instead of reading a stray value or writing through a
// stray pointer. Values follow C's promotions: integers of 32 bits or less
// are ints (unsigned ones keep their bits), floats are doubles.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/windows.h"

namespace kd {

// What an integer target may point to: char is text, bool and the
// character types are no numbers, and a const object is no target.
template <class T>
concept IntegerTarget =
    std::integral<T> && !std::is_const_v<T> && !std::same_as<T, char> && !std::same_as<T, bool> &&
    !std::same_as<T, char16_t> && !std::same_as<T, char32_t> && !std::same_as<T, wchar_t> && !std::same_as<T, char8_t>;

class IoArg {
 public:
  enum class Kind : std::uint8_t {
    Null,            // nullptr: a null pointer of whatever kind the item wants
    Int32,           // int and narrower integers
    Int64,           // 64-bit integers
    Real,            // double, float
    Text,            // const char*
    Bstr,            // BSTR
    WideText,        // const std::u16string*: the framework's wide string
    UInt8Target,     // unsigned char*, signed char*
    Int16Target,     // short*, unsigned short*
    Int32Target,     // int*, unsigned*
    Int64Target,     // long long*, unsigned long long* (and 64-bit long*)
    SingleTarget,    // float*
    DoubleTarget,    // double*
    CharTarget,      // char*: an 8-bit text buffer
    BstrTarget,      // BSTR*
    WideTextTarget,  // std::u16string*
    // The elements of a list or block to write, by their width.
    UInt8Array,      // const unsigned char*, const signed char*
    Int16Array,      // const short*, const unsigned short*
    Int32Array,      // const int*, const unsigned*
    Int64Array,      // const long long*, const unsigned long long*
    SingleArray,     // const float*
    DoubleArray,     // const double*
    BstrArray,       // const BSTR*
    TextArray,       // const char* const*: 8-bit texts
    CharBufferArray, // char**: 8-bit buffers to read into (or texts to write)
    SafeArray,       // SAFEARRAY*
    SafeArrayTarget, // SAFEARRAY**: receives a new array
  };

  IoArg(std::nullptr_t) : kind_(Kind::Null), pointer_(nullptr) {}

  template <std::integral T>
  IoArg(T value) : pointer_(nullptr) {
    if constexpr (sizeof(T) <= 4) {
      kind_ = Kind::Int32;
      int32_ = static_cast<std::int32_t>(value);
    } else {
      kind_ = Kind::Int64;
      int64_ = static_cast<std::int64_t>(value);
    }
  }
  IoArg(double value) : kind_(Kind::Real), real_(value) {}
  IoArg(float value) : kind_(Kind::Real), real_(value) {}

  IoArg(const char* text) : kind_(Kind::Text), pointer_(text) {}
  IoArg(char* buffer) : kind_(Kind::CharTarget), pointer_(buffer) {}
  IoArg(BSTR text) : kind_(Kind::Bstr), pointer_(text) {}
  IoArg(const std::u16string* text) : kind_(Kind::WideText), pointer_(text) {}

  // Integer targets by their width.
  template <IntegerTarget T>
  IoArg(T* target) : kind_(IntegerTargetKind(sizeof(T))), pointer_(target) {}
  IoArg(float* target) : kind_(Kind::SingleTarget), pointer_(target) {}
  IoArg(double* target) : kind_(Kind::DoubleTarget), pointer_(target) {}
  IoArg(BSTR* target) : kind_(Kind::BstrTarget), pointer_(target) {}
  IoArg(std::u16string* target) : kind_(Kind::WideTextTarget), pointer_(target) {}

  // Elements to write by their width. (A pointer to non-const elements is a
  // target; the items that write elements take those too.)
  template <IntegerTarget T>
  IoArg(const T* elements) : kind_(IntegerArrayKind(sizeof(T))), pointer_(elements) {}
  IoArg(const float* elements) : kind_(Kind::SingleArray), pointer_(elements) {}
  IoArg(const double* elements) : kind_(Kind::DoubleArray), pointer_(elements) {}
  IoArg(const BSTR* elements) : kind_(Kind::BstrArray), pointer_(elements) {}
  IoArg(const char* const* texts) : kind_(Kind::TextArray), pointer_(texts) {}
  IoArg(const char** texts) : kind_(Kind::TextArray), pointer_(texts) {}
  IoArg(char** buffers) : kind_(Kind::CharBufferArray), pointer_(buffers) {}
  IoArg(SAFEARRAY* array) : kind_(Kind::SafeArray), pointer_(array) {}
  IoArg(SAFEARRAY** target) : kind_(Kind::SafeArrayTarget), pointer_(target) {}

  Kind kind() const { return kind_; }
  std::int32_t AsInt32() const { return int32_; }
  std::int64_t AsInt64() const { return int64_; }
  double AsReal() const { return real_; }
  const void* AsPointer() const { return pointer_; }

 private:
  static constexpr Kind IntegerTargetKind(std::size_t size) {
    return size == 1   ? Kind::UInt8Target
           : size == 2 ? Kind::Int16Target
           : size == 4 ? Kind::Int32Target
                       : Kind::Int64Target;
  }
  static constexpr Kind IntegerArrayKind(std::size_t size) {
    return size == 1   ? Kind::UInt8Array
           : size == 2 ? Kind::Int16Array
           : size == 4 ? Kind::Int32Array
                       : Kind::Int64Array;
  }

  Kind kind_;
  union {
    std::int32_t int32_;
    std::int64_t int64_;
    double real_;
    const void* pointer_;
  };
};

// The arguments as a list, for a call that passes them by hand:
//   const auto args = MakeIoArgs(42, &value, buffer);
//   IoArgCursor cursor(args);
// A char array is a target, a string literal is text.
template <class... Args>
std::array<IoArg, sizeof...(Args)> MakeIoArgs(Args&&... args) {
  return {IoArg(std::forward<Args>(args))...};
}

// Hands out the arguments in order. Every Take fails with E_INVALIDARG and
// stays where it is when no argument is left or the next one is of another
// kind; a null pointer (nullptr or a null of the right kind) is handed out
// as null, for the item to refuse.
class IoArgCursor {
 public:
  explicit IoArgCursor(std::span<const IoArg> args) : args_(args) {}

  HRESULT TakeInt32(std::int32_t& value);
  // A 32-bit argument is sign-extended.
  HRESULT TakeInt64(std::int64_t& value);
  HRESULT TakeReal(double& value);
  // Text, or a char buffer given as text.
  HRESULT TakeText(const char*& text);
  HRESULT TakeBstr(BSTR& text);
  // A wide string object, given as a source or as a target.
  HRESULT TakeWideText(const std::u16string*& text);

  // A target of the given kind, as an untyped pointer; StoreValue writes
  // through it without caring how the caller spelled the type.
  HRESULT TakeTarget(IoArg::Kind kind, void*& target);
  HRESULT TakeCharTarget(char*& target);
  HRESULT TakeBstrTarget(BSTR*& target);
  HRESULT TakeWideTextTarget(std::u16string*& target);

  // Elements to write: an array of `arrayKind`, or the target kind of the
  // same elements (a non-const pointer).
  HRESULT TakeElements(IoArg::Kind arrayKind, IoArg::Kind targetKind, const void*& elements);
  HRESULT TakeBstrArray(const BSTR*& elements);
  // 8-bit texts to write: const char* const* or char**.
  HRESULT TakeTextArray(const char* const*& texts);
  HRESULT TakeCharBufferArray(char* const*& buffers);
  HRESULT TakeSafeArray(SAFEARRAY*& array);
  HRESULT TakeSafeArrayTarget(SAFEARRAY**& target);

  // The number of arguments taken so far.
  std::size_t Position() const { return next_; }

 private:
  const IoArg* Peek() const { return next_ < args_.size() ? &args_[next_] : nullptr; }
  HRESULT TakePointer(IoArg::Kind kind, const void*& pointer);

  std::span<const IoArg> args_;
  std::size_t next_ = 0;
};

// Writes `value` into a target that TakeTarget handed out.
template <class T>
void StoreValue(void* target, T value) {
  std::memcpy(target, &value, sizeof value);
}

}  // namespace kd
