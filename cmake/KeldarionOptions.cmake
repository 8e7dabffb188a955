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
