// An IEnumCLSID over a snapshot of class identifiers. Clones share the
// snapshot and copy the position.
#include "clsid_enumerator.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "platform/com_boundary.h"

namespace {

using Snapshot = std::shared_ptr<const std::vector<CLSID>>;

class ClsidEnumerator final : public IEnumCLSID {
 public:
  ClsidEnumerator(Snapshot classes, std::size_t position)
      : classes_(std::move(classes)), position_(position) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IEnumCLSID) {
      *ppv = static_cast<IEnumCLSID*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE Next(ULONG celt, CLSID* rgelt, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    // Without a count to report, only a single element can be asked for.
    if (!fetched && celt != 1) return E_INVALIDARG;
    if (!rgelt && celt != 0) return E_POINTER;
    const std::size_t count = std::min<std::size_t>(celt, Remaining());
    std::copy_n(classes_->begin() + static_cast<std::ptrdiff_t>(position_), count, rgelt);
    position_ += count;
    if (fetched) *fetched = static_cast<ULONG>(count);
    return count == celt ? S_OK : S_FALSE;
  }

  HRESULT STDMETHODCALLTYPE Skip(ULONG celt) override {
    const std::size_t count = std::min<std::size_t>(celt, Remaining());
    position_ += count;
    return count == celt ? S_OK : S_FALSE;
  }

  HRESULT STDMETHODCALLTYPE Reset() override {
    position_ = 0;
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE Clone(IEnumCLSID** ppenum) override {
    return kd::Guarded([&] {
      if (!ppenum) return E_POINTER;
      *ppenum = nullptr;
      *ppenum = new ClsidEnumerator(classes_, position_);
      return S_OK;
    });
  }

 private:
  std::size_t Remaining() const { return classes_->size() - position_; }

  std::atomic<ULONG> references_{1};
  const Snapshot classes_;
  std::size_t position_;
};

}  // namespace

namespace kd::com {

HRESULT CreateClsidEnumerator(std::vector<CLSID> classes, IEnumCLSID** ppenum) {
  return Guarded([&] {
    if (!ppenum) return E_POINTER;
    *ppenum = nullptr;
    auto snapshot = std::make_shared<const std::vector<CLSID>>(std::move(classes));
    *ppenum = new ClsidEnumerator(std::move(snapshot), 0);
    return S_OK;
  });
}

}  // namespace kd::com
