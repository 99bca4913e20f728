# Warnings every target of ours compiles with. Third-party headers come in as
# system includes, so only our own code has to be clean.
add_library(tandemo_warnings INTERFACE)
target_compile_options(tandemo_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual
  -Wcast-align -Wimplicit-fallthrough -Wformat=2)
if(TANDEMO_WARNINGS_AS_ERRORS)
  target_compile_options(tandemo_warnings INTERFACE -Werror)
endif()
