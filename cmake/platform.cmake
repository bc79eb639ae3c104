# Linker options of the modules. A module exports mexFunction alone: GNU ld (MinGW-w64's for
# Windows DLLs too) and lld read the version script MEX_EXPORTS, Apple's linker takes the symbol
# by name. An Octave module also binds its own symbols to itself rather than to same-named ones of
# the host, which ELF needs -Bsymbolic for and Mach-O's two-level namespace does anyway.
if(APPLE)
  set(TRACKER_MODULE_EXPORTS -Wl,-exported_symbol,_mexFunction)
  set(TRACKER_BIND_OWN "")
else()
  set(TRACKER_MODULE_EXPORTS -Wl,--version-script=${MEX_EXPORTS})
  set(TRACKER_BIND_OWN -Wl,-Bsymbolic)
endif()
# The file name ending of our host layer's modules, which its loader appends to a module's name.
if(WIN32)
  set(TRACKER_HOST_MODULE_SUFFIX .dll)
else()
  set(TRACKER_HOST_MODULE_SUFFIX .so)
endif()
