// The store is registered "Both": threads read it while another deserializes.
#include <atomic>
#include <thread>
#include <vector>

#include "configserver_fixture.h"
#include "sample_store.h"

namespace configserver_test {
namespace {

// Four reader threads look up MyScope while the main thread keeps swapping the store between
// kSampleStore and the other file, which maps MyScope to Other.
TEST_F(ConfigStoreTest, ReadersSeeWholeContentWhileItIsReplaced) {
  const std::string sample = folder_.Write("sample.xml", kSampleStore);
  const std::string other = folder_.Write(
      "other.xml", "<IviConfigurationStore version=\"1\"><DriverSessions><DriverSession name=\"Other\"/>"
                   "</DriverSessions><LogicalNames><LogicalName name=\"MyScope\" session=\"Other\"/>"
                   "</LogicalNames></IviConfigurationStore>");
  ASSERT_EQ(Deserialize(sample), S_OK);

  std::atomic<bool> done{false};
  std::atomic<int> mismatches{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&, store = store_] {
      // COM initialization is per thread, so each reader joins the multithreaded apartment before
      // it touches the store and leaves it at the end of its loop.
      CoInitializeEx(nullptr, COINIT_MULTITHREADED);
      const BStr logicalName(u"MyScope");
      while (!done) {
        ComPtr<IIviDriverSession> session;
        // MyScope is a logical name in both files, so the lookup must succeed even while a load is
        // running.
        if (store->GetDriverSession(logicalName.Get(), session.ReleaseAndGetAddressOf()) != S_OK) {
          ++mismatches;
          continue;
        }
        // A session and its collections always come from one content.
        ComPtr<IIviVirtualNameCollection> names;
        session->get_VirtualNames(names.ReleaseAndGetAddressOf());
        LONG count = -1;
        names->get_Count(&count);
        const std::u16string name = Name(session.Get());
        // BenchScope has two virtual names in kSampleStore (Ch and Input) and Other has none, so a
        // name from one file with a count from the other is a mismatch.
        if (!((name == u"BenchScope" && count == 2) || (name == u"Other" && count == 0))) ++mismatches;
      }
      CoUninitialize();
    });
  }
  // Rounds alternate between the two files, starting with other at round 0 and ending with sample
  // at round 49.
  for (int round = 0; round < 50; ++round) ASSERT_EQ(Deserialize(round % 2 ? sample : other), S_OK);
  done = true;
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace configserver_test
