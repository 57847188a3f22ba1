# The hardening Debian expects of a program, for every build that optimises
# (Release, RelWithDebInfo, MinSizeRel; the packages are RelWithDebInfo):
#   - _FORTIFY_SOURCE=2: the C library's checked string and I/O functions
#     (it needs the optimiser, so a Debug build goes without);
#   - a stack protector, stack clash protection, and the control-flow
#     protection the architecture has (-fcf-protection on x86,
#     -mbranch-protection=standard on arm64): each where the compiler
#     takes it for the target;
#   - full RELRO with BIND_NOW, and PIE.
# tools/build-packages adds dpkg-buildflags's flags on top; they agree.
# Off with -DHARBOR_HARDENING=OFF, and for the fuzzers.  Under
# AddressSanitizer (tools/sanitize.sh) the checked functions are left out:
# the sanitizer checks those calls itself, and better.
set(HARBOR_FORTIFIED 0)
option(HARBOR_HARDENING "Build with the usual hardening flags (fortify, stack protector, RELRO, BIND_NOW, PIE)" ON)
if(HARBOR_HARDENING AND NOT HARBOR_FUZZ)
  include(CheckCXXCompilerFlag)
  include(CheckPIESupported)
  check_pie_supported()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  set(harbor_optimised $<CONFIG:Release,RelWithDebInfo,MinSizeRel>)
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize=[^ ]*address")
    add_compile_options($<${harbor_optimised}:-U_FORTIFY_SOURCE> $<${harbor_optimised}:-D_FORTIFY_SOURCE=2>)
    # For the packaging tests: 1 where the programs are fortified.
    set(HARBOR_FORTIFIED ${harbor_optimised})
  endif()
  foreach(flag -fstack-protector-strong -fstack-clash-protection -fcf-protection -mbranch-protection=standard)
    string(MAKE_C_IDENTIFIER "HARBOR_CXX_HAS${flag}" has_flag)
    check_cxx_compiler_flag(${flag} ${has_flag})
    if(${has_flag})
      add_compile_options(${flag})
    endif()
  endforeach()
  add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()
