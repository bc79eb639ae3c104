// tracker_options_doc check|write FILE...: the parts of the documents that list the tracker's
// options, made from the library's table. `check` exits 1 where a file's part differs from the
// table and prints what it should be; `write` puts the table's version in. The files are known
// by name: README.md (the table of options), trackSequence.m (its help's options, its defaults
// and the table it checks them by) and windowTracker.m (its help's options). Each part runs from
// the first line that starts with its opening up to the next line that starts with its closing.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "tracker/options.h"

namespace {

using tracker::OptionEntry;

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", v);
  return text;
}

// A default as Octave writes it.
std::string octave(const tracker::OptionValue& value) {
  return std::visit(
      [](const auto& v) -> std::string {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool>)
          return v ? "true" : "false";
        else if constexpr (std::is_same_v<T, std::optional<std::uint32_t>>)
          return v ? std::to_string(*v) : "[]";
        else if constexpr (std::is_same_v<T, tracker::Model>)
          return "'" + std::string(tracker::nameOf(v)) + "'";
        else
          return number(v);
      },
      value);
}

tracker::OptionValue defaultOf(const OptionEntry& entry) {
  return tracker::valueOf(entry, tracker::Options());
}

// Options as Octave's help lists them: the name in a column, the help with the default beside it.
std::string octaveHelp(const std::string& heading, const std::string& quote, size_t column) {
  const size_t width = 94;
  std::string out = heading + "\n";
  for (const OptionEntry& entry : tracker::kOptions) {
    const std::string name = "%     " + quote + entry.name + quote;
    const std::string text = entry.help + (" (" + octave(defaultOf(entry)) + ")");
    const std::vector<std::string> lines = tracker::wrapWords(text, width - column);
    for (size_t k = 0; k < lines.size(); ++k) {
      const std::string lead = k == 0 ? name : "%";
      out += lead + std::string(column - lead.size(), ' ') + lines[k] + "\n";
    }
  }
  return out;
}

// trackSequence's defaults, the struct its name-value pairs are parsed over (its own options
// follow on the next line).
std::string octaveDefaults() {
  const std::string first = "  o = struct(", next(first.size(), ' ');
  const size_t width = 96;
  std::string out, line = first;
  for (const OptionEntry& entry : tracker::kOptions) {
    const std::string item = "'" + std::string(entry.name) + "', " + octave(defaultOf(entry)) + ",";
    if (line.size() > next.size() && line.size() + 1 + item.size() + 4 > width) {
      out += line + " ...\n";
      line = next;
    }
    line += (line.size() > next.size() ? " " : "") + item;
  }
  return out + line + " ...\n";
}

// The options as trackSequence checks them: a row per option of its name, its kind (double,
// whole, switch, model or seed), its range's name and its further bound.
std::string octaveTable() {
  static const char* const kRanges[] = {"any",         "finite", "positive",
                                        "notNegative", "share",  "openShare"};
  std::string out = "  table = {";
  for (const OptionEntry& entry : tracker::kOptions) {
    const char* kind = std::visit(
        [](auto member) {
          using T = std::decay_t<decltype(tracker::Options().*member)>;
          if constexpr (std::is_same_v<T, bool>) return "switch";
          if constexpr (std::is_same_v<T, int>) return "whole";
          if constexpr (std::is_same_v<T, tracker::Model>) return "model";
          if constexpr (std::is_same_v<T, std::optional<std::uint32_t>>) return "seed";
          return "double";
        },
        entry.member);
    char most[40];
    std::snprintf(most, sizeof most, "%.17g", entry.most);
    const std::string bound = std::isfinite(entry.most) ? most : "Inf";
    if (&entry != tracker::kOptions) out += "\n           ";
    out += "'" + std::string(entry.name) + "', '" + kind + "', '" +
           kRanges[static_cast<int>(entry.range)] + "', " + bound;
  }
  return out + "};\n";
}

