// tracker::Options and the one table of them, kOptions: each option's name, its member, the
// values it takes and its help, written once. The checks below, tracker-track's flags and
// --help, Python's keywords and docstring, windowTracker's name-value fields and the option
// lists of trackSequence's help, windowTracker's help and the README are all made from it (the
// last three checked against it by tracker_options_doc).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tracker {

// The motion a window may take between the first frame and another: a similarity (turn, zoom and
// shift), an affine map, or a homography (a plane seen in perspective).
enum class Model { similarity, affine, homography };

// The models' names, in the order of the enumeration, as every face spells them.
inline constexpr const char* kModelNames[] = {"similarity", "affine", "homography"};

// The model's name; the model of a name, or std::invalid_argument naming the option and the
// choices.
const char* nameOf(Model model);
Model modelNamed(const std::string& name);

// The options of trackSequence, with the same meanings and defaults (its name-value options
// 'prefLen', 'thr', ... are these members), and the estimator's seed. What each one does and
// which values it takes: kOptions below. Default-constructed, it holds the defaults.
struct Options {
  double prefLen = 2;
  double thr = 2;
  double conf = 0.99;
  double spacing = 5;
  double minMag = 0.005;
  int maxPoints = 600;
  double evidScale = 0.15;
  bool polish = true;
  double confirm = 0.5;
  double refollow = 0.3;
  double still = 40;
  double jump = 2;
  double blur = 0.75;
  bool dense = true;
  Model model = Model::homography;
  std::optional<std::uint32_t> seed;
};

// The values an option takes; a double must also be finite unless its range is `any`.
enum class Range {
  any,          // every value (the switches, the seed)
  finite,       // every finite value
  positive,     // above 0
  notNegative,  // 0 or above
  share,        // from 0 to 1
  openShare,    // strictly between 0 and 1
};

// A range as numbers: from lo to hi (infinite where there is no limit), lo and hi themselves
// refused when open.
struct Limits {
  double lo, hi;
  bool open;
};
Limits limitsOf(Range range);

using OptionMember = std::variant<double Options::*, int Options::*, bool Options::*,
                                  Model Options::*, std::optional<std::uint32_t> Options::*>;
using OptionValue = std::variant<double, int, bool, Model, std::optional<std::uint32_t>>;

struct OptionEntry {
  const char* name;  // camelCase, as the member and trackSequence's name-value option
  OptionMember member;
  Range range;
  const char* help;  // what it does; each face adds the default
  // A further bound, above which the value is refused with a message of its own.
  double most = std::numeric_limits<double>::infinity();
};

// Every option, in the order of the members.
inline constexpr OptionEntry kOptions[] = {
    {"prefLen", &Options::prefLen, Range::positive, "preferred length of the edge searches in px",
     // 2 ceil(3 prefLen) + 1 samples per search line, counted in 32 bits.
     1e6 / 3},
    {"thr", &Options::thr, Range::notNegative, "inlier distance of the line correspondences"},
    {"conf", &Options::conf, Range::openShare, "confidence of the adaptive sample count"},
    {"spacing", &Options::spacing, Range::positive,
     "seeding grid in px (a pixel at the finest): at most one new point per cell"},
    {"minMag", &Options::minMag, Range::finite,
     "weakest gradient magnitude that is seeded, grey levels in [0, 1]; raised to three times "
     "the noise around the window where that is more"},
    {"maxPoints", &Options::maxPoints, Range::notNegative,
     "points followed at most; new points fill the room the held ones leave, spread over the "
     "directions of their edges and over the window"},
    {"evidScale", &Options::evidScale, Range::positive,
     "gradient magnitude at which the evidence of the robust estimate saturates"},
    {"polish", &Options::polish, Range::any,
     "fit each map to the lines of the key frame (the first), so that the errors of the steps "
     "do not add up; off, the estimated steps are chained"},
    {"confirm", &Options::confirm, Range::share,
     "share of the points that must agree with the last motion repeated for the step not to be "
     "estimated; new points are seeded only in frames where this share agrees with the map"},
    {"refollow", &Options::refollow, Range::share,
     "share of the points whose predicted pixel the fitted map must change for them to be "
     "followed once more around it"},
    {"still", &Options::still, Range::notNegative,
     "how clearly the points must show a move, squared in standard errors of the fit, for the "
     "map to move at all; 0 lets it follow any"},
    {"jump", &Options::jump, Range::notNegative,
     "shift in px between the last motion and the frames' phase correlation above which the "
     "latter starts the searches, where the step is estimated"},
    {"blur", &Options::blur, Range::finite,
     "a frame whose gradient, for its contrast, is weaker than this share of that of the frame "
     "the points come from (or along one direction weaker than 0.8 of this share of it there) "
     "counts as blurred: it gets its window, but the next frame follows the points from the "
     "frame before"},
    {"dense", &Options::dense, Range::any,
     "refine every map that moves on the grey levels of the window, against those of the first "
     "frame: more exact where the edges are blurred or few"},
    {"model", &Options::model, Range::any,
     "the motion model: similarity, affine or homography; the edges fit a similarity (on top "
     "of the map the last motion predicts), the refinement on grey levels (dense) all of the "
     "model's 4, 6 or 8 parameters"},
    {"seed", &Options::seed, Range::any,
     "seed of the estimator's random search, a whole number from 0 to 4294967295 (frame k "
     "draws from a generator of its own seeded with seed + k, modulo 2^32): the same frames then "
     "give the same "
     "result every time; without one the estimator draws from the C library's rand()"},
};

// How a face spells the names: maxPoints, max_points, max-points.
enum class Spelling { camel, snake, kebab };
std::string spelled(const OptionEntry& option, Spelling spelling);

// The option of that name as the face spells it, or null.
const OptionEntry* findOption(const std::string& name, Spelling spelling);

// The option's value in `options` (its default in Options()).
OptionValue valueOf(const OptionEntry& option, const Options& options);

// Throws std::invalid_argument, naming the first option (in the table's order) whose value lies
// outside its range.
void checkOptions(const Options& options);

// `text` broken between words into lines of at most `width` characters (a longer word stands
// on a line of its own), for the faces' help.
std::vector<std::string> wrapWords(const std::string& text, std::size_t width);

}  // namespace tracker
