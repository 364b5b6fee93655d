file(REMOVE_RECURSE
  "libkobla_core.a"
)
