/*
 * Repeats the derived class's step until the iteration limit or a stopping test ends the run, then
 * returns the last accepted point. The shorter overloads supply zeros for the start or the targets
 * and pass on to the longest one. Dimensions, function lists and difference steps must be set
 * beforehand, since the steps read them.
 */
#include "lineFit/fw_opt/solver.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "lineFit/fw_tools/std_vector_overloads.h"

namespace fw {

namespace {

// Deletes the objects of held that replacement no longer lists.
template <typename F>
void drop_unlisted(const std::vector<F*>& held, const std::vector<F*>& replacement) {
  for (F* f : held) {
    // Objects are matched by address; one listed twice in held would be deleted twice.
    if (std::find(replacement.begin(), replacement.end(), f) == replacement.end()) delete f;
  }
}

}  // namespace

std::vector<double> Solver::optimise() {
  return optimise(std::vector<double>(num_dimensions, 0.0));
}

std::vector<double> Solver::optimise(const std::vector<double>& x0) {
  return optimise(x0, std::vector<double>(num_equations, 0.0));
}

std::vector<double> Solver::optimise(const std::vector<double>& x0, const std::vector<double>& y) {
  // Anything kept from an earlier run belongs to its end point, not to x0.
  reset();
  std::vector<double> best = x0;
  try {
    if (funcs.size() != finite_difference_steps.size()) {
      std::ostringstream details;
      details << "function vector had size " << funcs.size()
              << " but finite difference vector had size " << finite_difference_steps.size();
      throw located_error(__FILE__, __LINE__, __PRETTY_FUNCTION__, details.str());
    }
    std::vector<double> current = x0;
    // A first step with a larger error than this, or with NaN, is not accepted.
    double error = 10000000.0;
    for (int i = 0; i < max_iters; ++i) {
      const double previous = error;
      inner_optimise(current, y, current, error);
      if (max_iters > 1) {
        double step = 0.0;
        for (double d : best - current) step += std::fabs(d);
        // Both exits skip the acceptance below, so best stays at the point accepted before this
        // step.
        if (static_cast<double>(min_x_step) > step) break;
        // On the first pass previous is only the starting bound, hence i > 0. With the default of
        // -100000, an error rising from 5 to 200000 gives -199995 and stops the run.
        if (i > 0 && static_cast<double>(min_y_step) > previous - error) break;
      }
      // A rejected point still starts the next step.
      if (previous >= error) best = current;
    }
  } catch (const exception_l& e) {
    // Has to be caught ahead of its base std::exception, whose overload would restart the depth at
    // 0.
    throw wrapped_error(__FILE__, __LINE__, __PRETTY_FUNCTION__, e);
  } catch (const std::exception& e) {
    throw wrapped_error(__FILE__, __LINE__, __PRETTY_FUNCTION__, e);
  }
  return best;
}

Solver::~Solver() {
  for (Opt_func* f : funcs) delete f;
  // This also deletes each base function, so a base must not be listed in funcs as well.
  for (Grad_func* g : grad_funcs) delete g;
}

void Solver::set_num_dimensions(int n) { num_dimensions = n; }
int Solver::get_num_dimensions() const { return num_dimensions; }
void Solver::set_num_equations(int n) { num_equations = n; }
int Solver::get_num_equations() const { return num_equations; }
void Solver::set_max_iters(int n) { max_iters = n; }
int Solver::get_max_iters() const { return max_iters; }
void Solver::set_min_x_step(float step) { min_x_step = step; }
float Solver::get_min_x_step() const { return min_x_step; }
void Solver::set_min_y_step(float step) { min_y_step = step; }
float Solver::get_min_y_step() const { return min_y_step; }

void Solver::set_funcs(const std::vector<Opt_func*>& new_funcs) {
  drop_unlisted(funcs, new_funcs);
  funcs = new_funcs;
}

const std::vector<Opt_func*>& Solver::get_funcs() const { return funcs; }

void Solver::set_grad_funcs(const std::vector<Grad_func*>& new_grad_funcs) {
  drop_unlisted(grad_funcs, new_grad_funcs);
  grad_funcs = new_grad_funcs;
}

const std::vector<Grad_func*>& Solver::get_grad_funcs() const { return grad_funcs; }

void Solver::set_finite_difference_steps(const std::vector<std::vector<double>>& steps) {
  finite_difference_steps = steps;
}

const std::vector<std::vector<double>>& Solver::get_finite_difference_steps() const {
  return finite_difference_steps;
}

}  // namespace fw
