# Placeholder until the frame lands: the build tag keeps vor_core non-empty.
