# GNOME Shell extensions, written once as ES modules and built into the two
# forms GNOME Shell loads:
#   43  for GNOME Shell 43-44, which loads only the old form (imports.*);
#   45  for GNOME Shell 45-49, which loads only ES modules.
# Each form goes to <output>/<form>/<uuid>/ (metadata.json, the scripts and
# the data files, ready to copy to ~/.local/share/gnome-shell/extensions/)
# and <output>/<form>/<uuid>.shell-extension.zip (for `gnome-extensions
# install`).
#
# The sources follow a few rules that make the old form a mechanical
# translation (cmake/ShellExtensionLegacyForm.cmake checks them):
# - imports one per line: `import Name from 'gi://Name';`,
#   `import * as Name from 'resource:///org/gnome/shell/<dir>/<file>.js';`,
#   `import {A, B} from 'resource:///org/gnome/shell/<dir>/<file>.js';`,
#   `import {A, B} from './<file>.js';`, and extension.js's
#   `import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';`;
# - exports at the start of a line: `export class`, `export function`,
#   `export const`, and extension.js's `export default class`;
# - no import.meta, no top-level await.
set(TANDEMO_SHELL_EXTENSION_FORMS 43 45)
set(TANDEMO_SHELL_VERSIONS_43 "\"43\", \"44\"")
set(TANDEMO_SHELL_VERSIONS_45 "\"45\", \"46\", \"47\", \"48\", \"49\"")

# tandemo_add_shell_extension(<target> UUID <uuid> NAME <name> DESCRIPTION <text>
#                             OUTPUT <folder> SOURCES <js…> [DATA <files…>])
function(tandemo_add_shell_extension target)
  cmake_parse_arguments(ARG "" "UUID;NAME;DESCRIPTION;OUTPUT" "SOURCES;DATA" ${ARGN})
  set(outputs)
  foreach(form IN LISTS TANDEMO_SHELL_EXTENSION_FORMS)
    set(folder ${ARG_OUTPUT}/${form}/${ARG_UUID})
    set(files metadata.json)
    set(UUID ${ARG_UUID})
    set(NAME ${ARG_NAME})
    set(DESCRIPTION ${ARG_DESCRIPTION})
    set(SHELL_VERSIONS ${TANDEMO_SHELL_VERSIONS_${form}})
    configure_file(${PROJECT_SOURCE_DIR}/cmake/shell-extension-metadata.json.in ${folder}/metadata.json @ONLY)
    foreach(source IN LISTS ARG_SOURCES)
      get_filename_component(name ${source} NAME)
      get_filename_component(path ${source} ABSOLUTE)
      if(form STREQUAL 45)
        add_custom_command(OUTPUT ${folder}/${name}
          COMMAND ${CMAKE_COMMAND} -E copy ${path} ${folder}/${name}
          DEPENDS ${path} VERBATIM)
      else()
        add_custom_command(OUTPUT ${folder}/${name}
          COMMAND ${CMAKE_COMMAND} -DINPUT=${path} -DOUTPUT=${folder}/${name}
                  -P ${PROJECT_SOURCE_DIR}/cmake/ShellExtensionLegacyForm.cmake
          DEPENDS ${path} ${PROJECT_SOURCE_DIR}/cmake/ShellExtensionLegacyForm.cmake VERBATIM)
      endif()
      list(APPEND files ${name})
      list(APPEND outputs ${folder}/${name})
    endforeach()
    foreach(data IN LISTS ARG_DATA)
      get_filename_component(name ${data} NAME)
      get_filename_component(path ${data} ABSOLUTE)
      add_custom_command(OUTPUT ${folder}/${name}
        COMMAND ${CMAKE_COMMAND} -E copy ${path} ${folder}/${name}
        DEPENDS ${path} VERBATIM)
      list(APPEND files ${name})
      list(APPEND outputs ${folder}/${name})
    endforeach()
    set(zip ${ARG_OUTPUT}/${form}/${ARG_UUID}.shell-extension.zip)
    list(TRANSFORM files PREPEND ${folder}/ OUTPUT_VARIABLE inputs)
    add_custom_command(OUTPUT ${zip}
      COMMAND ${CMAKE_COMMAND} -E rm -f ${zip}
      COMMAND ${CMAKE_COMMAND} -E tar cf ${zip} --format=zip ${files}
      WORKING_DIRECTORY ${folder}
      DEPENDS ${inputs} VERBATIM)
    list(APPEND outputs ${zip})
  endforeach()
  add_custom_target(${target} ALL DEPENDS ${outputs})
endfunction()
