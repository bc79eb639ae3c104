/*
 * Turns argv into Settings, into nullopt when help is asked for, or into a UsageError whose text
 * tells the user how to put it right. parse walks the arguments once, left to right, and knows two
 * sets of flags: the program's own, listed in kOwnFlags, and the tracker's, taken from
 * tracker::kOptions. For a tracker option the flag, the help line and the way its value is read
 * follow from that table, with overloads of helpOf and read picked by the type of the option's
 * field. The help, the refusals and the suggestions use the same lookups as the parsing, so a flag
 * is spelled alike in all of them.
 */
#include "arguments.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>
#include <variant>

#include "tracker/conventions.h"

namespace cli {
namespace {

const char kUsage[] =
    "usage: tracker-track INPUT (--window x1,y1,x2,y2,x3,y3,x4,y4 | --box x,y,w,h |\n"
    "                            --targets FILE | --select)... [options]\n";

// The text ends with the heading of the tracker options, so optionsHelp's rows must follow it
// directly in helpText.
const char kHelp[] =
    "Follows windows through a sequence by their edges and straight lines.\n"
    "\n"
    "INPUT is a folder of images (png, jpg, jpeg, tif, tiff, bmp, pgm, ppm; read in natural\n"
    "order, numbers compared as numbers: frame2 before frame10) or a video file. Frames are\n"
    "numbered 1, 2, ... as in the input. Coordinates are 0-based pixels, x the column, pixel\n"
    "centres at whole numbers (OpenCV's convention); sizes are w x h. Every flag also takes\n"
    "its value as --flag=value.\n"
    "\n"
    "  --window x1,y1,...,x4,y4  a window's corners in the first frame, in order round it\n"
    "  --box x,y,w,h             the w x h pixels from (x, y): corners (x, y), (x+w-1, y),\n"
    "                            (x+w-1, y+h-1), (x, y+h-1)\n"
    "  --targets FILE            one window a line: 4 numbers (a box) or 8 (corners), by commas\n"
    "                            or spaces; # starts a comment\n"
    "  --select                  drag a window with the mouse on the first frame (Enter or\n"
    "                            Space takes it, c gives up); needs a display, as --show\n"
    "                            --window, --box, --targets and --select may be repeated and\n"
    "                            mixed: each window is a target, numbered 1, 2, ... in order\n"
    "  --start N                 the first frame to track (1); the windows are given in it\n"
    "  --frames M                how many frames to track, the first included (all)\n"
    "  --out FILE                write the CSV to FILE (default: standard output)\n"
    "  --draw FILE.avi|FILE.mp4  write a video of the frames with every window drawn in its\n"
    "                            status's colour: tracked green, uncertain yellow, lost red\n"
    "  --draw DIR                write the drawn frames as images frame_NNNN.png into DIR\n"
    "  --draw-every N            draw every N-th tracked frame only (1)\n"
    "  --show                    watch the tracking in a window (q or Esc stops; at the end a\n"
    "                            key closes it)\n"
    "  --help                    print this text\n"
    "\n"
    "Tracker options (trackSequence's, same meanings and defaults):\n";

const char kOutput[] =
    "\n"
    "Output: a header and one row per frame,\n"
    "frame,x1,y1,x2,y2,x3,y3,x4,y4,status,confidence,inliers,score,ms; with several targets a\n"
    "column target (1, 2, ...) follows frame, and each frame has a row per target. The first\n"
    "row's ms is the time of the start; status is tracked, uncertain or lost, from the\n"
    "confidence in [0, 1]. A progress bar goes to standard error when it is a terminal and the\n"
    "CSV does not. A first window with too little texture is refused.\n"
    "Exit status: 0 done; 2 bad usage (no display for --select or --show included); 1 any\n"
    "other failure, including a video that ends before the frames its container announces\n"
    "(truncated or damaged): the rows written until then are kept, and standard error says\n"
    "after which frame reading stopped.\n";

// A tracker option's flag: --max-points, and for a switch the way off its default, --no-polish.
std::string flagOf(const tracker::OptionEntry& entry) {
  const std::string name = tracker::spelled(entry, tracker::Spelling::kebab);
  // A switch's default is read from a default-constructed Options. Each switch thus has one
  // accepted spelling, the one that moves it off its default; changing a default in Options
  // renames the flag.
  const auto* on = std::get_if<bool tracker::Options::*>(&entry.member);
  return on ? (tracker::Options().**on ? "--no-" : "--") + name : "--" + name;
}

// A tracker option's flag with a stand-in for its value, and its help with the default.
struct FlagHelp {
  std::string flag, text;
};
// The v of these overloads is the option's default, and its type picks the overload. %g prints six
// significant digits at most, so 32 bytes are enough: 0.5 becomes " (0.5)".
FlagHelp helpOf(const tracker::OptionEntry& entry, double v) {
  char text[32];
  std::snprintf(text, sizeof text, " (%g)", v);
  return {flagOf(entry) + " X", entry.help + std::string(text)};
}
FlagHelp helpOf(const tracker::OptionEntry& entry, int v) {
  return {flagOf(entry) + " N", entry.help + (" (" + std::to_string(v) + ")")};
}
// Here the default also decides the wording, in step with flagOf: a switch that is on is offered
// as --no-... and "turns off: ".
FlagHelp helpOf(const tracker::OptionEntry& entry, bool on) {
  return {flagOf(entry), (on ? "turns off: " : "turns on: ") + std::string(entry.help)};
}
FlagHelp helpOf(const tracker::OptionEntry& entry, tracker::Model model) {
  return {flagOf(entry) + " NAME", entry.help + (" (" + std::string(tracker::nameOf(model)) + ")")};
}
FlagHelp helpOf(const tracker::OptionEntry& entry, const std::optional<std::uint32_t>&) {
  return {flagOf(entry) + " N", entry.help + std::string(" (none)")};
}
FlagHelp helpOf(const tracker::OptionEntry& entry) {
  // The visited value has the field's exact type, so a bool goes to the bool overload and is not
  // converted to int or double.
  return std::visit([&](const auto& v) { return helpOf(entry, v); },
                    tracker::valueOf(entry, tracker::Options()));
}

// The tracker options' part of --help: flags in a column, the help wrapped beside them.
std::string optionsHelp() {
  // Help text starts in column 20 and wraps at 92 - 20 = 72 characters. "  --no-polish" is 13 long
  // and gets 7 spaces; a flag part longer than 18 gets the minimum of two, which pushes only its
  // first line to the right.
  const size_t column = 20, width = 92;
  std::string out;
  for (const tracker::OptionEntry& entry : tracker::kOptions) {
    const FlagHelp h = helpOf(entry);
    const std::string first = "  " + h.flag;
    const std::vector<std::string> lines = tracker::wrapWords(h.text, width - column);
    for (size_t k = 0; k < lines.size(); ++k)
      out += (k == 0 ? first + std::string(std::max(column, first.size() + 2) - first.size(), ' ')
                     : std::string(column, ' ')) +
             lines[k] + "\n";
  }
  return out;
}

// The program's own flags and the form of their value ("" for a switch).
struct OwnFlag {
  const char* flag;
  const char* form;
};
// A new flag needs an entry here, a branch in parse and a line in kHelp. The form also decides
// whether the flag takes a value, see takesValue.
const OwnFlag kOwnFlags[] = {
    {"--window", "x1,y1,x2,y2,x3,y3,x4,y4"},
    {"--box", "x,y,w,h"},
    {"--targets", "FILE"},
    {"--select", ""},
    {"--start", "N"},
    {"--frames", "M"},
    {"--out", "FILE"},
    {"--draw", "FILE.avi|FILE.mp4|DIR"},
    {"--draw-every", "N"},
    {"--show", ""},
    {"--help", ""},
};

const OwnFlag* ownFlag(const std::string& flag) {
  for (const OwnFlag& f : kOwnFlags)
    if (flag == f.flag) return &f;
  return nullptr;
}

// The tracker option of a flag, or null.
const tracker::OptionEntry* optionOfFlag(const std::string& flag) {
  // Only the spelling flagOf gives is found: --polish is not, when the switch is --no-polish.
  // parse then turns to switchHint.
  for (const tracker::OptionEntry& entry : tracker::kOptions)
    if (flag == flagOf(entry)) return &entry;
  return nullptr;
}

// The right form of a flag: "--box x,y,w,h".
std::string formOf(const std::string& flag) {
  if (const OwnFlag* f = ownFlag(flag)) return *f->form ? flag + " " + f->form : flag;
  if (const tracker::OptionEntry* entry = optionOfFlag(flag)) return helpOf(*entry).flag;
  return flag;
}

// Every flag, for suggestions.
std::vector<std::string> allFlags() {
  std::vector<std::string> flags;
  for (const OwnFlag& f : kOwnFlags) flags.push_back(f.flag);
  for (const tracker::OptionEntry& entry : tracker::kOptions) flags.push_back(flagOf(entry));
  return flags;
}

// What to say to "-b" or "-box": the long flags it may stand for.
std::string suggestionFor(const std::string& arg) {
  // Expects an argument that starts with a dash. "-box" matches --box once a dash is added; a
  // single letter matches every long flag that starts with it, so "-d" brings up --draw and
  // --draw-every among others.
  const std::string name = arg.substr(1);
  std::vector<std::string> like;
  for (const std::string& flag : allFlags())
    if (flag == "-" + arg || (name.size() == 1 && flag[2] == name[0])) like.push_back(flag);
  if (like.empty()) return "options are long, as --box";
  std::string text = "options are long: did you mean ";
  // Joins as "a", "a or b" or "a, b or c"; k == 0 is tested first so that a single flag gets no "
  // or ".
  for (size_t k = 0; k < like.size(); ++k)
    text += (k == 0 ? "" : k + 1 == like.size() ? " or " : ", ") + like[k];
  return text + "?";
}

[[noreturn]] void refuse(const std::string& flag, const std::string& what,
                         const std::string& value) {
  // Callers use their checked value right after calling this, so it must not return. Example:
  // --start must be a whole number from 1 to ..., as --start N (got "0").
  throw UsageError(flag + " " + what + ", as " + formOf(flag) + " (got \"" + value + "\")");
}

// The numbers of "1,2.5,3"; nullopt when one is not a finite number.
std::optional<std::vector<double>> numberList(const std::string& text, char separator) {
  std::vector<double> values;
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, separator)) {
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it, so a value left from an earlier
    // call would refuse a good number.
    errno = 0;
    const double v = std::strtod(item.c_str(), &end);
    // An empty item, as in "1,,2", needs its own test: strtod converts nothing and end already
    // points at the terminator. isfinite turns away "inf" and "nan", which strtod reads. Leading
    // spaces pass, so "1, 2" is good and "1 ,2" is not.
    if (item.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return std::nullopt;
    values.push_back(v);
  }
  // getline yields no empty item after a final separator: "1,2," would pass as two numbers without
  // this test.
  if (text.empty() || text.back() == separator) return std::nullopt;
  return values;
}

double number(const std::string& text, const std::string& flag) {
  const auto v = numberList(text, ',');
  if (!v || v->size() != 1) refuse(flag, "must be a number", text);
  return (*v)[0];
}

long long whole(const std::string& text, const std::string& flag, long long lo, long long hi) {
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 10);
  // Both limits are inclusive. On overflow strtoll returns the nearest limit of long long, which
  // can equal hi, so errno has to be checked besides the range. "2.0" and "1e3" are refused, as
  // reading stops at the first character that is no digit.
  if (text.empty() || *end != '\0' || errno == ERANGE || v < lo || v > hi)
    refuse(flag, "must be a whole number from " + std::to_string(lo) + " to " + std::to_string(hi),
           text);
  return v;
}

