#ifndef FW_OPT_GRAD_FUNC_H
#define FW_OPT_GRAD_FUNC_H

#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "lineFit/fw_opt/opt_func.h"

namespace fw {

// The analytic Jacobian rows of its base function's block; owns the base function.
class Grad_func {
 public:
  Grad_func() = default;
  explicit Grad_func(Opt_func* base);
  // A copy shares nothing: no base function, weight 1.0.
  Grad_func(const Grad_func&) {}
  Grad_func& operator=(const Grad_func&) { return *this; }

  virtual ~Grad_func() = default;
  // Writes every element of this block's rows of J, starting at row; returns the rows written.
  virtual int operator()(const std::vector<double>& x, cv::Mat& J, int row) const = 0;

  const Opt_func* base_function() const;
  double get_weight() const;
  // Keeps the base function's weight in step with this one.
  void set_weight(double w);

 private:
  std::unique_ptr<Opt_func> base_;
  double weight_ = 1.0;
};

}  // namespace fw

#endif  // FW_OPT_GRAD_FUNC_H
