# The core's floors live once, in src/layers.json, lowest first: each becomes a static library of
# its folders' sources that links the floor below it, and the layer test reads the same file to
# refuse an include that reaches up. A folder's sources are globbed, so a new file lands in its
# folder's floor. The desktop floor (src/shell, src/app) is assembled in src/shell.
file(READ ${CMAKE_SOURCE_DIR}/src/layers.json MERVALO_LAYERS_JSON)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/layers.json)
string(JSON floor_count LENGTH "${MERVALO_LAYERS_JSON}" core)
math(EXPR last_floor "${floor_count} - 1")
set(floor_below "")
foreach(i RANGE ${last_floor})
  string(JSON library GET "${MERVALO_LAYERS_JSON}" core ${i} library)
  string(JSON folder_count LENGTH "${MERVALO_LAYERS_JSON}" core ${i} folders)
  math(EXPR last_folder "${folder_count} - 1")
  set(floor_sources "")
  foreach(j RANGE ${last_folder})
    string(JSON folder GET "${MERVALO_LAYERS_JSON}" core ${i} folders ${j})
    # Not recursive: a sub-folder (platform/linux) is a floor of its own.
    file(GLOB folder_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${folder}/*.cpp)
    list(APPEND floor_sources ${folder_sources})
  endforeach()
  add_library(${library} STATIC ${floor_sources})
  if(floor_below)
    target_link_libraries(${library} PUBLIC ${floor_below})
  else()
    target_include_directories(${library} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${library} PUBLIC ${MERVALO_CORE_LIBRARIES})
  endif()
  set(floor_below ${library})
endforeach()

# The whole core: its top floor and, through it, every floor below.
add_library(mervalo_core INTERFACE)
target_link_libraries(mervalo_core INTERFACE ${floor_below})
