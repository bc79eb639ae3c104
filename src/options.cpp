// The checks and spellings of the table of options.
#include "tracker/options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iterator>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "message.h"

namespace tracker {

namespace {

using detail::number;

constexpr double kInf = std::numeric_limits<double>::infinity();

// What the message says a value must do, after "NAME must ". Whole numbers are always finite.
std::string rule(Range range, bool whole) {
  switch (range) {
    case Range::finite:
      return "be finite";
    case Range::positive:
      return whole ? "be positive" : "be positive and finite";
    case Range::notNegative:
      return whole ? "not be negative" : "be finite and not negative";
    case Range::share:
      return "lie between 0 and 1";
    case Range::openShare:
      return "lie strictly between 0 and 1";
    case Range::any:  // never refused
      break;
  }
  return "";
}

bool within(const Limits& l, double v) {
  // A NaN fails these comparisons in both forms. An infinite v passes the closed form when the
  // limit itself is infinite, so the caller tests for finiteness separately.
  return l.open ? v > l.lo && v < l.hi : v >= l.lo && v <= l.hi;
}

[[noreturn]] void refuse(const OptionEntry& o, const std::string& rule, const std::string& value) {
  throw std::invalid_argument(std::string(o.name) + " must " + rule + " (it is " + value + ")");
}

std::string text(double v) { return number(v); }

// The models' names, for the messages: similarity, affine, homography.
std::string choices() {
  std::string out;
  for (const char* name : kModelNames) out += (out.empty() ? "" : ", ") + std::string(name);
  return out;
}
std::string text(int v) { return std::to_string(v); }

template <class Number>
void check(const OptionEntry& o, Number v) {
  // Leaves before the test against o.most as well, so that bound has no effect on such an option.
  if (o.range == Range::any) return;
  if (!std::isfinite(double(v)) || !within(limitsOf(o.range), v))
    refuse(o, rule(o.range, std::is_integral_v<Number>), text(v));
  // Reached only by a finite value within its range, so the comparison never meets a NaN.
  if (v > o.most) refuse(o, "be at most " + number(o.most), text(v));
}

// Switches and the seed take every value, a model every one named.
void check(const OptionEntry&, bool) {}
void check(const OptionEntry& o, Model v) {
  // The cast turns a negative value into a huge one, so one comparison covers both ends. The
  // message gives the number because such a value has no entry in kModelNames.
  if (static_cast<size_t>(v) >= std::size(kModelNames))
    refuse(o, "be one of " + choices(), std::to_string(static_cast<int>(v)));
}
void check(const OptionEntry&, const std::optional<std::uint32_t>&) {}

}  // namespace

// The index is not checked here: the model must be one that checkOptions accepts.
const char* nameOf(Model model) { return kModelNames[static_cast<size_t>(model)]; }

Model modelNamed(const std::string& name) {
  // A name's position becomes the enum value, so kModelNames must keep the order of Model. The
  // match is exact, case included.
  for (size_t k = 0; k < std::size(kModelNames); ++k)
    if (name == kModelNames[k]) return static_cast<Model>(k);
  throw std::invalid_argument("model must be one of " + choices() + " (it is \"" + name + "\")");
}

Limits limitsOf(Range range) {
  switch (range) {
    case Range::positive:
      // Open at 0, which refuses zero itself; notNegative differs only in being closed.
      return {0, kInf, true};
    case Range::notNegative:
      return {0, kInf, false};
    case Range::share:
      return {0, 1, false};
    case Range::openShare:
      return {0, 1, true};
    case Range::any:
    case Range::finite:
      break;
  }
  return {-kInf, kInf, false};
}

std::string spelled(const OptionEntry& option, Spelling spelling) {
  std::string out;
  for (const char* c = option.name; *c; ++c) {
    // Each capital gets its own separator: "maxStep" becomes "max_step" in snake and "max-step" in
    // the remaining spelling, while "useLO" would become "use_l_o". The casts to unsigned char are
    // needed because isupper and tolower are undefined for negative char values.
    if (spelling != Spelling::camel && std::isupper(static_cast<unsigned char>(*c))) {
      out += spelling == Spelling::snake ? '_' : '-';
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    } else {
      out += *c;
    }
  }
  return out;
}

const OptionEntry* findOption(const std::string& name, Spelling spelling) {
  // Compares in the caller's spelling instead of converting name back; the pointer returned refers
  // into kOptions itself.
  for (const OptionEntry& o : kOptions)
    if (spelled(o, spelling) == name) return &o;
  return nullptr;
}

OptionValue valueOf(const OptionEntry& option, const Options& options) {
  return std::visit([&](auto member) { return OptionValue(options.*member); }, option.member);
}

void checkOptions(const Options& options) {
  // Goes in table order and stops at the first refusal, which throws. The member's type selects
  // the overload of check, so a new type of option needs one that suits it.
  for (const OptionEntry& o : kOptions)
    std::visit([&](auto member) { check(o, options.*member); }, o.member);
}

std::vector<std::string> wrapWords(const std::string& text, std::size_t width) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Without a further space find gives npos, which min cuts to the end of the text; pos then
    // passes the end and the loop stops.
    const std::size_t end = std::min(text.find(' ', pos), text.size());
    const std::string word = text.substr(pos, end - pos);
    pos = end + 1;
    if (word.empty()) continue;
    // The 1 is the joining space: at width 6, "aa bbb c" gives "aa bbb" (2 + 1 + 3 = 6 fits) and
    // then "c". A word longer than width is not split but gets a line to itself.
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace tracker
