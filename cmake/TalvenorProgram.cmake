# talvenor_program(<target> <sources...>): a thin executable that carries the product
# version as an ELF note, so that another program can read it without running the file.
function(talvenor_program target)
  add_executable(${target} ${ARGN} $<TARGET_OBJECTS:talvenor_version_note>)
endfunction()
