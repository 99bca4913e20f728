# cmake -DINPUT=<module.js> -DOUTPUT=<script.js> -P ShellExtensionLegacyForm.cmake
# Writes the GNOME Shell 43-44 form (imports.*) of one ES module of a shell
# extension written by the rules in TandemoShellExtension.cmake.
file(READ ${INPUT} text)
get_filename_component(name ${INPUT} NAME)
# Every pattern starts at a line: the text gets a newline before its first.
set(text "\n${text}")
set(id "[A-Za-z0-9_]+")

string(REGEX REPLACE "\nimport (${id}) from 'gi://(${id})';"
       "\nconst \\1 = imports.gi.\\2;" text "${text}")
# The shell 43-44 knows no Extension class: its init() gets the extension
# object, which has the same metadata, dir and path.
string(REPLACE "\nimport {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';"
       "\nconst Extension = class {\n    constructor(extension) {\n        this.metadata = extension.metadata;\n        this.dir = extension.dir;\n        this.path = extension.path;\n    }\n};"
       text "${text}")
string(REGEX REPLACE "\nimport \\* as (${id}) from 'resource:///org/gnome/shell/([a-z]+)/(${id})\\.js';"
       "\nconst \\1 = imports.\\2.\\3;" text "${text}")
string(REGEX REPLACE "\nimport ({[^}\n]*}) from 'resource:///org/gnome/shell/([a-z]+)/(${id})\\.js';"
       "\nconst \\1 = imports.\\2.\\3;" text "${text}")
set(header "// Built from ${name} for GNOME Shell 43-44, which loads this older form.\n")
if(text MATCHES "\nimport {[^}\n]*} from '\\./")
  string(APPEND header "const Me = imports.misc.extensionUtils.getCurrentExtension();\n")
  string(REGEX REPLACE "\nimport ({[^}\n]*}) from '\\./(${id})\\.js';"
         "\nconst \\1 = Me.imports.\\2;" text "${text}")
endif()

# Top-level `var` and `function` declarations are what a script of the old
# form exports.
set(footer "")
if(text MATCHES "\nexport default class (${id})")
  set(class ${CMAKE_MATCH_1})
  string(REGEX REPLACE "\nexport default class (${id})" "\nvar \\1 = class \\1" text "${text}")
  set(footer "\nfunction init(extension) {\n    return new ${class}(extension);\n}\n")
endif()
string(REGEX REPLACE "\nexport class (${id})" "\nvar \\1 = class \\1" text "${text}")
string(REGEX REPLACE "\nexport function " "\nfunction " text "${text}")
string(REGEX REPLACE "\nexport const " "\nvar " text "${text}")

foreach(word import export)
  if(text MATCHES "\n${word} ([^\n]*)")
    message(FATAL_ERROR "${INPUT}: cannot write the older form of \"${word} ${CMAKE_MATCH_1}\"")
  endif()
endforeach()
if(text MATCHES "import\\.meta")
  message(FATAL_ERROR "${INPUT}: import.meta has no older form")
endif()
string(SUBSTRING "${text}" 1 -1 text)
file(WRITE ${OUTPUT} "${header}${text}${footer}")
