#include "lineFit/fw_opt/linear_taylor_solver.h"

#include <sstream>
#include <string>

#include "lineFit/fw_tools/IplImage_overloads.h"
#include "lineFit/fw_tools/std_vector_overloads.h"

namespace fw {

namespace {

std::string equation_count_details(int num_equations, size_t total) {
  std::ostringstream details;
  details << "number of equations was set to " << num_equations
          << " but functions only returned a total of" << total << " equations";
  return details.str();
}

}  // namespace

void Linear_taylor_solver::reset() {
  cache.clear();
  cache_blocks.clear();
}

void Linear_taylor_solver::inner_optimise(const std::vector<double>& x,
                                          const std::vector<double>& y, std::vector<double>& x_out,
                                          double& error) {
  try {
    if (x.size() < static_cast<size_t>(num_dimensions)) {
      std::ostringstream details;
      details << "parameter vector had size " << x.size() << " but num dimensions is "
              << num_dimensions;
      throw located_error(__FILE__, __LINE__, __PRETTY_FUNCTION__, details.str());
    }
    // Block order: the base functions of the gradient functions, then the cost functions.
    std::vector<const Opt_func*> blocks;
    std::vector<double> weights;
    for (const Grad_func* g : grad_funcs) {
      blocks.push_back(g->base_function());
      weights.push_back(g->get_weight());
    }
    for (const Opt_func* f : funcs) {
      blocks.push_back(f);
      weights.push_back(f->get_weight());
    }

    // Values at x: the previous step left them in the cache, or the first step of a run
    // evaluates them here (as does a step whose function lists changed since the last one).
    if (cache_blocks.size() != blocks.size()) reset();
    if (cache.empty()) {
      for (const Opt_func* f : blocks) {
        const std::vector<double> v = (*f)(x);
        cache.insert(cache.end(), v.begin(), v.end());
        cache_blocks.push_back(v.size());
      }
    }
    if (cache.size() != static_cast<size_t>(num_equations)) {
      const std::string details = equation_count_details(num_equations, cache.size());
      throw located_error(__FILE__, __LINE__, __PRETTY_FUNCTION__, details);
    }
    if (y.size() < cache.size()) {
      std::ostringstream details;
      details << "target vector had size " << y.size() << " but num equations is " << num_equations;
      throw located_error(__FILE__, __LINE__, __PRETTY_FUNCTION__, details.str());
    }

    // Right-hand side w * y - w * F(x), with each block's current weight, also when F(x) comes
    // from the cache.
    cv::Mat b(num_equations, 1, CV_64F);
    size_t o = 0;
    for (size_t k = 0; k < cache_blocks.size(); ++k) {
      for (size_t i = o; i < o + cache_blocks[k]; ++i) {
        get_pix<double>(b, 0, static_cast<int>(i), 0) = weights[k] * y[i] - weights[k] * cache[i];
      }
      o += cache_blocks[k];
    }

    // Cleared, so rows that a gradient function leaves out cannot feed garbage to the solve.
    cv::Mat J = cv::Mat::zeros(num_equations, num_dimensions, CV_64F);
    int row = 0;
    for (const Grad_func* g : grad_funcs) {
      const int written = (*g)(x, J, row);
      if (written < 0 || row + written > num_equations) {
        const std::string details = equation_count_details(num_equations, row + written);
        throw located_error(__FILE__, __LINE__, __PRETTY_FUNCTION__, details);
      }
      row += written;
    }

    // Forward differences of the weighted cost functions.
    const std::vector<double> no_steps;
    for (size_t k = 0; k < funcs.size(); ++k) {
      const std::vector<double>& h =
          k < finite_difference_steps.size() ? finite_difference_steps[k] : no_steps;
      if (h.size() != static_cast<size_t>(num_dimensions)) {
        std::ostringstream details;
        details << "for function " << k << " finite difference step had " << h.size()
                << " elements, but num dimensions should be " << num_dimensions;
        throw located_error(__FILE__, __LINE__, __PRETTY_FUNCTION__, details.str());
      }
      const Opt_func& f = *funcs[k];
      const double w = f.get_weight();
      std::vector<double> xp = x;
      size_t block = 0;
      for (int d = 0; d < num_dimensions; ++d) {
        xp[d] += h[d];
        const std::vector<double> v = f(xp);
        if (row + v.size() > static_cast<size_t>(num_equations)) {
          const std::string details = equation_count_details(num_equations, row + v.size());
          throw located_error(__FILE__, __LINE__, __PRETTY_FUNCTION__, details);
        }
        for (size_t i = 0; i < v.size(); ++i) {
          J.ptr<double>(row + static_cast<int>(i))[d] = (w * v[i] - w * cache[row + i]) / h[d];
        }
        // The step is taken back by subtraction, so rounding may leave xp[d] off x[d].
        xp[d] -= h[d];
        block = v.size();
      }
      row += static_cast<int>(block);
    }

    cv::Mat delta;
    cv::solve(J, b, delta, cv::DECOMP_SVD);

    // x_out may be x itself: x is not read past this point.
    x_out = x;
    for (int d = 0; d < num_dimensions; ++d) x_out[d] += get_pix<double>(delta, 0, d, 0);

    reset();
    for (const Opt_func* f : blocks) {
      const std::vector<double> v = (*f)(x_out);
      cache.insert(cache.end(), v.begin(), v.end());
      cache_blocks.push_back(v.size());
    }
    error = 0.0;
    for (double r : cache - y) error += r * r;
  } catch (const exception_l& e) {
    throw wrapped_error(__FILE__, __LINE__, __PRETTY_FUNCTION__, e);
  } catch (const std::exception& e) {
    throw wrapped_error(__FILE__, __LINE__, __PRETTY_FUNCTION__, e);
  }
}

}  // namespace fw
