// SAFEARRAY. The descriptor keeps the Windows layout: the bounds are stored
// last dimension first, and the first index varies fastest in memory. The
// element VARTYPE lives in a hidden header just before the descriptor, as on
// Windows, so that the public struct stays as declared.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>

#include "platform/oleauto.h"

namespace {

struct ElementKind {
  VARTYPE vt;
  ULONG size;
  USHORT features;
};

constexpr ElementKind kElementKinds[] = {
    {VT_UI1, sizeof(BYTE), 0},          {VT_I2, sizeof(SHORT), 0},
    {VT_I4, sizeof(LONG), 0},           {VT_I8, sizeof(LONGLONG), 0},
    {VT_R4, sizeof(float), 0},          {VT_R8, sizeof(double), 0},
    {VT_BSTR, sizeof(BSTR), FADF_BSTR}, {VT_VARIANT, sizeof(VARIANT), FADF_VARIANT},
};

// Keeps the descriptor 16-byte aligned; the VARTYPE sits in its last 4 bytes.
constexpr std::size_t kHiddenHeaderBytes = 16;
constexpr std::size_t kVartypeOffset = 4;
constexpr UINT kMaxDims = std::numeric_limits<USHORT>::max();

const ElementKind* FindKind(VARTYPE vt) {
  for (const ElementKind& kind : kElementKinds)
    if (kind.vt == vt) return &kind;
  return nullptr;
}

// The stored bounds: [0] is the last dimension.
std::span<SAFEARRAYBOUND> StoredBounds(SAFEARRAY* psa) { return {psa->rgsabound, psa->cDims}; }

unsigned char* BlockOf(SAFEARRAY* psa) { return reinterpret_cast<unsigned char*>(psa) - kHiddenHeaderBytes; }

void StoreVartype(SAFEARRAY* psa, VARTYPE vt) {
  std::memcpy(reinterpret_cast<unsigned char*>(psa) - kVartypeOffset, &vt, sizeof vt);
}

VARTYPE LoadVartype(SAFEARRAY* psa) {
  VARTYPE vt = VT_EMPTY;
  std::memcpy(&vt, reinterpret_cast<unsigned char*>(psa) - kVartypeOffset, sizeof vt);
  return vt;
}

// Product of the element counts; false when it does not fit a ULONG. Any
// empty dimension makes the whole array empty.
bool CountCells(std::span<const SAFEARRAYBOUND> bounds, ULONG& cells) {
  for (const SAFEARRAYBOUND& b : bounds) {
    if (b.cElements == 0) {
      cells = 0;
      return true;
    }
  }
  std::uint64_t product = 1;
  for (const SAFEARRAYBOUND& b : bounds) {
    product *= b.cElements;
    if (product > std::numeric_limits<ULONG>::max()) return false;
  }
  cells = static_cast<ULONG>(product);
  return true;
}

bool CellsToBytes(ULONG cells, ULONG element_size, std::size_t& bytes) {
  const std::uint64_t total = std::uint64_t{cells} * element_size;
  if (total > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max())) return false;
  bytes = static_cast<std::size_t>(total);
  return true;
}

// A zero-element array still gets a data block, so AccessData never hands
// out null for a valid array.
void* AllocateData(std::size_t bytes) { return std::calloc(bytes != 0 ? bytes : 1, 1); }

ULONG CellCount(SAFEARRAY* psa) {
  ULONG cells = 0;
  CountCells(StoredBounds(psa), cells);
  return cells;
}

void ReleaseCells(SAFEARRAY* psa, ULONG first, ULONG end) {
  if (psa->fFeatures & FADF_BSTR) {
    auto* cells = static_cast<BSTR*>(psa->pvData);
    for (ULONG i = first; i < end; ++i) SysFreeString(cells[i]);
  } else if (psa->fFeatures & FADF_VARIANT) {
    auto* cells = static_cast<VARIANT*>(psa->pvData);
    for (ULONG i = first; i < end; ++i) VariantClear(&cells[i]);
  }
}

