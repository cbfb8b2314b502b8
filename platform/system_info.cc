// uname and the compiler's target macros.
#include "platform/system_info.h"

#include <sys/utsname.h>

namespace morvo::plat {

// Joins uname's system name and release with a space, or gives "unknown" when the call fails. The
// preprocessor picks the processor name, so a 32-bit x86 build says "x86 (32-bit)" even on a
// 64-bit kernel.
std::string OperatingSystemName() {
  struct utsname u;
  if (uname(&u) != 0) return "unknown";
  std::string name = u.sysname;
  name += ' ';
  name += u.release;
  return name;
}

const char* ProcessorFamily() {
#if defined(__x86_64__)
  return "x86-64";
#elif defined(__i386__)
  return "x86 (32-bit)";
#elif defined(__aarch64__)
  return "ARM 64-bit (AArch64)";
#elif defined(__arm__)
  return "ARM 32-bit";
#elif defined(__riscv) && __riscv_xlen == 64
  return "RISC-V 64-bit";
#elif defined(__powerpc64__)
  return "POWER 64-bit";
#elif defined(__s390x__)
  return "IBM Z (s390x)";
#else
  return "unknown";
#endif
}

}  // namespace morvo::plat