std::uint32_t seedOf(const std::string& text, const std::string& flag) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // isSeed must come before the cast below: converting a double outside the integer's range is
  // undefined.
  if (text.empty() || *end != '\0' || !tracker::isSeed(v))
    throw UsageError(flag + " " + tracker::kSeedDomain + " (got \"" + text + "\")");
  return static_cast<std::uint32_t>(v);
}

// A window of 4 numbers (a box) or 8 (corners).
tracker::Window windowOf(const std::vector<double>& n) {
  // n must hold 4 or 8 numbers; both callers check the count first, and both catch the
  // std::invalid_argument a bad window may raise. With 8, corner k takes n[2k] and n[2k + 1], so k
  // = 1 reads n[2] and n[3].
  if (n.size() == 4) return tracker::boxWindow(n[0], n[1], n[2], n[3]);
  tracker::Window w;
  for (int k = 0; k < 4; ++k) w[k] = {n[2 * k], n[2 * k + 1]};
  return w;
}

tracker::Window windowArgument(const std::string& flag, const std::string& text) {
  const auto n = numberList(text, ',');
  const size_t count = flag == "--box" ? 4 : 8;
  if (!n || n->size() != count)
    refuse(flag, "must be " + std::to_string(count) + " numbers separated by commas", text);
  try {
    return windowOf(*n);
  } catch (const std::invalid_argument& e) {
    // Adds the flag and its form to a message that knows only the window.
    throw UsageError(flag + ": " + e.what() + ", as " + formOf(flag) + " (got \"" + text + "\")");
  }
}

