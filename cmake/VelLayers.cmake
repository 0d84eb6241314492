# The layers are build targets, and each sees only the layers it may use: a layer's headers are
# reached through an include root of its own, a folder in the build tree holding one link named
# after the layer. A target that links a layer gets that root and no other, so including a
# header of a layer it does not link fails to compile.
#
#   vel_layer_root(<target> <scope> <name> <source folder>)
#     adds the root that makes <source folder> reachable as "<name>/..."
function(vel_layer_root target scope name folder)
  set(root ${PROJECT_BINARY_DIR}/layer-roots/${name})
  if(NOT IS_SYMLINK ${root}/${name})
    file(MAKE_DIRECTORY ${root})
    file(CREATE_LINK ${folder} ${root}/${name} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} $<BUILD_INTERFACE:${root}>)
endfunction()
