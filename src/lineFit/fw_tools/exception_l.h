#ifndef FW_TOOLS_EXCEPTION_L_H
#define FW_TOOLS_EXCEPTION_L_H

#include <exception>
#include <sstream>
#include <string>

namespace fw {

// The framework's only exception. Each framework function it leaves wraps it in one more layer of
// context, so the depth counts the layers around the place where the error was detected.
class exception_l : public std::exception {
 public:
  exception_l(const std::string& message, int depth) : message_(message), depth_(depth) {}
  ~exception_l() override = default;
  const char* what() const noexcept override { return message_.c_str(); }
  int get_depth() const { return depth_; }

 private:
  std::string message_;
  int depth_;
};

// An error detected here: location, signature and details, one line each. Callers pass __FILE__,
// __LINE__ and __PRETTY_FUNCTION__ of the throwing statement.
inline exception_l located_error(const char* file, int line, const char* function,
                                 const std::string& details) {
  std::ostringstream s;
  s << file << "(" << line << ")" << '\n';
  s << function << '\n';
  s << "Details: " << details << '\n';
  return exception_l(s.str(), 0);
}

// One more layer of context around a framework error, indented by the new depth.
inline exception_l wrapped_error(const char* file, int line, const char* function,
                                 const exception_l& e) {
  const int depth = e.get_depth() + 1;
  const std::string tabs(depth, '\t');
  std::ostringstream s;
  s << tabs << file << "(" << line << ")" << '\n';
  s << tabs << function << '\n';
  s << tabs << "Details: " << '\n';
  s << e.what() << '\n';
  return exception_l(s.str(), depth);
}

// A standard library error entering the framework starts at depth 0 with its own description.
inline exception_l wrapped_error(const char* file, int line, const char* function,
                                 const std::exception& e) {
  std::ostringstream s;
  s << file << "(" << line << ")" << '\n';
  s << function << '\n';
  s << "Details: " << '\n';
  s << e.what() << '\n';
  return exception_l(s.str(), 0);
}

}  // namespace fw

#endif  // FW_TOOLS_EXCEPTION_L_H
