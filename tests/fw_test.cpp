/*
 * Exercises the fw least-squares framework through function objects built from lambdas, so a test
 * can choose which values, Jacobian rows or exceptions a solver meets. The objects go as raw
 * pointers into a solver, which owns them from then on and deletes them with itself or when a list
 * is replaced. Counters passed by pointer report deletions and evaluations, so they have to be
 * declared before the solver that may still touch them in its destructor. The outer loop is tested
 * alone, with a scripted inner step; the linear Taylor solver is then run for its error texts,
 * fits, weights and reuse of stored values.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <opencv2/core.hpp>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "lineFit/fw_opt/grad_func.h"
#include "lineFit/fw_opt/linear_taylor_solver.h"
#include "lineFit/fw_opt/opt_func.h"
#include "lineFit/fw_opt/solver.h"
#include "lineFit/fw_tools/IplImage_overloads.h"
#include "lineFit/fw_tools/exception_l.h"
#include "lineFit/fw_tools/std_vector_overloads.h"

namespace {

using Vec = std::vector<double>;

// Function objects made of lambdas; each counts its destructor calls into *deletions.
struct Lambda_func : fw::Opt_func {
  std::function<Vec(const Vec&)> f;
  // Null means that nobody counts; otherwise the counter must outlive the object.
  int* deletions;
  // Inside the parentheses of the initialiser list the name f means the parameter, so the argument
  // is moved into the member.
  Lambda_func(std::function<Vec(const Vec&)> f, int* deletions)
      : f(std::move(f)), deletions(deletions) {}
  ~Lambda_func() override {
    if (deletions) ++*deletions;
  }
  Vec operator()(const Vec& x) const override { return f(x); }
};

// The base pointer goes to fw::Grad_func, which deletes it together with this object. An empty g
// is fine as long as the object is not called; calling it would throw std::bad_function_call.
struct Lambda_grad : fw::Grad_func {
  std::function<int(const Vec&, cv::Mat&, int)> g;
  int* deletions;
  Lambda_grad(fw::Opt_func* base, std::function<int(const Vec&, cv::Mat&, int)> g, int* deletions)
      : fw::Grad_func(base), g(std::move(g)), deletions(deletions) {}
  ~Lambda_grad() override {
    if (deletions) ++*deletions;
  }
  // row is the first row of J to fill, and the result is the number of rows this function claims,
  // which the solver checks against the number of equations.
  int operator()(const Vec& x, cv::Mat& J, int row) const override { return g(x, J, row); }
};

// Returns a raw pointer that the receiving solver or gradient function takes over. The values do
// not depend on x, so their finite differences are zero.
Lambda_func* constant(const Vec& values, int* deletions = nullptr) {
  return new Lambda_func([values](const Vec&) { return values; }, deletions);
}

// A gradient function that writes `rows` zero rows whatever its base returns.
Lambda_grad* zero_grad(fw::Opt_func* base, int rows, int* deletions = nullptr) {
  // base may be null, which makes a gradient function without values of its own for the error
  // tests.
  return new Lambda_grad(
      base,
      [rows](const Vec&, cv::Mat& J, int row) {
        // Writing stops at the end of J, but the return value still claims the full number. With
        // rows 3, row 0 and a J of two rows, rows 0 and 1 are cleared and 3 is returned, so a test
        // can claim too many rows without writing outside the matrix.
        for (int i = row; i < std::min(row + rows, J.rows); ++i) J.row(i).setTo(0.0);
        return rows;
      },
      deletions);
}

// Linear map F(x) = A x, A given row by row; its Jacobian rows are A's rows.
Vec product(const std::vector<Vec>& A, const Vec& x) {
  // One value per row of A; x needs at least as many elements as the longest row. For A = {{2, 1},
  // {1, 3}} and x = {0.8, 1.4} the result is {1.6 + 1.4, 0.8 + 4.2} = {3, 5}.
  Vec v;
  for (const Vec& r : A) {
    double s = 0.0;
    for (size_t d = 0; d < r.size(); ++d) s += r[d] * x[d];
    v.push_back(s);
  }
  return v;
}

Lambda_func* linear_func(const std::vector<Vec>& A, int* evaluations = nullptr) {
  // A is captured by value because the function object outlives the caller's argument; the counter
  // is captured as a pointer, so the increments reach the test.
  return new Lambda_func(
      [A, evaluations](const Vec& x) {
        if (evaluations) ++*evaluations;
        return product(A, x);
      },
      nullptr);
}

// Two separate counters: evaluations counts calls of the base function, calls counts the times the
// Jacobian is written.
Lambda_grad* linear_grad(const std::vector<Vec>& A, int* evaluations = nullptr,
                         int* calls = nullptr) {
  return new Lambda_grad(
      linear_func(A, evaluations),
      [A, calls](const Vec&, cv::Mat& J, int row) {
        if (calls) ++*calls;
        // Unlike zero_grad, this does not stop at the end of J: the matrix must hold doubles and
        // have room for A.size() rows from row on.
        for (size_t i = 0; i < A.size(); ++i)
          for (size_t d = 0; d < A[i].size(); ++d) J.at<double>(row + i, d) = A[i][d];
        return static_cast<int>(A.size());
      },
      nullptr);
}

// Exponential decay a * exp(b * t) at t = 0 ... 5, less an optional offset per sample.
const Vec kTimes = {0, 1, 2, 3, 4, 5};

// An empty offset means no offset; otherwise it needs one value per entry of kTimes. Passing the
// measured data as offset turns the model into residuals.
Vec exp_model(const Vec& x, const Vec& offset) {
  Vec v;
  for (size_t i = 0; i < kTimes.size(); ++i)
    v.push_back(x[0] * std::exp(x[1] * kTimes[i]) - (offset.empty() ? 0.0 : offset[i]));
  return v;
}

Lambda_func* exp_func(const Vec& offset) {
  return new Lambda_func([offset](const Vec& x) { return exp_model(x, offset); }, nullptr);
}

Lambda_grad* exp_grad(const Vec& offset) {
  // The offset goes to the base function alone: it is constant in x and so drops out of the
  // derivatives.
  return new Lambda_grad(
      exp_func(offset),
      [](const Vec& x, cv::Mat& J, int row) {
        for (size_t i = 0; i < kTimes.size(); ++i) {
          const double e = std::exp(x[1] * kTimes[i]);
          J.at<double>(row + i, 0) = e;
          // Derivative by b of a * exp(b * t). For a = 2, b = -0.5 and t = 2, e is exp(-1), about
          // 0.368, and this entry is 2 * 2 * 0.368, about 1.47.
          J.at<double>(row + i, 1) = x[0] * kTimes[i] * e;
        }
        return static_cast<int>(kTimes.size());
      },
      nullptr);
}

// Runs f, which must throw fw::exception_l, and returns what it threw.
template <typename F>
fw::exception_l thrown_by(F f) {
  // Other exception types are not caught here; they leave the helper and fail the test through the
  // test framework.
  try {
    f();
  } catch (const fw::exception_l& e) {
    return e;
  }
  ADD_FAILURE() << "no fw::exception_l thrown";
  return fw::exception_l("", -1);
}

// What an error tells its reader, whoever compiled the framework: how many layers of context
// surround the place where it was detected (the depth); per layer, outermost first, a location, a
// function and "Details:", indented by the layer's depth; the message in the innermost details;
// then an empty line per layer of context. An error that began as a standard exception has empty
// details, followed by that exception's text.
void expect_error(const fw::exception_l& e, int depth, const std::string& message,
                  bool standard = false) {
  EXPECT_EQ(e.get_depth(), depth);
  const std::string text = e.what();
  // Fatal, because back() on an empty string is undefined.
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n') << text;
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // For depth 1 there are two layers of three lines, so after is 6 and the text has 7 lines; a
  // standard exception adds its own line, giving 7 and 8.
  const size_t layers = depth + 1, after = 3 * layers + (standard ? 1 : 0);
  // Fatal too, since the checks below index lines by position.
  ASSERT_EQ(lines.size(), after + depth) << text;
  for (size_t k = 0; k < layers; ++k) {
    // Layer 0 is the outermost and has the most tabs, the innermost has none: depth 2 gives 2, 1
    // and 0 tabs.
    const std::string tabs(depth - k, '\t');
    // Location and function lines differ between compilers, so they are checked just for being
    // non-empty and having exactly the layer's number of tabs.
    for (size_t i = 3 * k; i < 3 * k + 2; ++i)
      EXPECT_TRUE(lines[i].size() > tabs.size() && lines[i].compare(0, tabs.size(), tabs) == 0 &&
                  lines[i][tabs.size()] != '\t')
          << "line " << i << " is not a line of layer " << k << ": " << lines[i];
    // Context layers carry empty details; the innermost one does as well when the error began as a
    // standard exception.
    const std::string details = k + 1 == layers && !standard ? message : "";
    EXPECT_EQ(lines[3 * k + 2], tabs + "Details: " + details) << "layer " << k;
  }
  if (standard) {
    // The text of the standard exception stands right after the last layer and is not indented.
    EXPECT_EQ(lines[3 * layers], message);
  }
  for (size_t i = after; i < lines.size(); ++i) EXPECT_EQ(lines[i], "") << "line " << i;
}

// ---------------------------------------------------------------------------------------------
// Function objects

TEST(FwFunctions, WeightsAreTheObjectsOwn) {
  Lambda_func f([](const Vec&) { return Vec{}; }, nullptr);
  EXPECT_EQ(f.get_weight(), 1.0);
  f.set_weight(3.0);
  // Neither copying nor assigning takes the weight along: f has 3, yet the copy starts at 1 and
  // stays there after the assignment.
  Lambda_func copy(f);
  EXPECT_EQ(copy.get_weight(), 1.0);
  copy = f;
  EXPECT_EQ(copy.get_weight(), 1.0);

  // g takes this pointer over, so it stays usable below as long as g lives and must not be deleted
  // here.
  auto* base = constant({1.0});
  Lambda_grad g(base, nullptr, nullptr);
  EXPECT_EQ(g.get_weight(), 1.0);
  // A weight set on the gradient function is passed on to its base, so both read 2.5; one set on
  // the base, as below, does not travel back.
  g.set_weight(2.5);
  EXPECT_EQ(g.get_weight(), 2.5);
  EXPECT_EQ(g.base_function()->get_weight(), 2.5);
  base->set_weight(4.0);
  EXPECT_EQ(g.get_weight(), 2.5);
}

// The base belongs to one gradient function. Had a copy shared the pointer, the base would be
// deleted twice, so copies and assigned objects have none and say so when asked for it.
TEST(FwFunctions, GradFuncCopyHasNoBase) {
  int base_deletions = 0;
  auto* original = new Lambda_grad(constant({1.0}, &base_deletions), nullptr, nullptr);
  original->set_weight(2.0);
  {
    Lambda_grad copy(*original);
    EXPECT_EQ(copy.get_weight(), 1.0);
    expect_error(thrown_by([&] { copy.base_function(); }), 0,
                 "Tried to access base function for a Grad_func, but none has been set");
    copy = *original;
    EXPECT_THROW(copy.base_function(), fw::exception_l);
  }
  // The copy is gone by now and has left the base alone; deleting the original then accounts for
  // the one deletion.
  EXPECT_EQ(base_deletions, 0);
  delete original;
  EXPECT_EQ(base_deletions, 1);
}

// ---------------------------------------------------------------------------------------------
// Ownership

static_assert(!std::is_copy_constructible_v<fw::Linear_taylor_solver>);
// The solver holds owning raw pointers, so two solvers with the same lists would both delete them.
static_assert(!std::is_copy_assignable_v<fw::Linear_taylor_solver>);

// The counters live outside the inner block, so that they can be read after the solver's
// destructor has run. The base is not in any list; its count shows that the gradient function
// deletes it.
TEST(FwOwnership, SolverDeletesEachObjectOnce) {
  int f1 = 0, f2 = 0, g = 0, base = 0;
  {
    fw::Linear_taylor_solver s;
    s.set_funcs({constant({1.0}, &f1), constant({2.0}, &f2)});
    s.set_grad_funcs({zero_grad(constant({3.0}, &base), 1, &g)});
  }
  EXPECT_EQ(f1, 1);
  EXPECT_EQ(f2, 1);
  EXPECT_EQ(g, 1);
  EXPECT_EQ(base, 1);
}

TEST(FwOwnership, ReplacingAListDeletesWhatItDrops) {
  int kept = 0, dropped = 0, grad_dropped = 0, base_dropped = 0;
  fw::Opt_func* keep = constant({1.0}, &kept);
  {
    fw::Linear_taylor_solver s;
    s.set_funcs({keep, constant({2.0}, &dropped)});
    s.set_grad_funcs({zero_grad(constant({3.0}, &base_dropped), 1, &grad_dropped)});
    // Handing the solver its own list must not delete anything: an object that is in both the old
    // and the new list is kept.
    s.set_funcs(s.get_funcs());
    EXPECT_EQ(dropped, 0);
    // keep is in both lists and survives, while the second function is dropped and deleted at
    // once.
    s.set_funcs({keep});
    s.set_grad_funcs({});
    // Checked while the solver still exists, so these counts come from replacing the lists and not
    // from its destructor.
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(grad_dropped, 1);
    EXPECT_EQ(base_dropped, 1);
    EXPECT_EQ(kept, 0);
    ASSERT_EQ(s.get_funcs().size(), 1u);
    EXPECT_EQ(s.get_funcs()[0], keep);
  }
  EXPECT_EQ(kept, 1);
  // Still one: the destructor does not delete again what was dropped earlier.
  EXPECT_EQ(dropped, 1);
}

// The first run throws because the plain function has no difference steps. Supplying them is
// enough for a second run with the same objects: one analytic row and one difference row make the
// two equations.
TEST(FwOwnership, FailedRunKeepsObjectsAndMayRunAgain) {
  int deletions = 0;
  fw::Linear_taylor_solver s;
  s.set_grad_funcs({linear_grad({{2.0}})});
  s.set_funcs({constant({0.0}, &deletions)});
  s.set_num_dimensions(1);
  s.set_num_equations(2);
  EXPECT_THROW(s.optimise({0.0}), fw::exception_l);
  EXPECT_EQ(deletions, 0);
  // One inner list per plain function, with one step per dimension.
  s.set_finite_difference_steps({{0.1}});
  EXPECT_NO_THROW(s.optimise({0.0}));
  EXPECT_EQ(deletions, 0);
}

// ---------------------------------------------------------------------------------------------
// Outer iteration

// A solver whose steps are a script of (new point, error) pairs in one dimension.
struct Scripted_solver : fw::Solver {
  std::vector<std::pair<double, double>> script;
  size_t steps = 0;
  int resets = 0;
  Vec starts;
  Vec last_y;
  void reset() override { ++resets; }
  // Records the start before x_out is written, so the record holds even if both are the same
  // vector. script.at throws std::out_of_range when the loop asks for more steps than a case
  // provides.
  void inner_optimise(const Vec& x, const Vec& y, Vec& x_out, double& error) override {
    starts.push_back(x[0]);
    last_y = y;
    const auto [next, e] = script.at(steps++);
    x_out = {next};
    error = e;
  }
};

// steps is the number of inner steps expected, which shows where the run ended; result is the
// point last accepted, or the start 0 if none was.
struct AcceptCase {
  const char* name;
  int max_iters;
  float min_x_step, min_y_step;
  std::vector<std::pair<double, double>> script;
  double result;
  size_t steps;
};

// Comparisons with it are false, so it fails a test of the form error <= limit.
const double kNan = std::numeric_limits<double>::quiet_NaN();

// An error is compared with that of the step before, at first with 1e7: after 2e7, an error of
// 1.5e7 is accepted although it is above 1e7. A run of several steps ends when the error falls by
// less than min_y_step. With -100000, going from 5 to 100006 is a fall of -100001 and ends it,
// while going to 100005 does not. Moves are measured from the accepted point: 5.5 is 5.5 away from
// the start 0 and passes, though just 0.5 from the rejected 5; 5.6 is then 0.1 from 5.5 and ends
// the run.
const AcceptCase kAcceptCases[] = {
    {"no step when max_iters is 0", 0, 0.0f, -100000.0f, {}, 0.0, 0},
    {"no step when max_iters is negative", -3, 0.0f, -100000.0f, {}, 0.0, 0},
    {"single step accepted", 1, 0.0f, -100000.0f, {{1, 5}}, 1.0, 1},
    {"single step at the initial error", 1, 0.0f, -100000.0f, {{1, 1e7}}, 1.0, 1},
    {"single step above the initial error", 1, 0.0f, -100000.0f, {{1, 1e7 + 1}}, 0.0, 1},
    {"single step has no size tests", 1, 100.0f, 1e9f, {{1, 5}}, 1.0, 1},
    {"error that is not a number never accepted", 1, 0.0f, -100000.0f, {{1, kNan}}, 0.0, 1},
    {"rejected point starts the next step", 2, 0.0f, -100000.0f, {{1, 2e7}, {2, 1.5e7}}, 2.0, 2},
    {"error increase not accepted", 2, 0.0f, -100000.0f, {{1, 5}, {2, 6}}, 1.0, 2},
    {"equal error accepted", 2, 0.0f, -100000.0f, {{1, 5}, {2, 5}}, 2.0, 2},
    {"increase above 100000 ends the run",
     3,
     0.0f,
     -100000.0f,
     {{1, 5}, {2, 100006}, {3, 1}},
     1.0,
     2},
    {"increase of 100000 goes on", 3, 0.0f, -100000.0f, {{1, 5}, {2, 100005}, {3, 1}}, 3.0, 3},
    {"small move ends the run unaccepted", 2, 1.0f, -100000.0f, {{0.5, 5}}, 0.0, 1},
    {"move measured from the best point",
     3,
     1.0f,
     -100000.0f,
     {{5, 2e7}, {5.5, 1.9e7}, {5.6, 1}},
     5.5,
     3},
    {"small decrease ends the run", 3, 0.0f, 1.0f, {{1, 10}, {2, 9.5}}, 1.0, 2},
    {"first step has no decrease test", 2, 0.0f, 2e7f, {{1, 5}, {2, 4}}, 1.0, 2},
};

TEST(FwOuterIteration, AcceptanceRules) {
  for (const AcceptCase& c : kAcceptCases) {
    Scripted_solver s;
    s.set_num_dimensions(1);
    s.set_max_iters(c.max_iters);
    s.set_min_x_step(c.min_x_step);
    s.set_min_y_step(c.min_y_step);
    s.script = c.script;
    const Vec result = s.optimise({0.0});
    ASSERT_EQ(result.size(), 1u) << c.name;
    EXPECT_EQ(result[0], c.result) << c.name;
    EXPECT_EQ(s.steps, c.steps) << c.name;
    // One reset per run, even when max_iters allows no step.
    EXPECT_EQ(s.resets, 1) << c.name;
    // Each step starts where the one before it ended, accepted or not.
    for (size_t i = 1; i < s.starts.size(); ++i)
      EXPECT_EQ(s.starts[i], c.script[i - 1].first) << c.name;
  }
}

// The first half fixes what a freshly built solver holds, which the later tests lean on, above all
// max_iters being 1.
TEST(FwOuterIteration, DefaultsAndStartingValues) {
  Scripted_solver s;
  EXPECT_EQ(s.get_num_dimensions(), 0);
  EXPECT_EQ(s.get_num_equations(), 0);
  EXPECT_EQ(s.get_max_iters(), 1);
  EXPECT_EQ(s.get_min_x_step(), 0.0f);
  EXPECT_EQ(s.get_min_y_step(), -100000.0f);
  EXPECT_TRUE(s.get_funcs().empty());
  EXPECT_TRUE(s.get_grad_funcs().empty());
  EXPECT_TRUE(s.get_finite_difference_steps().empty());

  s.set_num_dimensions(1);
  s.set_num_equations(3);
  // Two entries for two runs: steps is not cleared by reset, so the first run takes {7, 1} and the
  // second {8, 1}.
  s.script = {{7, 1}, {8, 1}};
  // Without arguments the run starts from num_dimensions zeros and aims at num_equations zeros.
  EXPECT_EQ(s.optimise(), Vec{7.0});
  EXPECT_EQ(s.starts, Vec{0.0});
  EXPECT_EQ(s.last_y, Vec(3, 0.0));
  // An explicit start and targets replace the zeros for this run, and the settings checked below
  // stay as they were.
  EXPECT_EQ(s.optimise({4.0}, {1.0, 2.0, 3.0}), Vec{8.0});
  EXPECT_EQ(s.starts, (Vec{0.0, 4.0}));
  EXPECT_EQ(s.last_y, (Vec{1.0, 2.0, 3.0}));
  EXPECT_EQ(s.resets, 2);
  EXPECT_EQ(s.get_num_equations(), 3);
  EXPECT_EQ(s.get_max_iters(), 1);
}

// ---------------------------------------------------------------------------------------------
// Error texts

struct ErrorCase {
  const char* name;
  // Runs after the test has set one dimension, so a case names the number of dimensions just where
  // it differs.
  std::function<void(fw::Solver&)> configure;
  Vec x0;
  // Number of context layers around the place of detection, as expect_error counts them.
  int depth;
  const char* message;
  bool standard;  // a standard exception, caught inside the framework
};

// Texts are compared whole, spacing included. Depth 1 belongs to the length check of functions
// against steps and to the standard exception, depth 2 to errors found one call further in.
const ErrorCase kErrorCases[] = {
    {"cost function without steps",
     [](fw::Solver& s) {
       s.set_funcs({constant({1.0})});
       s.set_num_equations(1);
     },
     {0.0},
     1,
     "function vector had size 1 but finite difference vector had size 0",
     false},
    {"length check without steps",
     [](fw::Solver& s) {
       s.set_funcs({constant({1.0})});
       // Even with no step to take the lengths are compared, so the check comes before the
       // iteration.
       s.set_max_iters(0);
     },
     {0.0},
     1,
     "function vector had size 1 but finite difference vector had size 0",
     false},
    {"one equation more than returned",
     [](fw::Solver& s) {
       s.set_grad_funcs({zero_grad(constant({1.0, 2.0}), 2)});
       s.set_num_equations(3);
     },
     {0.0},
     2,
     "number of equations was set to 3 but functions only returned a total of2 equations",
     false},
    {"values beyond num_equations",
     [](fw::Solver& s) {
       // The values come to 1 + 2 = 3 against two equations, so the first block fits and the
       // second runs over.
       s.set_grad_funcs({zero_grad(constant({1.0}), 1), zero_grad(constant({1.0, 2.0}), 2)});
       s.set_num_equations(2);
     },
     {0.0},
     2,
     "number of equations was set to 2 but functions only returned a total of3 equations",
     false},
    {"total counts the values of every block",
     [](fw::Solver& s) {
       // The second block already exceeds the two equations, yet the message names 1 + 2 + 1 = 4:
       // counting goes on to the last block.
       s.set_grad_funcs({zero_grad(constant({1.0}), 1), zero_grad(constant({1.0, 2.0}), 2),
                         zero_grad(constant({1.0}), 1)});
       s.set_num_equations(2);
     },
     {0.0},
     2,
     "number of equations was set to 2 but functions only returned a total of4 equations",
     false},
    {"gradient rows beyond num_equations",
     [](fw::Solver& s) {
       // The base returns two values, as set, so the count of values passes; the error comes from
       // the gradient claiming three rows.
       s.set_grad_funcs({zero_grad(constant({1.0, 2.0}), 3)});
       s.set_num_equations(2);
     },
     {0.0},
     2,
     "number of equations was set to 2 but functions only returned a total of3 equations",
     false},
    {"difference rows beyond num_equations",
     [](fw::Solver& s) {
       // Returns one value at the start and two at the shifted point 0.5, so the surplus shows up
       // in the difference rows and not in the first evaluation.
       s.set_funcs({new Lambda_func(
           [](const Vec& x) {
             return x[0] == 0.0 ? Vec{1.0} : Vec{1, 2};
           },
           nullptr)});
       s.set_finite_difference_steps({{0.5}});
       s.set_num_equations(1);
     },
     {0.0},
     2,
     "number of equations was set to 1 but functions only returned a total of2 equations",
     false},
    {"wrong number of difference steps",
     [](fw::Solver& s) {
       // The equations add up to 1 + 1 + 1 = 3, so the one mismatch is the second step list, which
       // the message calls function 1 because it counts from 0.
       s.set_grad_funcs({zero_grad(constant({1.0}), 1)});
       s.set_funcs({constant({1.0}), constant({2.0})});
       s.set_finite_difference_steps({{0.1, 0.1}, {0.1}});
       s.set_num_dimensions(2);
       s.set_num_equations(3);
     },
     {0.0, 0.0},
     2,
     "for function 1 finite difference step had 1 elements, but num dimensions should be 2",
     false},
    {"gradient function without base",
     [](fw::Solver& s) {
       s.set_grad_funcs({zero_grad(nullptr, 1)});
       s.set_num_equations(1);
     },
     {0.0},
     2,
     "Tried to access base function for a Grad_func, but none has been set",
     false},
    {"standard exception inside a step",
     [](fw::Solver& s) {
       // Thrown by the function itself while it is evaluated; the framework adds its layers around
       // the text.
       s.set_funcs(
           {new Lambda_func([](const Vec&) -> Vec { throw std::runtime_error("boom"); }, nullptr)});
       s.set_finite_difference_steps({{0.1}});
       s.set_num_equations(1);
     },
     {0.0},
     1,
     "boom",
     true},
    {"parameters shorter than num_dimensions",
     [](fw::Solver& s) {
       // The start has one element, while two dimensions are set here over the test's default of
       // one.
       s.set_grad_funcs({zero_grad(constant({1.0}), 1)});
       s.set_num_dimensions(2);
       s.set_num_equations(1);
     },
     {0.0},
     2,
     "parameter vector had size 1 but num dimensions is 2",
     false},
};

TEST(FwErrors, TextsAndNesting) {
  for (const ErrorCase& c : kErrorCases) {
    SCOPED_TRACE(c.name);
    fw::Linear_taylor_solver s;
    // Set before configure, which may override it.
    s.set_num_dimensions(1);
    c.configure(s);
    expect_error(thrown_by([&] { s.optimise(c.x0); }), c.depth, c.message, c.standard);
  }
}

TEST(FwErrors, ShortTargets) {
  fw::Linear_taylor_solver s;
  s.set_grad_funcs({zero_grad(constant({1.0, 2.0}), 2)});
  s.set_num_dimensions(1);
  s.set_num_equations(2);
  // The function returns the two values asked for, so the single target is what fails.
  expect_error(thrown_by([&] { s.optimise({0.0}, {0.0}); }), 2,
               "target vector had size 1 but num equations is 2");
}

TEST(FwErrors, NoJacobianBeforeTheCountCheck) {
  int calls = 0;
  fw::Linear_taylor_solver s;
  s.set_grad_funcs({linear_grad({{1.0}, {2.0}}, nullptr, &calls)});
  s.set_num_dimensions(1);
  s.set_num_equations(3);
  EXPECT_THROW(s.optimise({0.0}), fw::exception_l);
  // The base's two values against three equations are enough to stop the run, so the Jacobian must
  // not have been asked for.
  EXPECT_EQ(calls, 0);
}

TEST(FwErrors, OtherExceptionsPassUnchanged) {
  fw::Linear_taylor_solver s;
  // An int is neither an fw::exception_l nor a std::exception, so it must reach the caller as
  // thrown, without layers of context.
  s.set_funcs({new Lambda_func([](const Vec&) -> Vec { throw 42; }, nullptr)});
  s.set_finite_difference_steps({{0.1}});
  s.set_num_dimensions(1);
  s.set_num_equations(1);
  EXPECT_THROW(s.optimise({0.0}), int);
}

TEST(FwErrors, VectorDifference) {
  // Called by its full name because Vec is a std::vector: argument-dependent lookup searches std
  // and would not find an operator in fw.
  EXPECT_EQ(fw::operator-(Vec{5, 7, 9}, Vec{1, 2, 3}), (Vec{4, 5, 6}));
  EXPECT_TRUE(fw::operator-(Vec{}, Vec{}).empty());
  expect_error(thrown_by([] {
                 fw::operator-(Vec{1, 2, 3}, Vec{1, 2});
               }),
               0, "size mismatch. vec1 had size 3 but vec2 had size 2");
}

struct PixCase {
  int x, y, c;
  const char* details;  // null: the lookup succeeds
};

// The image is 4 wide and 3 high, so x runs from 0 to 3 and y from 0 to 2; both ends are tested.
// The messages give width before height.
const PixCase kPixCases[] = {
    {3, 2, 0, nullptr},
    {0, 0, 0, nullptr},
    {4, 0, 0, "get_pix(): Pixel lookup at (4,0) but image dimensions are (4,3)"},
    {0, 3, 0, "get_pix(): Pixel lookup at (0,3) but image dimensions are (4,3)"},
    {-1, 0, 0, "get_pix(): Pixel lookup at (-1,0) but image dimensions are (4,3)"},
    {0, -1, 0, "get_pix(): Pixel lookup at (0,-1) but image dimensions are (4,3)"},
    {3, 2, 1, "get_pix(): Pixel lookup from channel 1 but image only has 1 channels."},
    {3, 2, -1, "get_pix(): Pixel lookup from channel -1 but image only has 1 channels."},
};

TEST(FwErrors, PixelLookup) {
  // cv::Mat takes rows before columns, the reverse of the x, y order of get_pix.
  cv::Mat m(3, 4, CV_64F);
  for (int i = 0; i < 12; ++i) m.at<double>(i / 4, i % 4) = i;
  for (const PixCase& c : kPixCases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.c);
    if (!c.details) {
      // Compares addresses, not values: the lookup must return a reference to the element itself.
      EXPECT_EQ(&fw::get_pix<double>(m, c.x, c.y, c.c), &m.at<double>(c.y, c.x));
      continue;
    }
    expect_error(thrown_by([&] { fw::get_pix<double>(m, c.x, c.y, c.c); }), 0, c.details);
  }

  // Several channels: interleaved, one row step apart, also in a view into a larger matrix.
  cv::Mat wide(5, 6, CV_64FC3);
  // The view's rows lie as far apart as those of the wide matrix, 6 * 24 = 144 bytes, not 4 * 24 =
  // 96. A lookup that took the distance from the view's width would go astray from the second row
  // on.
  cv::Mat view = wide(cv::Rect(1, 1, 4, 3));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      for (int c = 0; c < 3; ++c)
        EXPECT_EQ(&fw::get_pix<double>(view, x, y, c), &view.at<cv::Vec3d>(y, x)[c]);

  cv::Mat five(2, 2, CV_64FC(5));
  expect_error(thrown_by([&] { fw::get_pix<double>(five, 0, 0, 0); }), 0,
               "get_pix<template> : number of image channels was not 1-4, value was : 5");

  // Float elements of 4 bytes read as doubles of 8; the sizes are compared, since the template
  // argument alone cannot tell.
  cv::Mat narrow(2, 2, CV_32F);
  expect_error(thrown_by([&] { fw::get_pix<double>(narrow, 1, 1, 0); }), 0,
               "get_pix<template> : image elements have 4 bytes but the requested type has 8");
}

// ---------------------------------------------------------------------------------------------
// Linear Taylor solver

// Least-squares line through points (t, v) by the normal equations.
Vec line_fit(const Vec& t, const Vec& v) {
  // Needs at least two different t, or the denominator is zero. For the data below the sums are n
  // = 7, st = 21, sv = 17.6, stt = 91 and stv = 94.9, so the slope is (664.3 - 369.6) / (637 -
  // 441), about 1.504, and the intercept about -1.996.
  double st = 0, sv = 0, stt = 0, stv = 0;
  const double n = t.size();
  for (size_t i = 0; i < t.size(); ++i) {
    st += t[i];
    sv += v[i];
    stt += t[i] * t[i];
    stv += t[i] * v[i];
  }
  const double slope = (n * stv - st * sv) / (n * stt - st * st);
  return {slope, (sv - slope * st) / n};
}

TEST(FwLinearTaylor, OneStepFitsALine) {
  const Vec t = {0, 1, 2, 3, 4, 5, 6};
  const Vec v = {-2.1, -0.4, 1.1, 2.4, 4.2, 5.3, 7.1};
  std::vector<Vec> A;
  // The columns are t and 1, so the unknowns come out as slope and intercept, in the order
  // line_fit returns them.
  for (double ti : t) A.push_back({ti, 1.0});
  const Vec expected = line_fit(t, v);
  for (bool analytic : {true, false}) {
    SCOPED_TRACE(analytic ? "analytic" : "finite differences");
    fw::Linear_taylor_solver s;
    if (analytic) {
      s.set_grad_funcs({linear_grad(A)});
    } else {
      s.set_funcs({linear_func(A)});
      s.set_finite_difference_steps({{1e-3, 1e-3}});
    }
    s.set_num_dimensions(2);
    s.set_num_equations(static_cast<int>(t.size()));
    // The default single iteration is enough from a distant start: for a linear model one
    // least-squares step lands on the solution, and differences give its slopes up to rounding.
    const Vec x = s.optimise({10.0, -10.0}, v);
    EXPECT_NEAR(x[0], expected[0], 1e-9);
    EXPECT_NEAR(x[1], expected[1], 1e-9);
  }
}

struct ConvergenceCase {
  const char* name;
  bool analytic;
  bool residuals;  // F = model - data against zero targets, else F = model against the data
  double tol;
};

const ConvergenceCase kConvergenceCases[] = {
    {"analytic, data as targets", true, false, 1e-10},
    {"analytic, residuals", true, true, 1e-10},
    {"finite differences, data as targets", false, false, 1e-6},
    {"finite differences, residuals", false, true, 1e-6},
};

TEST(FwLinearTaylor, GaussNewtonFitsAnExponential) {
  const Vec truth = {2.0, -0.5};
  const Vec data = exp_model(truth, {});
  for (const ConvergenceCase& c : kConvergenceCases) {
    SCOPED_TRACE(c.name);
    // With residuals the data are subtracted inside the function, so the run below takes the
    // default zero targets; both forms have the same solution.
    const Vec offset = c.residuals ? data : Vec{};
    fw::Linear_taylor_solver s;
    if (c.analytic) {
      s.set_grad_funcs({exp_grad(offset)});
    } else {
      s.set_funcs({exp_func(offset)});
      s.set_finite_difference_steps({{1e-7, 1e-7}});
    }
    // The model is not linear in b, so one step is not enough as it was for the line.
    s.set_max_iters(20);
    s.set_num_dimensions(2);
    s.set_num_equations(static_cast<int>(data.size()));
    const Vec x = c.residuals ? s.optimise({1.0, 0.0}) : s.optimise({1.0, 0.0}, data);
    EXPECT_NEAR(x[0], truth[0], c.tol);
    EXPECT_NEAR(x[1], truth[1], c.tol);
  }
}

TEST(FwLinearTaylor, EvaluationsPerRun) {
  int evaluations = 0, calls = 0;
  fw::Linear_taylor_solver s;
  s.set_grad_funcs({linear_grad({{1.0, 0.0}, {0.0, 1.0}}, &evaluations, &calls)});
  s.set_max_iters(2);
  s.set_num_dimensions(2);
  s.set_num_equations(2);
  s.optimise({1.0, 1.0});
  // One evaluation at the start and one at each new point: the second step reuses the values of
  // the point where the first one ended. The Jacobian is written once per step.
  EXPECT_EQ(evaluations, 3);
  EXPECT_EQ(calls, 2);

  int fd_evaluations = 0;
  fw::Linear_taylor_solver fd;
  fd.set_funcs({linear_func({{1.0, 0.0}, {0.0, 1.0}}, &fd_evaluations)});
  fd.set_finite_difference_steps({{0.1, 0.1}});
  fd.set_max_iters(2);
  fd.set_num_dimensions(2);
  fd.set_num_equations(2);
  fd.optimise({1.0, 1.0});
  EXPECT_EQ(fd_evaluations, 3 + 2 * 2);  // plus one shifted evaluation per dimension and step
}

struct WeightCase {
  const char* name;
  bool analytic;
  double weight;
  // With a weight of 2 the residual doubles. Analytic rows stay as written, so the step solves A d
  // = 2 y and lands at twice the solution; difference rows double as well, and the factor cancels.
  double scale;  // the step lands on scale * A^-1 y from x = 0
};

const WeightCase kWeightCases[] = {
    {"analytic, unit weight", true, 1.0, 1.0},
    {"analytic rows are not weighted", true, 2.0, 2.0},
    {"differences, unit weight", false, 1.0, 1.0},
    {"difference rows are weighted", false, 2.0, 1.0},
};

TEST(FwLinearTaylor, SquareSystemAndWeights) {
  const std::vector<Vec> A = {{2.0, 1.0}, {1.0, 3.0}};
  const Vec y = {3.0, 5.0};
  const Vec solution = {0.8, 1.4};  // A^-1 y
  for (const WeightCase& c : kWeightCases) {
    SCOPED_TRACE(c.name);
    fw::Linear_taylor_solver s;
    if (c.analytic) {
      s.set_grad_funcs({linear_grad(A)});
      s.get_grad_funcs()[0]->set_weight(c.weight);
    } else {
      s.set_funcs({linear_func(A)});
      s.get_funcs()[0]->set_weight(c.weight);
      s.set_finite_difference_steps({{0.5, 0.5}});
    }
    s.set_num_dimensions(2);
    s.set_num_equations(2);
    Vec x = {0.0, 0.0};
    double error = -1.0;
    // Called here because optimise, which otherwise does it, is bypassed.
    s.reset();
    // x is both start and result, so the step has to be finished with its input before it writes
    // the output.
    s.inner_optimise(x, y, x, error);
    EXPECT_NEAR(x[0], c.scale * solution[0], 1e-12);
    EXPECT_NEAR(x[1], c.scale * solution[1], 1e-12);
    const Vec r = fw::operator-(product(A, x), y);
    // The error is the plain sum of squares at the new point, without the weight. For the analytic
    // case of weight 2, A x is 2 y, so r equals y and the error is 9 + 25 = 34.
    EXPECT_NEAR(error, r[0] * r[0] + r[1] * r[1], 1e-12);
  }
}

struct CacheCase {
  const char* name;
  bool analytic;
  double weight;
  bool targets;
};

const CacheCase kCacheCases[] = {
    {"analytic", true, 1.0, false},
    {"differences", false, 1.0, false},
    {"analytic, weighted with targets", true, 2.0, true},
    {"differences, weighted with targets", false, 0.5, true},
};

TEST(FwLinearTaylor, StepFromTheCacheEqualsAFreshStep) {
  const Vec data = exp_model({2.0, -0.5}, {});
  for (const CacheCase& c : kCacheCases) {
    SCOPED_TRACE(c.name);
    fw::Linear_taylor_solver s;
    if (c.analytic) {
      s.set_grad_funcs({exp_grad({})});
      s.get_grad_funcs()[0]->set_weight(c.weight);
    } else {
      s.set_funcs({exp_func({})});
      s.get_funcs()[0]->set_weight(c.weight);
      s.set_finite_difference_steps({{1e-6, 1e-6}});
    }
    s.set_num_dimensions(2);
    s.set_num_equations(static_cast<int>(data.size()));
    const Vec y = c.targets ? data : Vec(data.size(), 0.0);
    Vec x1, cached, fresh;
    double error = 0.0, cached_error = 0.0, fresh_error = 0.0;
    s.reset();
    s.inner_optimise({1.0, -0.3}, y, x1, error);
    // Starts where the previous step ended, so the values stored there are used.
    s.inner_optimise(x1, y, cached, cached_error);
    // Drops the stored values, so the same step is computed from a new evaluation.
    s.reset();
    s.inner_optimise(x1, y, fresh, fresh_error);
    // Exact equality is intended: reusing a stored value must not change a single bit.
    EXPECT_EQ(cached, fresh);
    EXPECT_EQ(cached_error, fresh_error);
    // Without movement the two comparisons above would prove little.
    EXPECT_NE(cached, x1);
  }
}

}  // namespace
