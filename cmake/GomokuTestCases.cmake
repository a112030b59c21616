# A GoogleTest program's cases as CTest entries, listed as CTest starts: included by the
# file each test directory's gomoku_discover_tests writes. A program that cannot list its
# cases, say because a table of cases throws while GoogleTest builds it, becomes one
# failing entry of its own that shows what the program said; the rest of the suite runs.

# Bracket quoting for a name or a value written into the generated file.
function(gomoku_bracket out value)
  set(equals "=")
  while(value MATCHES "]${equals}]")
    string(APPEND equals "=")
  endwhile()
  set(${out} "[${equals}[${value}]${equals}]" PARENT_SCOPE)
endfunction()

# Adds the cases of `program`, run in `dir`, each with the properties after them, as
# `Suite.case` entries (`Prefix/Suite.case/name` for a table's). The list is kept in
# `dir` and made again only when the program, this file or the including script is newer.
function(gomoku_add_cases program dir)
  get_filename_component(name "${program}" NAME)
  set(properties "")
  foreach(p IN LISTS ARGN)
    gomoku_bracket(quoted "${p}")
    string(APPEND properties " ${quoted}")
  endforeach()
  if(NOT EXISTS "${program}")
    add_test("${name}_NOT_BUILT" "${name}_NOT_BUILT")
    return()
  endif()
  set(cases "${dir}/${name}_cases.cmake")
  # The including script, which names the filter, counts as well as the program and this file.
  if(EXISTS "${cases}" AND NOT "${program}" IS_NEWER_THAN "${cases}" AND
     NOT "${CMAKE_CURRENT_FUNCTION_LIST_FILE}" IS_NEWER_THAN "${cases}" AND
     NOT "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${cases}")
    include("${cases}")
    return()
  endif()
  # The including script sets gomoku_cases_filter, empty for every case.
  set(listing_options --gtest_list_tests)
  if(gomoku_cases_filter)
    list(APPEND listing_options "--gtest_filter=${gomoku_cases_filter}")
  endif()
  execute_process(COMMAND "${program}" ${listing_options} WORKING_DIRECTORY "${dir}"
                  TIMEOUT 120 OUTPUT_VARIABLE listing ERROR_VARIABLE errors
                  RESULT_VARIABLE result)
  gomoku_bracket(quoted_program "${program}")
  gomoku_bracket(quoted_dir "${dir}")
  if(NOT result EQUAL 0)
    # Not kept: the next run asks the program again, rebuilt or not.
    file(REMOVE "${cases}")
    set(entry "${name}.lists_its_cases")
    add_test("${entry}" "${program}" ${listing_options})
    cmake_language(EVAL CODE "set_tests_properties([==[${entry}]==] PROPERTIES WORKING_DIRECTORY ${quoted_dir}${properties})")
    return()
  endif()
  set(script "")
  set(suite "")
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( +#.*)?$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ ]+)( +#.*)?$" AND NOT suite STREQUAL "")
      set(test "${suite}.${CMAKE_MATCH_1}")
      gomoku_bracket(quoted "${test}")
      gomoku_bracket(filter "--gtest_filter=${test}")
      string(APPEND script "add_test(${quoted} ${quoted_program} ${filter} "
                           "--gtest_also_run_disabled_tests)\n"
                           "set_tests_properties(${quoted} PROPERTIES WORKING_DIRECTORY "
                           "${quoted_dir} SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==]")
      if(test MATCHES "(^|[./])DISABLED_")
        string(APPEND script " DISABLED TRUE")
      endif()
      string(APPEND script "${properties})\n")
    endif()
  endforeach()
  file(WRITE "${cases}" "${script}")
  include("${cases}")
endfunction()
