# SPDX-License-Identifier: MIT
# Checks that every file under src/<folder>/ includes only headers of its own
# folder and of the folders beneath it, as the rules say, and that no two
# files of a folder (a source and its header counting as one) include each
# other.
#   cmake -DSKELBO_SRC=<src> -DSKELBO_LAYER_RULES=serial:+engine:serial+... -P check_layers.cmake
# Each rule is "folder:folders it links directly" (comma-separated); what
# those link comes with them. Files directly in src/ (main.cpp) may include
# anything. Fails, naming each include that points up or sideways.
cmake_minimum_required(VERSION 3.22)

if(NOT SKELBO_SRC OR NOT SKELBO_LAYER_RULES)
  message(FATAL_ERROR "check_layers: SKELBO_SRC and SKELBO_LAYER_RULES are needed")
endif()

string(REPLACE "+" ";" rules "${SKELBO_LAYER_RULES}")
set(layers "")
foreach(rule ${rules})
  if(NOT rule MATCHES "^([a-z_]+):([a-z_,]*)$")
    message(FATAL_ERROR "check_layers: bad rule \"${rule}\"")
  endif()
  list(APPEND layers ${CMAKE_MATCH_1})
  string(REPLACE "," ";" direct_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
endforeach()

# The folders each folder may include: itself and everything beneath it.
# The rules name lower folders first, so one pass in their order suffices.
foreach(layer ${layers})
  set(allowed_${layer} ${layer})
  foreach(lower ${direct_${layer}})
    if(NOT DEFINED allowed_${lower})
      message(FATAL_ERROR "check_layers: ${layer} links ${lower}, which is not beneath it")
    endif()
    list(APPEND allowed_${layer} ${allowed_${lower}})
  endforeach()
  list(REMOVE_DUPLICATES allowed_${layer})
endforeach()

set(faults "")
set(edges "")
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SKELBO_SRC} ${SKELBO_SRC}/*)
foreach(folder ${folders})
  if(NOT IS_DIRECTORY ${SKELBO_SRC}/${folder})
    continue()
  endif()
  if(NOT folder IN_LIST layers)
    list(APPEND faults "src/${folder}/ is in no layer: add it to SKELBO_LAYER_RULES in CMakeLists.txt")
    continue()
  endif()
  file(GLOB files ${SKELBO_SRC}/${folder}/*.cpp ${SKELBO_SRC}/${folder}/*.h)
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      if(line MATCHES "\"([^\"/]+)/([^\"]*)\"" AND CMAKE_MATCH_1 IN_LIST layers)
        set(target ${CMAKE_MATCH_1})
        # A file and its header count as one unit: foo.cpp and foo.h.
        get_filename_component(from ${file} NAME_WE)
        get_filename_component(to ${CMAKE_MATCH_2} NAME_WE)
        if(target STREQUAL folder AND NOT from STREQUAL to)
          list(APPEND edges "${folder}/${from}>${folder}/${to}")
        endif()
        if(NOT target IN_LIST allowed_${folder})
          string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*" "" shown "${line}")
          file(RELATIVE_PATH rel ${SKELBO_SRC} ${file})
          list(JOIN allowed_${folder} ", " may)
          list(APPEND faults "src/${rel} includes ${shown}: ${folder} may include only ${may}")
        endif()
      elseif(line MATCHES "\"\\.\\./")
        file(RELATIVE_PATH rel ${SKELBO_SRC} ${file})
        list(APPEND faults "src/${rel}: ${line}: name the folder instead of climbing out of it")
      endif()
    endforeach()
  endforeach()
endforeach()

# Inside a folder, no two files include each other.
list(REMOVE_DUPLICATES edges)
foreach(edge ${edges})
  string(REPLACE ">" ";" ends "${edge}")
  list(GET ends 0 a)
  list(GET ends 1 b)
  if("${b}>${a}" IN_LIST edges AND a STRLESS b)
    list(APPEND faults "${a}.* and ${b}.* include each other: move what one needs of the other out, or give it a hook")
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes against the folder stack (a folder includes only itself and the folders beneath it):\n  ${text}")
endif()
