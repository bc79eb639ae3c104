// Prints the cases of tracker-track's refusals and acceptances for every tracker option of the
// table, one a line as name|status|regex|args (the form of tracker.cli.error's cases), for
// cli_options.cmake to run. A value out of range must be refused with exit status 2: a finite
// number with the library's own message, another with a message naming the flag. A value in
// range must get past the options to the missing input (exit status 1).
#include "../option_cases.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <variant>

#include "tracker/options.h"

namespace {

const char kArgs[] = "/nonexistent/in --box 1,1,5,5 ";
const char kMissing[] = "^tracker-track: cannot read /nonexistent/in: no such file$";

std::string escaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (std::string("^$.*+?[]()\\|").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string flagOf(const tracker::OptionEntry& entry, bool on) {
  const std::string name = tracker::spelled(entry, tracker::Spelling::kebab);
  return std::holds_alternative<bool tracker::Options::*>(entry.member)
             ? (on ? "--" : "--no-") + name
             : "--" + name;
}

std::string text(double v) {
  char t[40];
  std::snprintf(t, sizeof t, "%.17g", v);
  return t;
}

// The library's message for the option at v.
std::string refusal(const tracker::OptionEntry& entry, double v) {
  tracker::Options o;
  optioncases::set(entry, o, v);
  try {
    tracker::checkOptions(o);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

// The library's message for a model's name.
std::string refusalOf(const std::string& name) {
  try {
    tracker::modelNamed(name);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

}  // namespace

int main() {
  for (const tracker::OptionEntry& entry : tracker::kOptions) {
    const optioncases::Values values = optioncases::valuesOf(entry);
    const bool isDouble = std::holds_alternative<double tracker::Options::*>(entry.member);
    int n = 0;
    for (const double v : values.outside) {
      const std::string flag = flagOf(entry, true);
      const std::string pattern =
          isDouble && std::isfinite(v)
              ? escaped(refusal(entry, v)) + " \\(see tracker-track --help\\)$"
              : escaped(flag) + "[: ]";
      std::printf("%s_%d|2|^tracker-track: %s|%s%s %s\n", entry.name, ++n, pattern.c_str(), kArgs,
                  flag.c_str(), text(v).c_str());
    }
    for (const std::string& name : values.outsideNames)
      std::printf("%s_%d|2|^tracker-track: %s|%s%s '%s'\n", entry.name, ++n,
                  escaped(refusalOf(name)).c_str(), kArgs, flagOf(entry, true).c_str(),
                  name.c_str());
    for (const std::string& name : values.insideNames)
      std::printf("%s_%d|1|%s|%s%s %s\n", entry.name, ++n, kMissing, kArgs,
                  flagOf(entry, true).c_str(), name.c_str());
    if (std::holds_alternative<bool tracker::Options::*>(entry.member)) {
      // A switch is given as the way off its default.
      const bool on = std::get<bool>(tracker::valueOf(entry, tracker::Options()));
      std::printf("%s_%d|1|%s|%s%s\n", entry.name, ++n, kMissing, kArgs,
                  flagOf(entry, !on).c_str());
      continue;
    }
    for (const double v : values.inside)
      std::printf("%s_%d|1|%s|%s%s %s\n", entry.name, ++n, kMissing, kArgs,
                  flagOf(entry, true).c_str(), text(v).c_str());
  }
}
