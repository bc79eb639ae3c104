#ifndef FW_OPT_OPT_FUNC_H
#define FW_OPT_OPT_FUNC_H

#include <vector>

namespace fw {

// A cost function: one block of values at the parameters x.
class Opt_func {
 public:
  Opt_func() = default;
  // The weight belongs to the object, not to its value: copies start at 1.0.
  Opt_func(const Opt_func&) {}
  Opt_func& operator=(const Opt_func&) { return *this; }

  virtual ~Opt_func() = default;
  virtual std::vector<double> operator()(const std::vector<double>& x) const = 0;

  double get_weight() const;
  void set_weight(double w);

 private:
  double weight_ = 1.0;
};

}  // namespace fw

#endif  // FW_OPT_OPT_FUNC_H
