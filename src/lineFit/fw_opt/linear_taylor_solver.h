#ifndef FW_OPT_LINEAR_TAYLOR_SOLVER_H
#define FW_OPT_LINEAR_TAYLOR_SOLVER_H

#include <vector>

#include "lineFit/fw_opt/solver.h"

namespace fw {

// Gauss-Newton: each step linearises every function at x and moves by the least-squares solution
// of J * delta = w * (y - F(x)). Rows are stacked as the base functions of grad_funcs, then funcs.
class Linear_taylor_solver : public Solver {
 public:
  Linear_taylor_solver() = default;
  ~Linear_taylor_solver() override = default;
  void reset() override;
  void inner_optimise(const std::vector<double>& x, const std::vector<double>& y,
                      std::vector<double>& x_out, double& error) override;

 private:
  // Unweighted values of all functions at the end point of the last step, and each function's
  // share of them, so that the next step need not evaluate them again.
  std::vector<double> cache;
  std::vector<size_t> cache_blocks;
};

}  // namespace fw

#endif  // FW_OPT_LINEAR_TAYLOR_SOLVER_H
