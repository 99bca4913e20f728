# Optimised builds are hardened as Debian builds its packages: glibc checks the
# buffer sizes it can see at compile time. The checks need optimisation, so
# Debug builds (the sanitizer preset) go without.
add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
