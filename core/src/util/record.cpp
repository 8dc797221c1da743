/*
 * Keeps each thread's choice of wording for record errors and builds the Turkish pieces of the
 * staff wording. A StaffWording object switches its thread to staff while it lives. The staff_
 * functions do not look at the choice; that is left to whoever asks current_wording.
 */
#include "util/record.hpp"

#include "util/input_check.hpp"

namespace morvika::record_detail {
namespace {

thread_local Wording wording = Wording::reader;

}  // namespace

Wording current_wording() { return wording; }

StaffWording::StaffWording() : saved_(wording) { wording = Wording::staff; }

// Putting back the saved value rather than Wording::reader lets scopes nest; they must end in
// reverse order, on the thread that opened them.
StaffWording::~StaffWording() { wording = saved_; }

std::string staff_expected(std::string_view expected) {
  if (expected == "i64" || expected == "i32" || expected == "u64" || expected == "u32" || expected == "u16" ||
      expected == "u8")
    return "tam sayı";
  if (expected == "f64") return "sayı";
  if (expected == "a string") return "metin";
  if (expected == "a boolean") return "true ya da false";
  if (expected == "a sequence" || expected == "a tuple") return "liste";
  // "a tuple of size 3" gives "3 öğeli liste".
  if (constexpr std::string_view sized = "a tuple of size "; expected.starts_with(sized))
    return fmt::format("{} öğeli liste", expected.substr(sized.size()));
  // Records ("struct X") and maps.
  return "nesne";
}

std::string staff_text(std::string_view text) { return fmt::format("metin \"{}\"", quote_for_log(text)); }

Error staff_list_length(std::size_t given, std::size_t wanted) {
  return Error(fmt::format("{} öğeli liste bekleniyordu, {} öğeli liste geldi", wanted, given));
}

Error staff_in_field(Error inner, std::string_view key) {
  return std::move(inner).wrap(fmt::format("`{}` alanı", key));
}

Error staff_in_element(Error inner, std::size_t index) {
  // Counted from 1 for people: index 0 reads "1. öğe".
  return std::move(inner).wrap(fmt::format("{}. öğe", index + 1));
}

}  // namespace morvika::record_detail
