// An IEnumCLSID over a snapshot of class identifiers. Clones share the
// snapshot and copy the position.
#include "clsid_enumerator.h"

#include <algorithm>
#include <memory>

#include "platform/com_boundary.h"
#include "platform/com_object.h"

namespace {

using Snapshot = std::shared_ptr<const std::vector<CLSID>>;

// Each enumerator pairs the shared, read-only snapshot with a position of its own, and that
// position never goes past the snapshot's size, because Next and Skip each advance by at most
// Remaining().
class ClsidEnumerator final : public kd::ComObject<ClsidEnumerator, IEnumCLSID> {
 public:
  ClsidEnumerator(Snapshot classes, std::size_t position)
      : classes_(std::move(classes)), position_(position) {}

  HRESULT STDMETHODCALLTYPE Next(ULONG celt, CLSID* rgelt, ULONG* fetched) override {
    if (fetched) *fetched = 0;
    // Without a count to report, only a single element can be asked for.
    if (!fetched && celt != 1) return E_INVALIDARG;
    // A null array is accepted only when nothing is asked for: celt 0 then copies nothing and
    // returns S_OK.
    if (!rgelt && celt != 0) return E_POINTER;
    // With 5 classes, position 3 and celt 4, count is 2, so the position becomes 5, *fetched is 2
    // and the result is S_FALSE.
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

  // The clone starts where this enumerator stands but moves on its own, while both read the same
  // vector.
  HRESULT STDMETHODCALLTYPE Clone(IEnumCLSID** ppenum) override {
    return kd::HandOut<ClsidEnumerator>(ppenum, classes_, position_);
  }

 private:
  std::size_t Remaining() const { return classes_->size() - position_; }

  const Snapshot classes_;
  std::size_t position_;
};

}  // namespace

namespace kd::com {

HRESULT CreateClsidEnumerator(std::vector<CLSID> classes, IEnumCLSID** ppenum) {
  return Guarded([&] {
    if (!ppenum) return E_POINTER;
    *ppenum = nullptr;
    // The list is made const and shared here, so later clones never copy it.
    auto snapshot = std::make_shared<const std::vector<CLSID>>(std::move(classes));
    return HandOut<ClsidEnumerator>(ppenum, std::move(snapshot), 0);
  });
}

}  // namespace kd::com
