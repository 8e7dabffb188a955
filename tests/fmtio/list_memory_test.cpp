// What a list read into a new array really holds stays near the new-array
// limit: the heap the C library has handed out is sampled at every
// allocation and release of the test executable while a read runs, and
// its peak is compared with the limit.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>

#include "fmtio/list_items.h"
#include "platform/safearray_holder.h"
#include "support/scripted_session.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KD_HEAP_SAMPLED 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KD_HEAP_SAMPLED 0
#endif
#endif
#ifndef KD_HEAP_SAMPLED
#define KD_HEAP_SAMPLED 1
#endif

namespace {

bool gSampling = false;
std::size_t gPeak = 0;

std::size_t SampledHeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

void SampleHeap() {
  if (gSampling) gPeak = std::max(gPeak, SampledHeapInUse());
}

// The most heap in use, above what was in use when it was made, while it
// lives.
class HeapPeak {
 public:
  HeapPeak() : before_(SampledHeapInUse()) {
    gPeak = before_;
    gSampling = true;
  }
  ~HeapPeak() { gSampling = false; }
  HeapPeak(const HeapPeak&) = delete;
  HeapPeak& operator=(const HeapPeak&) = delete;

  std::size_t Growth() const {
    SampleHeap();
    return gPeak - before_;
  }

 private:
  std::size_t before_;
};

}  // namespace

#if KD_HEAP_SAMPLED
// The sanitizers keep their own heap: there the samples would tell nothing.
void* operator new(std::size_t size) {
  SampleHeap();
  if (void* block = std::malloc(size != 0 ? size : 1)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept {
  SampleHeap();
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  SampleHeap();
  std::free(block);
}
#endif

namespace {

using fmtio_test::kKeep;

class ListMemory : public fmtio_test::SessionFixture {
 protected:
  void SetUp() override {
    SessionFixture::SetUp();
    if (!KD_HEAP_SAMPLED) GTEST_SKIP() << "the sanitizers keep their own heap";
    session.Buffer()->LowerNewArrayLimit(kLimit);
  }

  static constexpr std::int64_t kLimit = std::int64_t{4} << 20;
  // What the limit allows above it: the read buffer, and the heap's own
  // rounding of what it hands out.
  static constexpr std::size_t kAllowed = kLimit + kLimit / 8;
};

std::string Ones(std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += "1,";
  text.back() = '\n';
  return text;
}

// One-character strings cost far more than their character: a slot, the
// string's heap block, what the read collects them in. An endless list of
// them is refused before that passes the limit; one that fits is read
// whole within it.
TEST_F(ListMemory, AStringListHoldsNoMoreThanTheNewArrayLimit) {
  const auto most = static_cast<std::size_t>(kLimit / kd::TextList::Cost(1));
  const struct {
    std::size_t elements;
    bool fits;
  } lists[] = {{most, true}, {most + 1, false}, {8 * most, false}};
  for (const auto& list : lists) {
    SCOPED_TRACE(list.elements);
    const std::string response = Ones(list.elements);
    for (const bool typed : {false, true}) {
      SCOPED_TRACE(typed ? "ReadListSafeArray" : "%,$S$Bs");
      session.Respond(response);
      SafeArrayHolder array;
      HRESULT status = E_FAIL;
      std::size_t growth = 0;
      {
        HeapPeak peak;
        status = typed ? session.ReadListSafeArray(array.ReleaseAndGetAddressOf(), kd::kIoElementBstr, u",", kKeep)
                       : session.Scanf("%,$S$Bs", array.ReleaseAndGetAddressOf());
        growth = peak.Growth();
        array.Reset();
      }
      EXPECT_LE(growth, kAllowed);
      if (list.fits) {
        EXPECT_GE(status, 0);
      } else {
        EXPECT_EQ(status, typed ? fmtio_test::kOutOfMemory : E_OUTOFMEMORY);
      }
      ASSERT_EQ(session.FlushRead(kKeep), S_OK);
    }
  }
}

}  // namespace
