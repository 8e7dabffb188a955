// SafeArrayHolder owns a SAFEARRAY and destroys it when it goes;
// SafeArrayAccess keeps an array's data accessed (locked) for one scope.
#pragma once

#include <utility>

#include "platform/oleauto.h"

class SafeArrayHolder {
 public:
  SafeArrayHolder() = default;
  SafeArrayHolder(const SafeArrayHolder&) = delete;
  SafeArrayHolder& operator=(const SafeArrayHolder&) = delete;
  SafeArrayHolder(SafeArrayHolder&& o) noexcept : psa_(std::exchange(o.psa_, nullptr)) {}
  SafeArrayHolder& operator=(SafeArrayHolder&& o) noexcept {
    if (this != &o) {
      Reset();
      psa_ = std::exchange(o.psa_, nullptr);
    }
    return *this;
  }
  ~SafeArrayHolder() { Reset(); }

  // Adopts an array the caller owns.
  [[nodiscard]] static SafeArrayHolder Attach(SAFEARRAY* psa) {
    SafeArrayHolder r;
    r.psa_ = psa;
    return r;
  }
  // Gives up ownership without destroying.
  [[nodiscard]] SAFEARRAY* Detach() { return std::exchange(psa_, nullptr); }

  // The array must not be locked any more: an owner outlives its accesses.
  void Reset() {
    if (SAFEARRAY* psa = std::exchange(psa_, nullptr)) SafeArrayDestroy(psa);
  }

  // For out-parameters: destroys what is held, then exposes the slot.
  SAFEARRAY** ReleaseAndGetAddressOf() {
    Reset();
    return &psa_;
  }

  SAFEARRAY* Get() const { return psa_; }
  explicit operator bool() const { return psa_ != nullptr; }

 private:
  SAFEARRAY* psa_ = nullptr;
};

class SafeArrayAccess {
 public:
  explicit SafeArrayAccess(SAFEARRAY* psa) : psa_(psa), result_(SafeArrayAccessData(psa, &data_)) {}
  SafeArrayAccess(const SafeArrayAccess&) = delete;
  SafeArrayAccess& operator=(const SafeArrayAccess&) = delete;
  ~SafeArrayAccess() {
    if (SUCCEEDED(result_)) SafeArrayUnaccessData(psa_);
  }

  HRESULT Result() const { return result_; }
  // Null unless the access succeeded.
  void* Data() const { return SUCCEEDED(result_) ? data_ : nullptr; }

 private:
  SAFEARRAY* psa_;
  void* data_ = nullptr;
  HRESULT result_;
};