// The windows of a --targets file, one a line.
std::vector<tracker::Window> targetsFile(const std::string& file) {
  std::ifstream in(file);
  if (!in) throw UsageError("--targets: cannot read " + file);
  std::vector<tracker::Window> windows;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    // Without a # find gives npos, and substr keeps the whole line.
    line = line.substr(0, line.find('#'));
    // Commas become blanks and runs of blanks count as one, so "1,,2" is two numbers here, while
    // --box and --window refuse it.
    std::replace(line.begin(), line.end(), ',', ' ');
    std::replace(line.begin(), line.end(), '\t', ' ');
    std::stringstream items(line);
    std::vector<double> n;
    std::string item;
    const std::string where = "--targets " + file + ", line " + std::to_string(number) + ": ";
    while (items >> item) {
      char* end = nullptr;
      const double v = std::strtod(item.c_str(), &end);
      // An item from >> is never empty, so no test for that is needed; a number too large comes
      // back infinite and fails isfinite.
      if (*end != '\0' || !std::isfinite(v))
        throw UsageError(where + "\"" + item + "\" is not a number");
      n.push_back(v);
    }
    // Blank and comment-only lines are skipped but still counted, so the line numbers in messages
    // match the file.
    if (n.empty()) continue;
    if (n.size() != 4 && n.size() != 8)
      throw UsageError(where + std::to_string(n.size()) +
                       " numbers (a line is x,y,w,h or x1,y1,x2,y2,x3,y3,x4,y4)");
    try {
      windows.push_back(windowOf(n));
    } catch (const std::invalid_argument& e) {
      throw UsageError(where + e.what());
    }
  }
  if (windows.empty()) throw UsageError("--targets: no window in " + file);
  return windows;
}

