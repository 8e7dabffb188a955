// Enum converters: enumeration values <-> instrument command words, per
// instrument model, and enumerator names for error texts.
#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ascii_text.h"
#include "core/model_table.h"
#include "platform/wintypes.h"

namespace kd {

// Data that belongs to one instrument model, or to a family, or (empty
// name) to every model.
class CModelBasedType {
 public:
  explicit CModelBasedType(std::u16string_view model) : model_(model) {}
  virtual ~CModelBasedType() = default;

  const std::u16string& Model() const { return model_; }
  // Whether an entry given for a whole family leaves this entry in place.
  virtual bool YieldsTo(const CModelBasedType& /*other*/) const { return true; }

 private:
  std::u16string model_;
};

// One value and its command words; the first is the one written.
template <class T>
struct CEnumCommandEntry {
  T value;
  std::span<const std::u16string_view> commands;
};

// The commands of one enumeration for one model (or family, or all models).
template <class T>
class CEnumCommand : public CModelBasedType {
 public:
  // A later entry overwrites an earlier one with the same key in either map.
  CEnumCommand(std::u16string_view model, std::span<const CEnumCommandEntry<T>> entries)
      : CModelBasedType(model) {
    for (const auto& entry : entries) {
      values_[entry.value] =
          entry.commands.empty() ? std::u16string() : std::u16string(entry.commands.front());
      for (const auto command : entry.commands) commands_[std::u16string(command)] = entry.value;
    }
  }

  const std::u16string* CommandOf(T value) const {
    const auto it = values_.find(value);
    return it == values_.end() ? nullptr : &it->second;
  }
  const T* ValueOf(std::u16string_view command) const {
    const auto it = commands_.find(command);
    return it == commands_.end() ? nullptr : &it->second;
  }
  // The length in characters of the longest command word.
  std::size_t MaxCommandLength() const {
    std::size_t longest = 0;
    for (const auto& [command, value] : commands_) longest = std::max(longest, command.size());
    return longest;
  }

 private:
  std::map<T, std::u16string> values_;
  std::map<std::u16string, T, std::less<>> commands_;
};

// Model name -> data, owning every added entry. An entry for a model always
// wins over one for its family, whatever the order of adding; lookup falls
// back to the entry for all models ("").
template <class TData>
class CModelBasedMap {
 public:
  // An empty model name or a model of `table` keys the entry directly;
  // any other name is taken as a family of `table` and keys each of its
  // models that has no entry yet or whose entry does not yield.
  void Add(std::unique_ptr<TData> data, const CModelTable& table) {
    TData* entry = data.get();
    const std::u16string& name = entry->Model();
    if (name.empty() || table.IsTableModel(name)) {
      map_[name] = entry;
    } else {
      for (const auto& model : table.ModelsOfFamily(name)) {
        const auto it = map_.find(model);
        if (it == map_.end()) {
          map_.emplace(model, entry);
        } else if (!it->second->YieldsTo(*entry)) {
          it->second = entry;
        }
      }
    }
    owned_.push_back(std::move(data));
  }

  const TData* Lookup(std::u16string_view model) const {
    if (const auto it = map_.find(model); it != map_.end()) return it->second;
    if (const auto it = map_.find(std::u16string_view()); it != map_.end()) return it->second;
    return nullptr;
  }

  const std::vector<std::unique_ptr<TData>>& Entries() const { return owned_; }

 private:
  std::map<std::u16string, TData*, std::less<>> map_;
  std::vector<std::unique_ptr<TData>> owned_;
};

// Slot order: FormatValue, ParseCommand, GetMaxCommandLength.
template <class T>
struct IEnumCommandConverter {
  virtual bool FormatValue(std::u16string_view model, T value, std::u16string& command) const = 0;
  // `text` is trimmed of white space at both ends before the lookup.
  virtual bool ParseCommand(std::u16string_view model, std::u16string_view text, T& value) const = 0;
  virtual LONG GetMaxCommandLength() const = 0;

 protected:
  ~IEnumCommandConverter() = default;
};


template <class T>
class CEnumCommandConverter final : public IEnumCommandConverter<T> {
 public:
  explicit CEnumCommandConverter(CModelBasedMap<CEnumCommand<T>> map) : map_(std::move(map)) {
    std::size_t longest = 0;
    for (const auto& entry : map_.Entries()) longest = std::max(longest, entry->MaxCommandLength());
    maxCommandLength_ = static_cast<LONG>(longest);
  }

  bool FormatValue(std::u16string_view model, T value, std::u16string& command) const override {
    const CEnumCommand<T>* commands = map_.Lookup(model);
    const std::u16string* found = commands ? commands->CommandOf(value) : nullptr;
    if (!found) return false;
    command = *found;
    return true;
  }
  bool ParseCommand(std::u16string_view model, std::u16string_view text, T& value) const override {
    const CEnumCommand<T>* commands = map_.Lookup(model);
    const T* found = commands ? commands->ValueOf(TrimSpace(text)) : nullptr;
    if (!found) return false;
    value = *found;
    return true;
  }
  LONG GetMaxCommandLength() const override { return maxCommandLength_; }

 private:
  CModelBasedMap<CEnumCommand<T>> map_;
  LONG maxCommandLength_ = 0;
};

using IEnumCommandConverter16 = IEnumCommandConverter<SHORT>;

// Slot order: ToName, FromName.
struct IEnumNameConverter {
  virtual bool ToName(LONG value, std::u16string& name) const = 0;
  virtual bool FromName(std::u16string_view name, LONG& value) const = 0;

 protected:
  ~IEnumNameConverter() = default;
};

struct CEnumName {
  LONG value;
  std::u16string_view name;
};

// The enumerator names of one enumeration; names compare exactly.
class CEnumNameConverter final : public IEnumNameConverter {
 public:
  explicit CEnumNameConverter(std::span<const CEnumName> names);

  bool ToName(LONG value, std::u16string& name) const override;
  bool FromName(std::u16string_view name, LONG& value) const override;

 private:
  std::map<LONG, std::u16string> names_;
  std::map<std::u16string, LONG, std::less<>> values_;
};

// The command converter of an enumeration type: "VARIANT_BOOL" (letter case
// ignored) has one; every other type, the IviScope enumerations included,
// has none (null). `displayName` is the current call's, for converters that
// depend on the member; none does in this driver.
const IEnumCommandConverter16* FindEnumConverter(std::u16string_view typeName,
                                                 std::u16string_view displayName);
// The converter of the current call's enumeration responses: VARIANT_BOOL's
// for every member.
const IEnumCommandConverter16& GetCommandConverter(std::u16string_view displayName);

// The process-wide converters, each built once on first use (thread-safe).
const IEnumCommandConverter16& VariantBoolConverter();
const IEnumNameConverter& TriggerTypeNames();
const IEnumNameConverter& TriggerCouplingNames();

}  // namespace kd