// The values a range takes, as the README says them.
std::string values(const OptionEntry& entry) {
  if (std::holds_alternative<bool tracker::Options::*>(entry.member)) return "true, false";
  if (std::holds_alternative<tracker::Model tracker::Options::*>(entry.member)) {
    std::string names;
    for (const char* name : tracker::kModelNames)
      names += (names.empty() ? "" : ", ") + std::string(name);
    return names;
  }
  if (entry.range == tracker::Range::any) return "any whole number";
  const tracker::Limits l = tracker::limitsOf(entry.range);
  std::string out;
  if (std::isfinite(l.lo) && std::isfinite(l.hi))
    out = (l.open ? "(" : "[") + number(l.lo) + ", " + number(l.hi) + (l.open ? ")" : "]");
  else if (std::isfinite(l.lo))
    out = (l.open ? "> " : "≥ ") + number(l.lo);
  else
    out = "finite";
  if (std::isfinite(entry.most)) out += ", ≤ " + number(entry.most);
  return out;
}

std::string readmeTable() {
  std::string out =
      "<!-- The table of options below is made from include/tracker/options.h: "
      "build/tracker_options_doc write README.md -->\n"
      "| option | Python | `tracker-track` | default | values | meaning |\n"
      "|---|---|---|---|---|---|\n";
  for (const OptionEntry& entry : tracker::kOptions) {
    const tracker::OptionValue d = defaultOf(entry);
    const std::string kebab = tracker::spelled(entry, tracker::Spelling::kebab);
    const bool* on = std::get_if<bool>(&d);
    const std::string flag = on ? (*on ? "--no-" : "--") + kebab : "--" + kebab;
    const tracker::Model* model = std::get_if<tracker::Model>(&d);
    const std::string shown = std::holds_alternative<std::optional<std::uint32_t>>(d)
                                  ? std::string("none")
                              : model ? "`" + std::string(tracker::nameOf(*model)) + "`"
                                      : octave(d);
    out += "| `" + std::string(entry.name) + "` | `" +
           tracker::spelled(entry, tracker::Spelling::snake) + "` | `" + flag + "` | " + shown +
           " | " + values(entry) + " | " + entry.help + " |\n";
  }
  return out;
}

struct Part {
  std::string opening, closing, text;
};

std::vector<Part> partsOf(const std::string& path) {
  const std::string name = path.substr(path.find_last_of('/') + 1);
  if (name == "README.md")
    return {
        {"<!-- The table of options below", "<!-- end of the table of options -->", readmeTable()}};
  if (name == "trackSequence.m")
    return {{"%   Options (name-value):", "%     'compiled'",
             octaveHelp("%   Options (name-value):", "'", 21)},
            {"  o = struct(", "             'compiled', ", octaveDefaults()},
            {"  table = {", "end", octaveTable()}};
  if (name == "windowTracker.m")
    return {{"%   Options, the fields of opts:", "%   'start' seeds",
             octaveHelp("%   Options, the fields of opts:", "", 19) + "%\n"}};
  throw std::runtime_error(path + ": not a file that lists the options");
}

std::string contents(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The first line from `from` on that starts with `prefix`, or npos.
size_t lineStarting(const std::string& text, const std::string& prefix, size_t from) {
  for (size_t at = from; at < text.size();) {
    if (text.compare(at, prefix.size(), prefix) == 0) return at;
    const size_t end = text.find('\n', at);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return std::string::npos;
}

// Where a part lies in the text: [begin, end), end npos when its opening or closing is missing.
std::pair<size_t, size_t> find(const std::string& text, const Part& part) {
  const size_t begin = lineStarting(text, part.opening, 0);
  if (begin == std::string::npos) return {begin, begin};
  return {begin, lineStarting(text, part.closing, text.find('\n', begin) + 1)};
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if ((mode != "check" && mode != "write") || argc < 3) {
    std::fprintf(stderr, "usage: tracker_options_doc check|write FILE...\n");
    return 2;
  }
  int status = 0;
  try {
    for (int f = 2; f < argc; ++f) {
      const std::string path = argv[f];
      std::string text = contents(path);
      for (const Part& part : partsOf(path)) {
        const auto [begin, end] = find(text, part);
        if (end == std::string::npos)
          throw std::runtime_error(path + ": no part from \"" + part.opening + "\" to \"" +
                                   part.closing + "\"");
        if (text.compare(begin, end - begin, part.text) == 0) continue;
        if (mode == "write") {
          text.replace(begin, end - begin, part.text);
          continue;
        }
        std::cout << path << ": the options differ from the table; they should read (or run "
                  << "tracker_options_doc write " << path << "):\n"
                  << part.text;
        status = 1;
      }
      if (mode == "write") std::ofstream(path) << text;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tracker_options_doc: %s\n", e.what());
    return 1;
  }
  return status;
}
