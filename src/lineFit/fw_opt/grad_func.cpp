/*
 * Couples a Jacobian block's weight to its base function's, so a new weight reaches both.
 */
#include "lineFit/fw_opt/grad_func.h"

#include "lineFit/fw_tools/exception_l.h"

namespace fw {

Grad_func::Grad_func(Opt_func* base) : base_(base) {}

const Opt_func* Grad_func::base_function() const {
  // Default-constructed and copied objects have no base.
  if (!base_) {
    throw located_error(__FILE__, __LINE__, __PRETTY_FUNCTION__,
                        "Tried to access base function for a Grad_func, but none has been set");
  }
  return base_.get();
}

double Grad_func::get_weight() const { return weight_; }

void Grad_func::set_weight(double w) {
  weight_ = w;
  if (base_) base_->set_weight(w);
}

}  // namespace fw
