// BStr: the owning holder for a BSTR. A null BSTR is a valid empty string,
// so the holder reads as "" when it holds nothing.
#pragma once

#include <string_view>
#include <utility>

#include "platform/oleauto.h"

class BStr {
 public:
  BStr() = default;
  // Copies text. Even empty text gets a real (non-null) BSTR, so IsNull()
  // after this constructor means the allocation failed.
  explicit BStr(std::u16string_view text)
      : bstr_(text.size() <= 0xFFFFFFFFu / sizeof(OLECHAR)
                  ? SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))
                  : nullptr) {}
  BStr(const BStr&) = delete;
  BStr& operator=(const BStr&) = delete;
  BStr(BStr&& o) noexcept : bstr_(std::exchange(o.bstr_, nullptr)) {}
  BStr& operator=(BStr&& o) noexcept {
    if (this != &o) {
      Reset();
      bstr_ = std::exchange(o.bstr_, nullptr);
    }
    return *this;
  }
  ~BStr() { Reset(); }

  // Adopts a BSTR the caller owns.
  [[nodiscard]] static BStr Attach(BSTR bstr) {
    BStr r;
    r.bstr_ = bstr;
    return r;
  }
  // Gives up ownership without freeing.
  [[nodiscard]] BSTR Detach() { return std::exchange(bstr_, nullptr); }

  void Reset() { SysFreeString(std::exchange(bstr_, nullptr)); }

  // For out-parameters: frees what is held, then exposes the slot.
  BSTR* ReleaseAndGetAddressOf() {
    Reset();
    return &bstr_;
  }

  // Copies the string out as a new BSTR (null stays null), keeping an odd
  // byte length intact, as COM string out-parameters want.
  HRESULT CopyTo(BSTR* out) const {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!bstr_) return S_OK;
    *out = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(bstr_), SysStringByteLen(bstr_));
    return *out ? S_OK : E_OUTOFMEMORY;
  }

  BSTR Get() const { return bstr_; }
  bool IsNull() const { return bstr_ == nullptr; }
  UINT Length() const { return SysStringLen(bstr_); }
  std::u16string_view View() const {
    return bstr_ ? std::u16string_view(bstr_, SysStringLen(bstr_)) : std::u16string_view();
  }

 private:
  BSTR bstr_ = nullptr;
};
