# Hardening of every program and library: position-independent executables, a read-only relocation
# table bound at start (full RELRO with BIND_NOW), the stack protector for functions with arrays or
# addresses taken, and the glibc checks of buffer sizes (they need optimisation: not in Debug builds,
# nor beside the sanitizers, which replace the same functions).
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong)
if(NOT DALMIROT_SANITIZE)
  add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
add_link_options(-Wl,-z,relro -Wl,-z,now)