void FreeDescriptor(SAFEARRAY* psa) { std::free(BlockOf(psa)); }

enum class BoundOrder { kCallers, kStored };

// Callers name the first dimension first; the descriptor stores it last.
SAFEARRAY* CreateArray(const ElementKind& kind, std::span<const SAFEARRAYBOUND> given, BoundOrder order) {
  ULONG cells = 0;
  std::size_t data_bytes = 0;
  if (!CountCells(given, cells) || !CellsToBytes(cells, kind.size, data_bytes)) return nullptr;
  const std::size_t descriptor_bytes = offsetof(SAFEARRAY, rgsabound) + given.size() * sizeof(SAFEARRAYBOUND);
  auto* block = static_cast<unsigned char*>(std::calloc(kHiddenHeaderBytes + descriptor_bytes, 1));
  if (!block) return nullptr;
  auto* psa = reinterpret_cast<SAFEARRAY*>(block + kHiddenHeaderBytes);
  psa->pvData = AllocateData(data_bytes);
  if (!psa->pvData) {
    std::free(block);
    return nullptr;
  }
  StoreVartype(psa, kind.vt);
  psa->cDims = static_cast<USHORT>(given.size());
  psa->fFeatures = kind.features | FADF_HAVEVARTYPE;
  psa->cbElements = kind.size;
  psa->cLocks = 0;
  std::span<SAFEARRAYBOUND> bounds = StoredBounds(psa);
  for (std::size_t i = 0; i < bounds.size(); ++i)
    bounds[i] = order == BoundOrder::kStored ? given[i] : given[given.size() - 1 - i];
  return psa;
}

bool IsLocked(SAFEARRAY* psa) { return std::atomic_ref<ULONG>(psa->cLocks).load() != 0; }

// Finds the cell of rgIndices (first dimension first); the first dimension
// is stored last and varies fastest.
HRESULT CellOffset(SAFEARRAY* psa, const LONG* indices, std::size_t& offset) {
  const std::span<SAFEARRAYBOUND> bounds = StoredBounds(psa);
  std::uint64_t cell = 0;
  std::uint64_t stride = 1;
  for (std::size_t d = 0; d < bounds.size(); ++d) {
    const SAFEARRAYBOUND& b = bounds[bounds.size() - 1 - d];
    const std::int64_t relative = std::int64_t{indices[d]} - b.lLbound;
    if (relative < 0 || relative >= std::int64_t{b.cElements}) return DISP_E_BADINDEX;
    cell += static_cast<std::uint64_t>(relative) * stride;
    stride *= b.cElements;
  }
  offset = static_cast<std::size_t>(cell * psa->cbElements);
  return S_OK;
}

BSTR CopyBstr(BSTR source) { return SysAllocStringByteLen(reinterpret_cast<LPCSTR>(source), SysStringByteLen(source)); }

// Holds the array locked for the duration of an element access, so that a
// concurrent Destroy or Redim is refused rather than freeing under us.
class ScopedLock {
 public:
  explicit ScopedLock(SAFEARRAY* psa) : psa_(psa), result_(SafeArrayLock(psa)) {}
  ~ScopedLock() {
    if (SUCCEEDED(result_)) SafeArrayUnlock(psa_);
  }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;
  HRESULT Result() const { return result_; }

 private:
  SAFEARRAY* psa_;
  HRESULT result_;
};

