# SPDX-License-Identifier: GPL-3.0-or-later
# How the window holds up during a long run: the longest stretch its event
# loop is blocked, and its run time against quillmere-cli on the same input.
if(TARGET quillmere_ui)
  find_package(Qt6 COMPONENTS Widgets)
  add_executable(window_responsiveness ${CMAKE_CURRENT_LIST_DIR}/window_responsiveness.cpp)
  target_link_libraries(window_responsiveness PRIVATE quillmere_ui)
  set_target_properties(window_responsiveness PROPERTIES AUTOMOC OFF)
endif()
