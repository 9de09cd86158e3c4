file(REMOVE_RECURSE
  "libskevo_core.a"
)
