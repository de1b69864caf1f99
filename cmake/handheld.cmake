# The handheld program quarryclash-wiz and its release (filled in by the
# handheld build work).