HRESULT CopyCells(SAFEARRAY* from, SAFEARRAY* to) {
  const ULONG cells = CellCount(from);
  if (from->fFeatures & FADF_BSTR) {
    auto* source = static_cast<BSTR*>(from->pvData);
    auto* target = static_cast<BSTR*>(to->pvData);
    for (ULONG i = 0; i < cells; ++i) {
      if (source[i] && !(target[i] = CopyBstr(source[i]))) return E_OUTOFMEMORY;
    }
  } else if (from->fFeatures & FADF_VARIANT) {
    auto* source = static_cast<VARIANT*>(from->pvData);
    auto* target = static_cast<VARIANT*>(to->pvData);
    for (ULONG i = 0; i < cells; ++i) {
      if (const HRESULT hr = VariantCopy(&target[i], &source[i]); FAILED(hr)) return hr;
    }
  } else {
    std::size_t bytes = 0;
    CellsToBytes(cells, from->cbElements, bytes);
    if (bytes != 0) std::memcpy(to->pvData, from->pvData, bytes);
  }
  return S_OK;
}

}  // namespace

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  const ElementKind* kind = FindKind(vt);
  if (!kind || !rgsabound || cDims == 0 || cDims > kMaxDims) return nullptr;
  return CreateArray(*kind, std::span<const SAFEARRAYBOUND>(rgsabound, cDims), BoundOrder::kCallers);
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND bound{cElements, lLbound};
  return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
  if (!psa) return S_OK;
  if (IsLocked(psa)) return DISP_E_ARRAYISLOCKED;
  ReleaseCells(psa, 0, CellCount(psa));
  std::free(psa->pvData);
  FreeDescriptor(psa);
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* psa) { return psa ? psa->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY* psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  if (!psa || !plLbound) return E_INVALIDARG;
  if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
  *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  if (!psa || !plUbound) return E_INVALIDARG;
  if (nDim == 0 || nDim > psa->cDims) return DISP_E_BADINDEX;
  const SAFEARRAYBOUND& b = psa->rgsabound[psa->cDims - nDim];
  // An empty dimension has UBound = LBound - 1; the narrowing wraps as it
  // does on Windows for bounds at the edge of the LONG range.
  *plUbound = static_cast<LONG>(std::int64_t{b.lLbound} + b.cElements - 1);
  return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (!psa || !pvt) return E_INVALIDARG;
  if (psa->fFeatures & FADF_HAVEVARTYPE) {
    *pvt = LoadVartype(psa);
  } else if (psa->fFeatures & FADF_BSTR) {
    *pvt = VT_BSTR;
  } else if (psa->fFeatures & FADF_VARIANT) {
    *pvt = VT_VARIANT;
  } else if (psa->fFeatures & FADF_UNKNOWN) {
    *pvt = VT_UNKNOWN;
  } else if (psa->fFeatures & FADF_DISPATCH) {
    *pvt = VT_DISPATCH;
  } else {
    return DISP_E_BADVARTYPE;
  }
  return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  std::atomic_ref<ULONG> locks(psa->cLocks);
  ULONG now = locks.load();
  do {
    if (now == std::numeric_limits<ULONG>::max()) return E_UNEXPECTED;
  } while (!locks.compare_exchange_weak(now, now + 1));
  return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
  if (!psa) return E_INVALIDARG;
  std::atomic_ref<ULONG> locks(psa->cLocks);
  ULONG now = locks.load();
  do {
    if (now == 0) return E_UNEXPECTED;
  } while (!locks.compare_exchange_weak(now, now - 1));
  return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (!psa || !ppvData) return E_INVALIDARG;
  if (const HRESULT hr = SafeArrayLock(psa); FAILED(hr)) {
    *ppvData = nullptr;
    return hr;
  }
  *ppvData = psa->pvData;
  return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

HRESULT SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (!psa || !rgIndices || !pv) return E_INVALIDARG;
  const ScopedLock lock(psa);
  if (FAILED(lock.Result())) return lock.Result();
  std::size_t offset = 0;
  if (const HRESULT hr = CellOffset(psa, rgIndices, offset); FAILED(hr)) return hr;
  void* cell = static_cast<unsigned char*>(psa->pvData) + offset;
  if (psa->fFeatures & FADF_BSTR) {
    const BSTR source = *static_cast<BSTR*>(cell);
    BSTR copy = source ? CopyBstr(source) : nullptr;
    if (source && !copy) return E_OUTOFMEMORY;
    *static_cast<BSTR*>(pv) = copy;
    return S_OK;
  }
  if (psa->fFeatures & FADF_VARIANT) {
    // The output's previous content is ignored, not cleared, as on Windows.
    auto* out = static_cast<VARIANT*>(pv);
    VariantInit(out);
    return VariantCopy(out, static_cast<VARIANT*>(cell));
  }
  std::memcpy(pv, cell, psa->cbElements);
  return S_OK;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (!psa || !rgIndices) return E_INVALIDARG;
  // A BSTR element is passed as the BSTR itself, and null is a valid empty
  // string; every other kind is passed by address.
  if (!pv && !(psa->fFeatures & FADF_BSTR)) return E_INVALIDARG;
  const ScopedLock lock(psa);
  if (FAILED(lock.Result())) return lock.Result();
  std::size_t offset = 0;
  if (const HRESULT hr = CellOffset(psa, rgIndices, offset); FAILED(hr)) return hr;
  void* cell = static_cast<unsigned char*>(psa->pvData) + offset;
  if (psa->fFeatures & FADF_BSTR) {
    const auto source = static_cast<BSTR>(pv);
    BSTR copy = source ? CopyBstr(source) : nullptr;
    if (source && !copy) return E_OUTOFMEMORY;
    SysFreeString(*static_cast<BSTR*>(cell));
    *static_cast<BSTR*>(cell) = copy;
    return S_OK;
  }
  if (psa->fFeatures & FADF_VARIANT) return VariantCopy(static_cast<VARIANT*>(cell), static_cast<VARIANT*>(pv));
  std::memmove(cell, pv, psa->cbElements);
  return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY* psa, SAFEARRAYBOUND* psaboundNew) {
  if (!psa || !psaboundNew) return E_INVALIDARG;
  if (IsLocked(psa)) return DISP_E_ARRAYISLOCKED;
  // Only the last dimension (stored first, slowest in memory) changes, so
  // the surviving cells keep their place and only the tail moves.
  std::span<SAFEARRAYBOUND> bounds = StoredBounds(psa);
  ULONG others = 0;
  ULONG new_cells = 0;
  std::size_t new_bytes = 0;
  if (!CountCells(bounds.subspan(1), others)) return E_OUTOFMEMORY;
  const std::uint64_t wanted = std::uint64_t{others} * psaboundNew->cElements;
  if (wanted > std::numeric_limits<ULONG>::max()) return E_OUTOFMEMORY;
  new_cells = static_cast<ULONG>(wanted);
  if (!CellsToBytes(new_cells, psa->cbElements, new_bytes)) return E_OUTOFMEMORY;
  const ULONG old_cells = CellCount(psa);

  if (new_cells < old_cells) ReleaseCells(psa, new_cells, old_cells);
  void* data = std::realloc(psa->pvData, new_bytes != 0 ? new_bytes : 1);
  if (data) {
    psa->pvData = data;
  } else if (new_cells > old_cells) {
    return E_OUTOFMEMORY;
  }  // A failed shrink keeps the larger block, which is still valid.
  if (new_cells > old_cells) {
    std::size_t old_bytes = 0;
    CellsToBytes(old_cells, psa->cbElements, old_bytes);
    std::memset(static_cast<unsigned char*>(psa->pvData) + old_bytes, 0, new_bytes - old_bytes);
  }
  bounds[0] = *psaboundNew;
  return S_OK;
}

HRESULT SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (!ppsaOut) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (!psa) return S_OK;
  VARTYPE vt = VT_EMPTY;
  if (const HRESULT hr = SafeArrayGetVartype(psa, &vt); FAILED(hr)) return hr;
  const ElementKind* kind = FindKind(vt);
  if (!kind || kind->size != psa->cbElements) return DISP_E_BADVARTYPE;
  SAFEARRAY* copy = CreateArray(*kind, StoredBounds(psa), BoundOrder::kStored);
  if (!copy) return E_OUTOFMEMORY;
  if (const HRESULT hr = CopyCells(psa, copy); FAILED(hr)) {
    SafeArrayDestroy(copy);
    return hr;
  }
  *ppsaOut = copy;
  return S_OK;
}
