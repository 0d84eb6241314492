# 32-bit x86 Linux on a 64-bit host (Debian's g++-multilib). Not a cross build: the programs run
# natively, and stdcall is real, so a table entry whose type disagrees with its export breaks.
foreach(vel_language C CXX)
  set(CMAKE_${vel_language}_FLAGS_INIT "-m32")
endforeach()
foreach(vel_kind EXE SHARED MODULE)
  set(CMAKE_${vel_kind}_LINKER_FLAGS_INIT "-m32")
endforeach()
