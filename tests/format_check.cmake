# Run by CTest: every C++ source and header of the project must be as clang-format (with the root's
# .clang-format) writes it. Fails listing the files that drift; `clang-format -i FILE` mends one.
file(GLOB_RECURSE files LIST_DIRECTORIES false
     ${ROOT}/QuenraMaxUtils/*.cpp ${ROOT}/QuenraMaxUtils/*.h ${ROOT}/maxsdk/*.cpp ${ROOT}/maxsdk/*.h
     ${ROOT}/core/*.cpp ${ROOT}/core/*.h ${ROOT}/renderer/*.cpp ${ROOT}/renderer/*.h
     ${ROOT}/qmax/*.cpp ${ROOT}/qmax/*.h ${ROOT}/tests/*.cpp ${ROOT}/tests/*.h
     ${ROOT}/bench/*.cpp ${ROOT}/bench/*.h ${ROOT}/fuzz/*.cpp ${ROOT}/fuzz/*.h)
list(FILTER files EXCLUDE REGEX "/tests/data/")
# One run over every file: clang-format names each drifted file in its diagnostics.
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files} RESULT_VARIABLE rc OUTPUT_QUIET
                ERROR_VARIABLE diagnostics)
if(NOT rc EQUAL 0)
  string(REGEX MATCHALL "[^\n]+:[0-9]+:[0-9]+: error" found "${diagnostics}")
  set(drifted "")
  foreach(line ${found})
    string(REGEX REPLACE ":[0-9]+:[0-9]+: error$" "" f "${line}")
    file(RELATIVE_PATH rel ${ROOT} ${f})
    list(APPEND drifted ${rel})
  endforeach()
  list(REMOVE_DUPLICATES drifted)
  list(JOIN drifted "\n  " listed)
  message(FATAL_ERROR "files not formatted as .clang-format says:\n  ${listed}")
endif()
