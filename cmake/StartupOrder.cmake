# The program's functions each in a section of their own, and those its start
# runs placed first, in the order they first run: the start then faults in a
# few contiguous pages of the program's text instead of most of it. The list
# (cmake/startup-order.txt) comes from scripts/refresh-startup-order.sh, run
# again after large changes; a missing or stale list only costs memory.
option(ZELKAI_RECORD_STARTUP_ORDER "Build a program that records the functions it runs (scripts/refresh-startup-order.sh)" OFF)
set(ZELKAI_STARTUP_ORDER ${PROJECT_SOURCE_DIR}/cmake/startup-order.txt)

get_property(zelkai_src_targets DIRECTORY ${PROJECT_SOURCE_DIR}/src PROPERTY BUILDSYSTEM_TARGETS)
foreach(target ${zelkai_src_targets})
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "STATIC_LIBRARY" OR target STREQUAL "zelkai")
    target_compile_options(${target} PRIVATE -ffunction-sections)
    if(ZELKAI_RECORD_STARTUP_ORDER)
      target_compile_options(${target} PRIVATE -finstrument-functions)
    endif()
  endif()
endforeach()

if(ZELKAI_RECORD_STARTUP_ORDER)
  target_sources(zelkai PRIVATE ${PROJECT_SOURCE_DIR}/scripts/startup-order-hook.c)
elseif(ZELKAI_HAS_LLD AND EXISTS ${ZELKAI_STARTUP_ORDER})
  target_link_options(zelkai PRIVATE -Wl,--symbol-ordering-file=${ZELKAI_STARTUP_ORDER} -Wl,--no-warn-symbol-ordering)
  set_property(TARGET zelkai APPEND PROPERTY LINK_DEPENDS ${ZELKAI_STARTUP_ORDER})
endif()