// Reads a tracker option's value after its flag; a switch takes none. Whole numbers are taken
// from the lower limit of their range, the other limits are the tracker's to check.
template <class Value>
void read(const tracker::OptionEntry&, const std::string& flag, Value&& value, double& out) {
  // value is a function, not a string: calling it may consume the next argument in parse. Each
  // overload that needs a value calls it exactly once.
  out = number(value(), flag);
}
template <class Value>
void read(const tracker::OptionEntry& entry, const std::string& flag, Value&& value, int& out) {
  // A range without a finite lower limit starts at INT_MIN. Either way the upper bound is INT_MAX,
  // so the number fits the int.
  const double lo = tracker::limitsOf(entry.range).lo;
  out = static_cast<int>(
      whole(value(), flag, std::isfinite(lo) ? static_cast<long long>(lo) : INT_MIN, INT_MAX));
}
template <class Value>
void read(const tracker::OptionEntry&, const std::string& flag, Value&&, bool& out) {
  // value is not called, so the argument after a switch stays free to be INPUT or another flag.
  // The flag has already been matched by optionOfFlag, so its prefix alone tells the direction.
  out = flag.rfind("--no-", 0) != 0;
}
template <class Value>
void read(const tracker::OptionEntry&, const std::string&, Value&& value, tracker::Model& out) {
  out = tracker::modelNamed(value());
}
template <class Value>
void read(const tracker::OptionEntry&, const std::string& flag, Value&& value,
          std::optional<std::uint32_t>& out) {
  out = seedOf(value(), flag);
}

