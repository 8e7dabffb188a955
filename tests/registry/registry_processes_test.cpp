// Several processes writing at once keep each other's keys and values.
#include <string>

#include "registry_fixture.h"

namespace kd::test {
namespace {

using RegistryProcesses = RegistryTest;

TEST_F(RegistryProcesses, ConcurrentWritersKeepEachOthersChanges) {
  constexpr int kWriters = 8;
  constexpr int kEach = 20;
  std::vector<int> pids;
  for (int w = 0; w < kWriters; ++w) {
    const std::string tag = std::to_string(w);
    pids.push_back(StartProgram({KD_REGISTRY_PROBE, "create-many",
                                 "HKEY_CURRENT_USER\\Race\\P" + tag, std::to_string(kEach)}));
    pids.push_back(StartProgram({KD_REGISTRY_PROBE, "set-many", "HKEY_CURRENT_USER\\Shared",
                                 "p" + tag + "_", std::to_string(kEach)}));
  }
  for (const int pid : pids) EXPECT_EQ(WaitProgram(pid), 0);

  ScopedKey race;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"Race", 0, KEY_READ, race.out()), ERROR_SUCCESS);
  EXPECT_EQ(SubkeyNames(race.get()).size(), static_cast<std::size_t>(kWriters));
  for (int w = 0; w < kWriters; ++w) {
    const std::u16string writer = u"Race\\P" + std::u16string(1, static_cast<char16_t>(u'0' + w));
    ScopedKey key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, writer.c_str(), 0, KEY_READ, key.out()),
              ERROR_SUCCESS);
    EXPECT_EQ(SubkeyNames(key.get()).size(), static_cast<std::size_t>(kEach));
    for (int i = 0; i < kEach; ++i) {
      std::u16string name{u'p', static_cast<char16_t>(u'0' + w), u'_'};
      for (const char c : std::to_string(i)) name += static_cast<char16_t>(c);
      EXPECT_TRUE(GetStringAt(HKEY_CURRENT_USER, u"Shared", name.c_str()).has_value());
    }
  }
}

// An update reads and changes one registry: from its first access, a read,
// to its end no other writer comes in between. So processes that each add
// one to a number, in one update that reads it and writes it again, lose
// none of each other's additions.
TEST_F(RegistryProcesses, UpdatesThatReadAndThenWriteLoseNothingOfEachOther) {
  constexpr int kWriters = 3;
  constexpr int kEach = 10;
  std::vector<int> pids;
  for (int w = 0; w < kWriters; ++w)
    pids.push_back(StartProgram({KD_REGISTRY_PROBE, "increment", "HKEY_CURRENT_USER\\Counter", "n",
                                 std::to_string(kEach)}));
  for (const int pid : pids) EXPECT_EQ(WaitProgram(pid), 0);
  EXPECT_EQ(GetStringAt(HKEY_CURRENT_USER, u"Counter", u"n"), u"30");
}

}  // namespace
}  // namespace kd::test
