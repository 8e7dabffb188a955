// Acquisitions: the transfer definition, the start, stop and reset commands
// of a card and of the Corvex module, and the status polls that complete a
// run.
#include <bit>
#include <cstdio>

#include "simulator.h"

namespace vlkd_sim::detail {
namespace {

constexpr int32_t kDataBuffer = 1000;
constexpr int32_t kCardToMemory = 1;
// A notify size of 0 passes the multiple check.
constexpr uint32_t kNotifyGranule = 4096;

std::string Hex(int64_t value) {
  char text[24];
  // 24 bytes hold "0x", 16 hex digits and the terminator. Negative values print as two's
  // complement, so -1 becomes 0xFFFFFFFFFFFFFFFF.
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

// Only what the driver asks for: the data buffer, from card to memory, from
// the start of the card's memory.
std::optional<std::string> TransferRefusal(bool corvex, int32_t buffer_type, int32_t direction, uint32_t notify_size,
                                           const void* buffer, uint64_t board_offset, uint64_t length) {
  // The first check that fails is the one reported.
  if (corvex) return "The Corvex module transfers no data";
  if (buffer_type != kDataBuffer) {
    return "Buffer type " + std::to_string(buffer_type) + " is not supported; only 1000 (data) is";
  }
  if (direction != kCardToMemory) {
    return "Direction " + std::to_string(direction) + " is not supported; only 1 (card to memory) is";
  }
  if (notify_size % kNotifyGranule != 0) {
    return "Notify size " + std::to_string(notify_size) + " is not a multiple of 4096";
  }
  if (buffer == nullptr) return "No transfer buffer";
  if (board_offset != 0) return "Board offset " + std::to_string(board_offset) + " is not supported; only 0 is";
  if (length == 0) return "Transfer length 0";
  return std::nullopt;
}

}  // namespace

// The log puts the buffer type where a parameter number would go. A failure becomes the handle's
// pending error with parameter 0.
uint32_t Simulator::DefTransfer(int32_t handle, int32_t buffer_type, int32_t direction, uint32_t notify_size,
                                void* buffer, uint64_t board_offset, uint64_t length) {
  const std::lock_guard lock(mutex_);
  const TransferArguments arguments{buffer_type, direction, notify_size, buffer, board_offset, length};
  const auto logged_length = static_cast<int64_t>(length);
  const auto it = handles_.find(handle);
  if (it == handles_.end()) {
    LogLocked({Function::kDefTransfer, "", handle, buffer_type, 0, logged_length, error::kInvalidHandle, arguments});
    return error::kInvalidHandle;
  }
  const size_t device = it->second.device;
  const std::string& name = DeviceNameLocked(device);
  Outcome outcome = InjectedFaultLocked(Function::kDefTransfer, name, handle, std::nullopt);
  if (!outcome) {
    if (auto refusal = TransferRefusal(device == kCorvex, buffer_type, direction, notify_size, buffer, board_offset,
                                       length)) {
      outcome = Failure{error::kInvalidArgument, std::move(*refusal)};
    } else if (cards_[device].state() == RunState::kRunning) {
      // A driver that replaces or frees the buffer of a running card must see it fail.
      outcome = Failure{error::kBusy, name + ": transfer definition while the acquisition runs"};
    } else {
      cards_[device].DefineTransfer({buffer, length});
    }
  }
  const uint32_t result = outcome ? outcome->code : 0;
  LogLocked({Function::kDefTransfer, name, handle, buffer_type, 0, logged_length, result, arguments});
  if (outcome) FailLocked(it->second, 0, std::move(*outcome));
  return result;
}

// Start refuses a card that CheckStartable rejects. Stop and reset end the whole run the card
// belongs to, not just this card.
Outcome Simulator::CardCommandLocked(size_t card, int64_t command) {
  switch (command) {
    case command::kStart:
      if (Outcome refusal = cards_[card].CheckStartable()) return refusal;
      StartRunLocked({card}, cards_[card].polls_to_complete());
      return std::nullopt;
    case command::kStop:
      StopRunOfLocked(card);
      return std::nullopt;
    case command::kReset:
      StopRunOfLocked(card);
      cards_[card].ResetToDefaults();
      return std::nullopt;
    default:
      return Failure{error::kValueRejected, "Unknown command " + Hex(command)};
  }
}

// Empty until the cards mask has been written. Only the first local_cards_ cards, and at most 32,
// can be named.
std::vector<size_t> Simulator::CorvexCardsLocked() const {
  std::vector<size_t> cards;
  if (!corvex_->cards_written) return cards;
  const auto mask = static_cast<uint32_t>(corvex_->store.ValueOf(param::kCorvexCards).value_or(0));
  for (size_t i = 0; i < local_cards_ && i < 32; ++i) {
    if ((mask >> i & 1u) != 0) cards.push_back(i);
  }
  return cards;
}

Outcome Simulator::CheckCorvexMaskLocked(int32_t number, int64_t value) const {
  // The existing-cards mask, e.g. 0b111 for three local cards.
  const uint64_t existing = local_cards_ >= 32 ? 0xFFFFFFFFu : (uint64_t{1} << local_cards_) - 1;
  // 32-bit masks: naming card 31 makes the written value negative.
  const auto mask = static_cast<uint32_t>(value);
  const std::string subject = "Parameter " + std::to_string(number) + ": " + Hex(value);
  // Zero is refused, as is any bit beyond the local cards: with three cards, 0b1000 fails.
  if (mask == 0 || (mask & ~existing) != 0) {
    return Failure{error::kValueRejected, subject + " does not name local cards only"};
  }
  // The clock mask needs exactly one bit, naming a card that CarriesCorvex.
  if (number == param::kCorvexClockCard &&
      (std::popcount(mask) != 1 || !cards_[static_cast<size_t>(std::countr_zero(mask))].CarriesCorvex())) {
    return Failure{error::kValueRejected, subject + " does not name the one card that carries the Corvex module"};
  }
  return std::nullopt;
}

Outcome Simulator::CorvexCommandLocked(int64_t command) {
  switch (command) {
    // Every card is checked before any starts, so one refusal starts none. The run's poll count
    // comes from the clock card.
    case command::kStart: {
      if (!corvex_->cards_written || !corvex_->clock_written) {
        return Failure{error::kSequence, "Start through the Corvex module before parameters 49200 and 49220"};
      }
      const int64_t cards_mask = corvex_->store.ValueOf(param::kCorvexCards).value_or(0);
      const int64_t clock_mask = corvex_->store.ValueOf(param::kCorvexClockCard).value_or(0);
      if ((cards_mask & clock_mask) == 0) {
        return Failure{error::kSequence, "The Corvex clock card does not take part in the acquisition"};
      }
      const std::vector<size_t> cards = CorvexCardsLocked();
      for (const size_t card : cards) {
        if (Outcome refusal = cards_[card].CheckStartable()) return refusal;
      }
      const auto clock_card = static_cast<size_t>(std::countr_zero(static_cast<uint32_t>(clock_mask)));
      StartRunLocked(cards, cards_[clock_card].polls_to_complete());
      return std::nullopt;
    }
    case command::kStop:
      // Before the cards mask is written, this stops nothing.
      for (const size_t card : CorvexCardsLocked()) StopRunOfLocked(card);
      return std::nullopt;
    case command::kReset:
      for (const size_t card : CorvexCardsLocked()) StopRunOfLocked(card);
      // Clearing both flags means a new start needs both masks written again.
      corvex_->store.RestoreSettings();
      corvex_->cards_written = false;
      corvex_->clock_written = false;
      return std::nullopt;
    default:
      return Failure{error::kValueRejected, "Unknown command " + Hex(command)};
  }
}

// Detaching first keeps each card in at most one run. A poll count of 0 completes the run at once.
void Simulator::StartRunLocked(const std::vector<size_t>& cards, int32_t polls) {
  for (const size_t card : cards) DetachFromRunLocked(card);
  const uint64_t run = next_run_++;
  for (const size_t card : cards) cards_[card].Start(run);
  runs_.emplace(run, Run{cards, polls});
  if (polls == 0) CompleteRunLocked(run);
}

// Example with 2 polls left: the first two status reads count down to 0, and the third completes
// the run. A read from any card of the run counts.
void Simulator::PollLocked(size_t card) {
  const auto it = runs_.find(cards_[card].run());
  if (it == runs_.end() || it->second.polls_left == kNeverCompletes) return;
  if (it->second.polls_left > 0) {
    --it->second.polls_left;
    return;
  }
  CompleteRunLocked(it->first);
}

void Simulator::CompleteRunLocked(uint64_t run) {
  const auto it = runs_.find(run);
  if (it == runs_.end()) return;
  for (const size_t card : it->second.cards) cards_[card].Complete();
  runs_.erase(it);
}

// A card with no run is still stopped.
void Simulator::StopRunOfLocked(size_t card) {
  const auto it = runs_.find(cards_[card].run());
  if (it == runs_.end()) {
    cards_[card].Stop();
    return;
  }
  // The cards of one run stop together, as the Corvex module ties them.
  for (const size_t member : it->second.cards) cards_[member].Stop();
  runs_.erase(it);
}

// Only this card leaves the run; the others keep running. The run is erased once its last card
// leaves.
void Simulator::DetachFromRunLocked(size_t card) {
  const auto it = runs_.find(cards_[card].run());
  if (it == runs_.end()) return;
  std::erase(it->second.cards, card);
  if (it->second.cards.empty()) runs_.erase(it);
  cards_[card].Stop();
}

}  // namespace vlkd_sim::detail
