# Link hardening for every program and shared library of the project:
#   -z now    binds every imported function when the program starts, so a program whose
#             claims interface lacks one of the functions it uses does not start at all
#             (instead of failing at the first call, after its own code ran);
#   -z relro  makes the relocated data (the bound function table included) read-only after
#             start.
# packaging/tests/check_binaries.sh checks both on everything in the build's bin folder.
add_link_options(LINKER:-z,now LINKER:-z,relro)
