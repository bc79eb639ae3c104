// The table of options: every option refuses the values outside its range by name and takes
// those at its edges, each entry reaches its own member, and the spellings the faces use are
// found again.
#include "tracker/options.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "option_cases.h"
#include "tracker/tracker.h"

namespace {

using tracker::kOptions;
using tracker::OptionEntry;
using tracker::Options;

// What the tracker says of `o`: "" when it takes it.
std::string refusal(const Options& o) {
  // The options are checked while the tracker is built. Only std::invalid_argument counts as a
  // refusal; another exception leaves this helper and fails the calling test.
  try {
    tracker::Tracker t(o);
    return "";
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
}

TEST(Options, EachRefusesTheValuesOutsideItsRangeAndTakesItsEdges) {
  for (const OptionEntry& entry : kOptions) {
    const optioncases::Values values = optioncases::valuesOf(entry);
    // Each value goes into a fresh Options whose other members keep their defaults, so a refusal
    // can only come from the one option set.
    for (const double v : values.outside) {
      Options o;
      optioncases::set(entry, o, v);
      EXPECT_THAT(refusal(o), testing::StartsWith(std::string(entry.name) + " must "))
          << entry.name << " = " << v;
    }
    for (const double v : values.inside) {
      Options o;
      optioncases::set(entry, o, v);
      EXPECT_EQ(refusal(o), "") << entry.name << " = " << v;
    }
    // These lists are filled only for the model; for another option both loops do nothing.
    for (const std::string& name : values.outsideNames)
      EXPECT_THROW(tracker::modelNamed(name), std::invalid_argument) << name;
    for (const std::string& name : values.insideNames)
      EXPECT_STREQ(tracker::nameOf(tracker::modelNamed(name)), name.c_str());
  }
}

TEST(Options, MessagesSayTheRuleAndTheValue) {
  const auto limit = [](const char* name, double v) {
    Options o;
    // findOption gives null for a name it does not know and the result is used unchecked, so name
    // must be the camel spelling of a table entry.
    optioncases::set(*tracker::findOption(name, tracker::Spelling::camel), o, v);
    return refusal(o);
  };
  EXPECT_EQ(limit("refollow", -0.5), "refollow must lie between 0 and 1 (it is -0.5)");
  EXPECT_EQ(limit("still", -1), "still must be finite and not negative (it is -1)");
  EXPECT_EQ(limit("jump", std::nan("")), "jump must be finite and not negative (it is nan)");
  EXPECT_EQ(limit("blur", -INFINITY), "blur must be finite (it is -inf)");
  EXPECT_EQ(limit("prefLen", 1e7), "prefLen must be at most 333333 (it is 1e+07)");
  // set casts 3 straight to the enum, past the three named models, so the message shows the
  // number; modelNamed below is given text and quotes it.
  EXPECT_EQ(limit("model", 3), "model must be one of similarity, affine, homography (it is 3)");
  try {
    tracker::modelNamed("perspective");
    // Reached only when modelNamed returns; without it a missing throw would pass unnoticed.
    ADD_FAILURE() << "an unknown model taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(),
                 "model must be one of similarity, affine, homography (it is \"perspective\")");
  }
}

TEST(Options, EachEntryReachesItsOwnMember) {
  for (const OptionEntry& entry : kOptions) {
    Options o;
    std::visit(
        [&](auto member) {
          using T = std::decay_t<decltype(o.*member)>;
          // Each branch must leave a value unlike the default. A bool is flipped because true + 1
          // converts back to true.
          if constexpr (std::is_same_v<T, bool>)
            o.*member = !(o.*member);
          else if constexpr (std::is_same_v<T, std::optional<std::uint32_t>>)
            o.*member = 7;
          else if constexpr (std::is_same_v<T, tracker::Model>)
            o.*member = o.*member == tracker::Model::homography ? tracker::Model::similarity
                                                                : tracker::Model::homography;
          else
            o.*member = o.*member + 1;
        },
        entry.member);
    // Only the changed entry may differ from the defaults, so two entries that share a member fail
    // here. Entries are told apart by address, hence the references in both loops.
    for (const OptionEntry& other : kOptions)
      EXPECT_EQ(tracker::valueOf(other, o) == tracker::valueOf(other, Options()), &other != &entry)
          << entry.name << " changed " << other.name;
  }
}

TEST(Options, SpellingsAreFoundAgainAndDistinct) {
  using tracker::Spelling;
  EXPECT_EQ(tracker::spelled(*tracker::findOption("maxPoints", Spelling::camel), Spelling::snake),
            "max_points");
  EXPECT_EQ(tracker::spelled(*tracker::findOption("evidScale", Spelling::camel), Spelling::kebab),
            "evid-scale");
  // A lookup matches one spelling exactly, case included.
  EXPECT_EQ(tracker::findOption("max_points", Spelling::camel), nullptr);
  EXPECT_EQ(tracker::findOption("maxpoints", Spelling::camel), nullptr);
  for (const Spelling s : {Spelling::camel, Spelling::snake, Spelling::kebab}) {
    std::set<std::string> names;
    for (const OptionEntry& entry : kOptions) {
      // Comparing addresses shows that the name leads back to this very entry; the size of the set
      // then shows that no two entries share a name.
      EXPECT_EQ(tracker::findOption(tracker::spelled(entry, s), s), &entry) << entry.name;
      names.insert(tracker::spelled(entry, s));
    }
    EXPECT_EQ(names.size(), std::size(kOptions));
  }
}

TEST(Options, WrapsHelpBetweenWords) {
  using V = std::vector<std::string>;
  // The width counts the spaces between words: "three four" has 10 characters and breaks at 9,
  // while "one two" just fits 7. A word longer than the width stays whole on its own line, and
  // empty text gives no lines at all.
  EXPECT_EQ(tracker::wrapWords("one two three four", 9), (V{"one two", "three", "four"}));
  EXPECT_EQ(tracker::wrapWords("one two three", 7), (V{"one two", "three"}));
  EXPECT_EQ(tracker::wrapWords("a longword b", 4), (V{"a", "longword", "b"}));
  EXPECT_EQ(tracker::wrapWords("", 4), V{});
}

}  // namespace
