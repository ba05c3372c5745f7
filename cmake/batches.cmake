# Batched builds: each target's C++ sources compile a few at a time, as one translation unit per
# batch, so that the heavy headers every file includes (the standard library, JSON, formatting,
# logging, the test framework) are read and their templates compiled once per batch instead of once
# per file. CMake's own unity build names the sources by absolute paths, which would tie every cache
# entry of the compiler cache to the checkout's folder; these batches name them relative to their
# own folder, so that a checkout elsewhere still finds its objects in the cache.
# A source whose headers leave macros behind that would break the sources after it (X11's `Success`
# and `None`) sets the source property MERVALO_COMPILED_ALONE.
set(MERVALO_BATCH_SIZE 0 CACHE STRING "Sources compiled together as one translation unit (0: each alone)")

function(mervalo_batch_target target)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(STATIC_LIBRARY|EXECUTABLE)$")
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  get_target_property(binary_dir ${target} BINARY_DIR)
  set(batched "")
  foreach(source IN LISTS sources)
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${source_dir} NORMALIZE OUTPUT_VARIABLE path)
    get_source_file_property(generated ${path} TARGET_DIRECTORY ${target} GENERATED)
    get_source_file_property(alone ${path} TARGET_DIRECTORY ${target} MERVALO_COMPILED_ALONE)
    if(path MATCHES "\\.cpp$" AND NOT generated AND NOT alone)
      list(APPEND batched ${path})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES batched)
  list(LENGTH batched count)
  if(count LESS 2)
    return()
  endif()
  list(SORT batched)
  set(folder ${binary_dir}/batches/${target})
  set(batch 0)
  # A source included into a batch counts as a header, for which GCC warns about a class whose
  # members have types of the anonymous namespace; in a batch, each is still compiled once.
  set(preamble "#pragma GCC diagnostic ignored \"-Wsubobject-linkage\"\n")
  set(content "${preamble}")
  set(in_batch 0)
  set(batch_files "")
  foreach(path IN LISTS batched)
    file(RELATIVE_PATH relative ${folder} ${path})
    string(APPEND content "#include \"${relative}\"\n")
    math(EXPR in_batch "${in_batch} + 1")
    if(in_batch EQUAL MERVALO_BATCH_SIZE)
      file(CONFIGURE OUTPUT ${folder}/batch_${batch}.cpp CONTENT "${content}" @ONLY)
      list(APPEND batch_files ${folder}/batch_${batch}.cpp)
      math(EXPR batch "${batch} + 1")
      set(content "${preamble}")
      set(in_batch 0)
    endif()
  endforeach()
  if(in_batch GREATER 0)
    file(CONFIGURE OUTPUT ${folder}/batch_${batch}.cpp CONTENT "${content}" @ONLY)
    list(APPEND batch_files ${folder}/batch_${batch}.cpp)
  endif()
  # The batched sources stay in the target, for editors and the dependency scan, but compile only
  # through their batch.
  set_source_files_properties(${batched} TARGET_DIRECTORY ${target} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${batch_files})
endfunction()

# The application's own code: the core's floors and the desktop. (The tests and tools still hold
# helpers of the same name in several files.)
if(MERVALO_BATCH_SIZE GREATER 1)
  foreach(folder IN ITEMS ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src/shell)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      mervalo_batch_target(${target})
    endforeach()
  endforeach()
endif()