// For --polish where the switch is --no-polish (or the other way round): what the flag is.
std::string switchHint(const std::string& flag) {
  const bool no = flag.rfind("--no-", 0) == 0;
  const std::string other = no ? "--" + flag.substr(5) : "--no-" + flag.substr(2);
  const tracker::OptionEntry* entry = optionOfFlag(other);
  // Only switches have an opposite. For --polish the result is ": polish is on by default,
  // --no-polish turns it off"; for --no-max-points, where the option takes a number, it is empty
  // and parse falls back on closeFlags.
  if (!entry || !std::holds_alternative<bool tracker::Options::*>(entry->member)) return "";
  return std::string(": ") + entry->name + " is " + (no ? "off" : "on") + " by default, " + other +
         " turns it " + (no ? "on" : "off");
}

// Edits (insertions, deletions, substitutions) that turn a into b.
size_t editDistance(const std::string& a, const std::string& b) {
  // One row of the edit table is kept: after round i, row[j] is the distance from the first i
  // characters of a to the first j of b. For "ab" and "b" the row goes from 0 1 to 1 1 to 2 1, and
  // the answer is 1.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      // row[j] is still the previous round's (delete), row[j - 1] already this round's (insert),
      // and diagonal is the previous round's row[j - 1] (substitute, free when the characters
      // match). above saves the old row[j] before it is overwritten, as the next diagonal.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// What to say to a mistyped long flag: the flags it may stand for (a typo or two, or a start).
std::string closeFlags(const std::string& flag) {
  std::vector<std::string> like;
  // Lengths include the two dashes. "--bx" has 4 characters and may differ by one edit, "--windw"
  // has 7 and may differ by two. A start needs at least two letters: "--dr" brings up --draw and
  // --draw-every, though --draw is two edits away.
  for (const std::string& known : allFlags())
    if (editDistance(flag, known) <= (flag.size() > 6 ? 2u : 1u) ||
        (flag.size() > 3 && known.rfind(flag, 0) == 0))
      like.push_back(known);
  if (like.empty()) return "";
  std::string text = ": did you mean ";
  for (size_t k = 0; k < like.size(); ++k)
    text += (k == 0 ? "" : k + 1 == like.size() ? " or " : ", ") + like[k];
  return text + "?";
}

bool takesValue(const std::string& flag) {
  if (const OwnFlag* f = ownFlag(flag)) return *f->form != '\0';
  const tracker::OptionEntry* entry = optionOfFlag(flag);
  // An unknown flag gives false; parse has refused those before it asks.
  return entry && !std::holds_alternative<bool tracker::Options::*>(entry->member);
}

}  // namespace

std::string helpText() { return std::string(kUsage) + '\n' + kHelp + optionsHelp() + kOutput; }

