# Read by cpack once per package kind. The archive can be unpacked anywhere:
# its desktop entry must not name the folder it was staged in.
if(CPACK_GENERATOR STREQUAL "TGZ")
  set(ENV{ZELKAR_RELOCATABLE} 1)
else()
  unset(ENV{ZELKAR_RELOCATABLE})
endif()
