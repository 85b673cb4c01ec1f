# expat checks the XML of a restored state. It is linked statically, and the plug-in
# bundles keep its symbols out of their exports, so that a host's own expat can never
# stand in for ours and the bundles need no libexpat at run time.
find_path(MORVELLE_EXPAT_INCLUDE_DIR expat.h REQUIRED)
find_library(MORVELLE_EXPAT_LIBRARY NAMES libexpat.a REQUIRED)

add_library(morvelle_expat STATIC IMPORTED GLOBAL)
set_target_properties(morvelle_expat PROPERTIES
    IMPORTED_LOCATION "${MORVELLE_EXPAT_LIBRARY}"
    INTERFACE_INCLUDE_DIRECTORIES "${MORVELLE_EXPAT_INCLUDE_DIR}")

# For a target that links expat into a shared object: its symbols stay local.
function(morvelle_hide_expat target)
    target_link_options(${target} PRIVATE "-Wl,--exclude-libs,libexpat.a")
endfunction()