std::optional<Settings> parse(int argc, char** argv) {
  Settings s;
  // Needs argc of at least 1, as argv[0] is skipped.
  const std::vector<std::string> args(argv + 1, argv + argc);
  bool selected = false, onlyInputs = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    // Help wins as soon as it is reached, but an error further left is thrown first. "--out
    // --help" is such an error, a missing value.
    if (!onlyInputs && (a == "--help" || a == "-h")) return std::nullopt;
    if (!onlyInputs && a == "--") {
      onlyInputs = true;
      continue;
    }
    // After "--" an INPUT whose name starts with a dash can be given.
    if (onlyInputs || a.empty() || a[0] != '-') {
      if (!s.input.empty())
        throw UsageError("more than one INPUT: \"" + s.input + "\" and \"" + a + "\"");
      s.input = a;
      continue;
    }
    if (a.rfind("--", 0) != 0) throw UsageError("unknown option " + a + ": " + suggestionFor(a));
    // --flag=value is --flag value.
    std::optional<std::string> inlineValue;
    // Only the first = splits, so --out=a=b.csv writes to a=b.csv. "--out=" gives an empty value,
    // which is not the same as none.
    if (const size_t eq = a.find('='); eq != std::string::npos) {
      inlineValue = a.substr(eq + 1);
      a = a.substr(0, eq);
    }
    const tracker::OptionEntry* entry = optionOfFlag(a);
    if (!entry && !ownFlag(a)) {
      const std::string hint = switchHint(a);
      throw UsageError("unknown option " + a + (hint.empty() ? closeFlags(a) : hint));
    }
    // Switches never ask for their value, so without this test "--show=x" would silently drop the
    // x.
    if (inlineValue && !takesValue(a))
      throw UsageError(a + " takes no value (got \"" + *inlineValue + "\")");
    const auto value = [&]() -> std::string {
      if (inlineValue) return *inlineValue;
      // Only a double dash marks a missing value: a window may start with a negative number, as in
      // --box -5,0,20,20. A value that itself starts with -- can be given as --flag=value.
      if (i + 1 >= args.size() || args[i + 1].rfind("--", 0) == 0)
        throw UsageError(a + " needs a value: " + formOf(a));
      // Moves the outer loop past the value, so a second call for the same flag would take the
      // following argument too.
      return args[++i];
    };
    if (entry) {
      // member points to the option's field, whose type selects the overload of read. Repeating an
      // option overwrites it, so the last one counts.
      std::visit([&](auto member) { read(*entry, a, value, s.options.*member); }, entry->member);
    } else if (a == "--window" || a == "--box") {
      s.targets.emplace_back(windowArgument(a, value()));
    } else if (a == "--targets") {
      for (const tracker::Window& w : targetsFile(value())) s.targets.emplace_back(w);
    } else if (a == "--select") {
      if (selected) throw UsageError("--select is given once: one window is drawn");
      selected = true;
      // An entry without a window keeps the selection's place, so the targets stay in command-line
      // order.
      s.targets.emplace_back();
    } else if (a == "--start") {
      s.start = static_cast<long>(whole(value(), a, 1, LONG_MAX));
    } else if (a == "--frames") {
      s.frames = static_cast<long>(whole(value(), a, 1, LONG_MAX));
    } else if (a == "--out") {
      s.out = value();
    } else if (a == "--draw") {
      s.draw = value();
    } else if (a == "--draw-every") {
      s.drawEvery = static_cast<long>(whole(value(), a, 1, LONG_MAX));
    } else if (a == "--show") {
      s.show = true;
    }
  }
  // These checks wait for the end of the loop because INPUT and flags may come in any order.
  if (s.input.empty()) throw UsageError("no INPUT given");
  if (s.targets.empty())
    throw UsageError("no window given: use --window, --box, --targets or --select");
  // "--draw-every 1" passes without --draw, since it cannot be told from the default.
  if (s.drawEvery != 1 && s.draw.empty())
    throw UsageError("--draw-every is for --draw: --draw FILE.avi|FILE.mp4|DIR --draw-every N");
  return s;
}

}  // namespace cli
