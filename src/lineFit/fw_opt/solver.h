#ifndef FW_OPT_SOLVER_H
#define FW_OPT_SOLVER_H

#include <vector>

#include "lineFit/fw_opt/grad_func.h"
#include "lineFit/fw_opt/opt_func.h"
#include "lineFit/fw_tools/exception_l.h"

namespace fw {

// Outer iteration of a least-squares method: repeats the concrete step, keeps the best point and
// stops on small changes. Owns every function object it holds.
class Solver {
 public:
  Solver() = default;
  // Copies would share, and so delete twice, the function objects.
  Solver(const Solver&) = delete;
  Solver& operator=(const Solver&) = delete;

  virtual std::vector<double> optimise();
  virtual std::vector<double> optimise(const std::vector<double>& x0);
  virtual std::vector<double> optimise(const std::vector<double>& x0, const std::vector<double>& y);
  virtual ~Solver();
  // Forgets what the concrete method keeps from one step to the next.
  virtual void reset() = 0;
  // One step from x: the new parameters go to x_out (which may be x itself), their sum of squared
  // differences from y to error.
  virtual void inner_optimise(const std::vector<double>& x, const std::vector<double>& y,
                              std::vector<double>& x_out, double& error) = 0;

  void set_num_dimensions(int n);
  int get_num_dimensions() const;
  void set_num_equations(int n);
  int get_num_equations() const;
  void set_max_iters(int n);
  int get_max_iters() const;
  void set_min_x_step(float step);
  float get_min_x_step() const;
  void set_min_y_step(float step);
  float get_min_y_step() const;
  // The solver takes ownership of the new objects and deletes those of the old list left out.
  void set_funcs(const std::vector<Opt_func*>& funcs);
  const std::vector<Opt_func*>& get_funcs() const;
  void set_grad_funcs(const std::vector<Grad_func*>& grad_funcs);
  const std::vector<Grad_func*>& get_grad_funcs() const;
  void set_finite_difference_steps(const std::vector<std::vector<double>>& steps);
  const std::vector<std::vector<double>>& get_finite_difference_steps() const;

 protected:
  std::vector<std::vector<double>> finite_difference_steps;
  int num_dimensions = 0;
  int num_equations = 0;
  std::vector<Opt_func*> funcs;
  std::vector<Grad_func*> grad_funcs;
  int max_iters = 1;
  float min_x_step = 0.0f;
  float min_y_step = -100000.0f;
};

}  // namespace fw

#endif  // FW_OPT_SOLVER_H
