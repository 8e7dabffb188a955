# What to build. KD_INSTALL_ONLY builds what `cmake --install` installs and
# nothing else: no tests, benchmarks, fuzz targets or other examples, and so
# no need for their packages (GoogleTest, Google Benchmark).
option(KD_INSTALL_ONLY "Build only what is installed (no tests, benchmarks or fuzz targets)" OFF)

# Warnings and sanitizers for every target of the project.
add_compile_options(-Wall -Wextra)

if(KD_SANITIZER STREQUAL "address")
  set(_kd_san -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${_kd_san})
  add_link_options(${_kd_san})
elseif(KD_SANITIZER STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT KD_SANITIZER STREQUAL "")
  message(FATAL_ERROR "KD_SANITIZER must be empty, 'address' or 'thread'")
endif()

# A C program over the driver module. A sanitized module needs the C++ parts
# of the sanitizer runtimes, which only a C++ link brings into the program.
function(kd_link_c_program target)
  if(NOT KD_SANITIZER STREQUAL "")
    set_target_properties(${target} PROPERTIES LINKER_LANGUAGE CXX)
  endif()
endfunction()
